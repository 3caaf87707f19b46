// Containment by realpath: the check sees the file the system would open.
#include "platform/win/PathContainment.h"

#include "platform/win/WinFileIO.h"
#include "platform/win/WinPaths.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool RealLinuxPath(const std::string& winPath, std::string& real) {
    std::string linuxPath;
    if (!WinPathToLinux(winPath, linuxPath))
        return false;
    char resolved[PATH_MAX];
    // realpath fails for an entry that does not exist, so a path not yet created is never inside
    // anything.
    if (!::realpath(linuxPath.c_str(), resolved))
        return false;
    real = resolved;
    return true;
}

// Real paths both: path strictly below folder.
bool LiesBelow(const std::string& path, const std::string& folder) {
    // The root already ends in its slash, so the test below would look for a second one.
    if (folder == "/")
        return path.size() > 1;
    // The slash after the prefix keeps /data/abc from passing as below /data/a; the size test also
    // makes that index valid.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

bool PathLiesInside(const std::string& winPath, const std::string& winFolder) {
    std::string path, folder;
    return RealLinuxPath(winPath, path) && RealLinuxPath(winFolder, folder) &&
           LiesBelow(path, folder);
}

RealFolderSet::RealFolderSet(const std::vector<std::string>& winFolders) {
    for (const std::string& folder : winFolders) {
        std::string real;
        // Stored resolved: a link in the folder's path that is changed later does not move the
        // set.
        if (RealLinuxPath(folder, real))
            realFolders_.push_back(real);
    }
}

bool RealFolderSet::HoldsReal(const std::string& realPath) const {
    for (const std::string& folder : realFolders_)
        if (realPath == folder || LiesBelow(realPath, folder))
            return true;
    return false;
}

bool RealFolderSet::Holds(const std::string& winPath) const {
    std::string real;
    return RealLinuxPath(winPath, real) && HoldsReal(real);
}

RealFolderSet::LinkKind RealFolderSet::JudgeLink(const std::string& winPath) const {
    std::string linuxPath;
    struct stat st {};
    // lstat looks at the entry itself, where stat would follow the link and hide it. A path that
    // does not convert or exist counts as no link.
    if (!WinPathToLinux(winPath, linuxPath) || ::lstat(linuxPath.c_str(), &st) != 0 ||
        !S_ISLNK(st.st_mode))
        return NoLink;
    return Holds(winPath) ? LinkInside : LinkOutside;
}

bool RealFolderSet::HoldsFile(HANDLE file) const {
    const int fd = HandleDescriptor(file);
    if (fd < 0)
        return false;
    char real[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminating zero, so the string is built from the length; the path needs
    // no realpath, as the kernel gives it resolved.
    const ssize_t length = ::readlink(link.c_str(), real, sizeof real - 1);
    if (length <= 0)
        return false;
    return HoldsReal(std::string(real, static_cast<size_t>(length)));
}
