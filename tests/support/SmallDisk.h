// A small real file system for tests whose behaviour depends on a full disk: a tmpfs of a
// given size mounted on a folder of the test, unmounted when the object goes. Mounting needs
// the right to mount (root in the machine's own namespace); where the system refuses it,
// Mount says why and the test skips.
#pragma once

#include <cstdint>
#include <string>

class SmallDisk {
public:
    // folder: a Linux path, made when missing.
    explicit SmallDisk(std::string folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when the file system is mounted; else why it is not.
    std::string Mount(uint64_t bytes);
    // The same file system, now this large; what it holds stays.
    bool Resize(uint64_t bytes);
    uint64_t FreeBytes() const;
    // Writes a file named fill until no byte is left.
    void Fill() const;
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    bool mounted_ = false;
};
