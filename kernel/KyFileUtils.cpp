/*
 * Provides stand-alone helpers for folders, names, environment text, registry entries and sizes,
 * keeping no state between calls. WalkFiles and ListFiles share one folder walk, ForEachEntry:
 * each gives it a pattern and a callback, and the callback returns false to end the walk early.
 */
#include "kernel/KyFileUtils.h"

#include "kernel/KyRegistryUtils.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/WinEnvironment.h"
#include "platform/win/WinFiles.h"

#include <cstdio>

namespace {

constexpr size_t kMaxEnvValue = 299;

// Calls visit for every entry of the listing whose name does not begin with ".".
template <class Visit> void ForEachEntry(const std::string& pattern, Visit visit) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern, &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        // Besides "." and "..", this passes over ordinary files such as ".profile".
        if (!data.cFileName.empty() && data.cFileName[0] != '.' && !visit(data))
            break;
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

int64_t FileSize(const WIN32_FIND_DATAA& data) {
    // The high half is widened before the shift, which would be undefined on 32 bits: high 1 and
    // low 0 give 4294967296 bytes.
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                data.nFileSizeLow);
}

bool IsFolder(const WIN32_FIND_DATAA& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

std::string GetTempFolder() {
    return GetTempPathA();
}

std::string QuotePath(const std::string& path) {
    return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

int StrToIntSafe(const std::string& text) {
    // The text "-1" cannot be told from one that is no number.
    return StrToIntDef(text, -1);
}

int64_t WalkFiles(const std::string& folder, const std::string& mask, int mode) {
    int64_t total = 0;
    int64_t result = 1;
    const std::string folderPath = IncludeTrailingBackslash(folder);
    ForEachEntry(folderPath + mask, [&](const WIN32_FIND_DATAA& data) {
        if (IsFolder(data))
            return true;
        if (mode == WALK_COUNT_SIZE) {
            total += FileSize(data);
        } else if (mode == WALK_DELETE && !DeleteFileA(folderPath + data.cFileName)) {
            // Files deleted before this one stay deleted, and those after it are not tried.
            result = -1;
            return false;
        }
        return true;
    });
    // When nothing matches, or the folder does not exist, the size is 0 and a deletion still gives
    // 1; any other mode gives 0.
    if (mode == WALK_COUNT_SIZE)
        return total;
    return mode == WALK_DELETE ? result : 0;
}

void ListFiles(const std::string& folder, const std::string& filter, TStringList& list) {
    ForEachEntry(IncludeTrailingBackslash(folder) + "*.*", [&](const WIN32_FIND_DATAA& data) {
        if (filter == "DIRECTORY") {
            if (IsFolder(data))
                list.Add(data.cFileName);
        } else if (!IsFolder(data)) {
            // For "en.lng" the filter is searched for ".LNG|" and "en" is added. The "|" keeps
            // ".DOC" from being found in ".DOCX|". The filter must be upper-case, as only the
            // extension is converted.
            const std::string extension = ExtractFileExt(data.cFileName);
            // The name without its extension, whatever the extension's length.
            if (!extension.empty() &&
                filter.find(AnsiUpperCase(extension) + "|") != std::string::npos)
                list.Add(data.cFileName.substr(0, data.cFileName.size() - extension.size()));
        }
        return true;
    });
}

std::string MakeUniqueName(const TStringList& list, const std::string& name) {
    const auto taken = [&list](const std::string& candidate) {
        for (int i = 0; i < list.Count(); ++i)
            if (AnsiSameText(list.Strings(i), candidate))
                return true;
        return false;
    };
    if (!taken(name))
        return name;
    // With "Zone" and "zone 1" in the list, "Zone" becomes "Zone 2". The loop ends because the
    // list is finite.
    for (int number = 1;; ++number) {
        std::string candidate = name + " " + std::to_string(number);
        if (!taken(candidate))
            return candidate;
    }
}

std::string ExpandEnvText(const std::string& text) {
    std::string result;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('%', pos);
        if (open == std::string::npos) {
            result.append(text, pos, std::string::npos);
            break;
        }
        result.append(text, pos, open - pos);
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) {
            result.append(text, open + 1, std::string::npos);
            break;
        }
        std::string value;
        if (GetEnvironmentVariableA(text.substr(open + 1, close - open - 1), value) &&
            value.size() <= kMaxEnvValue)
            result += value;
        // The search goes on after the closing "%", so a "%" inside an inserted value is not
        // expanded again.
        pos = close + 1;
    }
    return result;
}

void RegisterFileIcon(const std::string& className, const std::string& extension,
                      const std::string& iconLocation) {
    // Each name is also a key path under HKEY_CLASSES_ROOT, so an empty one skips its half.
    if (!extension.empty())
        RegWriteString(HKEY_CLASSES_ROOT, extension, "", className);
    if (!className.empty())
        RegWriteString(HKEY_CLASSES_ROOT, className + "\\DefaultIcon", "", iconLocation);
}

std::string GetSharedFolder() {
    return RegReadString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                         "CommonFilesDir") +
           "\\Ombrelux Shared";
}

bool MatchMask(const std::string& name, const std::string& mask) {
    if (name.empty())
        return false;
    if (mask.empty() || mask == "*")
        return true;
    const std::string upperName = AnsiUpperCase(name);
    const std::string upperMask = AnsiUpperCase(mask);
    if (upperMask.find_first_of("*?") == std::string::npos)
        return upperName == upperMask;
    // The mask is used up from left to right while copy holds the part of the name not yet taken.
    // There is no going back to try another split.
    std::string copy = upperName;
    for (size_t i = 0; i < upperMask.size(); ++i) {
        const char m = upperMask[i];
        if (m == '*') {
            // A '*' takes everything up to the last dot: for "*.DOC" and "A.B.DOC" it leaves
            // ".DOC", which the rest of the mask then takes letter by letter.
            const size_t dot = copy.rfind('.');
            copy = dot == std::string::npos ? std::string() : copy.substr(dot);
        } else if (m == '?') {
            copy.erase(0, 1);
        } else {
            if (copy.empty() || copy[0] != m)
                return false;
            copy.erase(0, 1);
        }
        // When the name runs out before a plain mask character, the match fails: "?BC" does not
        // take "AB".
        if (copy.empty() && i + 1 < upperMask.size()) {
            const char next = upperMask[i + 1];
            if (next != '*' && next != '?')
                return false;
            break;
        }
    }
    // The whole name must be taken up: what is left over means the mask stopped short.
    return copy.empty();
}

std::string FormatSizeMb(int64_t bytes) {
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    char text[64];
    // The format is chosen before rounding: 524288 bytes give "0.500 Mb" and 1048576 give "1.0
    // Mb", but 1048575 give "1.000 Mb".
    std::snprintf(text, sizeof text, megabytes >= 1.0 ? "%.1f Mb" : "%.3f Mb", megabytes);
    return text;
}
