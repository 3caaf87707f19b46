#include "DataSources/KyBlockFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Changed units past the front go to the file in writes of at most this size.
constexpr size_t kLargestRun = 0x100000;

template <class T> void Release(std::vector<T>& items) {
    std::vector<T>().swap(items);
}

std::mutex growthHookLock;
std::shared_ptr<const KyFrontGrowthHook> growthHook;
// Appends are many; without a hook they pass without taking the lock.
std::atomic<bool> growthHookSet{false};

bool FrontMayGrow(KyBlockPart part, int64_t offset) {
    if (!growthHookSet.load(std::memory_order_relaxed))
        return true;
    std::shared_ptr<const KyFrontGrowthHook> hook;
    {
        std::lock_guard<std::mutex> guard(growthHookLock);
        hook = growthHook;
    }
    return !hook || (*hook)(part, offset);
}

} // namespace

void SetFrontGrowthHook(KyFrontGrowthHook hook) {
    std::lock_guard<std::mutex> guard(growthHookLock);
    growthHook = hook ? std::make_shared<const KyFrontGrowthHook>(std::move(hook)) : nullptr;
    growthHookSet = growthHook != nullptr;
}

bool KyBlockFile::Open(const std::string& path, bool writable) {
    Close();
    if (!file_.Open(path, writable, false) || !file_.Size(size_)) {
        file_.Close();
        return false;
    }
    diskSize_ = size_;
    return true;
}

void KyBlockFile::Close() {
    file_.Close();
    size_ = diskSize_ = startSize_ = frontLimit_ = 0;
    journal_ = nullptr;
    Release(saved_);
    Release(front_);
    Release(frontDirty_);
    Release(dirtyFrontUnits_);
    pendingAt_.clear();
    Release(pending_);
    Release(staging_);
    searchCache_.reset();
    lookupGeneration_ = 0;
    window_.reset();
}

bool KyBlockFile::ReadHeader(uint8_t* header) const {
    return size_ >= kBlockHeaderSize && file_.ReadAt(0, header, kBlockHeaderSize);
}

bool KyBlockFile::RefreshSize() {
    int64_t size = 0;
    if (journal_ || !file_.Size(size))
        return false;
    size_ = size < kBlockHeaderSize ? size : UnitStart(size);
    diskSize_ = size_;
    return true;
}

void KyBlockFile::StartSearching(int64_t cacheLimit) {
    searchCache_ = cacheLimit >= unit_ ? KySearchCache::Of(file_, unit_, cacheLimit) : nullptr;
    // Generations count afresh in each cache: the old cache's window could pass for current.
    window_.reset();
    lookupGeneration_ = 0;
}

void KyBlockFile::StartLookup() {
    lookupGeneration_ = searchCache_ && !journal_ ? searchCache_->StartLookup(file_) : 0;
}

bool KyBlockFile::StartSession(int64_t frontLimit, KyIndexJournal& journal) {
    journal_ = &journal;
    startSize_ = diskSize_;
    frontLimit_ = frontLimit < kBlockHeaderSize ? 0 : UnitStart(frontLimit);
    const auto frontSize = static_cast<size_t>(std::min(frontLimit_, size_));
    try {
        saved_.assign(static_cast<size_t>(std::max<int64_t>(UnitOf(startSize_ + unit_ - 1), 0)),
                      false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    try {
        // The whole limit at once: growing by doubling would hold up to twice the front while
        // the block fills. Pages not yet written take no memory.
        front_.reserve(static_cast<size_t>(frontLimit_));
    } catch (const std::bad_alloc&) {
        // Then the front grows as units come, as far as memory lets it.
    }
    try {
        front_.resize(frontSize);
        frontDirty_.assign(static_cast<size_t>(std::max<int64_t>(UnitOf(frontSize), 0)), false);
    } catch (const std::bad_alloc&) {
        // No cache then: every unit is read from the file and changes wait past the front.
        Release(front_);
        Release(frontDirty_);
        frontLimit_ = 0;
        return true;
    }
    return file_.ReadAt(0, front_.data(), front_.size());
}

bool KyBlockFile::InOneUnit(int64_t offset, size_t length) const {
    return offset >= kBlockHeaderSize && length > 0 && length <= static_cast<size_t>(unit_) &&
           offset - UnitStart(offset) + static_cast<int64_t>(length) <= unit_ &&
           offset <= size_ - static_cast<int64_t>(length);
}

bool KyBlockFile::Read(int64_t offset, void* out, size_t length) {
    if (!InOneUnit(offset, length))
        return false;
    if (offset + static_cast<int64_t>(length) <= FrontBytes()) {
        std::memcpy(out, front_.data() + offset, length);
        return true;
    }
    if (!pendingAt_.empty()) {
        const int64_t unitStart = UnitStart(offset);
        const auto found = pendingAt_.find(unitStart);
        if (found != pendingAt_.end()) {
            std::memcpy(out, pending_.data() + found->second + (offset - unitStart), length);
            return true;
        }
    }
    if (offset + static_cast<int64_t>(length) > diskSize_)
        return false;
    return lookupGeneration_ != 0 ? ReadThroughCache(offset, out, length)
                                  : file_.ReadAt(offset, out, length);
}

// The whole window around the range is read and kept, so that later lookups find its
// neighbours too.
bool KyBlockFile::ReadThroughCache(int64_t offset, void* out, size_t length) {
    // Reads of one window follow each other: the window of the last read serves the next ones
    // with no lock while its generation lasts.
    const auto inWindow = [&] {
        return window_ && windowGeneration_ == lookupGeneration_ && offset >= windowStart_ &&
               static_cast<size_t>(offset - windowStart_) + length <= windowLength_;
    };
    if (!inWindow() || !searchCache_->Current(lookupGeneration_)) {
        window_ = searchCache_->KeptWindow(lookupGeneration_, offset, windowStart_, windowLength_);
        windowGeneration_ = lookupGeneration_;
    }
    if (inWindow()) {
        std::memcpy(out, window_.get() + (offset - windowStart_), length);
        return true;
    }
    const int64_t start = searchCache_->WindowStart(offset);
    const int64_t end = std::min(start + searchCache_->WindowBytes(), diskSize_);
    // A full cache takes nothing more: only what was asked for is read.
    if (!searchCache_->HasRoom(lookupGeneration_, start, static_cast<size_t>(end - start)))
        return file_.ReadAt(offset, out, length);
    const auto windowLength = static_cast<size_t>(end - start);
    std::unique_ptr<uint8_t[]> window;
    try {
        window = std::make_unique_for_overwrite<uint8_t[]>(windowLength);
    } catch (const std::bad_alloc&) {
        return file_.ReadAt(offset, out, length);
    }
    // The file may have become shorter than this searcher knows it (a session undone): what
    // was asked for may still be there.
    if (!file_.ReadAt(start, window.get(), windowLength))
        return file_.ReadAt(offset, out, length);
    std::memcpy(out, window.get() + (offset - start), length);
    searchCache_->Put(lookupGeneration_, start, std::move(window), windowLength);
    return true;
}

void KyBlockFile::SaveOldBytes(int64_t unitStart, const uint8_t* bytes) {
    if (unitStart >= startSize_)
        return;
    const auto unit = static_cast<size_t>(UnitOf(unitStart));
    if (saved_[unit])
        return;
    journal_->Save(part_, unitStart, bytes, static_cast<size_t>(unit_));
    saved_[unit] = true;
}

uint8_t* KyBlockFile::PendingUnit(int64_t unitStart, bool load) {
    const auto found = pendingAt_.find(unitStart);
    if (found != pendingAt_.end())
        return pending_.data() + found->second;
    const size_t at = pending_.size();
    try {
        pending_.resize(at + static_cast<size_t>(unit_));
        if (load && !file_.ReadAt(unitStart, pending_.data() + at, static_cast<size_t>(unit_))) {
            pending_.resize(at);
            return nullptr;
        }
        // The old bytes are kept before the unit can change; a unit whose old bytes could not
        // be kept is never taken.
        if (load)
            SaveOldBytes(unitStart, pending_.data() + at);
        pendingAt_.emplace(unitStart, at);
    } catch (const std::bad_alloc&) {
        pending_.resize(at);
        return nullptr;
    }
    return pending_.data() + at;
}

bool KyBlockFile::Write(int64_t offset, const void* in, size_t length) {
    if (!journal_ || !InOneUnit(offset, length))
        return false;
    const int64_t unitStart = UnitStart(offset);
    uint8_t* unit = nullptr;
    if (unitStart + unit_ <= FrontBytes()) {
        unit = front_.data() + unitStart;
        if (unitStart < diskSize_) {
            const auto index = static_cast<size_t>(UnitOf(unitStart));
            try {
                SaveOldBytes(unitStart, unit);
                if (!frontDirty_[index])
                    dirtyFrontUnits_.push_back(unitStart);
            } catch (const std::bad_alloc&) {
                return false;
            }
            frontDirty_[index] = true;
        }
    } else {
        unit = PendingUnit(unitStart, unitStart < diskSize_);
        if (!unit)
            return false;
    }
    std::memcpy(unit + (offset - unitStart), in, length);
    return true;
}

int64_t KyBlockFile::Append(const uint8_t* unit) {
    frontRefused_ = false;
    if (!journal_)
        return -1;
    const int64_t offset = size_;
    if (FrontBytes() == size_ && offset + unit_ <= frontLimit_) {
        try {
            if (!FrontMayGrow(part_, offset))
                throw std::bad_alloc();
            frontDirty_.push_back(false);
            try {
                front_.insert(front_.end(), unit, unit + unit_);
            } catch (const std::bad_alloc&) {
                frontDirty_.pop_back();
                throw;
            }
            size_ += unit_;
            return offset;
        } catch (const std::bad_alloc&) {
            // The cache keeps what it holds; this unit and every later one go past it.
            frontLimit_ = FrontBytes();
            frontRefused_ = true;
        }
    }
    uint8_t* pending = PendingUnit(offset, false);
    if (!pending)
        return -1;
    std::memcpy(pending, unit, static_cast<size_t>(unit_));
    size_ += unit_;
    return offset;
}

bool KyBlockFile::HasChanges() const {
    return size_ != diskSize_ || !dirtyFrontUnits_.empty() || !pendingAt_.empty();
}

bool KyBlockFile::WriteRuns(const std::vector<int64_t>& units, bool fromFront) {
    size_t i = 0;
    while (i < units.size()) {
        const int64_t start = units[i];
        staging_.clear();
        int64_t end = start;
        while (i < units.size() && units[i] == end &&
               static_cast<size_t>(end - start) < kLargestRun) {
            if (!fromFront) {
                const uint8_t* unit = pending_.data() + pendingAt_.at(units[i]);
                staging_.insert(staging_.end(), unit, unit + unit_);
            }
            end += unit_;
            ++i;
        }
        const uint8_t* bytes = fromFront ? front_.data() + start : staging_.data();
        if (!file_.WriteAt(start, bytes, static_cast<size_t>(end - start)))
            return false;
    }
    return true;
}

bool KyBlockFile::WriteAppended() {
    if (size_ == diskSize_)
        return true;
    if (diskSize_ < FrontBytes() && !file_.WriteAt(diskSize_, front_.data() + diskSize_,
                                                   static_cast<size_t>(FrontBytes() - diskSize_)))
        return false;
    std::vector<int64_t> appended;
    for (const auto& entry : pendingAt_)
        if (entry.first >= diskSize_)
            appended.push_back(entry.first);
    std::sort(appended.begin(), appended.end());
    if (!WriteRuns(appended, false))
        return false;
    // On disk now: read from the file again, and changed from now on in place.
    for (const int64_t unitStart : appended)
        pendingAt_.erase(unitStart);
    if (pendingAt_.empty())
        pending_.clear();
    diskSize_ = size_;
    return true;
}

bool KyBlockFile::WriteInPlace() {
    std::vector<int64_t> inPlace;
    for (const auto& entry : pendingAt_)
        inPlace.push_back(entry.first);
    std::sort(inPlace.begin(), inPlace.end());
    std::sort(dirtyFrontUnits_.begin(), dirtyFrontUnits_.end());
    if (!WriteRuns(dirtyFrontUnits_, true) || !WriteRuns(inPlace, false))
        return false;
    for (const int64_t unitStart : dirtyFrontUnits_)
        frontDirty_[static_cast<size_t>(UnitOf(unitStart))] = false;
    dirtyFrontUnits_.clear();
    pendingAt_.clear();
    pending_.clear();
    return true;
}
