// The folder walk's guard: identities by stat (links followed), real paths by realpath.
#include "platform/win/FolderWalkGuard.h"

#include "platform/charset/Utf8Conversion.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

namespace {

const char* const kKernelViews[] = {"/proc", "/sys", "/dev", "/run"};
const char* const kKernelFileSystems[] = {
    "proc",     "sysfs",   "devtmpfs",   "devpts",      "cgroup",   "cgroup2",
    "debugfs",  "tracefs", "securityfs", "bpf",         "configfs", "pstore",
    "efivarfs", "mqueue",  "hugetlbfs",  "binfmt_misc", "fusectl"};

bool IsKernelFileSystem(const std::string& type) {
    return std::any_of(std::begin(kKernelFileSystems), std::end(kKernelFileSystems),
                       [&type](const char* known) { return type == known; });
}

// All ones stand for a path that cannot be examined. The constructor keeps that value out of
// kernelDevices_, so a failed stat matches nothing there.
uint64_t DeviceOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : ~uint64_t{0};
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The kernel view a real path lies in, or empty.
std::string ViewOf(const std::string& realPath) {
    // After the prefix must come a slash or the end: /dev and /dev/sda lie in /dev, but /devel
    // does not.
    for (const std::string_view view : kKernelViews)
        if (realPath.compare(0, view.size(), view) == 0 &&
            (realPath.size() == view.size() || realPath[view.size()] == '/'))
            return std::string(view);
    return {};
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "D:\" for a drive path, "\\server\share" for a UNC one; empty when neither.
std::string RootOf(const std::string& winFolder) {
    const std::string full = GetFullPathNameA(winFolder);
    if (full.size() >= 3 && full[1] == ':')
        return full.substr(0, 3);
    if (full.size() < 2 || full[0] != '\\' || full[1] != '\\')
        return {};
    // From \\srv\share\x this leads to \\srv\share. When nothing follows the share, the second
    // find gives npos and substr takes the whole path.
    const size_t serverEnd = full.find('\\', 2);
    if (serverEnd == std::string::npos)
        return {};
    return full.substr(0, full.find('\\', serverEnd + 1));
}

} // namespace

FolderWalkGuard::FolderWalkGuard(const std::string& winFolder) {
    // A bare "D:" is listed as its root, as "D:\*.*" is, never as the drive's current folder.
    const std::string folder =
        winFolder.size() == 2 && winFolder[1] == ':' ? winFolder + "\\" : winFolder;
    std::string linuxRoot;
    const std::string root = RootOf(folder);
    if (root.empty() || !WinPathToLinux(folder, linuxFolder_) || !WinPathToLinux(root, linuxRoot)) {
        // With linuxFolder_ and realFolder_ both empty the guard is off: each check admits what it
        // is asked about.
        linuxFolder_.clear();
        return;
    }
    realFolder_ = RealPath(linuxFolder_);
    rootView_ = ViewOf(RealPath(linuxRoot));
    const uint64_t rootDevice = DeviceOf(linuxRoot);
    for (const MountEntry& mount : ReadMounts()) {
        // Here 0 marks a mount of no interest. The root's own device is left out as well, or a
        // drive mapped into a kernel file system would have its own entries judged foreign.
        const uint64_t device = IsKernelFileSystem(mount.FsType) ? DeviceOf(mount.MountPoint) : 0;
        if (device != 0 && device != ~uint64_t{0} && device != rootDevice)
            kernelDevices_.push_back(device);
    }
    const auto addIdentity = [this](const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            lineage_.emplace_back(st.st_dev, st.st_ino);
    };
    // The folders the Windows path passes through, each as its own links lead, from the root on.
    for (size_t slash = linuxFolder_.find('/', linuxRoot.size() > 1 ? linuxRoot.size() : 1);
         slash != std::string::npos; slash = linuxFolder_.find('/', slash + 1))
        addIdentity(linuxFolder_.substr(0, slash));
    // For root /mnt/d and folder /mnt/d/a/b the loop above adds /mnt/d and /mnt/d/a, and for the
    // root itself it adds nothing, so both ends are added here. Repeats do no harm, as lineage_ is
    // only searched.
    addIdentity(linuxRoot);
    addIdentity(linuxFolder_);
    // And those above the real folder, up to "/": a link may lead above the drive's root.
    for (std::string path = realFolder_; path.size() > 1;) {
        // Steps from /a/b to /a and then to /, where the loop ends; the lower bound of 1 keeps the
        // leading slash.
        path.erase(std::max<size_t>(path.rfind('/'), 1));
        addIdentity(path);
    }
}

// The path test catches the known folders, the device test kernel file systems mounted elsewhere.
// With a root inside /run, other paths in /run pass the path test, but a link to /proc is still
// foreign.
bool FolderWalkGuard::InForeignView(const std::string& realPath, uint64_t device) const {
    const std::string view = ViewOf(realPath);
    return (!view.empty() && view != rootView_) ||
           std::find(kernelDevices_.begin(), kernelDevices_.end(), device) != kernelDevices_.end();
}

FolderWalkGuard::Verdict FolderWalkGuard::CheckFolder() const {
    return !realFolder_.empty() && InForeignView(realFolder_, DeviceOf(realFolder_)) ? KernelView
                                                                                     : Admitted;
}

FolderWalkGuard::Verdict FolderWalkGuard::CheckEntry(const std::string& name) const {
    std::string utf8Name;
    if (linuxFolder_.empty() || realFolder_.empty() || !AnsiToUtf8(name, utf8Name))
        return Admitted;
    const std::string path = Join(linuxFolder_, utf8Name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return Admitted;
    // The folder is already resolved, so for anything but a link joining the name gives the real
    // path without another realpath call.
    std::string realPath = Join(realFolder_, utf8Name);
    if (S_ISLNK(st.st_mode)) {
        realPath = RealPath(path);
        // This stat replaces the link's own data in st with the target's, which is what Judge must
        // compare. A broken link is admitted.
        if (realPath.empty() || ::stat(path.c_str(), &st) != 0)
            return Admitted;
    }
    return Judge(realPath, Identity(st.st_dev, st.st_ino), S_ISDIR(st.st_mode));
}

FolderWalkGuard::Verdict FolderWalkGuard::CheckEntry(const FolderWalkListing::Entry& entry) const {
    if (entry.Link)
        return CheckEntry(entry.Data.cFileName);
    std::string utf8Name;
    if (linuxFolder_.empty() || realFolder_.empty() || !AnsiToUtf8(entry.Data.cFileName, utf8Name))
        return Admitted;
    return Judge(Join(realFolder_, utf8Name), Identity(entry.Device, entry.Inode),
                 (entry.Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}

FolderWalkGuard::Verdict FolderWalkGuard::Judge(const std::string& realPath,
                                                const Identity& identity, bool folder) const {
    // The kernel test goes first, so a folder that meets both conditions gets KernelView.
    // Comparing identities instead of paths also finds a loop through a bind mount, where the path
    // differs but device and inode are the same.
    if (InForeignView(realPath, identity.first))
        return KernelView;
    if (folder && std::find(lineage_.begin(), lineage_.end(), identity) != lineage_.end())
        return LeadsBack;
    return Admitted;
}

bool GetFolderIdentity(const std::string& winFolder, std::pair<uint64_t, uint64_t>& identity) {
    std::string linuxFolder;
    struct stat st {};
    // Since stat follows links, the identity is the target's. On false the caller's identity is
    // left as it was.
    if (!WinPathToLinux(winFolder, linuxFolder) || ::stat(linuxFolder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return false;
    identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}
