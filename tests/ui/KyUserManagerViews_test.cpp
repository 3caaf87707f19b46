// The Users page over a real KyUsers.ini in a temporary folder: the groups and users views,
// and the user and group dialogs answered as a person would, with what each leaves in the
// file.
#include "server/KyUserManager.h"

#include "core/LanguageTexts.h"
#include "platform/vcl/TListView.h"
#include "platform/win/MessageSink.h"
#include "server/KyAccounts.h"
#include "tests/support/AccountsTest.h"
#include "tests/support/TestAnswers.h"
#include "tests/support/UsersPage.h"
#include "ui/TFormGroup.h"
#include "ui/TFormUser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Puts a users page over the accounts that AccountsTest opens. A test sets the person's answer
// with SetModalAnswer or AnswerMessageBoxes first, then calls an operation of users, which opens
// the form or box and runs that answer before it returns; the result is read from the two views
// and from the file.
class UsersPageTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        // The page is built on *users, so the base SetUp must have run before this. The order of
        // the zones counts: the group dialog lists Docs as row 0 and Letters as row 1, and the
        // tests tick them by index.
        page = std::make_unique<UsersPage>(*users, std::vector<std::string>{"Docs", "Letters"});
        usersView = page->usersView;
        groupsView = page->groupsView;
    }
    // Read at each call, so a copy taken before an operation can be compared with the file after
    // it.
    std::string File() const { return folder.ReadFile("KyUsers.ini"); }
    // Column 0 is the item's caption and column n is subitem n - 1, so column 2 reads Strings(1),
    // where the tests find the name of the user's group.
    static std::vector<std::string> Captions(TListView* view, int column = 0) {
        std::vector<std::string> captions;
        for (int i = 0; i < view->Items()->Count(); ++i) {
            const TListItem* item = view->Items()->Item(i);
            captions.push_back(column == 0 ? item->Caption()
                                           : item->SubItems()->Strings(column - 1));
        }
        return captions;
    }
    // The ASSERT leaves only this helper, not the test that called it: a caption that is not found
    // is reported, and the test goes on with no row selected.
    static void SelectRow(TListView* view, const std::string& caption) {
        UsersPage::SelectRow(view, caption);
        ASSERT_NE(view->Selected(), nullptr) << caption;
    }
    // With nothing recorded this gives an empty text, so a test that waits for a message fails on
    // the comparison and does not call back() on an empty list.
    static std::string LastMessage() {
        const auto messages = RecordedMessages();
        return messages.empty() ? std::string() : messages.back().Text;
    }

    // Both form accessors below go through this pointer, so they must not be called once a test
    // has reset the page.
    std::unique_ptr<UsersPage> page;
    TListView* usersView = nullptr;
    TListView* groupsView = nullptr;
    TFormUser& userForm() { return page->userForm; }
    TFormGroup& groupForm() { return page->groupForm; }
};

// The row of all users speaks the program's language, and is told apart by its place: a
// group that bears its text is a group like any other.
TEST_F(UsersPageTest, TheRowOfAllUsersIsInTheProgramsLanguage) {
    const std::string program = ProgramDir;
    LoadShippedLanguage("Russian");
    ProgramDir = program;
    const std::string allRussian = "<\xE2\xF1\xE5 \xE7\xE0\xEF\xE8\xF1\xE8>";
    // Made before the second page is built, so that page lists four rows: all users, the two
    // groups of the file, and this group at index 3 with the same text as row 0.
    ASSERT_NE(users->CreateGroup(allRussian, "a group like any other"), nullptr);
    // The fixture's own page was built before the language was loaded, so the translated row is
    // looked for on a page made afterwards.
    UsersPage russian(*users, {"Docs"});
    const std::vector<std::string> rows = Captions(russian.groupsView);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], allRussian);
    EXPECT_EQ(Captions(russian.usersView), (std::vector<std::string>{"Admin", "reader", "nobody"}));
    russian.groupsView->SetSelected(russian.groupsView->Items()->Item(3));
    ASSERT_EQ(russian.groupsView->Selected()->Caption(), allRussian);
    // RefreshLists fills the users view for the selected row. Row 3 has the caption of row 0, so a
    // choice made by caption would list all three users here instead of none.
    users->RefreshLists();
    EXPECT_EQ(Captions(russian.usersView), (std::vector<std::string>{}))
        << "the group of that name holds nobody";
    russian.groupsView->SetSelected(russian.groupsView->Items()->Item(0));
    users->RefreshLists();
    EXPECT_EQ(Captions(russian.usersView), (std::vector<std::string>{"Admin", "reader", "nobody"}));
}

TEST_F(UsersPageTest, TheViewsListTheGroupsAndTheUsersOfTheChosenGroup) {
    EXPECT_EQ(Captions(groupsView),
              (std::vector<std::string>{"<all items>", "Administrators", "Readers"}));
    EXPECT_EQ(groupsView->Selected(), groupsView->Items()->Item(0));
    EXPECT_EQ(Captions(usersView), (std::vector<std::string>{"Admin", "reader", "nobody"}));
    // The groups come in the order of the users above: Admin is in Administrators, reader and
    // nobody are in Readers.
    EXPECT_EQ(Captions(usersView, 2),
              (std::vector<std::string>{"Administrators", "Readers", "Readers"}));
    EXPECT_EQ(usersView->Items()->Item(0)->ImageIndex(), 0);
    EXPECT_EQ(usersView->Items()->Item(2)->ImageIndex(), 1) << "disabled";

    SelectRow(groupsView, "Readers");
    users->RefreshLists();
    EXPECT_EQ(Captions(usersView), (std::vector<std::string>{"reader", "nobody"}));

    // The row is found by the beginning of its caption, but the users view is filled for the text
    // as it was given. No group is called exactly "Admin", so the Administrators row is selected
    // beside an empty list.
    users->SelectGroup("Admin");
    EXPECT_EQ(groupsView->Selected()->Caption(), "Administrators") << "the name begins it";
    EXPECT_EQ(groupsView->ItemFocused(), groupsView->Selected());
    EXPECT_EQ(Captions(usersView), (std::vector<std::string>{})) << "filled for the name as given";
    // This fills the users view by group name alone; the selected row is still Administrators.
    users->ShowGroupUsers("Readers");
    EXPECT_EQ(Captions(usersView), (std::vector<std::string>{"reader", "nobody"}));
}

TEST_F(UsersPageTest, EditingAUserWithoutTouchingThePasswordKeepsIt) {
    SelectRow(usersView, "reader");
    // The function stands in for the person while the form is modal. It captures the test by
    // reference, which holds because EditUser runs it before the test's scope ends.
    SetModalAnswer([&](TForm&) {
        EXPECT_EQ(userForm().edName->Text(), "reader");
        // An existing user's name can be read but not changed, and the grey colour shows it. A new
        // user's box is editable and has the window colour.
        EXPECT_TRUE(userForm().edName->ReadOnly());
        EXPECT_EQ(userForm().edName->Color(), clBtnFace);
        // Both boxes open empty, and empty boxes at OK mean that the password is kept. That is why
        // the same digest must still be in the file afterwards, although OK rewrote the title.
        EXPECT_EQ(userForm().edPassword->Text(), "") << "no digest in a control";
        EXPECT_EQ(userForm().edConfirm->Text(), "");
        EXPECT_EQ(userForm().GroupsBox->Text(), "Readers");
        EXPECT_TRUE(userForm().GroupsBox->Enabled());
        userForm().edTitle->SetText("Reads documents");
        userForm().btOk->Click();
    });
    ASSERT_TRUE(users->EditUser());
    EXPECT_NE(File().find("Password=" + std::string(kSecretMd5)), std::string::npos);
    EXPECT_NE(File().find("Title=Reads documents"), std::string::npos);
    EXPECT_TRUE(users->CheckLogin("reader", "secret"));
    // After OK the page turns to the user's group: the test began on the row of all users and ends
    // on Readers, with no user selected.
    EXPECT_EQ(usersView->Selected(), nullptr);
    EXPECT_EQ(groupsView->Selected()->Caption(), "Readers");
}

TEST_F(UsersPageTest, ANewPasswordIsStoredSaltedAndTheOldOneNoLongerLogsIn) {
    SelectRow(usersView, "Admin");
    SetModalAnswer([&](TForm&) {
        // The group and the enabled state of Admin are locked, while its password can still be
        // changed in the same dialog.
        EXPECT_FALSE(userForm().GroupsBox->Enabled()) << "Admin keeps its group";
        EXPECT_FALSE(userForm().cbEnabled->Enabled());
        userForm().edPassword->SetText("n3w");
        userForm().edConfirm->SetText("n3w");
        userForm().btOk->Click();
    });
    ASSERT_TRUE(users->EditUser());
    // The old digest must be gone and the clear text must not be in the file. The logins below
    // then show that the new value is usable and the old password is not.
    EXPECT_NE(users->FindUser("Admin")->Password, kSecretMd5);
    EXPECT_EQ(File().find("n3w"), std::string::npos);
    EXPECT_TRUE(users->CheckLogin("Admin", "n3w"));
    EXPECT_FALSE(users->CheckLogin("Admin", "secret"));
}

TEST_F(UsersPageTest, TheUserDialogRefusesWhatItCannotStoreAndStaysOpen) {
    // Each refusal is a message, which a person closes.
    AnswerMessageBoxes(IDOK);
    struct Case {
        const char* name;
        std::string user, password, confirm;
        // An index in GroupsBox; -1 leaves no group chosen.
        int group;
        const char* message;
    };
    // Each row is wrong in one way, so the message tells which rule refused it. "pw" against "pW"
    // shows that case counts in the confirmation. The NUL rows give the length 3, because a string
    // made from the literal alone would stop at the NUL and be a valid "pw".
    const std::vector<Case> cases = {
        {"empty name", "", "pw", "pw", 0, "MSG_FUSER_REQNAME"},
        {"comma", "a,b", "pw", "pw", 0, "MSG_FUSER_BADNAME"},
        {"bracket", "a]b", "pw", "pw", 0, "MSG_FUSER_BADNAME"},
        {"equals", "a=b", "pw", "pw", 0, "MSG_FUSER_BADNAME"},
        {"question mark", "a?b", "pw", "pw", 0, "MSG_FUSER_BADNAME"},
        {"bar", "a|b", "pw", "pw", 0, "MSG_FUSER_BADNAME"},
        {"dollar", "a$b", "pw", "pw", 0, "MSG_FUSER_BADNAME"},
        {"empty password", "carol", "", "", 0, "MSG_FUSER_REQPASSWORD"},
        {"confirmation differs", "carol", "pw", "pW", 0, "MSG_FUSER_BADPASSWORD"},
        {"tab in the password", "carol", "p\tw", "p\tw", 0, "MSG_FUSER_CTRLPASSWORD"},
        {"NUL at the password's end", "carol", std::string("pw\0", 3), std::string("pw\0", 3), 0,
         "MSG_FUSER_CTRLPASSWORD"},
        {"no group", "carol", "pw", "pw", -1, "MSG_FUSER_ONE_GROUP"},
    };
    const std::string before = File();
    for (const Case& c : cases) {
        ClearRecordedMessages();
        // Starts as false, so the check after AddUser also fails if the dialog was never opened.
        bool stayedOpen = false;
        SetModalAnswer([&](TForm& form) {
            userForm().edName->SetText(c.user);
            userForm().edPassword->SetText(c.password);
            userForm().edConfirm->SetText(c.confirm);
            userForm().GroupsBox->SetItemIndex(c.group);
            userForm().btOk->Click();
            // A modal form closes once its result is something other than mrNone, so mrNone after
            // the click on OK means that the refusal kept the dialog open.
            stayedOpen = form.ModalResult() == mrNone;
        });
        EXPECT_FALSE(users->AddUser()) << c.name;
        EXPECT_TRUE(stayedOpen) << c.name;
        EXPECT_EQ(LastMessage(), GetLangString(c.message)) << c.name;
        // If the key had no text and no box came up, both sides of the comparison above would be
        // empty and equal. This check rules that out.
        EXPECT_FALSE(GetLangString(c.message).empty()) << c.message;
    }
    EXPECT_EQ(File(), before);
}

TEST_F(UsersPageTest, AnExistingNameIsRefusedAndANewUserIsStored) {
    // Each refusal is a message, which a person closes.
    AnswerMessageBoxes(IDOK);
    const std::string before = File();
    // The name is captured by value because the parameter refers to a temporary string, which is
    // gone by the time AddUser runs the answer.
    auto answer = [&](const std::string& name) {
        SetModalAnswer([&, name](TForm&) {
            EXPECT_FALSE(userForm().edName->ReadOnly());
            EXPECT_EQ(userForm().edName->Color(), clWindow);
            userForm().edName->SetText(name);
            userForm().edTitle->SetText("Visitor");
            userForm().edPassword->SetText("pw");
            userForm().edConfirm->SetText("pw");
            // Looked up by name, so the test does not depend on the order in which the groups are
            // listed.
            userForm().GroupsBox->SetItemIndex(userForm().GroupNames.IndexOf("Readers"));
            userForm().btOk->Click();
        });
    };
    answer("reader");
    EXPECT_FALSE(users->AddUser());
    EXPECT_EQ(LastMessage(), "The user reader already exists");
    EXPECT_EQ(File(), before);

    answer("carol");
    ASSERT_TRUE(users->AddUser());
    // GroupId=2 is Readers, the group chosen in the dialog. The text stops at "Password=" because
    // the stored value is checked through CheckLogin. The list entry below is Data3, as entries
    // count from 0 and the three earlier users hold 0 to 2.
    EXPECT_NE(File().find("[User_carol]\r\nGroupId=2\r\nTitle=Visitor\r\nPassword="),
              std::string::npos);
    EXPECT_NE(File().find("Data3=carol,0,Visitor"), std::string::npos);
    EXPECT_TRUE(users->CheckLogin("carol", "pw"));
    EXPECT_EQ(Captions(usersView), (std::vector<std::string>{"reader", "nobody", "carol"}));
}

TEST_F(UsersPageTest, CancelChangesNothing) {
    const std::string before = File();
    SelectRow(usersView, "reader");
    // The one answer serves both calls below, since EditUser and AddUser open the same form.
    SetModalAnswer([&](TForm&) {
        userForm().edTitle->SetText("changed");
        userForm().btCancel->Click();
    });
    EXPECT_FALSE(users->EditUser());
    EXPECT_FALSE(users->AddUser());
    EXPECT_EQ(File(), before);
}

TEST_F(UsersPageTest, TickingAZoneGivesBothRightsAndClearingSearchLeavesDownload) {
    SelectRow(groupsView, "Readers");
    SetModalAnswer([&](TForm&) {
        ASSERT_EQ(groupForm().clBasesList->Count(), 2);
        EXPECT_TRUE(groupForm().clBasesList->Checked(0)) << "Docs has rights";
        EXPECT_FALSE(groupForm().clBasesList->Checked(1));
        EXPECT_TRUE(groupForm().cbRead->Checked()) << "the first zone's rights shown";
        EXPECT_FALSE(groupForm().cbDelete->Visible());
        EXPECT_FALSE(groupForm().cbDelete->Enabled());
        // Ticking a zone gives search (1) and download (2) together, and the boxes turn from the
        // rights of Docs to those of Letters. The click on cbRead then takes search away, 3 - 1 =
        // 2, and the row stays ticked because a right remains.
        groupForm().clBasesList->ClickCheck(1);
        EXPECT_TRUE(groupForm().cbRead->Checked());
        EXPECT_TRUE(groupForm().cbWrite->Checked());
        groupForm().cbRead->Click();
        EXPECT_EQ(groupForm().GetRightsFromBoxes(), KY_RIGHT_DOWNLOAD);
        EXPECT_TRUE(groupForm().clBasesList->Checked(1)) << "the row stays ticked";
        groupForm().btOk->Click();
    });
    ASSERT_TRUE(users->EditGroup());
    // Docs was only shown, not clicked, so it keeps its 1 while Letters is added with 2.
    EXPECT_NE(File().find("Data0=Docs,1\r\n"), std::string::npos) << File();
    EXPECT_NE(File().find("Data1=Letters,2\r\n"), std::string::npos) << File();
    EXPECT_TRUE(users->CheckRight("reader", "Letters", KY_RIGHT_DOWNLOAD));
    EXPECT_FALSE(users->CheckRight("reader", "Letters", KY_RIGHT_SEARCH));
    EXPECT_EQ(groupsView->Selected()->Caption(), "Readers");
}

TEST_F(UsersPageTest, CancellingTheGroupDialogRestoresTheGroupFromTheFile) {
    const std::string before = File();
    SelectRow(groupsView, "Readers");
    SetModalAnswer([&](TForm&) {
        // Docs loses its tick and Letters gains one, so Cancel has both a removed and an added
        // right to undo.
        groupForm().clBasesList->ClickCheck(0);
        groupForm().clBasesList->ClickCheck(1);
        groupForm().edTitle->SetText("changed");
        groupForm().btCancel->Click();
    });
    EXPECT_FALSE(users->EditGroup());
    EXPECT_EQ(File(), before);
    // The file alone would not prove the restore: the group in memory must also be back at Docs 1,
    // Letters 0 and no title. It is looked up after the dialog, not held across it.
    const KyGroup* group = users->FindGroup("Readers");
    EXPECT_EQ(group->GetRights("Docs"), 1);
    EXPECT_EQ(group->GetRights("Letters"), 0);
    EXPECT_EQ(group->Title, "");
}

TEST_F(UsersPageTest, GroupsRefusedOrGuardedLeaveTheFileAsItWas) {
    // Each refusal is a message, which a person closes.
    AnswerMessageBoxes(IDOK);
    const std::string before = File();
    struct Case {
        const char* name;
        std::string group;
        const char* message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", "MSG_FGROUP_REQNAME", ""},
        {"comma", "x,y", "MSG_FGROUP_BADNAME", ""},
        {"line break", "x\ny", "MSG_FGROUP_BADNAME", ""},
    };
    for (const Case& c : cases) {
        ClearRecordedMessages();
        SetModalAnswer([&](TForm&) {
            groupForm().edName->SetText(c.group);
            groupForm().btOk->Click();
            EXPECT_EQ(groupForm().ModalResult(), mrNone) << c.name;
        });
        EXPECT_FALSE(users->AddGroup()) << c.name;
        EXPECT_EQ(LastMessage(), GetLangString(c.message)) << c.name;
        EXPECT_FALSE(GetLangString(c.message).empty()) << c.message;
    }
    // Readers is a well-formed name, so this refusal comes from the groups that exist already, and
    // its message carries the name.
    SetModalAnswer([&](TForm&) {
        groupForm().edName->SetText("Readers");
        groupForm().btOk->Click();
    });
    EXPECT_FALSE(users->AddGroup());
    EXPECT_EQ(LastMessage(), "The group Readers already exists");

    // Administrators is refused with a message for both operations. The row of all users, which is
    // no group, is passed over further down without one.
    for (const char* guarded : {"Administrators"}) {
        SelectRow(groupsView, guarded);
        EXPECT_FALSE(users->EditGroup());
        EXPECT_EQ(LastMessage(), "The group Administrators cannot be changed");
        EXPECT_FALSE(users->DeleteGroup());
        EXPECT_EQ(LastMessage(), "The group Administrators cannot be deleted");
    }
    SelectRow(groupsView, "<all items>");
    // The refusals above are still recorded; without clearing them the check for silence would
    // fail.
    ClearRecordedMessages();
    EXPECT_FALSE(users->EditGroup());
    EXPECT_FALSE(users->DeleteGroup());
    EXPECT_TRUE(RecordedMessages().empty()) << "silently";
    SelectRow(usersView, "Admin");
    EXPECT_FALSE(users->DeleteUser());
    EXPECT_EQ(LastMessage(), "The user Admin cannot be deleted");
    usersView->SetSelected(nullptr);
    EXPECT_FALSE(users->EditUser());
    EXPECT_EQ(LastMessage(), GetLangString("QKY_MSG_UserMustBeSelected"));
    EXPECT_EQ(File(), before);
}

TEST_F(UsersPageTest, ANewGroupGetsAFreshIdAndDeletingOneLeavesItsUsersInNoGroup) {
    SetModalAnswer([&](TForm&) {
        EXPECT_EQ(groupForm().clBasesList->Count(), 2);
        EXPECT_FALSE(groupForm().clBasesList->Checked(0)) << "a new group starts with no rights";
        groupForm().edName->SetText("Writers");
        groupForm().clBasesList->ClickCheck(1);
        groupForm().btOk->Click();
    });
    ASSERT_TRUE(users->AddGroup());
    // The two threes are unrelated: GroupId=3 is the new group's id, following the 2 of Readers,
    // while Letters,3 is search and download together, 1 + 2.
    EXPECT_NE(File().find("[Group_Writers]\r\nGroupId=3\r\n"), std::string::npos) << File();
    EXPECT_NE(File().find("Data1=Letters,3\r\n"), std::string::npos);
    EXPECT_EQ(groupsView->Selected()->Caption(), "Writers");

    struct Case {
        const char* name;
        const char* group;
        std::string question;
        std::vector<std::string> groupsLeft;
    };
    // The order matters: Readers goes first, so the second row's groupsLeft no longer has it. Only
    // a group with members has them named in the question.
    const std::vector<Case> cases = {
        {"a group with members",
         "Readers",
         "Delete the group Readers? These users are then in no group and can neither search nor "
         "download until they are given one: reader, nobody",
         {"<all items>", "Administrators", "Writers"}},
        {"a group without members",
         "Writers",
         "Delete the group Writers?",
         {"<all items>", "Administrators"}},
    };
    for (const Case& c : cases) {
        SelectRow(groupsView, c.group);
        // Cancel is tried first on the same selected row. It must leave both the file and the
        // selection alone, because the second DeleteGroup follows without a new SelectRow.
        AnswerMessageBoxes(IDCANCEL);
        const std::string before = File();
        EXPECT_FALSE(users->DeleteGroup()) << c.name;
        EXPECT_EQ(LastMessage(), c.question) << c.name;
        EXPECT_EQ(File(), before) << c.name << ": Cancel changes nothing";
        AnswerMessageBoxes(IDOK);
        ASSERT_TRUE(users->DeleteGroup()) << c.name;
        EXPECT_EQ(Captions(groupsView), c.groupsLeft) << c.name;
        EXPECT_EQ(Captions(usersView, 2), (std::vector<std::string>{"Administrators", "", ""}))
            << c.name << ": its users stay, with no group";
        // Nothing of the group is left to be read back: no section, no list entry.
        const std::string file = File();
        EXPECT_EQ(file.find(std::string("[Group_") + c.group + "]"), std::string::npos)
            << c.name << "\n"
            << file;
        // A list entry ends in the bare group name, so the search runs from the equals sign to the
        // line end and does not match a longer value that merely begins with the name.
        EXPECT_EQ(file.find(std::string("=") + c.group + "\r\n"), std::string::npos)
            << c.name << "\n"
            << file;
    }
    const std::string file = File();
    for (const char* user : {"reader", "nobody"})
        EXPECT_NE(file.find(std::string("[User_") + user + "]\r\nGroupId=-1\r\n"),
                  std::string::npos)
            << user << " is in no group in the file\n"
            << file;

    // Read back, the members are in no group, and a group made now does not take them in.
    users.reset();
    page.reset();
    users = OpenAccounts(folder.WinPath("KyUsers.ini"));
    EXPECT_EQ(users->FindGroup("Readers"), nullptr);
    // If reader and nobody had kept GroupId=2, a later group given that id would gain them as
    // members. With -1 they match no group.
    EXPECT_NE(users->CreateGroup("Editors", ""), nullptr);
    EXPECT_TRUE(users->GetGroupMembers("Editors").empty());
    for (const char* user : {"reader", "nobody"}) {
        EXPECT_EQ(users->GetGroupName(users->FindUser(user)->Id), "") << user;
        EXPECT_FALSE(users->CheckRight(user, "Docs", 1)) << user;
    }
}

TEST_F(UsersPageTest, DeletingAUserAsksFirst) {
    SelectRow(usersView, "nobody");
    // The user must survive the Cancel for the second call to succeed on the same row. Count then
    // falls from 3 to 2.
    AnswerMessageBoxes(IDCANCEL);
    EXPECT_FALSE(users->DeleteUser());
    AnswerMessageBoxes(IDOK);
    ASSERT_TRUE(users->DeleteUser());
    EXPECT_EQ(LastMessage(), "Delete the user nobody?");
    EXPECT_EQ(users->FindUser("nobody"), nullptr);
    EXPECT_NE(File().find("[Users]\r\nCount=2\r\n"), std::string::npos);
}

// Headless, no one is there to say OK: the question goes to standard error and is answered
// Cancel, and nothing is deleted.
TEST_F(UsersPageTest, WithNoOneToAskNothingIsDeleted) {
    // Takes away the function that answers message boxes, so both deletions below meet the
    // headless case.
    SetMessageBoxAnswer(nullptr);
    SelectRow(usersView, "nobody");
    // Both deletions run within one capture, and their questions are looked for only after it has
    // ended.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(users->DeleteUser());
    SelectRow(groupsView, "Readers");
    EXPECT_FALSE(users->DeleteGroup());
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("Delete the user nobody? (no one to ask: Cancel)"), std::string::npos)
        << error;
    EXPECT_NE(error.find("Delete the group Readers? These users are then in no group"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("reader, nobody (no one to ask: Cancel)"), std::string::npos) << error;
    EXPECT_NE(users->FindUser("nobody"), nullptr);
    EXPECT_NE(File().find("[Group_Readers]"), std::string::npos);
}

TEST_F(UsersPageTest, WithoutListViewsEveryOperationDoesNothing) {
    // A second manager on the same file is given both dialogs but no list views, so the missing
    // views are what makes each operation return false.
    const auto bare = OpenAccounts(folder.WinPath("KyUsers.ini"));
    bare->SetDialogs(&userForm(), &groupForm(), [](TStringList&) {});
    bool shown = false;
    // Set so that a form opened by mistake would be noticed, even if its operation still returned
    // false.
    SetModalAnswer([&](TForm&) { shown = true; });
    for (const auto& operation : std::vector<std::function<bool()>>{
             [&] { return bare->AddUser(); }, [&] { return bare->EditUser(); },
             [&] { return bare->DeleteUser(); }, [&] { return bare->AddGroup(); },
             [&] { return bare->EditGroup(); }, [&] { return bare->DeleteGroup(); }})
        EXPECT_FALSE(operation());
    EXPECT_FALSE(shown);
}

} // namespace
