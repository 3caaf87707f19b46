#include "DataSources/KyPostingFileWindows.h"

#include <map>

namespace {

// One page: a lookup's first read touches no memory page beyond those its run lies in, and a
// page first touched costs more than the read that fills it; a long run takes its windows
// with one read.
constexpr uint64_t kWindowBytes = 4 * 1024;

std::mutex sharedLock;
std::map<std::string, std::weak_ptr<KyPostingFileWindows>>& Shared() {
    static std::map<std::string, std::weak_ptr<KyPostingFileWindows>> shared;
    return shared;
}

} // namespace

std::shared_ptr<KyPostingFileWindows> KyPostingFileWindows::Of(const std::string& key, uint64_t at,
                                                               uint64_t length) {
    std::lock_guard<std::mutex> guard(sharedLock);
    auto& shared = Shared();
    for (auto entry = shared.begin(); entry != shared.end();)
        entry = entry->second.expired() ? shared.erase(entry) : std::next(entry);
    std::weak_ptr<KyPostingFileWindows>& slot = shared[key];
    if (auto kept = slot.lock())
        return kept;
    auto windows = std::make_shared<KyPostingFileWindows>(at, length);
    slot = windows;
    return windows;
}

// The memory is left untouched until a window is read into it.
KyPostingFileWindows::KyPostingFileWindows(uint64_t at, uint64_t length)
    : at_(at), length_(length), bytes_(new uint8_t[length]),
      read_(new std::atomic<bool>[(length + kWindowBytes - 1) / kWindowBytes]) {
    for (uint64_t window = 0; window < (length + kWindowBytes - 1) / kWindowBytes; ++window)
        read_[window].store(false, std::memory_order_relaxed);
}

const uint8_t* KyPostingFileWindows::Bytes(const KyIndexFile& file, uint64_t from,
                                           uint64_t length) {
    if (length == 0 || from > length_ || length > length_ - from)
        return nullptr;
    const uint64_t first = from / kWindowBytes;
    const uint64_t end = (from + length - 1) / kWindowBytes + 1;
    for (uint64_t window = first; window < end; ++window)
        if (!read_[window].load(std::memory_order_acquire))
            return Fill(file, window, end) ? bytes_.get() + from : nullptr;
    return bytes_.get() + from;
}

// Reads the windows of [first, end) not read yet, each run of them with one read.
bool KyPostingFileWindows::Fill(const KyIndexFile& file, uint64_t first, uint64_t end) {
    std::lock_guard<std::mutex> guard(filling_);
    for (uint64_t window = first; window < end;) {
        if (read_[window].load(std::memory_order_relaxed)) {
            ++window;
            continue;
        }
        uint64_t last = window + 1;
        while (last < end && !read_[last].load(std::memory_order_relaxed))
            ++last;
        const uint64_t from = window * kWindowBytes;
        const uint64_t to = std::min(length_, last * kWindowBytes);
        if (!file.ReadAt(static_cast<int64_t>(at_ + from), bytes_.get() + from, to - from))
            return false;
        for (; window < last; ++window)
            read_[window].store(true, std::memory_order_release);
    }
    return true;
}
