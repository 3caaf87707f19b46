/*
 * Builds a hash table of words whose bytes lie end to end in one string. Insert and Contains both
 * go through HashOf and SlotOf, which probes onward from the hash's low bits to the word or to a
 * free slot. Nothing is ever removed, so a free slot proves a word absent.
 */
#include "kernel/KyWordSet.h"

#include "platform/vcl/TStringList.h"
#include "platform/win/LittleEndian.h"

#include <cstring>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

uint64_t Mix(uint64_t hash, uint64_t bytes) {
    hash = (hash ^ bytes) * kMultiplier;
    // Folds the high half into the low one, because SlotOf picks the slot by the low bits.
    return hash ^ (hash >> 32);
}

} // namespace

KyWordSet::KyWordSet(const TStringList& words) {
    size_t size = 8;
    // Five words get 16 slots, four get 8. The free half is also what ends SlotOf's loop for an
    // absent word.
    while (size < 2 * static_cast<size_t>(words.Count()))
        size *= 2;
    slots_.resize(size);
    for (int i = 0; i < words.Count(); ++i)
        Insert(words.Strings(i));
}

// Eight bytes at a time, the last eight overlapping those before; a shorter word in two
// overlapping halves, or its first, middle and last bytes: no byte-wise loop and no call.
uint64_t KyWordSet::HashOf(std::string_view word) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
    const size_t size = word.size();
    uint64_t hash = Mix(size, 0);
    if (size >= 8) {
        for (size_t at = 0; at + 8 < size; at += 8)
            hash = Mix(hash, GetLE64(bytes + at));
        hash = Mix(hash, GetLE64(bytes + size - 8));
    } else if (size >= 4) {
        hash = Mix(hash, uint64_t{GetLE32(bytes)} << 32 | GetLE32(bytes + size - 4));
    } else if (size > 0) {
        hash =
            Mix(hash, uint64_t{bytes[0]} << 16 | uint64_t{bytes[size / 2]} << 8 | bytes[size - 1]);
    }
    return hash;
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
    // The added one lets an empty word occupy a slot.
    slot.Length = static_cast<uint32_t>(word.size() + 1);
    pool_.append(word);
    ++count_;
}

bool KyWordSet::Contains(std::string_view word) const {
    // A default-constructed set has no slots, and SlotOf must not run on it.
    return !slots_.empty() && slots_[SlotOf(word, HashOf(word))].Length != 0;
}
