// The main window's pop-up menus, pictures and F1 key on Qt's offscreen platform: the account
// lists' items run the user manager and edit or delete only a selected row, the type list's
// items are the type manager's, the toolbar and tree show the shipped icons, and F1 opens the
// help page at the shown page's topic.
#include "platform/vcl/Menus.h"
#include "platform/vcl/TListView.h"
#include "platform/vcl/TTreeView.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/ShippedIcons.h"
#include "tests/support/TreeClicks.h"
#include "ui/TFormGroup.h"
#include "ui/TFormUser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks how the main window's menus, pictures, help key and tree are wired. A test makes the
// window with no server behind it, selects a node to bring up a page, then sets off a menu, key
// press or mouse press the way a person would. The outcome is read from the controls, from the
// dialogs that DialogsOf records, and from the fixture's lists of opened pages and warnings. Those
// lists grow during a test, so they are cleared just before the action that is to be counted.
class MainMenusTest : public MainWindowTest {
protected:
    void MakeWithoutServer() {
        // Holding a port and letting it go yields a number that was free a moment ago, so no
        // server should answer there. SetPort comes before MakeMain so that the window starts with
        // that number.
        HeldPort free;
        free.Release();
        SetPort(free.port);
        MakeMain();
    }
    // The account dialogs an item opens, cancelled.
    std::vector<std::string> DialogsOf(TMenuItem* item) {
        // Records the kind of each account dialog while the item's click runs. A form of another
        // kind adds nothing, so a wrong dialog shows up as a missing entry in the caller's
        // comparison.
        std::vector<std::string> shown;
        SetModalAnswer([&shown](TForm& form) {
            if (dynamic_cast<TFormUser*>(&form))
                shown.push_back("user");
            else if (dynamic_cast<TFormGroup*>(&form))
                shown.push_back("group");
        });
        item->Click();
        ExpectNoModalForms();
        return shown;
    }
};

// The file name a picture shows, when it is one of the shipped set.
std::string ShippedFileOf(const TPicture& picture) {
    // Takes what follows the last backslash. Without a backslash rfind gives npos, and npos + 1
    // wraps to 0, so the whole string is used.
    const std::string name = picture.IconFile.substr(picture.IconFile.rfind('\\') + 1);
    std::string file;
    // The conversion fills file, so it has to stand before the exists check; && keeps that order
    // and skips the check when the conversion fails. The empty result matches none of the expected
    // names.
    return WinPathToLinux(ShippedIconPath(name), file) && std::filesystem::exists(file) ? name : "";
}

TEST_F(MainMenusTest, TheToolbarButtonsAndTheTreeShowTheirPictures) {
    ASSERT_NO_FATAL_FAILURE(MakeWithoutServer());
    const std::vector<std::pair<TToolButton*, std::string>> buttons = {
        {main->ToolButtonNew, "zone-new.png"},      {main->ToolButtonChange, "zone-extend.png"},
        {main->ToolButtonStop, "stop.png"},         {main->ToolButtonDelete, "delete.png"},
        {main->ToolButtonUpdate, "update.png"},     {main->ToolButtonShedule, "schedule.png"},
        {main->ToolButtonSearch, "search-page.png"}};
    for (const auto& [button, file] : buttons) {
        // A negative index means that the button shows no picture. It stops the test here, before
        // the index is used to fetch one.
        ASSERT_GE(button->ShownImage(), 0) << button->Name;
        EXPECT_EQ(ShippedFileOf(main->ToolImages.GetImage(button->ShownImage())), file)
            << button->Name;
    }
    const std::vector<std::pair<TTreeNode*, std::string>> nodes = {
        {main->HostNode, "server.png"},
        {main->SearchZonesNode, "folder-open.png"},
        {main->GeneralNode, "general.png"},
        {main->ResultsNode, "document-html.png"},
        {main->PluginsNode, "document-office.png"}};
    for (const auto& [node, file] : nodes)
        EXPECT_EQ(ShippedFileOf(main->TreeImages.GetImage(node->ImageIndex())), file)
            << node->Text();
}

TEST_F(MainMenusTest, TheAccountPopupsEditAndDeleteOnlyASelectedRow) {
    ASSERT_NO_FATAL_FAILURE(MakeWithoutServer());
    main->SelectNode(Child(main->HostNode, "Users"));
    ASSERT_EQ(main->PC->ActivePage(), main->tsUsers);
    struct Case {
        const char* name;
        TListView* list;
        TPopupMenu* menu;
        std::vector<TMenuItem*> items;
        std::vector<std::string> captions;
    };
    // Items and captions stand in menu order: add, edit, delete. The checks below use these
    // positions, so index 0 is the item that needs no row.
    const std::vector<Case> cases = {
        {"users",
         main->UsersList,
         main->pmUsers,
         {main->AddNewUser1, main->EditUser2, main->DeleteUser2},
         {"&Add New User", "&Edit User", "&Delete User"}},
        {"groups",
         main->GroupsList,
         main->pmGroups,
         {main->Add1, main->Edit1, main->Delete2},
         {"Add Group", "&Edit Group", "&Delete Group"}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(each.list->PopupMenu(), each.menu) << each.name;
        ASSERT_EQ(each.menu->Items()->Count(), 3) << each.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(each.menu->Items()->Items(i), each.items[i]) << each.name;
            EXPECT_EQ(each.items[i]->Caption(), each.captions[i]) << each.name;
        }
        each.list->SetSelected(nullptr);
        // The handler is called directly, as opening the menu would do. It sets the enabled
        // states, so it has to run again after the selection changes.
        each.menu->OnPopup(each.menu);
        EXPECT_TRUE(each.items[0]->Enabled()) << each.name << ": adding needs no row";
        EXPECT_FALSE(each.items[1]->Enabled()) << each.name;
        EXPECT_FALSE(each.items[2]->Enabled()) << each.name;
        // Fatal, because the next line takes row 0. An empty list would also leave nothing to
        // prove about a selected row.
        ASSERT_GT(each.list->Items()->Count(), 0) << each.name;
        each.list->SetSelected(each.list->Items()->Item(0));
        each.menu->OnPopup(each.menu);
        EXPECT_TRUE(each.items[1]->Enabled()) << each.name;
        EXPECT_TRUE(each.items[2]->Enabled()) << each.name;
    }
    EXPECT_EQ(DialogsOf(main->AddNewUser1), std::vector<std::string>{"user"});
    // Editing needs a selected row, so one is chosen again after the add dialog. The group item
    // that follows adds and needs none.
    main->UsersList->SetSelected(main->UsersList->Items()->Item(0));
    EXPECT_EQ(DialogsOf(main->EditUser2), std::vector<std::string>{"user"});
    EXPECT_EQ(DialogsOf(main->Add1), std::vector<std::string>{"group"});
}

TEST_F(MainMenusTest, TheTypeListsPopupIsBoundByTheTypeManager) {
    // The zone is made before the window, so that its node and the Types node below it can be
    // found in the tree.
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Typed", {TextFolder("docs/t", 1)}));
    ASSERT_NO_FATAL_FAILURE(MakeWithoutServer());
    EXPECT_EQ(main->lvDataSources->PopupMenu(), main->pmTypes);
    ASSERT_EQ(main->pmTypes->Items()->Count(), 2);
    EXPECT_EQ(main->miInfo->Caption(), "Information");
    EXPECT_EQ(main->miProperties->Caption(), "Properties");
    main->SelectNode(Child(main->FindZoneNode("Typed"), "Types"));
    ASSERT_EQ(main->PC->ActivePage(), main->tsTypes);
    // Which handlers are bound is not checked, just that both items have one once the Types page
    // is shown.
    EXPECT_TRUE(main->miInfo->OnClick != nullptr);
    EXPECT_TRUE(main->miProperties->OnClick != nullptr);
}

TEST_F(MainMenusTest, F1OpensTheHelpPageAtTheShownPagesTopic) {
    ASSERT_NO_FATAL_FAILURE(MakeWithoutServer());
    const std::vector<std::pair<TTreeNode*, std::string>> cases = {
        {main->HostNode, "#1200"},
        {main->GeneralNode, "#4420"},
        {main->ResultsNode, "#4430"},
        {Child(main->HostNode, "Users"), "#1235"},
    };
    for (const auto& [node, anchor] : cases) {
        main->SelectNode(node);
        // Cleared after the node is selected, so that the single entry expected below comes from
        // the key press.
        opened.clear();
        SendKeyPress(*main, VK_F1);
        ASSERT_EQ(opened.size(), 1u) << anchor;
        EXPECT_NE(opened[0].find("\\Help\\English.htm" + anchor), std::string::npos) << opened[0];
        // The search above would also accept a longer number: "#1200" is found inside "#12005".
        // Comparing the last five characters, "12005", with the anchor rules that out.
        EXPECT_EQ(opened[0].substr(opened[0].size() - anchor.size()), anchor) << opened[0];
    }
}

// A point on the row of a shown node other than the selected one, found by the tree's own
// hit test.
bool PointOnAnotherNode(TTreeView& tree, int& x, int& y) {
    // Scans from the top in steps of 2 and 4 pixels and stops at the first hit, leaving x and y on
    // it for the caller. When it returns false they hold no usable point.
    for (y = 1; y < tree.Height(); y += 2)
        for (x = 1; x < tree.Width(); x += 4) {
            TTreeNode* node = tree.GetNodeAt(x, y);
            // The hit test gives a set of bits, so the label is tested with a mask. A row reaches
            // beyond its label, and a press elsewhere on it need not select the node.
            if (node && node != tree.Selected() && (tree.GetHitTestInfoAt(x, y) & htOnLabel))
                return true;
        }
    return false;
}

TEST_F(MainMenusTest, APressInTheTreeIsRefusedWhileTheInfoPageHasChanges) {
    ASSERT_NO_FATAL_FAILURE(MakeWithoutServer());
    main->SelectNode(main->HostNode);
    ASSERT_EQ(main->PC->ActivePage(), main->tsInfo);
    main->sgInfo->SelectCell(1, 1);
    main->sgInfo->TypeText("changed.example");
    int x = 0, y = 0;
    main->HostNode->Expand(true);
    ASSERT_TRUE(PointOnAnotherNode(*main->tvMain, x, y));
    // The node is noted before the press, so that the second press at the same point can be
    // checked against it.
    TTreeNode* target = main->tvMain->GetNodeAt(x, y);
    warnings.clear();
    main->tvMain->MouseDown(mbLeft, x, y);
    EXPECT_EQ(main->tvMain->Selected(), main->HostNode) << "the selection stays";
    EXPECT_EQ(main->PC->ActivePage(), main->tsInfo);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(main->sgInfo->Cells(1, 1), "changed.example") << "the change is kept";

    // Cancel drops the typed value, and the same press at the same point must now go through. That
    // shows that the change, and not the place pressed, caused the refusal.
    main->bbCancel->Click();
    warnings.clear();
    main->tvMain->MouseDown(mbLeft, x, y);
    EXPECT_EQ(main->tvMain->Selected(), target);
    EXPECT_TRUE(warnings.empty());
}

} // namespace
