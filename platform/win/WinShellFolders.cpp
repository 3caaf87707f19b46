// Shell folders from the registry and the XDG user folders; shell icons from the program
// folder's icon set.
#include "platform/win/WinShellFolders.h"

#include "platform/charset/Cp1251.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinPaths.h"
#include "platform/win/WinRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SHGetSpecialFolderPathA both reads and creates this key under HKEY_CURRENT_USER, so a folder it
// once worked out is found here on the next call.
const char* const kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kIconIndexName = "Icons.ini";
constexpr size_t kMaxIndexBytes = 64 * 1024;
constexpr size_t kMaxUserDirsBytes = 64 * 1024;

// A relative value counts as unset: it would name another folder whenever the working folder
// changed.
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

// A REG_SZ value up to its terminating zero; false when missing or empty.
bool ReadRegistryText(HKEY root, const std::string& keyName, const std::string& valueName,
                      std::string& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    std::string data;
    // The first query only asks for type and size, so a value of another type is refused before a
    // buffer is made.
    if (RegQueryValueExA(key, valueName, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ && size > 0) {
        data.resize(size);
        // Another process may change the value between the two queries. A longer one fails with
        // ERROR_MORE_DATA and clears data; a shorter one lowers size, which cuts the rest off.
        // With "C:\Docs" and its zero, size is 8 and the zero is at 7, so 7 characters stay;
        // without a zero, find gives npos and size decides.
        if (RegQueryValueExA(key, valueName, nullptr, reinterpret_cast<BYTE*>(data.data()),
                             &size) == ERROR_SUCCESS)
            data.resize(std::min<size_t>(data.find('\0'), size));
        else
            data.clear();
    }
    RegCloseKey(key);
    if (data.empty())
        return false;
    // Set only on success, so the caller's string is unchanged when the result is false.
    text = data;
    return true;
}

// Errors are dropped, as the caller has its path already: a failed write only means that the next
// call works the folder out again. The size counts the terminating zero that REG_SZ data carries.
void WriteRegistryText(HKEY root, const std::string& keyName, const std::string& valueName,
                       const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, keyName, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, valueName, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: "$HOME/..." or an absolute path, in
// double quotes, a backslash taking the next character as it is.
std::string XdgDocumentsFolder(const std::string& home) {
    std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    if (config.empty())
        config = home + "/.config";
    std::string content;
    DWORD error = 0;
    if (!ReadWholeFile(config + "/user-dirs.dirs", content, kMaxUserDirsBytes, error))
        return {};
    // The opening quote is part of the key, so the value starts right after the match and an
    // unquoted entry is passed over.
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        // A newline is not in the skipped set, so on a blank line the search stops at end or
        // before the next line's text, and the test below fails; npos at the end of the file fails
        // it too.
        size_t pos = content.find_first_not_of(" \t", start);
        if (pos < end && content.compare(pos, key.size(), key) == 0) {
            std::string value;
            for (pos += key.size(); pos < end && content[pos] != '"'; ++pos) {
                if (content[pos] == '\\' && pos + 1 < end)
                    ++pos;
                value += content[pos];
            }
            // $HOME must be a whole path part: with home "/home/u", "$HOME/Docs" gives
            // "/home/u/Docs", while "$HOMES/Docs" stays as it is and is refused as not absolute.
            // The first matching line decides, even when its value is refused.
            if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
                return home + value.substr(5);
            return !value.empty() && value[0] == '/' ? value : std::string();
        }
        start = end + 1;
    }
    return {};
}

// HOME is needed even when user-dirs.dirs would give an absolute path. The folder is only named
// here, neither looked for nor made.
std::string DefaultPersonalFolder() {
    const std::string home = AbsoluteEnv("HOME");
    if (home.empty())
        return {};
    const std::string xdg = XdgDocumentsFolder(home);
    return xdg.empty() ? home + "/Documents" : xdg;
}

std::string ProgramFolder() {
    std::string configured = AbsoluteEnv("KESTRO_PROGRAM_DIR");
    if (!configured.empty())
        return configured;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
    // readlink cuts a long target without an error and adds no zero, so a completely filled buffer
    // is taken as cut.
    if (n <= 0 || static_cast<size_t>(n) >= target.size())
        return {};
    target.resize(static_cast<size_t>(n));
    // The maximum keeps the slash of a program in the root folder: "/app" gives "/", while
    // "/opt/x/app" gives "/opt/x".
    return target.substr(0, std::max<size_t>(target.rfind('/'), 1));
}

// Each byte is widened before its shift, as a top byte of 0x80 or more would not fit a signed int.
// Bytes 0, 0, 1, 0 give 256.
uint32_t BigEndian32(const unsigned char* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

// The size of a PNG or ICO image file; false when the file is neither.
bool ImageSize(const std::string& linuxPath, int& width, int& height) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer; fstat then
    // turns away whatever is not a regular file.
    const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // 24 bytes reach to the end of a PNG's height: signature 8, chunk length 4, "IHDR" 4, width 4,
    // height 4. An icon file needs 22: a header of 6 and a first entry of 16.
    unsigned char head[24] = {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t got = regular ? ::pread(fd, head, sizeof head, 0) : -1;
    ::close(fd);
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got == static_cast<ssize_t>(sizeof head) &&
        std::equal(kPngSignature, kPngSignature + 8, head) &&
        std::string_view(reinterpret_cast<const char*>(head + 12), 4) == "IHDR") {
        const uint32_t w = BigEndian32(head + 16), h = BigEndian32(head + 20);
        // Checked while still unsigned, so the casts below cannot give a negative size.
        if (w == 0 || h == 0 || w > 4096 || h > 4096)
            return false;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
    }
    // An icon file: reserved 0, type 1, at least one image; its first entry's size, 0 for 256.
    if (got >= 22 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0 &&
        (head[4] != 0 || head[5] != 0)) {
        width = head[6] == 0 ? 256 : head[6];
        height = head[7] == 0 ? 256 : head[7];
        return true;
    }
    return false;
}

// The image named for section and key in the folder's index, or empty.
std::string IndexedImage(const std::string& linuxFolder, const std::string& section, int index,
                         const std::string& shownFile) {
    std::string utf8, content;
    DWORD error = 0;
    const std::string indexPath = linuxFolder + "/" + kIconIndexName;
    if (!ReadWholeFile(indexPath, utf8, kMaxIndexBytes, error))
        return {};
    // Section names are compared with a 1251 file name, so the index is converted first; the image
    // name returned is therefore 1251 as well.
    if (!Utf8ToAnsi(utf8, content)) {
        PlatformLog("The icon index " + indexPath + " is not UTF-8 text: no icon for " + shownFile);
        return {};
    }
    const std::string key = std::to_string(index);
    bool inSection = false;
    size_t start = 0;
    while (start < content.size()) {
        // In a CR LF file the CR ends the line and the LF leaves an empty line, which is skipped.
        size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';')
            continue;
        const size_t last = line.find_last_not_of(" \t");
        if (line[first] == '[') {
            // Each header sets this anew, so the next section ends the search in this one. A lone
            // "[" fails the first test, which keeps the length below from wrapping.
            inSection = line[last] == ']' &&
                        AnsiSameText(line.substr(first + 1, last - first - 1), section);
            continue;
        }
        const size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos || equals < first)
            continue;
        // Keys are compared as text: "3 = a.png" matches index 3, "03=a.png" does not. For a line
        // starting with "=", equals - 1 wraps to npos and the whole line is taken as the key,
        // which equals no number.
        const size_t keyEnd = line.find_last_not_of(" \t", equals - 1);
        if (keyEnd == std::string::npos || keyEnd < first ||
            line.substr(first, keyEnd - first + 1) != key)
            continue;
        const size_t valueStart = line.find_first_not_of(" \t", equals + 1);
        std::string image =
            valueStart == std::string::npos ? "" : line.substr(valueStart, last - valueStart + 1);
        // A refused name ends the search; later lines with the same key are not tried.
        if (image.empty() || IsForbiddenFileName(image) || image == "." || image == "..") {
            std::string message = "The icon index " + indexPath;
            message += " names no image file of its folder for " + shownFile;
            message += "," + key;
            PlatformLog(message);
            return {};
        }
        return image;
    }
    return {};
}

} // namespace

// The registry value wins over the XDG folder. When there is none, the default is stored there, so
// later changes to user-dirs.dirs have no effect while that value stands.
BOOL SHGetSpecialFolderPathA(std::string& path, int folder) {
    if (folder != CSIDL_PERSONAL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (ReadRegistryText(HKEY_CURRENT_USER, kShellFoldersKey, "Personal", path))
        return TRUE;
    std::string winPath;
    const std::string linuxPath = DefaultPersonalFolder();
    if (linuxPath.empty() || !LinuxPathToWin(linuxPath, winPath)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    WriteRegistryText(HKEY_CURRENT_USER, kShellFoldersKey, "Personal", winPath);
    path = winPath;
    return TRUE;
}

// The name must begin with the last part of personal, in the same case. With "C:\Home\Docs", the
// name "Docs\a.txt" gives "C:\Home\Docs\a.txt", while "Docs2\a.txt" gives an empty string, as does
// a personal folder ending in a backslash.
std::string BelowPersonalFolder(const std::string& personal, const std::string& name) {
    const size_t slash = personal.rfind('\\');
    if (slash == std::string::npos)
        return {};
    const std::string_view part = std::string_view(personal).substr(slash + 1);
    if (part.empty() || IsForbiddenFileName(part) || !name.starts_with(part) ||
        (name.size() > part.size() && name[part.size()] != '\\'))
        return {};
    return personal.substr(0, slash + 1) + name;
}

std::string BelowPersonalFolder(const std::string& name) {
    std::string personal;
    return SHGetSpecialFolderPathA(personal, CSIDL_PERSONAL) ? BelowPersonalFolder(personal, name)
                                                             : std::string();
}

std::string GetSystemDirectoryA() {
    const std::string program = ProgramFolder();
    std::string winFolder;
    if (program.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    // A program folder of "/" already ends in its slash, and adding another would give "//Icons".
    return LinuxPathToWin(program + (program == "/" ? "Icons" : "/Icons"), winFolder)
               ? winFolder
               : std::string();
}

// A file that is itself an image has only index 0. Otherwise its name is a section of the index in
// its folder, and it need not exist: for "C:\P\shell.dll" and 3, the line "3=a.png" under
// [shell.dll] gives "C:\P\a.png". The result counts the outputs filled, 0 to 2; they are left
// untouched on failure.
UINT ExtractIconExA(const std::string& file, int index, SHELL_ICON* large, SHELL_ICON* small) {
    std::string linuxFile;
    const size_t cut = file.find_last_of("\\/");
    // A bare name or a trailing separator is refused, as the section name and the image's path are
    // both cut at this place.
    if (cut == std::string::npos || cut + 1 >= file.size() || !WinPathToLinux(file, linuxFile))
        return 0;
    SHELL_ICON icon;
    if (ImageSize(linuxFile, icon.Width, icon.Height)) {
        if (index != 0)
            return 0;
        icon.ImageFile = file;
    } else {
        const std::string linuxFolder =
            linuxFile.substr(0, std::max<size_t>(linuxFile.rfind('/'), 1));
        const std::string image = IndexedImage(linuxFolder, file.substr(cut + 1), index, file);
        if (image.empty())
            return 0;
        std::string utf8Image;
        // The index gave the name in 1251, but Linux paths here are UTF-8.
        if (!AnsiToUtf8(image, utf8Image) ||
            !ImageSize(linuxFolder + "/" + utf8Image, icon.Width, icon.Height)) {
            PlatformLog("The icon " + file + "," + std::to_string(index) + " names " + image +
                        ", which is no PNG or ICO image of its folder");
            return 0;
        }
        icon.ImageFile = file.substr(0, cut + 1) + image;
    }
    UINT filled = 0;
    for (SHELL_ICON* out : {large, small})
        if (out) {
            *out = icon;
            ++filled;
        }
    return filled;
}
