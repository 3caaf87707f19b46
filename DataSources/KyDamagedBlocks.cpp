#include "DataSources/KyDamagedBlocks.h"

#include "DataSources/KyIndexFile.h"
#include "platform/win/WinPaths.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

namespace {

// One file as it is now; a file that cannot be opened reads as all zeros.
struct FileLook {
    uint64_t volume = 0;
    uint64_t index = 0;
    int64_t size = -1;
    int64_t written = 0;
    int64_t changed = 0;
    bool operator==(const FileLook&) const = default;
};

struct Remembered {
    std::array<FileLook, 2> files;
    bool refusalLogged = false;
};

std::mutex lock;
std::map<std::string, Remembered> blocks; // by the Linux path of the block

FileLook LookAt(const std::string& path) {
    FileLook look;
    KyIndexFile file;
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.Open(path, false, false) || !file.Describe(information))
        return look;
    look.volume = information.dwVolumeSerialNumber;
    look.index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    look.size = static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) |
                                     information.nFileSizeLow);
    look.written = FileTimeTicks(information.ftLastWriteTime);
    look.changed = FileTimeTicks(information.ftCreationTime);
    return look;
}

std::array<FileLook, 2> LookAtBlock(const std::string& blockPath) {
    return {LookAt(blockPath + ".IND"), LookAt(blockPath + ".CNK")};
}

// One name for a block however its path was written.
std::string KeyOf(const std::string& blockPath) {
    std::string key;
    return WinPathToLinux(blockPath, key) ? key : blockPath;
}

} // namespace

void KyDamagedBlocks::Remember(const std::string& blockPath) {
    const auto files = LookAtBlock(blockPath);
    std::lock_guard<std::mutex> guard(lock);
    blocks[KeyOf(blockPath)] = Remembered{files, false};
}

bool KyDamagedBlocks::IsRemembered(const std::string& blockPath) {
    const std::string key = KeyOf(blockPath);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (blocks.find(key) == blocks.end())
            return false;
    }
    const auto files = LookAtBlock(blockPath);
    std::lock_guard<std::mutex> guard(lock);
    const auto found = blocks.find(key);
    if (found == blocks.end())
        return false;
    if (found->second.files == files)
        return true;
    blocks.erase(found);
    return false;
}

bool KyDamagedBlocks::FirstRefusal(const std::string& blockPath) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = blocks.find(KeyOf(blockPath));
    if (found == blocks.end() || found->second.refusalLogged)
        return false;
    found->second.refusalLogged = true;
    return true;
}
