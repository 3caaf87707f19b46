// Windows-form paths mapped to Linux: drive letters through the drive table, UNC shares
// through the mounts file.
#include "platform/win/WinPaths.h"

#include "platform/charset/Cp1251.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinRegistry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

constexpr size_t kMaxMountsFileSize = 16 * 1024 * 1024;
const char* const kDriveTableKey = "SYSTEM\\Drives";

// Folds empty and "." names and lets ".." drop the name before it, or nothing at the root:
// "\a\.\b\\..\c" gives "a", "c".
std::vector<std::string> SplitComponents(std::string_view rest) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The bound is inclusive so that the piece after the last separator is taken too; start then
    // becomes size + 1 and ends the loop.
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string_view::npos)
            end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// Adds a separator only where the root does not end in one: "C:\" with "a", "b" gives "C:\a\b",
// and "\\server\share" with "x" gives "\\server\share\x". With no parts the root comes back
// unchanged.
std::string JoinComponents(const std::string& root, const std::vector<std::string>& parts) {
    std::string path = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || path.empty() || path.back() != '\\')
            path += '\\';
        path += parts[i];
    }
    return path;
}

// "\\server\share" stays the root of a UNC path: ".." never climbs above the share.
std::string FullUncPath(std::string_view rest) {
    std::vector<std::string> root;
    size_t pos = 0;
    // Takes the first two non-empty names as server and share. For "server\share\..\x" the rest is
    // "..\x", which resolves to "x" below the share.
    while (root.size() < 2 && pos < rest.size()) {
        const size_t end = std::min(rest.find('\\', pos), rest.size());
        if (end > pos)
            root.emplace_back(rest.substr(pos, end - pos));
        pos = end + 1;
    }
    // A server without a share is still returned, as "\\server"; WinPathToLinux then refuses it
    // with ERROR_BAD_NETPATH.
    if (root.size() < 2)
        return JoinComponents("\\\\", root);
    // pos is one past the end when the share name closes the path, and substr would throw there
    // without the min.
    return JoinComponents("\\\\" + root[0] + "\\" + root[1],
                          SplitComponents(rest.substr(std::min(pos, rest.size()))));
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Drive letter (upper case) -> Linux folder. C: is "/" unless the table names it.
using DriveMap = std::map<char, std::string>;

// Values of the registry key are laid over the default C: entry. A value that is unusable is
// skipped, and a missing key leaves just C:.
DriveMap ReadDriveTable() {
    DriveMap table{{'C', "/"}};
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriveTableKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return table;
    std::string name;
    DWORD type = 0;
    for (DWORD i = 0; RegEnumValueA(key, i, name, &type) == ERROR_SUCCESS; ++i) {
        // The name must be a letter alone or a letter with a colon: "D" and "D:" pass, "Data" does
        // not.
        if (type != REG_SZ || name.empty() || !IsDriveLetter(name[0]) ||
            (name.size() > 1 && name != std::string(1, name[0]) + ":"))
            continue;
        DWORD size = 0;
        // The first query asks for the size alone; the second fills the buffer made from it.
        if (RegQueryValueExA(key, name, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
            continue;
        std::string folder(size, '\0');
        if (RegQueryValueExA(key, name, nullptr, reinterpret_cast<BYTE*>(folder.data()), &size) !=
            ERROR_SUCCESS)
            continue;
        // The stored data may include its terminating zero, so the text is cut at the first one.
        folder.resize(folder.find('\0') == std::string::npos ? size : folder.find('\0'));
        std::string utf8Folder;
        if (folder.empty() || folder[0] != '/' || !AnsiToUtf8(folder, utf8Folder))
            continue;
        // "/srv/docs/" becomes "/srv/docs", while "/" stays. No entry is ever empty, which lets
        // PlainDrivePathToLinux call back() on it.
        while (utf8Folder.size() > 1 && utf8Folder.back() == '/')
            utf8Folder.pop_back();
        // "d" and "D:" land on the same key, and the one enumerated last wins.
        table[AnsiUpperChar(name[0])] = utf8Folder;
    }
    RegCloseKey(key);
    return table;
}

// Once set it is never cleared, and a kept table is then returned with no check of the stamp.
std::atomic<bool> driveTableFrozen{false};

// Every file open maps a path, and reading the table from the registry costs a look at the
// hive file per value: the table is kept, and read again only when the hive's stamp has
// changed, so another process's write is still seen by the next path.
std::shared_ptr<const DriveMap> DriveTable() {
    struct Kept {
        std::mutex lock;
        std::string stamp;
        std::string now; // the buffer a check reuses, so that it allocates nothing
        std::shared_ptr<const DriveMap> table;
    };
    // Never destroyed: paths are still mapped by destructors of other statics at exit.
    static Kept* const kept = new Kept;
    std::string stamp;
    {
        std::lock_guard<std::mutex> guard(kept->lock);
        if (kept->table && driveTableFrozen.load(std::memory_order_relaxed))
            return kept->table;
        RegHiveStamp(HKEY_LOCAL_MACHINE, kept->now);
        if (kept->table && kept->stamp == kept->now)
            return kept->table;
        // This stamp was taken before the table is read. If the hive is written during the read,
        // the kept stamp is already out of date and the next call reads again; a stamp taken
        // afterwards could hide that write.
        stamp = kept->now;
    }
    // Read with no lock held: the registry may log, and a log target may map a path.
    auto table = std::make_shared<const DriveMap>(ReadDriveTable());
    std::lock_guard<std::mutex> guard(kept->lock);
    // Two threads may both have read the table; the later one replaces the other. Callers that
    // hold the former table keep it alive through their shared_ptr.
    kept->stamp = std::move(stamp);
    kept->table = table;
    return table;
}

// Undoes the octal escapes of the mounts file: "My\040Docs" has 0*64 + 4*8 + 0 = 32, a space, and
// becomes "My Docs". A backslash without three fitting digits after it is copied as it is.
std::string DecodeMountsField(std::string_view field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Three octal digits, \000 to \377: one byte.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && octal(field[i + 2]) && octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            // With the loop's own step this passes the backslash and its three digits.
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

bool IsSmbType(const std::string& type) {
    return type == "cifs" || type == "smb3";
}
bool IsNfsType(const std::string& type) {
    return type == "nfs" || type == "nfs4";
}

// The mount point of \\server\share, or empty. Names compare without regard to case, in 1251.
std::string ShareMountPoint(const std::string& server, const std::string& share) {
    const std::string smbSource = "//" + server + "/" + share;
    // The mounts file is read anew on each call, so a share mounted meanwhile is found. The first
    // matching line wins.
    for (const MountEntry& mount : ReadMounts()) {
        std::string source;
        if (!Utf8ToAnsi(mount.Source, source))
            continue;
        // Sources are brought to one form before comparing: forward slashes, and none at the end.
        std::replace(source.begin(), source.end(), '\\', '/');
        while (source.size() > 1 && source.back() == '/')
            source.pop_back();
        if (IsSmbType(mount.FsType)) {
            if (AnsiSameText(source, smbSource))
                return mount.MountPoint;
        } else if (IsNfsType(mount.FsType)) {
            // An NFS export matches by the last name of its path: "host:/export/docs" answers to
            // \\host\docs. For "host:/" the trailing slash is already gone, the last name is empty
            // and nothing matches.
            const size_t colon = source.find(':');
            if (colon == std::string::npos || !AnsiSameText(source.substr(0, colon), server))
                continue;
            const std::string exportPath = source.substr(colon + 1);
            const size_t slash = exportPath.rfind('/');
            const std::string last =
                slash == std::string::npos ? exportPath : exportPath.substr(slash + 1);
            if (!last.empty() && AnsiSameText(last, share))
                return mount.MountPoint;
        }
    }
    return {};
}

// Appends to out, which comes in holding the base folder; a base of "/" gets no second slash. On
// failure out is left half built, so the caller must not use it.
bool ComponentsToUtf8(const std::vector<std::string>& parts, std::string& out) {
    for (const std::string& part : parts) {
        std::string utf8;
        if (IsForbiddenFileName(part) || !AnsiToUtf8(part, utf8))
            return false;
        if (out.empty() || out.back() != '/')
            out += '/';
        out += utf8;
    }
    return true;
}

std::string LinuxWorkingFolder() {
    char buffer[4096];
    // getcwd fails when the path does not fit the buffer or the folder has been removed; the root
    // stands in then.
    if (!getcwd(buffer, sizeof buffer))
        return "/";
    return buffer;
}

// Lexically normalised absolute Linux path.
std::vector<std::string> LinuxComponents(const std::string& path) {
    // Works on the text alone: symbolic links are not followed, and "/srv/./docs/../x" gives
    // "srv", "x" whether or not those folders exist.
    std::vector<std::string> parts;
    const std::string absolute =
        !path.empty() && path[0] == '/' ? path : LinuxWorkingFolder() + "/" + path;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        const std::string part = absolute.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> FolderComponents(const std::string& folder) {
    return folder == "/" ? std::vector<std::string>{} : LinuxComponents(folder);
}

// "X:\name\name": a drive path already in its full form, each name plain printable ASCII
// (its own UTF-8 form) with none of the characters a name may not hold, and no empty, "." or
// ".." name. The form nearly every path of the system has, mapped with no splitting.
bool IsPlainDrivePath(std::string_view path) {
    // Looked up, not compared: every path the system maps passes here.
    static const std::array<bool, 256> plainCharacters = [] {
        // Filled once, from IsForbiddenFileName, so the quick test and the full mapping agree on
        // which characters are refused. Bytes outside printable ASCII stay false and send the path
        // to the slower route, which converts the charset.
        std::array<bool, 256> plain{};
        for (int c = 0x20; c <= 0x7E; ++c) {
            const char character = static_cast<char>(c);
            plain[static_cast<size_t>(c)] = !IsForbiddenFileName(std::string_view(&character, 1));
        }
        return plain;
    }();
    if (path.size() < 3 || !IsDriveLetter(path[0]) || path[1] != ':' || path[2] != '\\')
        return false;
    size_t nameStart = 3;
    // The index runs to path.size() so that the last name is checked as if a separator followed
    // it.
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '\\') {
            if (!plainCharacters[static_cast<unsigned char>(path[i])])
                return false;
            continue;
        }
        // Only "X:\" itself ends in an empty name.
        const std::string_view name = path.substr(nameStart, i - nameStart);
        // "C:\" passes with its one empty name. "C:\a\" also ends in an empty name but has size 5,
        // so it takes the slower route.
        const bool plain = name.empty() ? path.size() == 3 : name != "." && name != "..";
        if (!plain)
            return false;
        nameStart = i + 1;
    }
    return true;
}

// Requires a path that IsPlainDrivePath has accepted: the letter at 0 and the names from position
// 3 are used unchecked, and the names are copied without conversion.
bool PlainDrivePathToLinux(const std::string& winPath, std::string& linuxPath) {
    const auto table = DriveTable();
    const auto drive = table->find(AnsiUpperChar(winPath[0]));
    if (drive == table->end()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const std::string& base = drive->second;
    std::string result;
    result.reserve(base.size() + winPath.size());
    result = base;
    if (winPath.size() > 3) {
        if (result.back() != '/')
            result += '/';
        // Only the part appended after this point has its separators turned, so the base folder
        // stays as the table gives it. With D: at "/srv/docs", "D:\a\b.txt" becomes
        // "/srv/docs/a/b.txt".
        const size_t namesAt = result.size();
        result.append(winPath, 3);
        std::replace(result.begin() + static_cast<ptrdiff_t>(namesAt), result.end(), '\\', '/');
    }
    linuxPath = std::move(result);
    return true;
}

} // namespace

void FreezeDriveTable() {
    // Loads a table first, as DriveTable heeds the flag only when it has one to return.
    DriveTable();
    driveTableFrozen = true;
}

std::string GetCurrentDirectoryA() {
    std::string win;
    return LinuxPathToWin(LinuxWorkingFolder(), win) ? win : std::string();
}

std::string GetFullPathNameA(const std::string& path) {
    if (path.empty())
        return {};
    std::string p = path;
    std::replace(p.begin(), p.end(), '/', '\\');
    const bool drive = p.size() >= 2 && IsDriveLetter(p[0]) && p[1] == ':';
    std::string root = drive ? std::string(1, AnsiUpperChar(p[0])) + ":\\" : "";
    std::string rest = drive ? p.substr(2) : p;
    std::string full;
    // Three forms: a UNC path and a drive with a root are resolved on their own; the rest needs
    // the current folder.
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        full = FullUncPath(std::string_view(p).substr(2));
    } else if (drive && !rest.empty() && rest[0] == '\\') {
        full = JoinComponents(root, SplitComponents(rest));
    } else {
        // Mended: a current folder with no Windows form (a name with no 1251 form, or outside
        // every drive) was taken as "C:\", so relative paths silently named other files.
        const std::string current = GetCurrentDirectoryA();
        if (current.empty())
            return {};
        if (!drive)
            root = current.substr(0, 3);
        // With "C:\Docs" current, "..\a.txt" turns into "\Docs\..\a.txt" and ends as "C:\a.txt". A
        // path starting with "\" takes only the current drive, and "D:x" while C: is current means
        // "D:\x", since one current folder serves all drives.
        if (p[0] != '\\' && root[0] == current[0])
            rest = current.substr(2) + "\\" + rest;
        full = JoinComponents(root, SplitComponents(rest));
    }
    // Windows keeps a trailing separator; callers append a mask or a name to such paths.
    if (p.back() == '\\' && full.back() != '\\')
        full += '\\';
    return full;
}

bool WinPathToLinux(const std::string& winPath, std::string& linuxPath) {
    // Plain paths skip the splitting and charset conversion below.
    if (IsPlainDrivePath(winPath))
        return PlainDrivePathToLinux(winPath, linuxPath);
    const std::string full = GetFullPathNameA(winPath);
    // Covers an empty path, a current folder with no Windows form, and a bare "\\".
    if (full.size() < 3) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::string base;
    std::vector<std::string> parts;
    if (full[0] == '\\') {
        std::vector<std::string> all = SplitComponents(std::string_view(full).substr(2));
        if (all.size() < 2) {
            SetLastError(ERROR_BAD_NETPATH);
            return false;
        }
        base = ShareMountPoint(all[0], all[1]);
        if (base.empty()) {
            SetLastError(ERROR_BAD_NETPATH);
            return false;
        }
        // The first two names chose the mount point; what follows them is the path inside the
        // share.
        parts.assign(all.begin() + 2, all.end());
    } else {
        const auto table = DriveTable();
        // GetFullPathNameA has already put the letter in upper case, as the table's keys are.
        const auto drive = table->find(full[0]);
        if (drive == table->end()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        base = drive->second;
        parts = SplitComponents(std::string_view(full).substr(3));
    }
    // Built apart from linuxPath, which is thus left untouched on failure.
    std::string result = base;
    if (!ComponentsToUtf8(parts, result)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    linuxPath = result;
    return true;
}

bool LinuxPathToWin(const std::string& linuxPath, std::string& winPath) {
    const std::vector<std::string> parts = LinuxComponents(linuxPath);
    char bestDrive = 0;
    size_t bestDepth = 0;
    const auto table = DriveTable();
    for (const auto& [letter, folder] : *table) {
        const std::vector<std::string> prefix = FolderComponents(folder);
        // A drive replaces the best one only with a deeper folder, so of equal folders the first
        // letter stays. The test of bestDrive lets a drive at "/", with depth 0, be chosen at all.
        if (prefix.size() > parts.size() || (bestDrive != 0 && prefix.size() <= bestDepth))
            continue;
        bool matches = true;
        // Compares whole names, so "/srv/docs2" does not fall under "/srv/docs". With C: at "/"
        // and D: at "/srv/docs", "/srv/docs/a" matches at depths 0 and 2 and becomes "D:\a".
        for (size_t i = 0; i < prefix.size() && matches; ++i)
            matches = prefix[i] == parts[i];
        if (matches) {
            bestDrive = letter;
            bestDepth = prefix.size();
        }
    }
    if (bestDrive == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string result = std::string(1, bestDrive) + ":";
    for (size_t i = bestDepth; i < parts.size(); ++i) {
        std::string ansi;
        if (!Utf8ToAnsi(parts[i], ansi) || IsForbiddenFileName(ansi)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        result += "\\" + ansi;
    }
    // The drive's own folder needs the separator: "D:" alone would be read as relative to the
    // current folder.
    if (result.size() == 2)
        result += "\\";
    winPath = result;
    return true;
}

bool IsForbiddenFileName(std::string_view name) {
    for (const char c : name) {
        // Without the cast, bytes above 0x7F are negative where char is signed, and letters of the
        // ANSI charset would count as control characters.
        if (static_cast<unsigned char>(c) < 32)
            return true;
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            break;
        }
    }
    return false;
}

std::string MountsFilePath() {
    const char* path = std::getenv("KESTRO_MOUNTS");
    // A variable that is set but empty counts as not set.
    return path && *path ? path : "/proc/mounts";
}

std::vector<MountEntry> ReadMounts() {
    std::vector<MountEntry> mounts;
    std::string content;
    DWORD error = 0;
    // An unreadable file gives an empty list, and then no UNC path maps to a folder.
    if (!ReadWholeFile(MountsFilePath(), content, kMaxMountsFileSize, error))
        return mounts;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string_view line(content.data() + start, end - start);
        std::vector<std::string_view> fields;
        size_t pos = 0;
        // Stops after source, mount point and type; the options behind them are not split.
        while (pos < line.size() && fields.size() < 3) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
                ++pos;
            const size_t fieldStart = pos;
            while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
                ++pos;
            if (pos > fieldStart)
                fields.push_back(line.substr(fieldStart, pos - fieldStart));
        }
        // Lines with fewer fields are dropped. The fields are views into content, so they are
        // copied into strings before it goes.
        if (fields.size() == 3)
            mounts.push_back({DecodeMountsField(fields[0]), DecodeMountsField(fields[1]),
                              std::string(fields[2])});
        start = end + 1;
    }
    return mounts;
}
