// One of the two files of an open index block. Past its 64-byte header a block file is a row
// of units of one size (index pages or chunks). While indexing, the front of the file is held
// in memory (the index cache or the chunk cache) and changed there; changed units past the
// front wait in memory too, and everything reaches the file in write-backs that put the old
// bytes of each unit into the block's journal before its first overwrite.
#pragma once

#include "DataSources/KyIndexFile.h"
#include "DataSources/KyIndexJournal.h"
#include "DataSources/KySearchCache.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

inline constexpr int32_t kBlockHeaderSize = 64;

// Called before the front of an indexed block file grows by the unit appended at offset;
// false makes that growth fail as if memory had run out. An empty hook removes it.
using KyFrontGrowthHook = std::function<bool(KyBlockPart part, int64_t offset)>;
void SetFrontGrowthHook(KyFrontGrowthHook hook);

class KyBlockFile {
public:
    KyBlockFile(KyBlockPart part, int32_t unitSize) : part_(part), unit_(unitSize) {}

    bool Open(const std::string& path, bool writable);
    // Drops whatever was not written back.
    void Close();
    const std::string& Path() const { return file_.Path(); }
    // The end of the file's data as this object knows it, appended units included.
    int64_t Size() const { return size_; }
    bool ReadHeader(uint8_t* header) const;
    // Searching: the size the file has now, cut down to whole units (a unit being appended by
    // a writer is not counted).
    bool RefreshSize();

    // Searching: the units read are kept, up to cacheLimit bytes, in the process's cache of
    // this file, which every searcher of it shares.
    void StartSearching(int64_t cacheLimit);
    // Searching: called before each lookup, so that the kept units are dropped when the file
    // has changed.
    void StartLookup();

    // Indexing: holds the front of the file up to frontLimit bytes (cut down to whole units)
    // in memory. False when the file cannot be read; a front that finds no memory stays empty.
    bool StartSession(int64_t frontLimit, KyIndexJournal& journal);
    int64_t FrontBytes() const { return static_cast<int64_t>(front_.size()); }

    // A range within one unit below Size(). False when it lies elsewhere or cannot be read.
    bool Read(int64_t offset, void* out, size_t length);
    // Indexing only. False when the range lies elsewhere or memory runs out.
    bool Write(int64_t offset, const void* in, size_t length);
    // A new unit at Size(); its offset, or -1 when memory runs out.
    int64_t Append(const uint8_t* unit);
    // The front could not grow for the last Append (the unit went past it, or nowhere).
    bool FrontRefused() const { return frontRefused_; }

    // Bytes of changed units past the front that wait for a write-back.
    size_t PendingBytes() const { return pending_.size(); }
    bool HasChanges() const;
    // A write-back in two steps, so that the caller can order them between its two files.
    // First the units appended since the last write-back, in file order: after it the file
    // holds them, and nothing on disk names them yet.
    bool WriteAppended();
    // Then the units rewritten in place, in file order; WriteAppended must have run. The
    // journal must be synced first.
    bool WriteInPlace();
    bool Sync() { return file_.Sync(); }

private:
    int64_t UnitOf(int64_t offset) const { return (offset - kBlockHeaderSize) / unit_; }
    int64_t UnitStart(int64_t offset) const { return kBlockHeaderSize + UnitOf(offset) * unit_; }
    bool InOneUnit(int64_t offset, size_t length) const;
    void SaveOldBytes(int64_t unitStart, const uint8_t* bytes);
    // The pending copy of a unit past the front, loaded from the file when it has none yet.
    uint8_t* PendingUnit(int64_t unitStart, bool load);
    bool WriteRuns(const std::vector<int64_t>& units, bool fromFront);
    bool ReadThroughCache(int64_t offset, void* out, size_t length);

    KyBlockPart part_;
    int32_t unit_;
    KyIndexFile file_;
    int64_t size_ = 0;
    int64_t diskSize_ = 0;
    KyIndexJournal* journal_ = nullptr;
    int64_t startSize_ = 0;
    std::vector<bool> saved_; // units below startSize_ whose old bytes the journal holds
    int64_t frontLimit_ = 0;
    bool frontRefused_ = false;
    std::vector<uint8_t> front_;
    std::vector<bool> frontDirty_;
    std::vector<int64_t> dirtyFrontUnits_;          // below diskSize_; appended ones go as a range
    std::unordered_map<int64_t, size_t> pendingAt_; // unit start -> offset in pending_
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> staging_;
    std::shared_ptr<KySearchCache> searchCache_;
    uint64_t lookupGeneration_ = 0;
    // The kept window the last read through the cache found, and the generation it was found
    // under.
    std::shared_ptr<const uint8_t[]> window_;
    uint64_t windowGeneration_ = 0;
    int64_t windowStart_ = 0;
    size_t windowLength_ = 0;
};
