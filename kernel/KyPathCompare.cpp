/*
 * Compares paths as text, without looking at the disk; case is ignored throughout only when both
 * are share paths.
 */
#include "kernel/KyPathCompare.h"

#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"

#include <string_view>

namespace {

bool IsSharePath(std::string_view path) {
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
}

bool SameText(std::string_view a, std::string_view b, bool share) {
    if (a.size() != b.size())
        return false;
    if (share)
        return AnsiSameText(a, b);
    // A drive letter names the drive in either case.
    const size_t drive = a.size() >= 2 && a[1] == ':' && b[1] == ':' ? 2 : 0;
    // For "C:\Docs" and "c:\Docs" drive is 2: the letters match in either case, the rest must
    // match exactly. Without two drives it is 0 and everything is compared with case.
    return AnsiSameText(a.substr(0, drive), b.substr(0, drive)) &&
           a.substr(drive) == b.substr(drive);
}

} // namespace

bool SamePath(const std::string& a, const std::string& b) {
    return SameText(a, b, IsSharePath(a) && IsSharePath(b));
}

bool PathLiesBelow(const std::string& path, const std::string& folder) {
    // The closing backslash keeps "C:\docs2" from counting as below "C:\docs".
    const std::string prefix = IncludeTrailingBackslash(folder);
    return path.size() > prefix.size() &&
           SameText(std::string_view(path).substr(0, prefix.size()), prefix,
                    IsSharePath(path) && IsSharePath(prefix));
}
