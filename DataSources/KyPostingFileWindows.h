// The postings of one version of a posting file, as far as lookups of the process have needed
// them: windows of the file read on first use into memory every reader of that version shares.
// A window once read is never written again, so readers take its bytes without a lock.
#pragma once

#include "DataSources/KyIndexFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class KyPostingFileWindows {
public:
    // The windows of the postings that lie in the file at `at`, `length` bytes long, for the
    // version of the file its key names; shared with every other reader of that version.
    static std::shared_ptr<KyPostingFileWindows> Of(const std::string& key, uint64_t at,
                                                    uint64_t length);

    KyPostingFileWindows(uint64_t at, uint64_t length);
    // The bytes [from, from + length) of the postings, read through the file where they are
    // not in memory yet; none when the file cannot give them.
    const uint8_t* Bytes(const KyIndexFile& file, uint64_t from, uint64_t length);

private:
    bool Fill(const KyIndexFile& file, uint64_t first, uint64_t end);

    uint64_t at_;
    uint64_t length_;
    std::unique_ptr<uint8_t[]> bytes_;
    std::unique_ptr<std::atomic<bool>[]> read_; // per window
    std::mutex filling_;
};
