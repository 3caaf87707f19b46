// Drive kinds from the mounts file: the mount whose point is the longest prefix of a drive's
// real folder decides, and a block device's removable flag comes from sysfs.
#include "platform/win/WinDrives.h"

#include "platform/win/WholeFiles.h"
#include "platform/win/WinPaths.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The path with links resolved, or the path itself when it cannot be resolved.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The folder lies at or below the mount point, compared by whole path parts.
bool IsBelow(const std::string& folder, const std::string& mountPoint) {
    if (mountPoint == "/")
        return !folder.empty() && folder[0] == '/';
    std::string point = mountPoint;
    while (point.size() > 1 && point.back() == '/')
        point.pop_back();
    return folder.compare(0, point.size(), point) == 0 &&
           (folder.size() == point.size() || folder[point.size()] == '/');
}

// Of the mounts holding the folder the one with the longest point; a later mount over the same
// point hides the earlier one, as the kernel lists them in mounting order.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const std::string& folder) {
    const MountEntry* best = nullptr;
    for (const MountEntry& mount : mounts)
        if (IsBelow(folder, mount.MountPoint) &&
            (!best || mount.MountPoint.size() >= best->MountPoint.size()))
            best = &mount;
    return best;
}

// A whole disk has its own removable flag; a partition's is its disk's, one folder up.
bool IsRemovableDevice(const std::string& source) {
    const std::string device = RealPath(source);
    const std::string name = device.substr(device.rfind('/') + 1);
    if (name.empty())
        return false;
    const std::string block = "/sys/class/block/" + name;
    for (const std::string& flagFile : {block + "/removable", block + "/../removable"}) {
        std::string flag;
        DWORD error = 0;
        if (ReadWholeFile(flagFile, flag, 16, error))
            return !flag.empty() && flag[0] == '1';
    }
    return false;
}

UINT KindOfMount(const MountEntry& mount) {
    const std::string& type = mount.FsType;
    if (type == "cifs" || type == "smb3" || type == "nfs" || type == "nfs4")
        return DRIVE_REMOTE;
    if (type == "iso9660" || type == "udf")
        return DRIVE_CDROM;
    if (mount.Source.compare(0, 5, "/dev/") == 0 && IsRemovableDevice(mount.Source))
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

// The Linux folder of the path, or of its nearest parent that exists; false when the path maps
// to nothing here or no part of it exists.
bool ExistingLinuxFolder(const std::string& winFolder, std::string& folder) {
    if (!WinPathToLinux(winFolder, folder))
        return false;
    struct stat st {};
    while (::stat(folder.c_str(), &st) != 0) {
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || folder == "/")
            return false;
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    return true;
}

} // namespace

DWORD GetLogicalDrives() {
    DWORD drives = 0;
    std::string folder;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (WinPathToLinux(std::string(1, letter) + ":\\", folder))
            drives |= DWORD{1} << (letter - 'A');
    return drives;
}

UINT GetDriveTypeA(const std::string& rootPath) {
    const bool isRoot = (rootPath.size() == 2 || (rootPath.size() == 3 && rootPath[2] == '\\')) &&
                        IsLetter(rootPath[0]) && rootPath[1] == ':';
    std::string folder;
    if (!isRoot || !WinPathToLinux(rootPath.substr(0, 2) + "\\", folder))
        return DRIVE_NO_ROOT_DIR;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return DRIVE_NO_ROOT_DIR;
    const std::vector<MountEntry> mounts = ReadMounts();
    const MountEntry* mount = MountHolding(mounts, RealPath(folder));
    return mount ? KindOfMount(*mount) : DRIVE_FIXED;
}

UINT GetFolderDriveType(const std::string& folder) {
    std::string existing;
    if (!ExistingLinuxFolder(folder, existing))
        return DRIVE_NO_ROOT_DIR;
    const std::vector<MountEntry> mounts = ReadMounts();
    const MountEntry* mount = MountHolding(mounts, RealPath(existing));
    return mount ? KindOfMount(*mount) : DRIVE_FIXED;
}

BOOL GetDiskFreeSpaceExA(const std::string& folder, uint64_t* freeBytesAvailable,
                         uint64_t* totalBytes) {
    std::string existing;
    if (!ExistingLinuxFolder(folder, existing)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    struct statvfs vfs {};
    if (::statvfs(existing.c_str(), &vfs) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (freeBytesAvailable)
        *freeBytesAvailable = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (totalBytes)
        *totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return TRUE;
}
