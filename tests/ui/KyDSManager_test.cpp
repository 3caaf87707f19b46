/*
 * Drives the data source list, its manager and the properties dialog on a form, and checks both
 * what they show and what they store. The fixture writes four types with their extensions and
 * masks to the registry, and the description files to a private program folder; a view or a
 * manager then fills the list from a source set. Dialogs are modal, so the callback that answers
 * one has to be installed before the click or call that opens it. Results are read back as row
 * texts, image indices, registry lists or a zone's database.ini. Tests address rows by number, so
 * the order of the lists written in SetUp matters to them.
 */
#include "ui/KyDSManager.h"

#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyObjects.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Mouse.h"
#include "platform/vcl/TListView.h"
#include "platform/vcl/TMemo.h"
#include "platform/vcl/TPageControl.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/MessageSink.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/ShippedLanguage.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestAnswers.h"
#include "tests/support/UserProgram.h"
#include "ui/KyDSListView.h"
#include "ui/TFDSProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The path is built from this source file's own folder, two levels up, so the working directory
// does not matter. Binary mode keeps the icon's bytes unchanged. A file that cannot be opened
// yields an empty string and no failure here.
std::string ShippedBytes(const std::string& relative) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / ".." / ".." / relative,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds the list on a live form together with the registry and file helpers the tests read results
// through. The list is owned by the form and is a dangling pointer once the form is reset.
class KyDSManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path program =
            std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "program";
        // canonical resolves the ".." parts and throws when the folder does not exist, which fails
        // the test in SetUp. The last argument replaces a value already in the environment.
        setenv("KESTRO_PROGRAM_DIR", std::filesystem::canonical(program).c_str(), 1);
        LoadShippedLanguage("English");
        SetUpUserProgram(folder);
        folder.WriteFile("program/kydatasource.ico", ShippedBytes("program/kydatasource.ico"));
        // Points the common files folder into the temporary one, so the titles and descriptions
        // written below are the ones found. KyUniConv gets no such file.
        RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                       "CommonFilesDir", folder.WinPath("common"));
        folder.WriteFile("common/Ombrelux Shared/KyText.txt",
                         "TITLE=Text files\r\nDESCRIPTION=Reads plain text\r\n");
        folder.WriteFile("common/Ombrelux Shared/KyFiles.txt", "TITLE=File system\r\n");
        folder.WriteFile("common/Ombrelux Shared/KyHtml.txt",
                         "TITLE=Web pages\r\nDESCRIPTION=Reads HTML\r\n");
        // This order is the row order of the all-types display: KyFiles is row 0, KyText 1, KyHtml
        // 2 and KyUniConv 3. The tests select types by these numbers.
        WriteList(Key(), {"KyFiles,18,File system", "KyText,16,Text documents",
                          "KyHtml,16,HTML documents", "KyUniConv,16,Any documents"});
        WriteList(Key("KyFiles"), {"KyFiles,18,.lnk"});
        WriteList(Key("KyText"), {"KyText,16,.txt", "KyText,16,.log"});
        WriteList(Key("KyHtml"), {"KyHtml,16,.html"});
        // KyHtml is the one type given include masks. The dialog test relies on that: an extension
        // added to KyHtml also gains a mask, while KyText's masks stay empty.
        WriteList(Key("KyHtml\\MasksInclude"), {"*.html,0,"});
        // "plain" has no dot on purpose: it is listed among all extensions but left out of the
        // converter's own display.
        WriteList(Key("KyUniConv"), {"KyUniConv,16,.xyz", "KyUniConv,16,plain"});
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 500, 400);
        list = new TListView(form.get());
        list->SetParent(form.get());
        list->SetBounds(0, 0, 480, 380);
        list->SetViewStyle(vsReport);
        AddTickImages(images);
        list->SetSmallImages(&images);
        form->Show();
        // Drops whatever was recorded while the form was being set up.
        ClearRecordedMessages();
    }
    void TearDown() override {
        ExpectNoModalForms();
        // Destroys the list while images, whose address it was given, still exists. Left to the
        // members' own destruction, images would go first, being declared last.
        form.reset();
        UnloadLanguage();
    }

    // Key() is the list of types itself, and Key("KyText") is the same path with "\KyText" added,
    // where that type's extensions are kept.
    static std::string Key(const std::string& name = "") {
        return "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0\\DataSources" +
               (name.empty() ? "" : "\\" + name);
    }
    static void WriteList(const std::string& key, const std::vector<std::string>& lines) {
        TStringList items;
        for (const std::string& line : lines)
            items.Add(line);
        RegWriteList(HKEY_CURRENT_USER, key, items);
    }
    // A negative result means the list could not be read and gives "<missing>", which keeps it
    // apart from an empty list, which gives "". Each entry ends in a semicolon, as in
    // "KyText,16,.txt;KyText,16,.log;".
    static std::string Lines(const std::string& key) {
        TStringList items;
        if (RegReadList(HKEY_CURRENT_USER, key, items) < 0)
            return "<missing>";
        std::string text;
        for (int i = 0; i < items.Count(); ++i)
            text += items.Strings(i) + ";";
        return text;
    }
    // Each row's texts joined by "|", from the title column on.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int i = 0; i < list->Items()->Count(); ++i) {
            const TStringList* texts = list->Items()->Item(i)->SubItems();
            std::string row;
            // Subitem 0 is the row's icon cell, so the texts start at 1. The separator is added
            // even before an empty text, so an extension without a dot reads "plain|".
            for (int c = 1; c < texts->Count(); ++c)
                row += (c > 1 ? "|" : "") + texts->Strings(c);
            rows.push_back(row);
        }
        return rows;
    }
    // The mark in front of each row: -1 is no box, 1 an empty box, 2 a ticked one and 3 a locked
    // tick. Some tests compare with these plain numbers.
    std::vector<int> Images() const {
        std::vector<int> marks;
        for (int i = 0; i < list->Items()->Count(); ++i)
            marks.push_back(list->Items()->Item(i)->ImageIndex());
        return marks;
    }
    // The pointer over the list at x, as a person's hand would put it.
    void PointerAt(int x) const {
        // The height is fixed because Click is told its row; a click takes just the horizontal
        // place from the pointer.
        const TPoint screen = ClientToScreen(*list, {x, 5});
        SetCursorPos(screen.X, screen.Y);
    }
    static std::unique_ptr<KyObjects>
    Items(const std::vector<std::pair<std::string, std::string>>& pairs) {
        auto items = std::make_unique<KyObjects>();
        for (const auto& [name, title] : pairs) {
            // Lives for one turn of the loop, so the collection has to hold a copy and not this
            // object's address.
            KyObject item(name);
            item.Title = title;
            items->AddCopy(&item);
        }
        return items;
    }

    TempProgramFolder folder;
    std::unique_ptr<TForm> form;
    TListView* list = nullptr;
    TImageList images;
};

TEST_F(KyDSManagerTest, TheThreeDisplaysAndTheirSkipRules) {
    KyDataSources set(std::string{});
    KyDSListView view(list);
    struct Case {
        const char* name;
        std::string filter;
        int display;
        std::vector<std::string> rows;
        int tickWidth;
    };
    // Six extensions are registered in all. The second case shows five, as .lnk belongs to the
    // listing source KyFiles; the fourth drops "plain" and keeps .xyz.
    const std::vector<Case> cases = {
        {"all types, listing sources too",
         "",
         kDisplayAllTypes,
         {"File system|KyFiles", "Text documents|KyText", "HTML documents|KyHtml",
          "Any documents|KyUniConv"},
         0},
        {"every extension but the listing sources'",
         "",
         kDisplayTickedExtensions,
         {"Document|.txt", "Document|.log", "Document|.html", "Document|.xyz", "plain|"},
         20},
        {"one type's extensions",
         "KyText",
         kDisplayTypeExtensions,
         {"Document|.txt", "Document|.log"},
         0},
        {"the universal converter's dotted ones only",
         "KyUniConv",
         kDisplayTypeExtensions,
         {"Document|.xyz"},
         0},
        {"a type the set lacks", "KyNone", kDisplayTypeExtensions, {}, 0},
    };
    // One view serves all cases, so Fill also has to clear the rows before it: the last case
    // expects none right after a case that left one.
    for (const Case& c : cases) {
        view.Fill(c.filter, &set, c.display);
        EXPECT_EQ(Rows(), c.rows) << c.name;
        EXPECT_EQ(list->Columns()->Items(0)->Width(), c.tickWidth) << c.name;
        EXPECT_EQ(list->Columns()->Items(0)->Tag, 16) << c.name;
        // A display without rows has no item 0 to look at.
        if (!c.rows.empty()) {
            EXPECT_EQ(list->Selected(), list->Items()->Item(0)) << c.name;
            // The tick marks use image numbers up to 3, so 4 or more cannot be one of them.
            EXPECT_GE(list->Items()->Item(0)->SubItemImage(0), 4) << c.name;
        }
    }
    view.Fill("", &set, kDisplayAllTypes);
    EXPECT_EQ(list->Columns()->Count(), 4);
    EXPECT_EQ(list->Columns()->Items(2)->Caption(), "Description");
    EXPECT_EQ(list->Columns()->Items(3)->Caption(), "Type");
    EXPECT_EQ(Images(), std::vector<int>(4, -1)) << "no tick boxes without the tick column";
}

TEST_F(KyDSManagerTest, HintsSortingTicksAndTheLock) {
    KyDataSources set(std::string{});
    KyDSListView view(list);
    view.Fill("", &set, kDisplayAllTypes);
    EXPECT_EQ(list->InfoTip(list->Items()->Item(1)), "Reads plain text");
    view.Fill("", &set, kDisplayTickedExtensions);
    // An extension's hint names its type by the TITLE in KyText.txt, "Text files", not by the
    // registry's "Text documents".
    EXPECT_EQ(list->InfoTip(list->Items()->Item(0)), "Indexed by Text files");
    EXPECT_EQ(Images(), std::vector<int>(5, kImageEmptyBox));

    // A click left of the tick column's edge turns the mark; beyond it only selects.
    int changes = 0;
    view.OnChange = [&](TObject*) { ++changes; };
    // The tick column is 20 wide in this display, so 25 lies past its edge and the 10 used below
    // lies inside it.
    PointerAt(25);
    list->Click(list->Items()->Item(1));
    EXPECT_EQ(Images()[1], kImageEmptyBox);
    PointerAt(10);
    list->Click(list->Items()->Item(1));
    // The pointer is still at 10, so this click ticks row 3 as the one before ticked row 1.
    list->Click(list->Items()->Item(3));
    EXPECT_EQ(Images(), (std::vector<int>{1, 2, 1, 2, 1}));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(view.Changed);

    // Ticked first, the order kept within each group, and the same again on a second click.
    for (int round = 0; round < 2; ++round) {
        list->ColumnClick(list->Columns()->Items(0));
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Document|.log", "Document|.xyz",
                                                    "Document|.txt", "Document|.html", "plain|"}))
            << round;
    }
    // "plain" has an empty text in this column and so comes first; the others follow as .html,
    // .log, .txt, .xyz.
    list->ColumnClick(list->Columns()->Items(3));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"plain|", "Document|.html", "Document|.log",
                                                "Document|.txt", "Document|.xyz"}))
        << "by the extension column, byte by byte";

    // Taking the ticks also resets Changed, which the clicks above had set.
    const KyObjects& ticked = view.GetChecked();
    ASSERT_EQ(ticked.Count(), 2);
    EXPECT_FALSE(view.Changed);

    // Locked: marks show image 3 and no click or space turns one.
    view.Locked = true;
    // Replaces the two ticks made by hand, even while locked: one locked mark is left, for .txt.
    view.SetChecked(*Items({{"KyText", ".txt"}}));
    list->Click(list->Items()->Item(0));
    list->KeyPress(' ');
    const std::vector<int> locked = Images();
    EXPECT_EQ(std::count(locked.begin(), locked.end(), kImageLockedBox), 1);
    EXPECT_EQ(std::count(locked.begin(), locked.end(), kImageTickedBox), 0);
    view.Locked = false;
    list->SetSelected(list->Items()->Item(0));
    // Row 0 was not ticked, so the space key adds it to .txt and the count is 2.
    list->KeyPress(' ');
    EXPECT_EQ(view.GetChecked().Count(), 2) << "the space key turns a mark like a click";
}

TEST_F(KyDSManagerTest, AZoneSelectionTicksRefreshesAndSaves) {
    // The zone's own set, in the same Count and Data form for the types and for each type's
    // extensions. It holds .txt alone, so none of the program's other extensions may appear.
    folder.WriteFile("zone/database.ini", "[DataSources]\r\nCount=1\r\nData0=KyText,16,.txt\r\n"
                                          "[DataSources\\KyText]\r\nCount=1\r\n"
                                          "Data0=KyText,16,.txt\r\n");
    KyDSManager manager("", list);
    manager.SetBasePath(folder.WinPath("zone"));
    manager.SetLocked(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Document|.txt"}));
    EXPECT_EQ(Images(), (std::vector<int>{kImageLockedBox}));
    EXPECT_TRUE(manager.IsLocked());
    EXPECT_TRUE(manager.HasChecked());

    // A new extension shows unticked; the marks made before stay.
    manager.Sources->AddExtension("KyText", ".md");
    manager.RefreshList();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Document|.txt", "Document|.md"}));
    EXPECT_EQ(Images(), (std::vector<int>{kImageLockedBox, kImageEmptyBox}));
    // Emptying the file first proves that the text found afterwards was written by Save and is not
    // left from the start.
    folder.WriteFile("zone/database.ini", "");
    manager.Save();
    EXPECT_NE(folder.ReadFile("zone/database.ini").find("KyText,16,.txt"), std::string::npos);

    KyDSManager program("", list);
    program.SetSourcesMode(0);
    program.SetActive(*Items({{"KyText", ".log"}}));
    // Mode 0 shows the program's five extensions, in which .log is row 1.
    EXPECT_EQ(Images(), (std::vector<int>{1, 2, 1, 1, 1}));
    EXPECT_EQ(program.GetActive().Count(), 1);
    EXPECT_TRUE(program.IsChanged());
    // HasChecked takes the ticks and thereby clears the changed flag, while GetActive above did
    // not. The two IsChanged checks therefore have to stand on either side of this call.
    EXPECT_TRUE(program.HasChecked());
    EXPECT_FALSE(program.IsChanged()) << "the ticks were taken";
}

TEST_F(KyDSManagerTest, TheDialogAddsToTheCopyAndOkCarriesItIntoTheSet) {
    // The test gives the two items no handlers; what they do when clicked comes from the manager
    // made over the list.
    auto* menu = new TPopupMenu(form.get());
    for (const char* caption : {"&Info", "&Properties"}) {
        auto* item = new TMenuItem(menu);
        item->SetCaption(caption);
        menu->Items()->Add(item);
    }
    list->SetPopupMenu(menu);
    KyDSManager manager("", list);
    // Mode 1 lists the types instead of the extensions, so row 1 is KyText and row 2 is KyHtml.
    manager.SetSourcesMode(1);
    list->SetSelected(list->Items()->Item(1)); // KyText, which has no include masks

    struct Step {
        std::string extension;
        bool ok;
    };
    std::vector<std::string> shownPages;
    auto answer = [&](const std::vector<std::string>& extensions, bool ok) {
        // The callback runs later, when a dialog opens and answer has already returned, so it
        // keeps its own copies of extensions and ok. shownPages is shared by reference and
        // outlives it.
        SetModalAnswer([&, extensions, ok](TForm& shown) {
            // The cast is unchecked, so no other kind of form may open while this answer is
            // installed.
            auto& dialog = static_cast<TFDSProperties&>(shown);
            shownPages.push_back(dialog.PC->ActivePage()->Name);
            for (const std::string& extension : extensions) {
                dialog.edExt->SetText(extension);
                dialog.sbAdd->Click();
            }
            (ok ? dialog.bbOk : dialog.bbCancel)->Click();
        });
    };

    // A double click opens the information page; Cancel after an add leaves all as it was.
    answer({"htm"}, false);
    list->DblClick(list->Items()->Item(1));
    EXPECT_EQ(shownPages.back(), "pInformation");
    // The add went into the dialog's copy, so after Cancel both the set and the registry still
    // hold two extensions.
    EXPECT_EQ(manager.Sources->GetAssociations("KyText")->Count(), 2);
    EXPECT_EQ(Lines(Key("KyText")), "KyText,16,.txt;KyText,16,.log;");

    // OK without editing the masks keeps them empty; the new extension is upper-cased.
    answer({"htm"}, true);
    menu->Items()->Items(1)->Click();
    EXPECT_EQ(shownPages.back(), "pAssociations");
    // OK stores the list at once, without a separate save. The typed "htm" has also been given its
    // dot.
    EXPECT_EQ(Lines(Key("KyText")), "KyText,16,.txt;KyText,16,.log;KyText,16,.HTM;");
    EXPECT_EQ(manager.Sources->FindConfig("KyText")->MasksInclude.Count(), 0);
    EXPECT_NE(manager.Sources->FindByExtension(".HTM"), nullptr);
    EXPECT_TRUE(manager.Dialog->AssocChanged);

    // An extension another type owns is refused, naming that type.
    ClearRecordedMessages();
    // The refusal comes as a message box, which is answered apart from the modal dialog.
    AnswerMessageBoxes(IDOK);
    answer({".html"}, true);
    menu->Items()->Items(1)->Click();
    const std::vector<SinkMessage> shown = RecordedMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "The extension .HTML already belongs to the type KyHtml");
    // The refusal ignores case, since .HTML clashed with .html, but this lookup does not: it finds
    // nothing although .html is in the set.
    EXPECT_EQ(manager.Sources->FindByExtension(".HTML"), nullptr);

    // A type with include masks gets the new extension's mask too.
    list->SetSelected(list->Items()->Item(2));
    answer({"htm5"}, true);
    menu->Items()->Items(1)->Click();
    EXPECT_EQ(Lines(Key("KyHtml\\MasksInclude")), "*.html,0,;*.HTM5,0,;");
}

// A manager opens one dialog for good: every opening shows that one again, for the type now
// selected and with nothing of the last opening left in it.
TEST_F(KyDSManagerTest, EveryOpeningShowsTheOneDialogAgainForTheSelectedType) {
    auto* menu = new TPopupMenu(form.get());
    for (const char* caption : {"&Info", "&Properties"}) {
        auto* item = new TMenuItem(menu);
        item->SetCaption(caption);
        menu->Items()->Add(item);
    }
    list->SetPopupMenu(menu);
    KyDSManager manager("", list);
    manager.SetSourcesMode(1);
    struct Opening {
        const char* name;
        int row;
        int menuItem;
        std::string title;
        std::string firstPage;
        bool addTyped; // types an extension and leaves with Cancel
    };
    // The order carries the test: the second opening leaves typed text behind for the third to
    // find gone. The file system is asked for its properties, yet opens on its information page.
    const Opening openings[] = {
        {"text, its information", 1, 0, "Text files", "pInformation", false},
        {"text, an extension typed, cancelled", 1, 1, "Text files", "pAssociations", true},
        {"web pages", 2, 1, "Web pages", "pAssociations", false},
        {"the file system: a listing source", 0, 1, "File system", "pInformation", false},
        {"text again", 1, 0, "Text files", "pInformation", false},
    };
    TFDSProperties* first = nullptr;
    for (const Opening& o : openings) {
        list->SetSelected(list->Items()->Item(o.row));
        std::string page, title, typed;
        // Starting values no correct opening would give, so the checks below fail if the dialog
        // was never shown.
        int extensions = -1;
        bool changed = true;
        SetModalAnswer([&](TForm& shown) {
            auto& dialog = static_cast<TFDSProperties&>(shown);
            page = dialog.PC->ActivePage()->Name;
            // The first page is read before this switch. Leaving the dialog on the information
            // page also means that a later start on pAssociations cannot be left over from the
            // opening before.
            dialog.PC->SetActivePage(dialog.pInformation);
            title = dialog.lbTitle->Caption();
            typed = dialog.edExt->Text();
            changed = dialog.Changed;
            extensions = dialog.Edited->Associations.Count();
            // Typed but not added, so the text box alone carries something over.
            if (o.addTyped)
                dialog.edExt->SetText("abc");
            dialog.bbCancel->Click();
        });
        menu->Items()->Items(o.menuItem)->Click();
        ASSERT_NE(manager.Dialog, nullptr) << o.name;
        if (!first)
            first = manager.Dialog;
        EXPECT_EQ(manager.Dialog, first) << o.name << ": the same dialog";
        EXPECT_EQ(page, o.firstPage) << o.name;
        EXPECT_EQ(title, o.title) << o.name;
        EXPECT_EQ(typed, "") << o.name << ": the last opening's typing is gone";
        EXPECT_FALSE(changed) << o.name;
        // The dialog's working copy must match the selected type: two extensions for KyText, one
        // each for KyHtml and KyFiles.
        EXPECT_EQ(extensions,
                  manager.Sources
                      ->GetAssociations(
                          static_cast<const KyObject*>(list->Items()->Item(o.row)->Data)->Name)
                      ->Count())
            << o.name << ": its own extensions";
        EXPECT_FALSE(manager.IsChanged()) << o.name;
    }
}

// Runs the dialog directly on a set, without a manager or the list's menu.
TEST_F(KyDSManagerTest, DeleteAndCancelLeaveTheSetAndAListingSourceShowsItsInformationOnly) {
    KyDataSources set(std::string{});
    TFDSProperties dialog(nullptr);
    SetModalAnswer([](TForm& shown) {
        auto& d = static_cast<TFDSProperties&>(shown);
        d.DSListView->SetSelected(d.DSListView->Items()->Item(0));
        d.sbDelete->Click();
        EXPECT_EQ(d.DSListView->Items()->Count(), 1);
        d.bbCancel->Click();
    });
    EXPECT_EQ(dialog.Execute(set, "KyText", 0), mrCancel);
    EXPECT_EQ(set.GetAssociations("KyText")->Count(), 2);
    // Cancel does not restore the working copy: it keeps its one remaining extension, while the
    // set still has two and Changed is false.
    EXPECT_EQ(dialog.Edited->Associations.Count(), 1);
    EXPECT_FALSE(dialog.Changed);

    std::vector<bool> tabs;
    SetModalAnswer([&](TForm& shown) {
        auto& d = static_cast<TFDSProperties&>(shown);
        // Collected in this fixed order, so the expected list below reads as information shown and
        // the other three hidden.
        for (TTabSheet* page : {d.pInformation, d.pAssociations, d.pInside, d.pMasks})
            tabs.push_back(page->TabVisible());
        EXPECT_EQ(d.PC->ActivePage(), d.pInformation);
        EXPECT_EQ(d.lbTitle->Caption(), "File system");
        d.bbOk->Click();
    });
    TFDSProperties listing(nullptr);
    EXPECT_EQ(listing.Execute(set, "KyFiles", 0), mrOk);
    EXPECT_EQ(tabs, (std::vector<bool>{true, false, false, false}));
}

} // namespace
