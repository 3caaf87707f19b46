/*
 * Passes a target that starts with a known scheme through unchanged and turns other targets into
 * file addresses when they convert as Windows paths.
 */
#include "ui/DesktopAddress.h"

#include "platform/win/WinPaths.h"

std::string DesktopAddress(const std::string& target) {
    for (const char* scheme : {"http://", "https://", "mailto:", "file://"})
        if (target.rfind(scheme, 0) == 0)
            return target;
    const size_t anchor = target.find('#');
    std::string path;
    if (!WinPathToLinux(target.substr(0, anchor), path))
        return target;
    return "file://" + path + (anchor == std::string::npos ? "" : target.substr(anchor));
}
