#include "kernel/KyDocKey.h"

#include <gtest/gtest.h>

namespace {

TEST(MakeDocKey, StoredKeysDependOnEveryDetail) {
    struct Case {
        const char* name;
        std::string path;
        int length;
        std::string key;
    };
    const Case cases[] = {
        {"the worked example", "C:\\ab", 12, "296005A"},
        {"empty path", "", 12, "00"},
        {"cut to length", "C:\\ab", 3, "296"},
        // 'C' ':' '\' 0xE0: 32 * (58 + 2*92 + 3*(-32)) = 4672; 0xE0 starts a part, upper-cased
        {"byte from 0x80 up weighs negative", "C:\\\xE0", 20, "46724\xC0"},
        // a sum that ends negative prints its absolute value: 32 * 1 * (-1)
        {"negative sum", "a\xFF", 10, "322"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeDocKey(c.path, c.length), c.key) << c.name;
    // Blanks and both slashes start parts; digits count as initials.
    const std::string initials = MakeDocKey("C:/x y\\9", 40);
    EXPECT_EQ(initials.substr(initials.size() - 3), "XY9");
}

TEST(FolderOfFile, FolderWithoutTrailingBackslash) {
    EXPECT_EQ(FolderOfFile("C:\\Docs\\a.doc"), "C:\\Docs");
    EXPECT_EQ(FolderOfFile("\\\\srv\\share\\x.rtf"), "\\\\srv\\share");
    EXPECT_EQ(FolderOfFile(""), "");
    EXPECT_EQ(FolderOfFile("a.doc"), "");
}

} // namespace
