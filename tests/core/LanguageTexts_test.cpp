/*
 * Checks how a text is found by its key: in the chosen language file first, then in English. The
 * fixture writes English.lng into a temporary program folder, and tests that need a translation
 * set LanguageFile before the first lookup. The charset and the version text for the kernel come
 * from the same files.
 */
#include "core/KyInitText.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

namespace {

class LanguageTexts : public ::testing::Test {
protected:
    void SetUp() override {
        UnloadLanguage();
        ProgramDir = folder.WinPath();
        folder.WriteFile("Language/English.lng",
                         "English texts\r\nMSG_X=Hello\r\nMSG_Y=World\r\nMSG_Z =x\r\n"
                         "MSG_Q=  \"Line one\\nLine two\"  \r\nMSG_EMPTY=\r\nVERSION=4.5.0\r\n");
    }
    void TearDown() override { UnloadLanguage(); }
    TempProgramFolder folder;
};

// With no file chosen nothing is kept between lookups, so the rewritten file is seen at once and
// LanguageLoaded stays false.
TEST_F(LanguageTexts, EnglishIsReadAfreshBeforeAFileIsChosen) {
    EXPECT_EQ(GetLangString("MSG_X"), "Hello");
    EXPECT_FALSE(LanguageLoaded());
    folder.WriteFile("Language/English.lng", "MSG_X=Changed\r\n");
    EXPECT_EQ(GetLangString("msg_x"), "Changed");
}

TEST_F(LanguageTexts, ChosenFileFirstThenEnglish) {
    folder.WriteFile("Language/German.lng",
                     "MSG_X=Hallo\nMSG_EMPTY\nMSG_Y=\nCharset=russian_charset\n");
    LanguageFile = folder.WinPath("Language/German.lng");
    LoadLanguage();
    struct Case {
        const char* name;
        const char* key;
        std::string value;
    };
    // An empty German MSG_Y hides the English "World"; only an undefined key falls back. The
    // English MSG_Q loses its outer blanks and quotes, and its \n becomes a line break.
    const Case cases[] = {
        {"translated", "MSG_X", "Hallo"},
        {"defined empty in the translation wins", "MSG_Y", ""},
        {"fallback, key case ignored", "msg_q", "Line one\nLine two"},
        {"a blank before = names another key", "MSG_Z", ""},
        {"undefined", "MSG_NONE", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLangString(c.key), c.value) << c.name;
    EXPECT_EQ(LanguageCharset, 204);
}

TEST_F(LanguageTexts, MissingChosenFileFallsBackToEnglishAndUnknownCharsetStays) {
    folder.WriteFile("Language/English.lng", "MSG_X=Hello\r\nCharset=KLINGON_CHARSET\r\n");
    LanguageFile = folder.WinPath("Language/Missing.lng");
    EXPECT_EQ(GetLangString("MSG_X"), "Hello") << "the first lookup loads the list";
    EXPECT_TRUE(LanguageLoaded());
    // An unknown charset name leaves the default, 1.
    EXPECT_EQ(LanguageCharset, 1);
}

// Case is ignored, but the _CHARSET ending is required; an unknown name gives -1.
TEST_F(LanguageTexts, CharsetNames) {
    EXPECT_EQ(CharsetFromName("russian_charset"), 204);
    EXPECT_EQ(CharsetFromName("ANSI_CHARSET"), 0);
    EXPECT_EQ(CharsetFromName("OEM_CHARSET"), 255);
    EXPECT_EQ(CharsetFromName("RUSSIAN"), -1);
}

TEST_F(LanguageTexts, KernelInitTextCarriesTheVersionOfEnglish) {
    EXPECT_EQ(MakeKernelInitText("Intranet Kestrova"),
              "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM");
}

} // namespace
