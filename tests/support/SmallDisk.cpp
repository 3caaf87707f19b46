/*
 * Drives a tmpfs on one folder through mount, remount and unmount calls. Only a successful Mount
 * sets mounted_, without which Resize refuses and the destructor unmounts nothing. Fill and
 * FreeBytes do not look at it and act on whatever file system holds the folder, so Fill belongs
 * after a successful Mount.
 */
#include "tests/support/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string SizeOption(uint64_t bytes) {
    return "size=" + std::to_string(bytes) + ",mode=0755";
}

} // namespace

SmallDisk::SmallDisk(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
}

SmallDisk::~SmallDisk() {
    // A lazy unmount succeeds even while a file on it is still open.
    if (mounted_)
        umount2(folder_.c_str(), MNT_DETACH);
}

std::string SmallDisk::Mount(uint64_t bytes) {
    if (geteuid() != 0)
        return "mounting a small file system needs root";
    if (mount("kestro-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              SizeOption(bytes).c_str()) != 0)
        return std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
    mounted_ = true;
    return {};
}

bool SmallDisk::Resize(uint64_t bytes) {
    return mounted_ && mount("kestro-test", folder_.c_str(), "tmpfs",
                             MS_REMOUNT | MS_NOSUID | MS_NODEV, SizeOption(bytes).c_str()) == 0;
}

uint64_t SmallDisk::FreeBytes() const {
    struct statvfs info {};
    if (statvfs(folder_.c_str(), &info) != 0)
        return 0;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

void SmallDisk::Fill() const {
    std::ofstream out(folder_ + "/fill", std::ios::binary);
    // Large blocks fill quickly, then single bytes take the remainder. The flush makes a full disk
    // show at once, and clear lets the second pass write after the first has failed.
    for (const size_t size : {size_t{65536}, size_t{1}}) {
        const std::string block(size, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(size)) && out.flush())
            ;
        out.clear();
    }
}
