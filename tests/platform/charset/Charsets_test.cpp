/*
 * Checks the conversions between other charsets and code page 1251, which plays the part of ANSI
 * here. The tests are mostly tables of cases run through a loop, and many rows spell the same
 * Russian word in different charsets, so they share one expected text. Names and code page numbers
 * select a Charset, and that value then steers text into 1251 or out of it. Two kinds of loss are
 * kept apart: malformed input makes ConvertToAnsi return false, while a sound character that 1251
 * lacks is replaced and the call still succeeds.
 */
#include "platform/charset/Charsets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "Привет" in 1251.
const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";

// Unknown names, the empty one included, give ISO-8859-1 and no error, so a caller cannot tell the
// fallback from a real Latin-1 name. A name must match whole: "utf-88" is not taken for UTF-8.
// Blanks and quotes around a name are ignored, and "utf-16" without a byte order means
// little-endian.
TEST(Charsets, HtmlNamesAreFoundWhateverTheirCase) {
    struct Case {
        std::string name;
        Charset expected;
    };
    const std::vector<Case> cases = {
        {"utf-8", Charset::Utf8},
        {"UTF8", Charset::Utf8},
        {"utf-16", Charset::Utf16LE},
        {"UTF-16BE", Charset::Utf16BE},
        {"WINDOWS-1251", Charset::Windows1251},
        {"cp1251", Charset::Windows1251},
        {" \"windows-1251\" ", Charset::Windows1251},
        {"Windows-1252", Charset::Windows1252},
        {"KOI8-R", Charset::Koi8R},
        {"koi8r", Charset::Koi8R},
        {"ISO-8859-1", Charset::Iso8859_1},
        {"Latin1", Charset::Iso8859_1},
        {"iso-8859-5", Charset::Iso8859_5},
        {"IBM866", Charset::Cp866},
        {"cp866", Charset::Cp866},
        {"x-mac-cyrillic", Charset::Iso8859_1},
        {"utf-88", Charset::Iso8859_1},
        {"", Charset::Iso8859_1},
        {"\xEA\xEE\xE9"
         "8",
         Charset::Iso8859_1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharsetFromHtmlName(c.name), c.expected) << "'" << c.name << "'";
}

TEST(Charsets, CodePagesNameTheirCharsets) {
    struct Case {
        int codePage;
        bool known;
        Charset expected;
    };
    const std::vector<Case> cases = {
        {1251, true, Charset::Windows1251}, {1252, true, Charset::Windows1252},
        {866, true, Charset::Cp866},        {20866, true, Charset::Koi8R},
        {28591, true, Charset::Iso8859_1},  {28595, true, Charset::Iso8859_5},
        {65001, true, Charset::Utf8},       {1200, true, Charset::Utf16LE},
        {1201, true, Charset::Utf16BE},     {1250, false, Charset::Windows1251},
        {0, false, Charset::Windows1251},   {-1251, false, Charset::Windows1251},
    };
    for (const Case& c : cases) {
        // The start value doubles as the expected one for unknown pages: after 1250, 0 or -1251
        // the variable must still hold Windows1251, because a refused call leaves its output
        // untouched.
        Charset charset = Charset::Windows1251;
        EXPECT_EQ(CharsetFromCodePage(c.codePage, charset), c.known) << c.codePage;
        EXPECT_EQ(charset, c.expected) << c.codePage;
    }
}

TEST(Charsets, TextsConvertIntoAnsi) {
    struct Case {
        std::string name;
        Charset from;
        std::string text;
        std::string expected;
        // False when the bytes break the rules of their own charset. A character that 1251 lacks
        // is no such breach: a Han character gives '?' with true, the stray byte 0xFF gives '?'
        // with false.
        bool wellFormed;
    };
    // The number of marks matters: the overlong pair C0 AF yields one '?' for each byte, while the
    // four bytes of an astral character yield a single one. UTF-16 rows pass a length because a
    // zero byte would otherwise end the literal. Some literals are split because a hex escape
    // would swallow a following letter such as 'b'.
    const std::vector<Case> cases = {
        {"1251 as it is", Charset::Windows1251, kPrivet + " 1251", kPrivet + " 1251", true},
        {"UTF-8 Cyrillic and Yo", Charset::Utf8,
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\x81\xD1\x91", kPrivet + " \xA8\xB8",
         true},
        {"UTF-8 euro, numero and a Han character", Charset::Utf8,
         "\xE2\x82\xAC \xE2\x84\x96 \xE4\xB8\xAD", "\x88 \xB9 ?", true},
        {"UTF-8 byte-order mark dropped", Charset::Utf8, "\xEF\xBB\xBFok", "ok", true},
        {"UTF-8 invalid byte", Charset::Utf8,
         "a\xFF"
         "b",
         "a?b", false},
        {"UTF-8 overlong slash", Charset::Utf8, "\xC0\xAFx", "??x", false},
        {"UTF-8 sequence cut at the end", Charset::Utf8, "ab\xD0", "ab?", false},
        {"UTF-8 astral character", Charset::Utf8, "\xF0\x9F\x98\x80!", "?!", true},
        {"UTF-16LE without a mark", Charset::Utf16LE,
         std::string("\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04", 12), kPrivet, true},
        {"UTF-16BE without a mark", Charset::Utf16BE,
         std::string("\x04\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42", 12), kPrivet, true},
        {"UTF-16 little-endian mark wins over BE", Charset::Utf16BE,
         std::string("\xFF\xFE\x16\x04!\x00", 6), "\xC6!", true},
        {"UTF-16 big-endian mark wins over LE", Charset::Utf16LE,
         std::string("\xFE\xFF\x04\x16\x00!", 6), "\xC6!", true},
        {"UTF-16 character 1251 lacks", Charset::Utf16LE,
         std::string("\x2D\x4E"
                     "a\x00",
                     4),
         "?a", true},
        {"UTF-16 odd byte at the end", Charset::Utf16LE,
         std::string("a\x00"
                     "b",
                     3),
         "a?", false},
        {"UTF-16 lone surrogate", Charset::Utf16LE,
         std::string("\x00\xD8"
                     "a\x00",
                     4),
         "?a", false},
        {"KOI8-R Cyrillic and Yo", Charset::Koi8R, "\xF0\xD2\xC9\xD7\xC5\xD4 \xB3\xA3",
         kPrivet + " \xA8\xB8", true},
        {"KOI8-R box drawing", Charset::Koi8R, "\x80\x81", "??", true},
        {"CP866 Cyrillic and Yo", Charset::Cp866, "\x8F\xE0\xA8\xA2\xA5\xE2 \xF0\xF1",
         kPrivet + " \xA8\xB8", true},
        {"CP866 box drawing", Charset::Cp866, "\xB3\xC4", "??", true},
        {"ISO-8859-5 Cyrillic, Yo and numero", Charset::Iso8859_5,
         "\xBF\xE0\xD8\xD2\xD5\xE2 \xA1\xF1 \xF0", kPrivet + " \xA8\xB8 \xB9", true},
        {"ISO-8859-5 control range", Charset::Iso8859_5, "\x85", "?", true},
        {"ISO-8859-1 copyright and e-acute", Charset::Iso8859_1, "\xA9 caf\xE9", "\xA9 caf?", true},
        {"ISO-8859-1 control range", Charset::Iso8859_1, "\x80", "?", true},
        {"1252 euro, quotes and dashes", Charset::Windows1252, "\x80 \x84\x93\x94 \x96\x97",
         "\x88 \x84\x93\x94 \x96\x97", true},
        {"1252 letters 1251 lacks", Charset::Windows1252, "\x8A\xE9\xFC", "???", true},
        {"1252 undefined byte", Charset::Windows1252, "a\x81", "a?", false},
        {"empty text", Charset::Utf8, "", "", true},
    };
    for (const Case& c : cases) {
        // The old content must be replaced and not appended to, which the empty text shows best:
        // it has to leave an empty string.
        std::string ansi = "left over";
        EXPECT_EQ(ConvertToAnsi(c.text, c.from, ansi), c.wellFormed) << c.name;
        EXPECT_EQ(ansi, c.expected) << c.name;
    }
}

TEST(Charsets, AnsiTextIsWrittenInEachCharsetWithWhatItLacksMarked) {
    // Writes the character's number in braces, so the expected text shows which character reached
    // the callback: 0xAB is U+00AB in 1251 and becomes "{171}" when KOI8-R has no place for it.
    const auto marked = [](char32_t character) { return "{" + std::to_string(character) + "}"; };
    struct Case {
        const char* name;
        Charset to;
        std::string ansi;
        std::string expected;
    };
    // Byte 0x98 has no character in 1251 and takes three paths. UTF-8 can hold the replacement
    // character U+FFFD and gets it as EF BF BD, KOI8-R cannot and passes 65533 to the callback,
    // and a 1251 target keeps the byte as it is.
    const std::vector<Case> cases = {
        {"UTF-8 Cyrillic and Yo", Charset::Utf8, kPrivet + " \xA8\xB8",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\x81\xD1\x91"},
        {"UTF-8 numero, guillemets and dash", Charset::Utf8, "\xB9\xAB\x97\xBB",
         "\xE2\x84\x96\xC2\xAB\xE2\x80\x94\xC2\xBB"},
        {"UTF-8 undefined byte", Charset::Utf8, "a\x98", "a\xEF\xBF\xBD"},
        {"KOI8-R Cyrillic and Yo", Charset::Koi8R, kPrivet + " \xA8\xB8",
         "\xF0\xD2\xC9\xD7\xC5\xD4 \xB3\xA3"},
        {"KOI8-R lacks guillemets and the numero", Charset::Koi8R, "\xAB\xB9\xBB",
         "{171}{8470}{187}"},
        {"KOI8-R undefined byte", Charset::Koi8R, "\x98", "{65533}"},
        {"1251 as it stands", Charset::Windows1251, kPrivet + "\x98\xB9", kPrivet + "\x98\xB9"},
        {"ASCII as it stands", Charset::Koi8R, "<a href='?;x'>", "<a href='?;x'>"},
        {"ASCII runs around letters", Charset::Utf8,
         "<p>\xE0"
         "b\xE1</p>",
         "<p>\xD0\xB0"
         "b\xD0\xB1</p>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertFromAnsi(c.ansi, c.to, marked), c.expected) << c.name;
        std::string back;
        // Only lossless rows can be read back. A brace in the expected text means a character was
        // handed to the callback, and 0x98 does not survive the trip through Unicode.
        if (c.expected.find('{') == std::string::npos && c.ansi.find('\x98') == std::string::npos) {
            EXPECT_TRUE(ConvertToAnsi(c.expected, c.to, back)) << c.name;
            EXPECT_EQ(back, c.ansi) << c.name << ": read back";
        }
    }
}

// Each unit holds six letters, so 3000 of them make 18000 bytes of 1251 from 36000 bytes of UTF-8
// or UTF-16. A conversion that works in blocks would show here if it dropped or split a character
// at a block's edge.
TEST(Charsets, LongTextsConvertWhole) {
    struct Case {
        std::string name;
        Charset from;
        std::string unit;
    };
    const std::vector<Case> cases = {
        {"UTF-8", Charset::Utf8, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"UTF-16LE", Charset::Utf16LE,
         std::string("\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04", 12)},
        {"KOI8-R", Charset::Koi8R, "\xF0\xD2\xC9\xD7\xC5\xD4"},
    };
    for (const Case& c : cases) {
        std::string text, expected;
        for (int i = 0; i < 3000; ++i) {
            text += c.unit;
            expected += kPrivet;
        }
        std::string ansi;
        EXPECT_TRUE(ConvertToAnsi(text, c.from, ansi)) << c.name;
        EXPECT_EQ(ansi.size(), expected.size()) << c.name;
        // Compared inside EXPECT_TRUE so that a failure does not print both long strings; the size
        // check above already tells whether text was lost.
        EXPECT_TRUE(ansi == expected) << c.name;
    }
}

TEST(Charsets, UnicodeCharactersHaveTheirAnsiForms) {
    struct Case {
        char32_t character;
        char expected;
    };
    // The last two values lie beyond U+10FFFF, the end of Unicode, and must give '?' like any
    // character that 1251 lacks, without being cut down to a smaller number first.
    const std::vector<Case> cases = {
        {U'A', 'A'},         {U'\t', '\t'},       {U'\u0416', '\xC6'},  {U'\u0451', '\xB8'},
        {U'\u2116', '\xB9'}, {U'\u20AC', '\x88'}, {U'\u2014', '\x97'},  {U'\u00A0', '\xA0'},
        {U'\u00E9', '?'},    {U'\u4E2D', '?'},    {U'\U0001F600', '?'}, {0x110000, '?'},
        {0xFFFFFFFF, '?'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnsiCharFromUnicode(c.character), c.expected)
            << std::hex << static_cast<uint32_t>(c.character);
}

// Every high byte of code page 866, checked against its character's place in the code page.
TEST(Charsets, OemTableCoversEveryHighByte) {
    // Pairs of a code page 866 byte and its 1251 result, for places where no fixed offset applies.
    // They cover 0xF0 to 0xFF completely, which the loop below checks for length alone, and pin
    // down some of the drawing characters.
    const std::string named[][2] = {
        {"\xF0", "\xA8"}, {"\xF1", "\xB8"}, {"\xF2", "\xAA"}, {"\xF3", "\xBA"}, {"\xF4", "\xAF"},
        {"\xF5", "\xBF"}, {"\xF6", "\xA1"}, {"\xF7", "\xA2"}, {"\xF8", "\xB0"}, {"\xF9", "\xB7"},
        {"\xFA", "\xB7"}, {"\xFB", "?"},    {"\xFC", "\xB9"}, {"\xFD", "\xA4"}, {"\xFE", "#"},
        {"\xFF", "\xA0"}, {"\xB3", "|"},    {"\xBA", "|"},    {"\xC4", "-"},    {"\xCD", "="},
        {"\xC5", "+"},    {"\xDA", "+"},    {"\xB0", "#"},    {"\xDB", "#"},
    };
    for (int byte = 0x80; byte < 0x100; ++byte) {
        const std::string oem(1, static_cast<char>(byte));
        const std::string ansi = OemToCharA(oem);
        ASSERT_EQ(ansi.size(), 1u) << byte;
        const auto got = static_cast<unsigned char>(ansi[0]);
        // Here both code pages keep the alphabet in one run, 0x40 apart: 0x80 becomes 0xC0 and
        // 0xAF becomes 0xEF.
        if (byte < 0xB0) {
            EXPECT_EQ(got, byte + 0x40) << "capital A to small pe at " << std::hex << byte;
        } else if (byte >= 0xE0 && byte < 0xF0) {
            // The alphabet resumes after the drawing characters, now 0x10 apart: 0xE0 becomes 0xF0
            // and 0xEF becomes 0xFF.
            EXPECT_EQ(got, byte + 0x10) << "small er to small ya at " << std::hex << byte;
        } else if (byte < 0xE0) {
            EXPECT_NE(std::string("+-=|#").find(static_cast<char>(got)), std::string::npos)
                << "drawing character at " << std::hex << byte;
        }
    }
    for (const auto& pair : named)
        EXPECT_EQ(OemToCharA(pair[0]), pair[1])
            << std::hex << static_cast<int>(static_cast<unsigned char>(pair[0][0]));

    // "Привет, мир!" and ASCII and zero bytes come through; letters agree with the charset path.
    const std::string dos("\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\0z", 14);
    // Both lengths are given by hand to carry the zero byte: 14 bytes go in, and the 6 letters of
    // kPrivet plus 8 more come out.
    EXPECT_EQ(OemToCharA(dos), kPrivet + std::string(", \xEC\xE8\xF0!\0z", 8));
    std::string viaCharset;
    ConvertToAnsi(dos, Charset::Cp866, viaCharset);
    // The two paths agree for this text but not for drawing characters: 0xB3 becomes '|' here and
    // '?' through ConvertToAnsi.
    EXPECT_EQ(OemToCharA(dos), viaCharset);
}

} // namespace
