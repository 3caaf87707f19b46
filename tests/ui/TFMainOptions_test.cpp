// The option pages of the main window on Qt's offscreen platform: the Results page's highlight
// tags made from a chosen font, its Apply and Cancel and the guard that keeps a changed page
// from being left; the General page's boxes that lock or exclude each other.
#include "platform/vcl/CommonDialogs.h"
#include "tests/support/AnsiText.h"
#include "tests/support/MainWindowZone.h"

#include <gtest/gtest.h>

namespace {

// Fixture for the Results page. ShowResults builds the window and opens the page, and ChooseFont
// drives the font button through a prepared dialog answer. A test may call ShowResults repeatedly,
// and main then points to a new window that knows just what was stored, which is how the tests
// tell saved values from typed ones.
class ResultsPageTest : public MainWindowTest {
protected:
    // The dialog answer is set by a free function and is no member of the fixture, so it is reset
    // here, before the base class tears down, and does not stay in place for the next test.
    void TearDown() override {
        SetDialogAnswer(nullptr, nullptr);
        MainWindowTest::TearDown();
    }
    // ASSERT_EQ in a helper returns from the helper alone, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well when the page did not open.
    void ShowResults() {
        MakeMain();
        main->SelectNode(main->ResultsNode);
        ASSERT_EQ(main->PC->ActivePage(), main->tsResults);
    }
    // The font dialog answered with a face, a size, a style and a colour.
    void ChooseFont(const std::string& face, int size, int style, TColor colour) {
        // The first argument answers the open dialog, the second the font dialog. The lambda
        // copies its values because it stays installed after ChooseFont returns. Returning true
        // stands for OK.
        SetDialogAnswer(nullptr, [=](TFontDialog& dialog) {
            dialog.FontName = face;
            dialog.FontSize = size;
            dialog.FontStyle = style;
            dialog.FontColor = colour;
            return true;
        });
        main->btHlkFont->Click();
    }
};

TEST_F(ResultsPageTest, AChosenFontBecomesTheHighlightTags) {
    struct Case {
        const char* name;
        std::string face;
        int size;
        int style;
        TColor colour;
        std::string open, close;
    };
    // A TColor holds red in its lowest byte, the reverse of HTML: 0x123456 is red 56, green 34,
    // blue 12 and so becomes #563412. Style tags open in the order b, i, u and close in reverse;
    // style 0 adds none, while black still gets its color attribute.
    const std::vector<Case> cases = {
        {"bold underlined blue", "Arial", 10, fsBold | fsUnderline, clBlue,
         "<font face='Arial'  style='FONT-SIZE:10pt'  color='#0000ff'><b><u>", "</u></b></font>"},
        {"all three styles, mixed colour", "Times New Roman", 12, fsBold | fsItalic | fsUnderline,
         0x123456,
         "<font face='Times New Roman'  style='FONT-SIZE:12pt'  color='#563412'><b><i><u>",
         "</u></i></b></font>"},
        {"plain black", "Courier", 8, 0, clBlack,
         "<font face='Courier'  style='FONT-SIZE:8pt'  color='#000000'>", "</font>"},
    };
    ASSERT_NO_FATAL_FAILURE(ShowResults());
    for (const Case& each : cases) {
        // Cancel throws away the previous case's tags, so each round starts from an unchanged page
        // with Apply disabled. Without it the second case would find Apply still enabled by the
        // first.
        main->bbCancel->Click();
        EXPECT_FALSE(main->bbApply->Enabled()) << each.name;
        ChooseFont(each.face, each.size, each.style, each.colour);
        EXPECT_EQ(main->edSelStart->Text(), each.open) << each.name;
        EXPECT_EQ(main->edSelStop->Text(), each.close) << each.name;
        EXPECT_TRUE(main->bbApply->Enabled()) << each.name;
        EXPECT_TRUE(main->ResultsChanged()) << each.name;
    }
}

TEST_F(ResultsPageTest, ACancelledFontDialogLeavesTheTags) {
    ASSERT_NO_FATAL_FAILURE(ShowResults());
    // The tag is remembered rather than written out here, so the test holds for any start value.
    const std::string open = main->edSelStart->Text();
    SetDialogAnswer(nullptr, [](TFontDialog& dialog) {
        // The lambda sees the dialog as the page prepared it, before any answer: 0x0000FF is pure
        // red because red is the low byte. Returning false stands for Cancel.
        EXPECT_EQ(dialog.FontName, "Arial");
        EXPECT_EQ(dialog.FontColor, 0x0000FF) << "preset red";
        return false;
    });
    main->btHlkFont->Click();
    EXPECT_EQ(main->edSelStart->Text(), open);
    EXPECT_FALSE(main->ResultsChanged());
    EXPECT_FALSE(main->bbApply->Enabled());
}

TEST_F(ResultsPageTest, AnArrowKeyInTheTreeDoesNotLeaveAChangedPage) {
    ASSERT_NO_FATAL_FAILURE(ShowResults());
    // The host node is opened so that General is a visible row directly above Results, where the
    // Up key can reach it.
    main->HostNode->Expand(true);
    main->edDocsOnPage->SetValue(25);
    warnings.clear();
    // The key goes to the tree itself instead of through SelectNode, so the guard has to stop the
    // move a user would make, with one warning and both selection and page unmoved.
    main->tvMain->KeyDown(VK_UP);
    EXPECT_EQ(main->tvMain->Selected(), main->ResultsNode) << "the selection stays";
    EXPECT_EQ(main->PC->ActivePage(), main->tsResults);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(main->edDocsOnPage->Text(), "25") << "the typed value is kept";

    // Once Cancel has dropped the 25, the same key gets through, which shows that the change alone
    // had held the page.
    main->bbCancel->Click();
    warnings.clear();
    main->tvMain->KeyDown(VK_UP);
    EXPECT_EQ(main->tvMain->Selected(), main->GeneralNode);
    EXPECT_EQ(main->PC->ActivePage(), main->tsGeneral) << "the key shows the node's page";
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ResultsPageTest, ApplyStoresThePageAndCancelShowsTheOptionsAgain) {
    ASSERT_NO_FATAL_FAILURE(ShowResults());
    EXPECT_EQ(main->PC->HelpContext, 4430);
    EXPECT_EQ(main->edDocsOnPage->Text(), "10");
    EXPECT_EQ(main->cbSort->Text(), "Date") << "the start value: newest first";
    EXPECT_TRUE(main->rbDescending->Checked());
    EXPECT_FALSE(main->rbAscending->Checked());

    main->edDocsOnPage->SetValue(25);
    main->rbAscending->Click();
    EXPECT_FALSE(main->rbDescending->Checked());
    EXPECT_TRUE(main->ResultsChanged());
    // tvMainChanging returns whether the tree may leave the page. Refusing also gives the warning
    // counted on the next line.
    EXPECT_FALSE(main->tvMainChanging()) << "a changed page is not left";
    EXPECT_EQ(warnings.size(), 1u);
    main->bbCancel->Click();
    EXPECT_EQ(main->edDocsOnPage->Text(), "10");
    EXPECT_FALSE(main->ResultsChanged());
    EXPECT_TRUE(main->tvMainChanging());

    // The values are entered again because Cancel discarded them. Number boxes, sort direction and
    // font are changed together so that one Apply has to store them all.
    main->edDocsOnPage->SetValue(25);
    main->edPagesInList->SetValue(7);
    main->rbAscending->Click();
    ChooseFont("Arial", 10, fsBold, clBlue);
    main->bbApply->Click();
    EXPECT_FALSE(main->ResultsChanged());
    EXPECT_FALSE(main->bbApply->Enabled());

    // A new window reads what Apply saved.
    ASSERT_NO_FATAL_FAILURE(ShowResults());
    EXPECT_EQ(main->edDocsOnPage->Text(), "25");
    EXPECT_EQ(main->edPagesInList->Text(), "7");
    EXPECT_TRUE(main->rbAscending->Checked());
    EXPECT_EQ(main->edSelStop->Text(), "</b></font>");
}

// A number box changed alone enables Apply, whose press stores it and leaves the page free.
TEST_F(ResultsPageTest, EachNumberBoxAloneEnablesApply) {
    // The table holds pointers to members, not to boxes: every round makes new windows, and a
    // plain pointer would still refer to a box of an earlier one.
    const struct {
        const char* name;
        TSpinEdit* TFMain::*box;
        int value;
    } boxes[] = {
        {"documents on a page", &TFMain::edDocsOnPage, 25},
        {"pages in the list", &TFMain::edPagesInList, 7},
        {"text lines", &TFMain::edTextStrings, 9},
    };
    for (const auto& each : boxes) {
        // Values stored by earlier rounds stay stored. In the second round the documents box
        // already opens with 25, which equals its option, so Apply starts disabled and just the
        // box under test differs.
        ASSERT_NO_FATAL_FAILURE(ShowResults());
        EXPECT_FALSE(main->bbApply->Enabled()) << each.name;
        ((*main).*each.box)->SetValue(each.value);
        EXPECT_TRUE(main->bbApply->Enabled()) << each.name;
        main->bbApply->Click();
        EXPECT_FALSE(main->bbApply->Enabled()) << each.name;
        EXPECT_TRUE(main->tvMainChanging()) << each.name << ": the page may be left";
        ASSERT_NO_FATAL_FAILURE(ShowResults());
        EXPECT_EQ(((*main).*each.box)->Value(), each.value) << each.name << ": stored";
    }
    EXPECT_TRUE(warnings.empty());
}

// The pages show the chosen language's texts, and the form's own texts, which have no keys
// for them, do not blank them.
TEST_F(ResultsPageTest, TheOptionPagesShowTheirTextsInTheChosenLanguage) {
    const struct {
        const char* language;
        std::string runAtStartup, font, descending;
    } cases[] = {
        {"English", "Run when Windows starts", "Change Font", "by Descending"},
        {"Russian", Cp1251("Запускать при старте Windows"), Cp1251("Сменить шрифт"),
         Cp1251("по убыванию")},
    };
    for (const auto& each : cases) {
        // The language is written before MakeMain because the new window takes its texts from this
        // setting.
        RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Common", "DefaultLanguage",
                       each.language);
        MakeMain();
        main->SelectNode(main->GeneralNode);
        EXPECT_EQ(main->cbRunAtStartup->Caption(), each.runAtStartup) << each.language;
        main->SelectNode(main->ResultsNode);
        EXPECT_EQ(main->btHlkFont->Caption(), each.font) << each.language;
        EXPECT_EQ(main->rbDescending->Caption(), each.descending) << each.language;
    }
}

TEST_F(ResultsPageTest, AStoredSortThatNamesNoItemTakesTheFirst) {
    MakeMain();
    // The bad name is set before the page is opened, since opening it fills the list and picks the
    // item. The setting itself is corrected to "None" too, so page and option agree and the page
    // does not count as changed.
    main->UI->Settings->SetDefaultSortRec("NO SUCH RECORD");
    main->SelectNode(main->ResultsNode);
    EXPECT_EQ(main->cbSort->ItemIndex(), 0);
    EXPECT_EQ(main->UI->Settings->DefaultSortRec(), "None");
    EXPECT_FALSE(main->ResultsChanged());
}

TEST_F(ResultsPageTest, TheSortListOffersTheSortableRecordsAndKeepsTheChosenName) {
    struct Case {
        const char* name;
        std::string sortRecs; // empty: the shipped setting
        std::vector<std::string> items;
    };
    // In the second case NAME gives "File name", NOSUCH is dropped, SIZE gives "Size", and the
    // empty name between the two commas ends the list before DATE is reached. "None" comes first
    // although the setting does not name it.
    const std::vector<Case> cases = {
        {"shipped", "", {"None", "File name", "Date", "Time", "Size"}},
        {"unknown names skipped, the list ends at an empty name",
         "NAME, NOSUCH,SIZE,,DATE",
         {"None", "File name", "Size"}},
    };
    // Read once before the loop, so each case edits the shipped text and not the previous case's
    // result.
    const std::string shipped = folder.ReadFile("SubjectAreas/Documents.ini");
    for (const Case& each : cases) {
        std::string area = shipped;
        if (!each.sortRecs.empty()) {
            const size_t at = area.find("SortRecs=");
            // The replaced stretch runs up to the line feed and so includes the carriage return,
            // which is why "\r" is put back. The key must be present: replace throws when find
            // returned npos.
            area.replace(at, area.find('\n', at) - at, "SortRecs=" + each.sortRecs + "\r");
        }
        folder.WriteFile("SubjectAreas/Documents.ini", area);
        ASSERT_NO_FATAL_FAILURE(ShowResults());
        std::vector<std::string> items;
        for (int i = 0; i < main->cbSort->ItemCount(); ++i)
            items.push_back(main->cbSort->Item(i));
        EXPECT_EQ(items, each.items) << each.name;
    }

    // The window of the last case is still open, with the list None, File name, Size, so index 2
    // is "Size"; in the shipped list it would be "Date". Apply stores the record name SIZE rather
    // than the index, and the next window turns it back into the item.
    main->cbSort->Choose(2);
    EXPECT_TRUE(main->ResultsChanged());
    main->bbApply->Click();
    EXPECT_EQ(main->UI->Settings->DefaultSortRec(), "SIZE") << "the name the result pages sort by";
    ASSERT_NO_FATAL_FAILURE(ShowResults());
    EXPECT_EQ(main->cbSort->Text(), "Size");
    EXPECT_FALSE(main->ResultsChanged());
}

} // namespace

namespace {

// Fixture for the General page. Its tests click the boxes, since it is the click that locks or
// unlocks the others, and read Checked and Enabled apart from each other.
class GeneralPageTest : public MainWindowTest {
protected:
    void ShowGeneral() {
        MakeMain();
        main->SelectNode(main->GeneralNode);
        ASSERT_EQ(main->PC->ActivePage(), main->tsGeneral);
        EXPECT_EQ(main->PC->HelpContext, 4420);
    }
};

TEST_F(GeneralPageTest, TheLoginBoxLocksTheTrayBoxAndLeavesItTicked) {
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    // The tray box starts unticked, so the tick found after the click must come from the login
    // box.
    main->cbMinimizeToTray->SetChecked(false);
    main->cbNeedLogin->Click();
    EXPECT_TRUE(main->cbMinimizeToTray->Checked());
    EXPECT_FALSE(main->cbMinimizeToTray->Enabled());
    EXPECT_TRUE(main->bbApply->Enabled());
    main->cbNeedLogin->Click();
    EXPECT_TRUE(main->cbMinimizeToTray->Checked()) << "unlocked but still ticked";
    EXPECT_TRUE(main->cbMinimizeToTray->Enabled());
}

TEST_F(GeneralPageTest, AutoStartAndTheServiceExcludeEachOtherAndTheServiceOpensTheAccount) {
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    // Click toggles a box, so the pairs of clicks below mean "on, then off" just when both boxes
    // start unticked. ASSERT stops the test if they do not.
    ASSERT_FALSE(main->cbRunAtStartup->Checked());
    ASSERT_FALSE(main->cbRunAsService->Checked());
    EXPECT_FALSE(main->edUser->Enabled()) << "no service, no account";
    EXPECT_EQ(main->edPassword->PasswordChar(), '*');

    main->cbRunAtStartup->Click();
    EXPECT_FALSE(main->cbRunAsService->Enabled());
    main->cbRunAtStartup->Click();
    EXPECT_TRUE(main->cbRunAsService->Enabled());

    main->cbRunAsService->Click();
    EXPECT_FALSE(main->cbRunAtStartup->Enabled());
    for (TEdit* each : {main->edDomain, main->edUser, main->edPassword})
        EXPECT_TRUE(each->Enabled()) << each->Name;
    main->cbRunAsService->Click();
    EXPECT_TRUE(main->cbRunAtStartup->Enabled());
    EXPECT_FALSE(main->edDomain->Enabled());
}

TEST_F(GeneralPageTest, TheServiceBoxStaysOffOutsideTheNtFamily) {
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    // Set after the page is shown and before the clicks, so the click itself has to take it into
    // account. Ticking and unticking auto-start enables the service box in the test above; here it
    // must stay disabled.
    main->UI->Settings->IsNT = false;
    main->cbRunAtStartup->Click();
    main->cbRunAtStartup->Click();
    EXPECT_FALSE(main->cbRunAsService->Enabled());
}

} // namespace
