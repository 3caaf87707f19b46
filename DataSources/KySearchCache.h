// The pages or the chunks of one block file as searchers have read them, shared by every
// searcher of the process and kept while the file stays as it was. A read brings in a whole
// window of units: it costs about what one unit's read costs, and later lookups want the rest.
// Writers of the process drop what is kept whenever they change the file. For writers of
// other processes, lookups look at the file's size, times and identity every few milliseconds,
// and any change drops what was kept; as file times step only with the clock's tick, a write
// right after a look could leave them as they were, so units are kept only once the file's
// last change is a few seconds old, and a file being written is read straight from disk.
#pragma once

#include "DataSources/KyIndexFile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// How long a file must stay unchanged before its units are kept, and how often lookups look
// at a file for changes by other processes. Tests set both to nothing.
struct KySearchCacheTimes {
    std::chrono::milliseconds Settled{2000};
    std::chrono::milliseconds LookInterval{20};
};
void SetSearchCacheTimes(KySearchCacheTimes times = {});
KySearchCacheTimes SearchCacheTimes();

class KySearchCache {
public:
    // The cache of the file open on the handle, made on first use; it holds at most budget
    // bytes, and all caches of the process together at most a fixed ceiling. None when the
    // file cannot be looked at.
    static std::shared_ptr<KySearchCache> Of(const KyIndexFile& file, int32_t unitSize,
                                             int64_t budget);

    // Every write to a block file comes here after it is done, before the writer goes on,
    // with the file's Key().
    static void Changed(const std::string& fileKey);

    KySearchCache(int32_t unitSize, int64_t budget);
    ~KySearchCache();
    KySearchCache(const KySearchCache&) = delete;
    KySearchCache& operator=(const KySearchCache&) = delete;

    // Called at the start of each lookup with the searcher's handle on the file. The
    // generation the lookup reads under, or 0 when nothing may be kept for it.
    uint64_t StartLookup(const KyIndexFile& file);
    // Where the window holding the offset starts, and how long a whole one is.
    int64_t WindowStart(int64_t offset) const;
    int64_t WindowBytes() const { return window_; }
    // The kept window holding the offset, with where it starts and its length, when the
    // generation is current; none otherwise. Its bytes never change: the caller may read them
    // again with no lock for as long as Current(generation) holds.
    std::shared_ptr<const uint8_t[]> KeptWindow(uint64_t generation, int64_t offset, int64_t& start,
                                                size_t& length);
    bool Current(uint64_t generation) const {
        return generation != 0 && generation_.load(std::memory_order_acquire) == generation;
    }
    // Whether a window of the length could still be kept under the generation, in place of
    // a shorter one kept at the start.
    bool HasRoom(uint64_t generation, int64_t windowStart, size_t length);
    // Keeps a window read under the generation (shorter than a whole one at the file's end),
    // unless the file has changed since or the budget is spent.
    void Put(uint64_t generation, int64_t windowStart, std::unique_ptr<uint8_t[]> bytes,
             size_t length);

private:
    struct Look {
        uint64_t volume = 0;
        uint64_t index = 0;
        int64_t size = -1;
        int64_t written = 0;
        int64_t changed = 0;
        bool operator==(const Look&) const = default;
    };

    void Drop();
    // What keeping a window of the length at the start would add; false when that is over a
    // budget.
    bool Fits(int64_t windowStart, size_t length, int64_t& growth) const;

    const int64_t window_;
    const int64_t budget_;
    std::mutex lock_;
    Look look_;
    std::atomic<uint64_t> generation_{0}; // written under the lock
    uint64_t lastGeneration_ = 0;
    std::chrono::steady_clock::time_point keptSince_;
    std::chrono::steady_clock::time_point lastLook_;
    // Empty until a look finds the file settling: the steady clock starts at boot, so a zero
    // time would look recent on a machine that came up less than a look interval ago.
    std::optional<std::chrono::steady_clock::time_point> lastUnsettledLook_;
    struct Window {
        std::shared_ptr<const uint8_t[]> bytes;
        size_t length;
    };

    std::unordered_map<int64_t, Window> windows_; // by their start in the file
    int64_t keptBytes_ = 0;
};
