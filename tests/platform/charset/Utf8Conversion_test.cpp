#include "platform/charset/Utf8Conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Utf8Conversion, RoundTripsEveryDefinedByte) {
    std::string all;
    for (int c = 1; c < 256; ++c)
        if (c != 0x98) // the one code 1251 leaves undefined
            all += static_cast<char>(c);
    std::string utf8, back;
    ASSERT_TRUE(AnsiToUtf8(all, utf8));
    ASSERT_TRUE(Utf8ToAnsi(utf8, back));
    EXPECT_EQ(back, all);
}

TEST(Utf8Conversion, KnownTexts) {
    struct Case {
        const char* name;
        std::string ansi, utf8;
    };
    const Case cases[] = {
        {"ascii", "C:\\Docs\\a.doc", "C:\\Docs\\a.doc"},
        {"russian", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"yo and euro", "\xA8\x88", "\xD0\x81\xE2\x82\xAC"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(AnsiToUtf8(c.ansi, out)) << c.name;
        EXPECT_EQ(out, c.utf8) << c.name;
        ASSERT_TRUE(Utf8ToAnsi(c.utf8, out)) << c.name;
        EXPECT_EQ(out, c.ansi) << c.name;
    }
}

TEST(Utf8Conversion, TextsWithoutAFormAreRefusedNotMapped) {
    struct Case {
        const char* name;
        std::string utf8;
    };
    const Case cases[] = {
        {"chinese", "\xE4\xB8\xAD"},
        {"greek", "\xCE\xB1"},
        {"broken sequence", "a\xD0"},
        {"overlong", "\xC0\xAF"},
    };
    for (const auto& c : cases) {
        std::string out = "unchanged";
        EXPECT_FALSE(Utf8ToAnsi(c.utf8, out)) << c.name;
        EXPECT_EQ(out, "unchanged") << c.name;
    }
    std::string out;
    EXPECT_FALSE(AnsiToUtf8("a\x98", out));
}

} // namespace

namespace {

// A static object whose destructor converts a name, as the kernel does when it saves its
// catalogue at exit: it runs after the thread's own objects are gone.
struct ConvertsAtExit {
    ~ConvertsAtExit() {
        std::string utf8;
        if (!AnsiToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2", utf8) || utf8.size() != 12)
            std::abort();
    }
};
ConvertsAtExit convertsAtExit;

TEST(Utf8Conversion, ConvertsInDestructorsOfStaticObjects) {
    std::string utf8;
    EXPECT_TRUE(AnsiToUtf8("\xCF", utf8)); // makes the thread's converters before exit
}

} // namespace
