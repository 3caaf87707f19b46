/*
 * Keeps a process-wide map from a block's path to the stamps its two files had when damage was
 * found. Remember fills it, IsRemembered compares the stamps with the files of today and drops an
 * entry that no longer matches, and FirstRefusal hands out one log permission per entry.
 */
#include "DataSources/KyDamagedBlocks.h"

#include "DataSources/KyIndexFile.h"
#include "DataSources/KyPostingFile.h"

#include <array>
#include <map>
#include <mutex>

namespace {

struct Remembered {
    std::array<FileIdentity, 2> files;
    bool refusalLogged = false;
};

std::mutex lock;
std::map<std::string, Remembered> blocks; // by the Linux path of the block

// A file that cannot be opened has the stamp of no file.
FileIdentity LookAt(const std::string& path) {
    FileIdentity stamp;
    return StampOfPath(path, stamp) ? stamp : FileIdentity{};
}

std::array<FileIdentity, 2> LookAtBlock(const std::string& blockPath) {
    return {LookAt(blockPath + ".IND"), LookAt(blockPath + ".CNK")};
}

} // namespace

void KyDamagedBlocks::Remember(const std::string& blockPath) {
    // The files are looked at before the lock is taken, so other threads don't wait for the disk.
    // Remembering a block again replaces its stamps and allows one more log line.
    const auto files = LookAtBlock(blockPath);
    std::lock_guard<std::mutex> guard(lock);
    blocks[KyIndexFile::KeyOf(blockPath)] = Remembered{files, false};
}

bool KyDamagedBlocks::IsRemembered(const std::string& blockPath) {
    const std::string key = KyIndexFile::KeyOf(blockPath);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (blocks.find(key) == blocks.end())
            return false;
    }
    const auto files = LookAtBlock(blockPath);
    std::lock_guard<std::mutex> guard(lock);
    // Searched afresh, because another thread may have erased the entry while the lock was
    // released.
    const auto found = blocks.find(key);
    if (found == blocks.end())
        return false;
    // A file missing both then and now has equal empty stamps, so it counts as unchanged.
    if (found->second.files == files)
        return true;
    blocks.erase(found);
    return false;
}

bool KyDamagedBlocks::FirstRefusal(const std::string& blockPath) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = blocks.find(KyIndexFile::KeyOf(blockPath));
    if (found == blocks.end() || found->second.refusalLogged)
        return false;
    found->second.refusalLogged = true;
    return true;
}
