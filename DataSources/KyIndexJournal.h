// The rollback journal of an index block, <block>.JNL beside its two files. A session rewrites
// bytes of the block in place (cache write-backs, chain splits); the journal keeps the old
// bytes of every range before its first overwrite, and the sizes both files had when the
// session began. A clean close empties it; a journal found non-empty at the next open is
// replayed, so a killed session leaves the block exactly as it was at its last clean close.
//
// On disk: a 32-byte header ("KYJRNL01", both start sizes, CRC-32), then records of 24 bytes
// (tag, file, offset, length, CRC-32 of head and bytes) each followed by its bytes. A record
// that is cut short or fails its CRC ends the journal: nothing it protects was overwritten,
// since every record reaches the disk before the bytes it protects are written.
#pragma once

#include "DataSources/KyIndexFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class KyBlockPart : uint8_t { Index = 0, Chunks = 1 };

class KyIndexJournal {
public:
    // The journal of a block this object is about to change, after a stale one was replayed.
    // None, with a log line, when another object of this process is changing the block or a
    // stale journal could not be replayed. The claim lasts as long as the object.
    static std::unique_ptr<KyIndexJournal> Attach(const std::string& blockPath);
    // Brings a block back to its last clean close when a killed session left its journal;
    // nothing when the block is being changed in this process. False, with a log line, when
    // the journal cannot be read or replayed.
    static bool Recover(const std::string& blockPath);
    // Whether an object of this process is changing the block now.
    static bool InUse(const std::string& blockPath);

    ~KyIndexJournal();
    KyIndexJournal(const KyIndexJournal&) = delete;
    KyIndexJournal& operator=(const KyIndexJournal&) = delete;

    // The sizes of both files as the session begins; bytes past them are new to the session.
    void Start(int64_t indexSize, int64_t chunkSize);
    // Keeps the old bytes of a range below the start size, in memory until Sync.
    void Save(KyBlockPart part, int64_t offset, const uint8_t* bytes, size_t length);
    // Puts the session's header and the saved ranges on disk. Call before each write to the
    // block: only then may the saved ranges be overwritten.
    bool Sync();
    // The session's changes are on disk: the journal is emptied, and that is the clean close.
    bool Commit();
    // Puts the block back as it was when the session began (after a failed write).
    bool Rollback();

private:
    explicit KyIndexJournal(std::string blockPath);

    struct SavedRange {
        KyBlockPart part;
        int64_t offset;
        uint32_t length;
        size_t at; // in saved_
    };

    std::string blockPath_;
    std::string claimKey_;
    KyIndexFile file_;
    int64_t startSizes_[2] = {0, 0};
    bool headerOnDisk_ = false;
    int64_t end_ = 0;
    std::vector<SavedRange> ranges_;
    std::vector<uint8_t> saved_;
    std::vector<uint8_t> output_;
};
