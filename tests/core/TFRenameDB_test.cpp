/*
 * Shows a rename dialog modally and lets a callback read its texts, type a name or click a button.
 * The language files come from the source tree's program folder and not from the temporary one, so
 * an edited text there can break these tests. The loaded language outlives a form, which is why it
 * is unloaded around each test and again before the next language is loaded.
 */
#include "core/TFRenameDB.h"

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "platform/win/WinPaths.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Goes from this source file's folder, tests/core, up to the program folder beside tests and turns
// the result into a Windows path. canonical throws when that folder does not exist.
std::string ShippedProgramFolder() {
    std::string path;
    LinuxPathToWin(std::filesystem::canonical(std::filesystem::path(__FILE__).parent_path() / ".." /
                                              ".." / "program")
                       .string(),
                   path);
    return path;
}

class TFRenameDBTest : public ::testing::Test {
protected:
    // The folder member is already constructed when SetUp runs, so this assignment decides what
    // ProgramDir holds in the test body.
    void SetUp() override {
        UnloadLanguage();
        ProgramDir = ShippedProgramFolder();
    }
    void TearDown() override {
        ExpectNoModalForms();
        UnloadLanguage();
    }
    TempProgramFolder folder;
};

TEST_F(TFRenameDBTest, OkTakesTheNewNameCancelKeepsTheOld) {
    LanguageFile = ProgramDir + "\\Language\\English.lng";
    struct Case {
        const char* name;
        bool ok;
        TModalResult result;
        const char* zoneName;
    };
    const Case cases[] = {{"OK", true, mrOk, "Reports 2"}, {"Cancel", false, mrCancel, "Reports"}};
    for (const auto& c : cases) {
        TFRenameDB form(nullptr);
        form.ZoneName = "Reports";
        SetModalAnswer([&](TForm&) {
            EXPECT_EQ(form.edName->Text(), "Reports") << c.name;
            // Both cases type the same text, so the button alone decides whether ZoneName becomes
            // "Reports 2" or stays "Reports".
            form.edName->SetText("Reports 2");
            (c.ok ? form.bbOk : form.bbCancel)->Click();
        });
        EXPECT_EQ(form.ShowModal(), c.result) << c.name;
        EXPECT_EQ(form.ZoneName, c.zoneName) << c.name;
    }
}

TEST_F(TFRenameDBTest, TextsFromEachLanguageFile) {
    struct Case {
        const char* language;
        std::string caption, text, name, cancel;
        int charset;
    };
    // The Russian texts are spelled as byte escapes, so the comparison is byte for byte and does
    // not depend on this source's encoding. The last number is the font charset expected along
    // with the language.
    const Case cases[] = {
        {"English", "Set new name for Search Zone",
         "Set new name for Search Zone:", "Search Zone name", "Cancel", 1},
        {"Russian", "\xCD\xEE\xE2\xEE\xE5 \xE8\xEC\xFF \xE7\xEE\xED\xFB \xEF\xEE\xE8\xF1\xEA\xE0",
         "\xC7\xE0\xE4\xE0\xE9\xF2\xE5 \xED\xEE\xE2\xEE\xE5 \xE8\xEC\xFF \xE7\xEE\xED\xFB "
         "\xEF\xEE\xE8\xF1\xEA\xE0:",
         "\xC8\xEC\xFF \xE7\xEE\xED\xFB \xEF\xEE\xE8\xF1\xEA\xE0", "\xCE\xF2\xEC\xE5\xED\xE0", 204},
    };
    for (const auto& c : cases) {
        UnloadLanguage();
        LanguageFile = ProgramDir + "\\Language\\" + c.language + ".lng";
        LoadLanguage();
        TFRenameDB form(nullptr);
        SetModalAnswer([&](TForm&) {
            EXPECT_EQ(form.Caption(), c.caption) << c.language;
            EXPECT_EQ(form.lbText->Caption(), c.text) << c.language;
            EXPECT_EQ(form.lbName->Caption(), c.name) << c.language;
            EXPECT_EQ(form.bbCancel->Caption(), c.cancel) << c.language;
            EXPECT_EQ(form.bbOk->Caption(), "OK") << c.language;
            EXPECT_EQ(form.lbName->Font()->Charset(), c.charset) << c.language;
        });
        form.ShowModal();
    }
}

} // namespace
