// The pair filter of a phrase trace in Positions.KYP: a Bloom filter, in lines of 64 bytes, of
// the pairs of words that follow each other in some read of the phrase check (TracePairs). A
// phrase one of whose pairs the filter lacks is in no read, so most candidates of a phrase are
// turned away by one line of the filters without their traces. A pair sets three bits of the
// one line its hash picks; bits are numbered within bytes, so the layout is the same on every
// machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kPairFilterLine = 64;
// A filter has no more lines than its entry can count.
inline constexpr size_t kMostPairFilterLines = 0xFFFF;

// Two words' hashes as one pair, the first in the high half.
inline uint64_t WordPair(uint32_t first, uint32_t second) {
    return uint64_t{first} << 32 | second;
}

// The lines of the filter of so many pairs: none for none.
size_t PairFilterLines(size_t pairs);
// The filter of the pairs, PairFilterLines(pairs.size()) lines.
std::vector<uint8_t> MakePairFilter(const std::vector<uint64_t>& pairs);
// False when one of the pairs is surely not in the filter.
bool PairFilterMayHold(const uint8_t* filter, size_t lines, const std::vector<uint64_t>& pairs);
// The line of a filter of so many lines (at least one) that holds the pair's bits, for a
// reader to fetch ahead.
size_t PairFilterLineOf(uint64_t pair, size_t lines);
