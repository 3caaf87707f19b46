// Containment by realpath: the check sees the file the system would open.
#include "platform/win/PathContainment.h"

#include "platform/win/WinPaths.h"

#include <climits>
#include <cstdlib>

namespace {

bool RealLinuxPath(const std::string& winPath, std::string& real) {
    std::string linuxPath;
    if (!WinPathToLinux(winPath, linuxPath))
        return false;
    char resolved[PATH_MAX];
    if (!::realpath(linuxPath.c_str(), resolved))
        return false;
    real = resolved;
    return true;
}

} // namespace

bool PathLiesInside(const std::string& winPath, const std::string& winFolder) {
    std::string path, folder;
    if (!RealLinuxPath(winPath, path) || !RealLinuxPath(winFolder, folder))
        return false;
    if (folder == "/")
        return path.size() > 1;
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}
