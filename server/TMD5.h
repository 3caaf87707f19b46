// The MD5 message digest (RFC 1321) and its text form, 32 upper-case hexadecimal digits: the
// accounts keep only this form of a password and compare it as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The working state of one digest, made anew for each and wiped when it is final.
struct TMD5Context {
    uint32_t State[4];
    uint64_t BitCount;
    uint8_t Buffer[64];
};

class TMD5 {
public:
    void Init(TMD5Context& context) const;
    void Update(TMD5Context& context, const void* data, size_t length) const;
    // Pads, appends the bit count and writes the 16 digest bytes; the context is zeroed.
    void Final(TMD5Context& context, uint8_t digest[16]) const;
};

// The digest of the text's bytes up to its first zero byte, as 32 upper-case hex digits.
std::string MD5HexDigest(const TMD5& md5, const std::string& text);
