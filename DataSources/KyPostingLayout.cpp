/*
 * Hashes bytes, turns words into sortable keys, compares words and encodes numbers; keys and
 * comparison must agree on unsigned byte order, as a key holds only a word's first eight bytes.
 */
#include "DataSources/KyPostingLayout.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// A multiply carries changes only toward higher bits; the shift brings them back down.
uint64_t Mix(uint64_t hash, uint64_t value) {
    hash = (hash ^ value) * 0x9E3779B97F4A7C15ULL;
    return hash ^ (hash >> 29);
}

} // namespace

// Four lanes of eight bytes a step, so that their multiplies overlap.
uint64_t PostingChecksum(const uint8_t* bytes, size_t length, uint64_t hash) {
    size_t i = 0;
    if (length >= 32) {
        // Different starting values keep equal input from giving equal lanes.
        uint64_t a = hash;
        uint64_t b = hash + 0x632BE59BD9B4E019ULL;
        uint64_t c = hash + 0x8CB92BA72F3D8DD7ULL;
        uint64_t d = hash + 0x4F1BBCDCBFA53E0BULL;
        for (; i + 32 <= length; i += 32) {
            a = Mix(a, GetLE64(bytes + i));
            b = Mix(b, GetLE64(bytes + i + 8));
            c = Mix(c, GetLE64(bytes + i + 16));
            d = Mix(d, GetLE64(bytes + i + 24));
        }
        hash = Mix(Mix(Mix(Mix(hash, a), b), c), d);
    }
    for (; i + 8 <= length; i += 8)
        hash = Mix(hash, GetLE64(bytes + i));
    for (; i < length; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    return hash ^ (hash >> 32);
}

// "AB" gives 0x4142000000000000 with fill 0 and 0x4142FFFFFFFFFFFF with 0xFF, the bounds for words
// beginning with it.
uint64_t PostingKeyOf(std::string_view word, uint8_t fill) {
    uint8_t bytes[8];
    std::memset(bytes, fill, sizeof bytes);
    // An empty view may hold a null pointer, which memcpy must not get.
    if (!word.empty())
        std::memcpy(bytes, word.data(), std::min(word.size(), sizeof bytes));
    uint64_t key = 0;
    std::memcpy(&key, bytes, sizeof key);
    return std::endian::native == std::endian::big ? key : __builtin_bswap64(key);
}

int CompareWordBytes(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (order != 0)
        return order;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Seven bits a byte, lowest first, top bit set while more follow: 300 becomes AC 02.
void PutPostingVarint(std::vector<uint8_t>& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}
