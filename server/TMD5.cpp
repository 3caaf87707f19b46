// RFC 1321 over bytes: little-endian words, 64 steps per 64-byte block.
#include "server/TMD5.h"

#include <cstring>

namespace {

// Transform indexes this by the step number, so the order of the entries matters as much as their
// values.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The row is the round and the column is the step modulo 4: step 17 is in round 1, column 1, and
// rotates by 9. Every entry lies between 4 and 23, which RotateLeft relies on, since a shift by 0
// bits there would also shift right by 32, which is undefined.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t RotateLeft(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t words[16];
    // Each word is put together byte by byte, so the host's byte order does not matter: bytes 01
    // 02 03 04 give 0x04030201.
    for (int i = 0; i < 16; ++i)
        words[i] = uint32_t{block[i * 4]} | uint32_t{block[i * 4 + 1]} << 8 |
                   uint32_t{block[i * 4 + 2]} << 16 | uint32_t{block[i * 4 + 3]} << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t mixed;
        int word;
        switch (round) {
        case 0:
            mixed = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            mixed = (b & d) | (c & ~d);
            // The multipliers 5, 3 and 7 are odd, so each round still uses all 16 words once, in
            // another order; here steps 16, 17 and 18 take words 1, 6 and 11.
            word = (5 * step + 1) % 16;
            break;
        case 2:
            mixed = b ^ c ^ d;
            word = (3 * step + 5) % 16;
            break;
        default:
            mixed = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + RotateLeft(a + mixed + kSines[step] + words[word], kShifts[round][step % 4]);
        a = next;
    }
    // The block's result is added to the state it started from, which chains each block to those
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void TMD5::Init(TMD5Context& context) const {
    context.State[0] = 0x67452301;
    context.State[1] = 0xefcdab89;
    context.State[2] = 0x98badcfe;
    context.State[3] = 0x10325476;
    context.BitCount = 0;
    std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void TMD5::Update(TMD5Context& context, const void* data, size_t length) const {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The fill of Buffer is not stored but derived from BitCount, so it must be read before the
    // count grows.
    size_t used = static_cast<size_t>(context.BitCount / 8 % 64);
    context.BitCount += static_cast<uint64_t>(length) * 8;
    while (length > 0) {
        const size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(context.Buffer + used, bytes, take);
        used += take;
        bytes += take;
        length -= take;
        if (used == 64) {
            // A full block is consumed at once, so between calls Buffer holds at most 63 bytes.
            // With 60 bytes held and 10 coming, 4 complete the block and 6 start the next.
            Transform(context.State, context.Buffer);
            used = 0;
        }
    }
}

void TMD5::Final(TMD5Context& context, uint8_t digest[16]) const {
    uint8_t length[8];
    // The length is saved before padding, because Update counts the padding bytes too.
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(context.BitCount >> (8 * i));
    const size_t used = static_cast<size_t>(context.BitCount / 8 % 64);
    const uint8_t padding[64] = {0x80};
    // Padding stops 8 bytes short of a block's end, leaving room for the length: 3 bytes held take
    // 53 more, while 56 held take 64 and run into another block. It is always 1 to 64 bytes,
    // within the array.
    Update(context, padding, used < 56 ? 56 - used : 120 - used);
    Update(context, length, 8);
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<uint8_t>(context.State[i / 4] >> (8 * (i % 4)));
    std::memset(&context, 0, sizeof context);
}

std::string MD5HexDigest(const TMD5& md5, const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    TMD5Context context;
    md5.Init(context);
    md5.Update(context, text.data(),
               text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    uint8_t digest[16];
    md5.Final(context, digest);
    std::string hex;
    for (const uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}
