/*
 * Checks case mapping and case-blind comparison of single-byte 1251 text. Character pairs test the
 * mapping in both directions, and the comparison tests then rely on the same folding for whole
 * strings.
 */
#include "platform/charset/Cp1251.h"

#include <gtest/gtest.h>

namespace {

struct CasePair {
    const char* name;
    unsigned char upper;
    unsigned char lower;
};

const CasePair kPairs[] = {
    {"latin A", 'A', 'a'},        {"latin Z", 'Z', 'z'},       {"cyrillic A", 0xC0, 0xE0},
    {"cyrillic YA", 0xDF, 0xFF},  {"cyrillic YO", 0xA8, 0xB8}, {"ukrainian I", 0xB2, 0xB3},
    {"ukrainian YI", 0xAF, 0xBF}, {"serbian DJE", 0x80, 0x90}, {"ukrainian GHE", 0xA5, 0xB4},
};

TEST(Cp1251, UpperAndLowerPairs) {
    for (const auto& p : kPairs) {
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(p.lower))), p.upper)
            << p.name;
        EXPECT_EQ(static_cast<unsigned char>(AnsiLowerChar(static_cast<char>(p.upper))), p.lower)
            << p.name;
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(p.upper))), p.upper)
            << p.name;
    }
}

TEST(Cp1251, NonLettersKeepTheirCase) {
    // '@', '[', '`' and '{' sit just outside the Latin ranges and catch a bound that is off by
    // one.
    const unsigned char kNonLetters[] = {'0', '@', '[', '`', '{', 0xA0, 0xB9, 0xBB, 0x98, 0x00};
    for (const unsigned char c : kNonLetters) {
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(c))), c) << int(c);
        EXPECT_EQ(static_cast<unsigned char>(AnsiLowerChar(static_cast<char>(c))), c) << int(c);
    }
}

TEST(Cp1251, CompareTextIgnoresCaseAndOrdersUnsigned) {
    struct Case {
        const char* name;
        std::string a, b;
        // Only the sign is promised, not the size of the result. Bytes compare unsigned: 'z'
        // (0x7A) precedes 0xE0, which as a signed char would be negative and come first.
        int sign;
    };
    const Case cases[] = {
        {"latin case", "Report.DOC", "report.doc", 0},
        {"cyrillic case", "\xCF\xF0\xE8\xEC\xE5\xF0", "\xEF\xD0\xC8\xCC\xC5\xD0", 0},
        {"prefix first", "ab", "abc", -1},
        {"bytes above 0x7F after ascii", "z", "\xE0", -1},
        {"different letters", "b", "A", 1},
        {"empty", "", "", 0},
    };
    for (const auto& c : cases) {
        const int result = AnsiCompareText(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.name;
        EXPECT_EQ(AnsiSameText(c.a, c.b), c.sign == 0) << c.name;
    }
    EXPECT_EQ(AnsiUpperCase("\xEF\xF0\xE8\xE2\xE5\xF2 World"), "\xCF\xD0\xC8\xC2\xC5\xD2 WORLD");
    EXPECT_EQ(AnsiLowerCase("\xA8LKA"), "\xB8lka");
}

} // namespace
