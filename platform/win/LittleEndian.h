// Fixed-width little-endian fields of the on-disk layouts, never read or written through a
// struct cast. ByteReader checks every offset against the bytes it has.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// On a little-endian machine one load each; byte by byte elsewhere.
inline uint16_t GetLE16(const uint8_t* p) {
    // memcpy rather than a cast, as p may point at any address, aligned or not; the caller sees to
    // it that all the field's bytes can be read.
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLE32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // Each byte is widened to 32 unsigned bits before its shift: as a plain int, a top byte of
    // 0x80 or more would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // The low half comes first: bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
    return static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    // Shifting out the lowest byte first gives the same layout on any machine: 0x11223344 is
    // stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(uint8_t* p, uint64_t v) {
    PutLE32(p, static_cast<uint32_t>(v));
    PutLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Bounded reads from a block of bytes: a field that does not lie wholly inside gives false.
class ByteReader {
public:
    // Keeps only the pointer, so the bytes must outlive the reader.
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

    size_t Size() const { return size_; }
    bool Has(size_t offset, size_t length) const {
        // Subtracts instead of adding, since offset + length could wrap round; the first test
        // keeps the difference from going below zero. With 10 bytes, offset 8 has room for 2 but
        // not 3.
        return offset <= size_ && length <= size_ - offset;
    }
    // A read that fails leaves value as it was, here and in the wider reads.
    bool U8(size_t offset, uint8_t& value) const {
        if (!Has(offset, 1))
            return false;
        value = data_[offset];
        return true;
    }
    bool U16(size_t offset, uint16_t& value) const {
        if (!Has(offset, 2))
            return false;
        value = GetLE16(data_ + offset);
        return true;
    }
    bool U32(size_t offset, uint32_t& value) const {
        if (!Has(offset, 4))
            return false;
        value = GetLE32(data_ + offset);
        return true;
    }
    bool U64(size_t offset, uint64_t& value) const {
        if (!Has(offset, 8))
            return false;
        value = GetLE64(data_ + offset);
        return true;
    }
    bool Bytes(size_t offset, void* out, size_t length) const {
        if (!Has(offset, length))
            return false;
        std::memcpy(out, data_ + offset, length);
        return true;
    }
    // Checks nothing itself: Has must have passed for the offset and the length to be read through
    // the pointer.
    const uint8_t* At(size_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    size_t size_;
};
