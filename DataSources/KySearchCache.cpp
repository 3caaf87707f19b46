#include "DataSources/KySearchCache.h"

#include "DataSources/KyBlockFile.h"
#include "DataSources/KyZonePostings.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <utility>

namespace {

// What one read brings in at once: a few microseconds of copying against the many
// single-unit reads it saves.
constexpr int64_t kWindowTarget = 0x10000;
constexpr int64_t kTicksPerMillisecond = 10000;
// Kept units are dropped at least this often, whatever the file's times say, so that a clock
// set back cannot keep a searcher on old units for long.
constexpr auto kLongestKeep = std::chrono::seconds(60);
// The settling time is far more than any tick of the clock that stamps file times. Writers of
// this process say when they change a file; another process's change is seen by looking at
// the file, at most every look interval.
std::atomic<int64_t> settledMilliseconds{KySearchCacheTimes{}.Settled.count()};
std::atomic<int64_t> lookIntervalMilliseconds{KySearchCacheTimes{}.LookInterval.count()};

// What every cache of the process keeps at most, however many blocks its searchers read.
constexpr int64_t kProcessBudget = 256LL << 20;
std::atomic<int64_t> processKept{0};

// A cache serves one file: a path now naming a new file (a zone dropped and made again while
// an old searcher still reads the old one) gets a cache of its own.
struct CacheKey {
    std::string path;
    uint64_t volume;
    uint64_t index;
    int32_t unit;
    auto operator<=>(const CacheKey&) const = default;
};

std::mutex cachesLock;
std::map<CacheKey, std::weak_ptr<KySearchCache>>& Caches() {
    static std::map<CacheKey, std::weak_ptr<KySearchCache>> caches;
    return caches;
}

uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& information) {
    return (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
}

} // namespace

void SetSearchCacheTimes(KySearchCacheTimes times) {
    settledMilliseconds = times.Settled.count();
    lookIntervalMilliseconds = times.LookInterval.count();
}

KySearchCacheTimes SearchCacheTimes() {
    return {std::chrono::milliseconds(settledMilliseconds.load()),
            std::chrono::milliseconds(lookIntervalMilliseconds.load())};
}

std::shared_ptr<KySearchCache> KySearchCache::Of(const KyIndexFile& file, int32_t unitSize,
                                                 int64_t budget) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.Describe(information))
        return nullptr;
    const CacheKey key{file.Key(), information.dwVolumeSerialNumber, FileIndex(information),
                       unitSize};
    std::lock_guard<std::mutex> guard(cachesLock);
    auto& caches = Caches();
    for (auto entry = caches.begin(); entry != caches.end();)
        entry = entry->second.expired() ? caches.erase(entry) : std::next(entry);
    std::weak_ptr<KySearchCache>& slot = caches[key];
    std::shared_ptr<KySearchCache> cache = slot.lock();
    if (!cache) {
        cache = std::make_shared<KySearchCache>(unitSize, budget);
        slot = cache;
    }
    return cache;
}

KySearchCache::KySearchCache(int32_t unitSize, int64_t budget)
    : window_(std::max<int64_t>(1, kWindowTarget / unitSize) * unitSize), budget_(budget) {}

KySearchCache::~KySearchCache() {
    Drop();
}

int64_t KySearchCache::WindowStart(int64_t offset) const {
    return kBlockHeaderSize + (offset - kBlockHeaderSize) / window_ * window_;
}

uint64_t KySearchCache::StartLookup(const KyIndexFile& file) {
    const auto now = std::chrono::steady_clock::now();
    {
        const std::chrono::milliseconds interval(lookIntervalMilliseconds.load());
        std::lock_guard<std::mutex> guard(lock_);
        if (generation_ != 0 && now - lastLook_ < interval)
            return generation_;
        // A file found still settling is read from disk until the next look is due.
        if (generation_ == 0 && lastUnsettledLook_ && now - *lastUnsettledLook_ < interval)
            return 0;
    }
    BY_HANDLE_FILE_INFORMATION information;
    FILETIME clock;
    GetSystemTimeAsFileTime(&clock);
    const bool described = file.Describe(information);
    std::lock_guard<std::mutex> guard(lock_);
    if (!described) {
        Drop();
        return 0;
    }
    const Look look{information.dwVolumeSerialNumber, FileIndex(information),
                    static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) |
                                         information.nFileSizeLow),
                    FileTimeTicks(information.ftLastWriteTime),
                    FileTimeTicks(information.ftCreationTime)};
    if (!(look == look_) || (generation_ != 0 && now - keptSince_ > kLongestKeep)) {
        Drop();
        look_ = look;
    }
    if (generation_ == 0) {
        if (FileTimeTicks(clock) - std::max(look.written, look.changed) <
            settledMilliseconds.load() * kTicksPerMillisecond) {
            lastUnsettledLook_ = now;
            return 0;
        }
        generation_ = ++lastGeneration_;
        keptSince_ = now;
    }
    lastLook_ = now;
    return generation_;
}

void KySearchCache::Changed(const std::string& fileKey) {
    KyPostingCoverageChanged(fileKey);
    std::lock_guard<std::mutex> guard(cachesLock);
    auto& caches = Caches();
    for (auto entry = caches.lower_bound(CacheKey{fileKey, 0, 0, INT32_MIN});
         entry != caches.end() && entry->first.path == fileKey; ++entry)
        if (const std::shared_ptr<KySearchCache> cache = entry->second.lock()) {
            std::lock_guard<std::mutex> cacheGuard(cache->lock_);
            cache->Drop();
        }
}

std::shared_ptr<const uint8_t[]> KySearchCache::KeptWindow(uint64_t generation, int64_t offset,
                                                           int64_t& start, size_t& length) {
    if (generation == 0)
        return nullptr;
    start = WindowStart(offset);
    std::lock_guard<std::mutex> guard(lock_);
    if (generation != generation_)
        return nullptr;
    const auto found = windows_.find(start);
    if (found == windows_.end())
        return nullptr;
    length = found->second.length;
    return found->second.bytes;
}

bool KySearchCache::Fits(int64_t windowStart, size_t length, int64_t& growth) const {
    const auto kept = windows_.find(windowStart);
    const auto keptLength = kept == windows_.end() ? 0 : static_cast<int64_t>(kept->second.length);
    growth = static_cast<int64_t>(length) - keptLength;
    return growth > 0 && keptBytes_ + growth <= budget_ && processKept + growth <= kProcessBudget;
}

bool KySearchCache::HasRoom(uint64_t generation, int64_t windowStart, size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    int64_t growth = 0;
    return generation != 0 && generation == generation_ && Fits(windowStart, length, growth);
}

void KySearchCache::Put(uint64_t generation, int64_t windowStart, std::unique_ptr<uint8_t[]> bytes,
                        size_t length) {
    if (generation == 0)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    int64_t growth = 0;
    // A searcher that knows the file as shorter may have kept the window cut short.
    if (generation != generation_ || !Fits(windowStart, length, growth))
        return;
    try {
        windows_[windowStart] = Window{std::shared_ptr<const uint8_t[]>(std::move(bytes)), length};
    } catch (const std::bad_alloc&) {
        // Without memory the window is simply read again next time.
        return;
    }
    keptBytes_ += growth;
    processKept += growth;
}

void KySearchCache::Drop() {
    generation_ = 0;
    look_ = {};
    windows_.clear();
    processKept -= keptBytes_;
    keptBytes_ = 0;
}
