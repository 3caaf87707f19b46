/*
 * Checks the kept warning and confirmation forms: where they stand, how they size themselves to a
 * text, which answers they give and which language texts they use. A modal call would otherwise
 * wait for a person, so a test first hands SetModalAnswer a callback; it runs while the form is
 * open, makes the checks and presses a button, after which ShowWarningForm or ConfirmBox returns.
 * Without an owner a warning returns at once and stays open, so those tests check it after the
 * call. The fixture loads the English texts before each test and hides the warning form
 * afterwards, because the same form serves the next test.
 */
#include "ui/TFWarning.h"

#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "platform/win/MessageSink.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/ShippedLanguage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

class MessageForms : public ::testing::Test {
protected:
    void SetUp() override {
        LoadShippedLanguage("English");
        // The placement checks below use these figures: a form centred on this owner has its left
        // edge at 100 + (600 - width) / 2 and its top at 50 + (400 - height) / 2.
        owner.SetBounds(100, 50, 600, 400);
    }
    void TearDown() override {
        ExpectNoModalForms();
        WarningForm().Hide();
        UnloadLanguage();
    }
    TForm owner{nullptr};
};

TEST_F(MessageForms, AWarningWithAnOwnerIsModalCentredOnItAndASecondCallOnlyReplacesTheText) {
    TFWarning& form = WarningForm();
    int answers = 0;
    // The checks in here count only if the callback runs, so the counter is compared with 1 after
    // the call.
    SetModalAnswer([&](TForm& shown) {
        ++answers;
        EXPECT_EQ(&shown, &form);
        EXPECT_EQ(form.Left(), (600 - form.Width()) / 2 + 100);
        EXPECT_EQ(form.Top(), (400 - form.Height()) / 2 + 50);
        EXPECT_EQ(form.lbText->Width(), form.Width() - form.lbText->Left() - 15);
        EXPECT_EQ(form.lbText->Caption(), "The zone is busy.");
        EXPECT_EQ(form.Caption(), "Intranet Kestrova - Warning");
        EXPECT_TRUE(form.ImageWarning->Visible());
        EXPECT_FALSE(form.ImageInfo->Visible());
        // Called while the form is still open and modal. A second modal showing would enter this
        // callback again and the count would no longer be 1.
        ShowWarningForm(&owner, "A second warning.");
        EXPECT_EQ(form.lbText->Caption(), "A second warning.") << "returned at once";
        form.bbOk->Click();
    });
    ShowWarningForm(&owner, "The zone is busy.");
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(form.Visible());
}

TEST_F(MessageForms, AWarningWithoutAnOwnerIsCentredOnTheScreenAndDoesNotBlock) {
    TFWarning& form = WarningForm();
    SetModalAnswer([](TForm&) { ADD_FAILURE() << "shown modally"; });
    ShowWarningForm(nullptr, "Indexing ended.");
    EXPECT_TRUE(form.Visible());
    // With no owner the label has a fixed width; with one, the test above expects it to follow the
    // width of the form.
    EXPECT_EQ(form.lbText->Width(), 257);
    EXPECT_EQ(form.Left(), (Screen->Width() - form.Width()) / 2);
    EXPECT_EQ(form.Top(), (Screen->Height() - form.Height()) / 2);
    ShowWarningForm(nullptr, "Indexing ended again.");
    EXPECT_EQ(form.lbText->Caption(), "Indexing ended again.") << "the open form is reused";
    form.bbOk->Click();
    EXPECT_FALSE(form.Visible());
}

TEST_F(MessageForms, AWarningWithoutAnOwnerThatNobodyCanSeeIsWrittenToTheLog) {
    LogCapture log;
    // Messages recorded earlier may still be in the list, so its size before the call is the
    // measure, not zero.
    const size_t boxes = RecordedMessages().size();
    ShowWarningForm(nullptr, "The program's settings could not be read.");
    EXPECT_EQ(log.Count("Intranet Kestrova - Warning: The program's settings could not be read."),
              1u)
        << log.All();
    EXPECT_EQ(RecordedMessages().size(), boxes) << "it is no box and waits for no one";
    WarningForm().bbOk->Click();
}

TEST_F(MessageForms, TheFormsFitTheirHeightToTheText) {
    TFWarning& form = WarningForm();
    ShowWarningForm(nullptr, "One line.");
    // One line's height is the unit for the five-line text: if it is 13, the label must reach at
    // least 5 * 13 - 2 = 63.
    const int oneLine = form.lbText->Height();
    const int shortHeight = form.Height();
    ShowWarningForm(nullptr, "First\nSecond\nThird\nFourth\nFifth");
    EXPECT_GE(form.lbText->Height(), 5 * oneLine - 2);
    EXPECT_EQ(form.bbOk->Top(), form.lbText->Top() + form.lbText->Height() + 15);
    // The button stands 15 below the text, so of the 25 added here 10 remain under the button.
    EXPECT_EQ(form.Height(), form.lbText->Top() + form.lbText->Height() + form.bbOk->Height() + 25);
    EXPECT_GT(form.Height(), shortHeight);

    TFConfirm& confirm = ConfirmForm();
    SetModalAnswer([&](TForm&) {
        const int bottom = confirm.lbText->Top() + confirm.lbText->Height();
        EXPECT_EQ(confirm.bbOk->Top(), bottom + 15);
        EXPECT_EQ(confirm.bbCancel->Top(), bottom + 15);
    });
    ConfirmBox(nullptr, "Delete the search zone\nReports\nand all its files?");
}

TEST_F(MessageForms, ConfirmationAnswersAndPlacement) {
    TFConfirm& form = ConfirmForm();
    struct Case {
        const char* name;
        TControl* owner;
        std::function<void()> answer;
        bool result;
    };
    // Enter and Esc must both answer no: the Cancel button is the default and the active control,
    // as the last two checks confirm, so a stray key deletes nothing.
    const std::vector<Case> cases = {
        {"OK", &owner, [&] { form.bbOk->Click(); }, true},
        {"Cancel", &owner, [&] { form.bbCancel->Click(); }, false},
        {"Enter answers Cancel", &owner, [&] { SendKeyPress(form, VK_RETURN); }, false},
        {"Esc answers Cancel", nullptr, [&] { SendKeyPress(form, VK_ESCAPE); }, false},
        {"closed", nullptr, [&] { form.Close(); }, false},
    };
    for (const Case& c : cases) {
        bool clicked = false;
        SetModalAnswer([&](TForm&) {
            if (c.owner) {
                // Halving the two widths separately matters for odd ones: a width of 301 gives 400
                // - 150 = 250 here, while the warning form's formula gives 149 + 100 = 249.
                EXPECT_EQ(form.Left(), 600 / 2 + 100 - form.Width() / 2) << c.name;
                EXPECT_EQ(form.Top(), 400 / 2 + 50 - form.Height() / 2) << c.name;
            } else {
                EXPECT_EQ(form.Left(), (Screen->Width() - form.Width()) / 2) << c.name;
            }
            EXPECT_EQ(form.lbText->Caption(), "Delete the search zone?") << c.name;
            c.answer();
            // Read inside the callback, straight after the answer, so it is the answer itself that
            // is seen to end the form.
            clicked = form.ModalResult() != mrNone;
        });
        EXPECT_EQ(ConfirmBox(c.owner, "Delete the search zone?"), c.result) << c.name;
        EXPECT_TRUE(clicked) << c.name << ": the answer ended the form";
    }
    EXPECT_TRUE(form.bbCancel->Default());
    EXPECT_EQ(form.ActiveControl, form.bbCancel);
}

TEST_F(MessageForms, TextsFromEachLanguageFile) {
    // The kept forms took their texts when first made; fresh ones show each language.
    struct Case {
        const char* language;
        std::string confirmCaption, cancel;
    };
    const Case cases[] = {
        {"English", "Confirmation message", "&Cancel"},
        {"Russian", "\xCF\xEE\xE4\xF2\xE2\xE5\xF0\xE6\xE4\xE5\xED\xE8\xE5",
         "&\xCE\xF2\xEC\xE5\xED\xE0"},
    };
    for (const Case& c : cases) {
        LoadShippedLanguage(c.language);
        TFConfirm form(nullptr);
        EXPECT_EQ(form.Caption(), c.confirmCaption) << c.language;
        EXPECT_EQ(form.bbCancel->Caption(), c.cancel) << c.language;
    }
}

// Returns the text before the first = of each line; lines without one are skipped. The path starts
// from this source file, so the source tree must be present when the test runs. A file that can't
// be opened gives an empty set, and then every wanted key is reported missing.
std::set<std::string> DefinedKeys(const std::string& language) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "program" /
                     "Language" / (language + ".lng"));
    std::set<std::string> keys;
    for (std::string line; std::getline(in, line);)
        if (line.find('=') != std::string::npos)
            keys.insert(line.substr(0, line.find('=')));
    return keys;
}

TEST_F(MessageForms, EveryKeyTheFormsAskForIsInBothLanguageFiles) {
    TFWarning warning(nullptr);
    TFConfirm confirm(nullptr);
    std::vector<std::string> wanted = FormLangKeys(&warning, warning.Name);
    for (const std::string& key : FormLangKeys(&confirm, confirm.Name))
        wanted.push_back(key);
    // Without this floor an empty key list would let the loops below pass without checking
    // anything.
    ASSERT_GE(wanted.size(), 5u);
    for (const char* language : {"English", "Russian"}) {
        const std::set<std::string> defined = DefinedKeys(language);
        for (const std::string& key : wanted)
            EXPECT_TRUE(defined.count(key)) << key << " missing from " << language;
    }
}

} // namespace
