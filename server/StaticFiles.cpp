/*
 * Turns a request path into the Windows path of a file in the templates folder, or into an empty
 * string. ResolveStaticFile asks TemplatesFolderUsable first, rebuilds the path from its separate
 * names, then checks where the result lies and that it is no folder. The folder check shares its
 * last answer between callers under a lock.
 */
#include "server/StaticFiles.h"

#include "platform/charset/Cp1251.h"
#include "platform/win/PathContainment.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"
#include "server/ServerGlobals.h"

#include <mutex>

namespace {

bool HasControlByte(const std::string& text) {
    // Unsigned matters: as a signed char, a byte from 0x80 up would be negative and count as below
    // 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// The path's names joined by "\", or false when one of them may not be served.
bool JoinNames(const std::string& path, std::string& joined) {
    size_t start = 0;
    // The round at start == size sees an empty last name, which is skipped like "." is: "a//.\b"
    // gives "a\b", and "a/" gives "a".
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        if (name == "..")
            return false;
        if (!name.empty() && name != ".") {
            if (IsForbiddenFileName(name))
                return false;
            joined += (joined.empty() ? "" : "\\") + name;
        }
        start = end + 1;
    }
    return !joined.empty();
}

} // namespace

bool TemplatesFolderUsable() {
    if (TemplatesDir.empty())
        return false;
    // Kept under the folder's stamp, which any entry made, removed or renamed in it changes.
    std::string linuxFolder;
    std::string stamp;
    const bool settled = WinPathToLinux(TemplatesDir, linuxFolder) &&
                         AppendSettledFileVersionStamp(linuxFolder.c_str(), stamp);
    // With the folder's name in it, an answer kept for one TemplatesDir is not used for another.
    // The newline also keeps the stamp from equalling the initially empty keptStamp.
    stamp += '\n' + TemplatesDir;
    static std::mutex keptLock;
    static std::string keptStamp;
    static bool keptUsable = false;
    if (settled) {
        std::lock_guard<std::mutex> guard(keptLock);
        if (keptStamp == stamp)
            return keptUsable;
    }
    const DWORD attributes = GetFileAttributesA(TemplatesDir);
    const bool usable = attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) && FolderHasEntries(TemplatesDir);
    if (settled) {
        std::lock_guard<std::mutex> guard(keptLock);
        keptStamp = stamp;
        keptUsable = usable;
    }
    return usable;
}

std::string ResolveStaticFile(const std::string& requestPath) {
    if (!TemplatesFolderUsable() || HasControlByte(requestPath))
        return {};
    std::string names;
    // JoinNames returns false when no name is left, so the empty path and "/" are handled before
    // it.
    if (requestPath.find_first_not_of("/\\") == std::string::npos)
        names = "index.htm";
    else if (!JoinNames(requestPath, names))
        return {};
    const std::string file = TemplatesDir + "\\" + names;
    if (!PathLiesInside(file, TemplatesDir))
        return {};
    const DWORD attributes = GetFileAttributesA(file);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return file;
}

bool IsStaticPage(const std::string& fileName) {
    // Looking for the backslash too keeps a folder's dot from counting: "a.htm\readme" stops at
    // the backslash and is no page.
    const size_t dot = fileName.find_last_of(".\\");
    if (dot == std::string::npos || fileName[dot] != '.')
        return false;
    const std::string extension = fileName.substr(dot);
    return AnsiSameText(extension, ".htm") || AnsiSameText(extension, ".html");
}
