// The rollback journal of an index block, <block>.JNL beside its two files. A session rewrites
// bytes of the block in place (cache write-backs, chain splits); the journal keeps the old
// bytes of every range before its first overwrite, and the sizes both files had when the
// session began. A clean close empties it; a journal found non-empty at the next open is
// replayed, so a killed session leaves the block exactly as it was at its last clean close.
//
// On disk: a 32-byte header ("KYJRNL01", both start sizes, CRC-32), then records of 24 bytes
// (tag, file, offset, length, CRC-32 of head and bytes) each followed by its bytes. A record
// that is cut short or fails its CRC ends the journal: nothing it protects was overwritten,
// since every record reaches the disk before the bytes it protects are written. A read of the
// journal that fails is no end: the replay fails and the journal is kept for the next open.
//
// A replay or a session holds the journal's file lock (which keeps out other processes and
// other handles of this one) and a claim in this process (which keeps out other objects of
// the process before they open the journal at all). A replay claim, held for a look at the
// journal or for undoing one session, is waited for by the other objects (bounded); a session
// claim is not.
#pragma once

#include "DataSources/KyIndexFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class KyBlockPart : uint8_t { Index = 0, Chunks = 1 };

// What Recover found of a block's journal.
enum class KyJournalState {
    Clean,     // no session left changes, or they were undone now
    Live,      // a session of another object or process is changing the block: read as it is
    Replaying, // another object of this process still undoes a session after the longest wait
    Failed,    // the journal cannot be read or replayed (logged): the block is not used
};

class KyIndexJournal {
public:
    // The journal of a block this object is about to change, a stale one replayed first. Its
    // file (made when missing) stays locked for the session, which keeps out every other
    // session and replay, of this process or another. A replay of another object of the process
    // is waited for. None, with a log line, when another object or process is changing the
    // block, another process replays it, or the journal cannot be made, locked or replayed.
    static std::unique_ptr<KyIndexJournal> Attach(const std::string& blockPath);
    // Brings a block back to its last clean close when a killed session left its journal. A
    // journal locked by a session is live and never replayed; the replay holds the lock and
    // the claim until it has ended, and then gives both up. Another object's replay is waited
    // for, and the block is then looked at as it left it.
    static KyJournalState Recover(const std::string& blockPath);
    // Whether an object of this process or another process is changing the block now.
    static bool InUse(const std::string& blockPath);
    // Whether a session of this process holds the block's journal now.
    static bool IndexedHere(const std::string& blockPath);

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
    KyIndexFile file_; // open and locked from Attach to the end of the session
    int64_t startSizes_[2] = {0, 0};
    bool headerOnDisk_ = false;
    int64_t end_ = 0;
    std::vector<SavedRange> ranges_;
    std::vector<uint8_t> saved_;
    std::vector<uint8_t> output_;
};
