// Upper/lower pairs of code page 1251: ASCII, the Russian alphabet 0xC0..0xFF, Yo (0xA8/0xB8)
// and the other Cyrillic letters the code page holds.
#include "platform/charset/Cp1251.h"

#include <array>

namespace {

struct CaseTables {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
};

// Both tables start as the identity, so a byte that gets no pair below, such as a digit, maps to
// itself.
CaseTables MakeTables() {
    CaseTables t;
    for (int i = 0; i < 256; ++i) {
        t.upper[i] = static_cast<unsigned char>(i);
        t.lower[i] = static_cast<unsigned char>(i);
    }
    // Changes one cell in each table: pair(0xC0, 0xE0) sets upper[0xE0] to 0xC0 and lower[0xC0] to
    // 0xE0, and upper[0xC0] stays 0xC0.
    auto pair = [&t](int upper, int lower) {
        t.upper[lower] = static_cast<unsigned char>(upper);
        t.lower[upper] = static_cast<unsigned char>(lower);
    };
    for (int c = 'A'; c <= 'Z'; ++c)
        pair(c, c + 32);
    for (int c = 0xC0; c <= 0xDF; ++c)
        pair(c, c + 32);
    // These pairs have no common distance (0xA8 to 0xB8 is 16, 0x81 to 0x83 is 2), so they are
    // spelled out, upper case first.
    static const int kOtherPairs[][2] = {
        {0xA8, 0xB8}, // Yo
        {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
        {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
        {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
    };
    for (const auto& p : kOtherPairs)
        pair(p[0], p[1]);
    return t;
}

// Built once, on the first call, even when several threads arrive together.
const CaseTables& Tables() {
    static const CaseTables tables = MakeTables();
    return tables;
}

} // namespace

// The cast to unsigned char keeps the index in 0..255; where char is signed, 0xE0 would otherwise
// be -32.
char AnsiUpperChar(char c) {
    return static_cast<char>(Tables().upper[static_cast<unsigned char>(c)]);
}

char AnsiLowerChar(char c) {
    return static_cast<char>(Tables().lower[static_cast<unsigned char>(c)]);
}

// The table is looked up once per text: the word scanner and the phrase check upper-case
// whole documents.
std::string AnsiUpperCase(std::string_view text) {
    const auto& upper = Tables().upper;
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
    return result;
}

std::string AnsiLowerCase(std::string_view text) {
    const auto& lower = Tables().lower;
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(lower[static_cast<unsigned char>(c)]);
    return result;
}

// The first differing folded byte decides; if there is none, the shorter text comes first. Order
// is by byte value, so Yo (0xA8) sorts before 0xC0.
int AnsiCompareText(std::string_view a, std::string_view b) {
    const auto& upper = Tables().upper;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int ca = upper[static_cast<unsigned char>(a[i])];
        const int cb = upper[static_cast<unsigned char>(b[i])];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Folding never changes a length, so texts of unequal size cannot match and are not scanned.
bool AnsiSameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}
