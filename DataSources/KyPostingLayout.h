// The byte layout of Postings.KYP that its writer, its reader and the check of its versions
// share: sizes, the fields of a term's entry, the checksum, word keys and varints.
#pragma once

#include "platform/win/LittleEndian.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

inline constexpr char kPostingMagic[8] = {'K', 'Y', 'P', 'O', 'S', 'T', 'N', 'G'};
inline constexpr uint32_t kPostingVersion = 5;
inline constexpr size_t kPostingHeaderSize = 84;
inline constexpr size_t kPostingTermSize = 32;
inline constexpr size_t kPostingPieceSize = 24;
// Terms a directory entry stands for: a piece is checked whole, about 1 KB of terms and their
// words, the first time a lookup of the process needs it or its version's check reaches it.
inline constexpr uint32_t kTermsPerPiece = 32;

inline uint32_t PostingPieceCount(uint32_t terms) {
    return static_cast<uint32_t>((uint64_t{terms} + kTermsPerPiece - 1) / kTermsPerPiece);
}

// A term's entry: its word's key, where its word lies in the pool, where its run begins
// after its piece's first, the run's byte length and segment count, the word's length, its
// tag, and the run's checksum. A piece's runs follow one another.
inline uint64_t KeyIn(const uint8_t* entry) {
    return GetLE64(entry);
}
inline uint32_t WordAtIn(const uint8_t* entry) {
    return GetLE32(entry + 8);
}
inline uint32_t RunOffsetIn(const uint8_t* entry) {
    return GetLE32(entry + 12);
}
inline uint32_t RunBytesIn(const uint8_t* entry) {
    return GetLE32(entry + 16);
}
inline uint32_t SegmentsIn(const uint8_t* entry) {
    return GetLE32(entry + 20);
}
inline uint16_t WordLengthIn(const uint8_t* entry) {
    return GetLE16(entry + 24);
}
inline uint16_t TagIn(const uint8_t* entry) {
    return GetLE16(entry + 26);
}
inline uint32_t RunChecksumIn(const uint8_t* entry) {
    return GetLE32(entry + 28);
}

// Runs are checked as they are first read, and that must stay cheap.
uint64_t PostingChecksum(const uint8_t* bytes, size_t length,
                         uint64_t hash = 0xcbf29ce484222325ULL);

// The first eight bytes of a word as a number that orders as the bytes do; shorter words
// are filled with `fill`.
uint64_t PostingKeyOf(std::string_view word, uint8_t fill = 0);

// The same key of a word from whose start eight bytes may be read: one load.
inline uint64_t PostingKeyOfReadable(const uint8_t* word, size_t length) {
    uint64_t key = 0;
    std::memcpy(&key, word, sizeof key);
    if constexpr (std::endian::native == std::endian::little)
        key = __builtin_bswap64(key);
    return length >= 8 ? key : length == 0 ? 0 : key & ~(~uint64_t{0} >> (8 * length));
}

// Byte order, then the shorter first.
int CompareWordBytes(std::string_view a, std::string_view b);

void PutPostingVarint(std::vector<uint8_t>& out, uint64_t value);

// False when the bytes end first or the value runs past 64 bits.
inline bool GetPostingVarint(const uint8_t*& at, const uint8_t* end, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at == end)
            return false;
        const uint8_t byte = *at++;
        if (shift == 63 && byte > 1)
            return false;
        value |= uint64_t{byte & 0x7Fu} << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}
