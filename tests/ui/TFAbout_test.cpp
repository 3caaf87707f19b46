/*
 * Checks the about form in three ways: its captions and fonts under the shipped languages, the
 * addresses its two links open, and how it is shown and hidden. The language texts are state
 * shared by the whole program, so each test loads a language before it builds the form and the
 * fixture unloads it afterwards. Clicks are made on the form's own controls, and the results are
 * read back from those controls or from a recording callback.
 */
#include "ui/TFAbout.h"

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/ShippedLanguage.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TFAboutTest : public ::testing::Test {
protected:
    void TearDown() override { UnloadLanguage(); }
};

TEST_F(TFAboutTest, TextsFromEachLanguageFile) {
    struct Case {
        const char* language;
        std::string version, build;
        int charset;
    };
    // In the Windows charset numbering 1 is the default charset and 204 the Russian one, so the
    // Russian row also checks that the label's font follows the language.
    const Case cases[] = {
        {"English", "Version 4.5", "Build 450", 1},
        {"Russian", "\xC2\xE5\xF0\xF1\xE8\xFF 4.5", "\xD1\xE1\xEE\xF0\xEA\xE0 450", 204},
    };
    for (const Case& c : cases) {
        LoadShippedLanguage(c.language);
        // A new form for each language, built after the load, so no caption is carried over from
        // the previous pass.
        TFAbout about(nullptr);
        EXPECT_EQ(about.Caption(), "Intranet Kestrova") << c.language;
        EXPECT_EQ(about.Label1->Caption(), "Intranet Kestrova") << c.language;
        EXPECT_EQ(about.Label3->Caption(), c.version) << c.language;
        EXPECT_EQ(about.lbBuild->Caption(), c.build) << c.language;
        EXPECT_EQ(about.Label5->Caption(), "Ombrelux") << c.language;
        EXPECT_EQ(about.Label7->Caption(), "support@ombrelux.example") << c.language;
        EXPECT_EQ(about.btOK->Caption(), "OK") << c.language;
        EXPECT_EQ(about.Label2->Font()->Charset(), c.charset) << c.language;
        EXPECT_EQ(about.lbHomePage->Font()->Style(), fsBold | fsUnderline) << c.language;
    }
}

TEST_F(TFAboutTest, TheLinksOpenTheHomePageAndTheMailAddressOfTheLanguageFile) {
    TempProgramFolder folder;
    ProgramDir = folder.WinPath();
    folder.WriteFile("Language/English.lng",
                     "ABOUT_Fmail=search-admin@example.org\r\nMAIN_Fcaption=Kestrova\r\n");
    // LanguageFile is built from ProgramDir, so ProgramDir is set first, and both have to be in
    // place before LoadLanguage.
    LanguageFile = ProgramDir + "\\Language\\English.lng";
    LoadLanguage();
    TFAbout about(nullptr);
    std::vector<std::string> opened;
    // Recording the address here keeps the clicks from starting a mail program or browser.
    about.OpenAddress = [&](const std::string& address) { opened.push_back(address); };
    EXPECT_EQ(about.Label7->Caption(), "search-admin@example.org");
    about.Label7->Click();
    about.lbHomePage->Click();
    // The mail link gains a mailto: prefix that its caption lacks, and the home page is the
    // program's constant, not a text of the language file written above.
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:search-admin@example.org", AppHomePage}));
}

TEST_F(TFAboutTest, ShownModelesslyAsOftenAsAskedAndHiddenByOk) {
    LoadShippedLanguage("English");
    TFAbout about(nullptr);
    about.Show();
    // Asking again while the form is open must leave it visible, and one OK is then enough to hide
    // it.
    about.Show();
    EXPECT_TRUE(about.Visible());
    EXPECT_EQ(about.ClientWidth(), 492);
    EXPECT_EQ(about.ClientHeight(), 353);
    about.btOK->Click();
    EXPECT_FALSE(about.Visible());
    about.Show();
    EXPECT_TRUE(about.Visible());
    // Close only hides the form here; the object lives until the end of the test, so it can still
    // be asked whether it is visible.
    about.Close();
    EXPECT_FALSE(about.Visible());
}

} // namespace
