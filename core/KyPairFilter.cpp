/*
 * Hashes each pair once and derives from that hash both its line and its bits. Building and
 * testing share these helpers, so a change to the mixing or the constants makes filters already
 * stored unreadable. A test must pass the line count the filter was built with, because the line
 * chosen depends on it.
 */
#include "core/KyPairFilter.h"

#include <algorithm>

namespace {

// About 1.5% of pairs not in a filter pass it: each one that does costs a read of its trace.
constexpr size_t kBitsPerPair = 12;
constexpr size_t kLineBits = kPairFilterLine * 8;

uint64_t Mixed(uint64_t pair) {
    pair ^= pair >> 33;
    pair *= 0xff51afd7ed558ccdull;
    pair ^= pair >> 33;
    pair *= 0xc4ceb9fe1a85ec53ull;
    pair ^= pair >> 33;
    return pair;
}

// The line from the high half of the hash, the three bits from the low one.
size_t LineOf(uint64_t hash, size_t lines) {
    return static_cast<size_t>(((hash >> 32) * lines) >> 32);
}

size_t BitOf(uint64_t hash, int which) {
    // Nine bits for 512 places, from shifts 0, 9 and 18, so the three picks share no hash bits;
    // the mask needs a power of two.
    return static_cast<size_t>(hash >> (9 * which)) & (kLineBits - 1);
}

} // namespace

size_t PairFilterLines(size_t pairs) {
    // Rounds up: 42 pairs take 504 bits, one line; 43 take 516, two lines.
    const size_t lines = (pairs * kBitsPerPair + kLineBits - 1) / kLineBits;
    return std::min(lines, kMostPairFilterLines);
}

std::vector<uint8_t> MakePairFilter(const std::vector<uint64_t>& pairs) {
    const size_t lines = PairFilterLines(pairs.size());
    std::vector<uint8_t> filter(lines * kPairFilterLine, 0);
    for (const uint64_t pair : pairs) {
        const uint64_t hash = Mixed(pair);
        uint8_t* line = filter.data() + LineOf(hash, lines) * kPairFilterLine;
        for (int which = 0; which < 3; ++which) {
            const size_t bit = BitOf(hash, which);
            line[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
        }
    }
    return filter;
}

size_t PairFilterLineOf(uint64_t pair, size_t lines) {
    return LineOf(Mixed(pair), lines);
}

bool PairFilterMayHold(const uint8_t* filter, size_t lines, const std::vector<uint64_t>& pairs) {
    if (lines == 0)
        return pairs.empty();
    for (const uint64_t pair : pairs) {
        const uint64_t hash = Mixed(pair);
        const uint8_t* line = filter + LineOf(hash, lines) * kPairFilterLine;
        for (int which = 0; which < 3; ++which) {
            const size_t bit = BitOf(hash, which);
            if ((line[bit >> 3] & (1u << (bit & 7))) == 0)
                return false;
        }
    }
    return true;
}
