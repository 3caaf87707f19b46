#include "kernel/KyWordSet.h"

#include "platform/vcl/TStringList.h"

#include <cstring>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

uint64_t Mix(uint64_t hash, uint64_t bytes) {
    hash = (hash ^ bytes) * kMultiplier;
    return hash ^ (hash >> 32);
}

} // namespace

KyWordSet::KyWordSet(const TStringList& words) {
    size_t size = 8;
    while (size < 2 * static_cast<size_t>(words.Count()))
        size *= 2;
    slots_.resize(size);
    for (int i = 0; i < words.Count(); ++i)
        Insert(words.Strings(i));
}

uint64_t KyWordSet::HashOf(std::string_view word) {
    uint64_t hash = word.size();
    size_t at = 0;
    for (; at + 8 <= word.size(); at += 8) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, word.data() + at, sizeof bytes);
        hash = Mix(hash, bytes);
    }
    if (at < word.size()) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, word.data() + at, word.size() - at);
        hash = Mix(hash, bytes);
    }
    return Mix(hash, 0);
}

size_t KyWordSet::SlotOf(std::string_view word, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.Length == 0 ||
            (slot.Hash == hash && slot.Length - 1 == word.size() &&
             std::memcmp(pool_.data() + slot.At, word.data(), word.size()) == 0))
            return at;
    }
}

void KyWordSet::Insert(std::string_view word) {
    const uint64_t hash = HashOf(word);
    Slot& slot = slots_[SlotOf(word, hash)];
    if (slot.Length != 0)
        return;
    slot.Hash = hash;
    slot.At = static_cast<uint32_t>(pool_.size());
    slot.Length = static_cast<uint32_t>(word.size() + 1);
    pool_.append(word);
    ++count_;
}

bool KyWordSet::Contains(std::string_view word) const {
    return !slots_.empty() && slots_[SlotOf(word, HashOf(word))].Length != 0;
}
