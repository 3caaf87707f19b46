// Hexadecimal digits: the value of one, for the readers of registry, GUID, RTF and HTML texts,
// and bytes as lower-case hexadecimal text and back, for stored secrets and digests.
#pragma once

#include <string>

// 0-15, or -1 when c is no hexadecimal digit; either letter case.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two lower-case digits a byte.
inline std::string LowerHexText(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The bytes of a text LowerHexText wrote; false for an odd length or any other character, so
// that a stored value edited by hand never reads as a different one.
inline bool LowerHexBytes(const std::string& text, std::string& bytes) {
    auto value = [](char c) {
        if (c >= 'A' && c <= 'F')
            return -1;
        return HexDigit(c);
    };
    if (text.size() % 2)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}
