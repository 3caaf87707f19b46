/*
 * Plays a person at the login dialog over the fixture's accounts and checks who gets in. A
 * callback handed to SetModalAnswer runs while ShowModal is open; it fills in the boxes and
 * presses a button, and the test then reads the modal result, LoggedOn and the recorded messages.
 * The last test leaves logging on aside and compares the texts that the account dialogs need with
 * the keys in the shipped language files.
 */
#include "ui/TFPassword.h"

#include "core/LanguageForms.h"
#include "platform/charset/Cp1251.h"
#include "ui/TFormGroup.h"
#include "ui/TFormUser.h"

#include "core/LanguageTexts.h"
#include "server/KyUserManager.h"
#include "tests/support/AccountsTest.h"
#include "tests/support/ShippedLanguage.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using TFPasswordTest = AccountsTest;

TEST_F(TFPasswordTest, OnlyAnAdministratorWithTheRightPasswordLogsOn) {
    struct Case {
        const char* name;
        std::string user, password;
        bool loggedOn;
    };
    const std::vector<Case> cases = {
        {"administrator", "Admin", "secret", true},
        {"outside Administrators", "reader", "secret", false},
        {"wrong password", "Admin", "wrong", false},
        {"unknown user", "ghost", "secret", false},
        {"disabled", "nobody", "secret", false},
    };
    // One form serves all the cases, so the checks at each opening also show that the user box is
    // back at Admin and that the password typed in the case before is gone.
    TFPassword form(nullptr, *users);
    for (const Case& c : cases) {
        // Each case counts its own messages, so those of the case before are dropped first.
        ClearRecordedMessages();
        // A refused login is told in a message, which a person closes.
        if (c.loggedOn)
            ExpectNoMessageBoxes();
        else
            AnswerMessageBoxes(IDOK);
        // The flag starts at the opposite of the expected value, so a dialog that never wrote it
        // would fail: for "reader" it starts true and has to come back false.
        form.LoggedOn = !c.loggedOn;
        SetModalAnswer([&](TForm&) {
            EXPECT_EQ(form.E_User->Text(), "Admin") << c.name;
            EXPECT_EQ(form.E_Password->Text(), "") << c.name;
            EXPECT_EQ(form.E_Password->PasswordChar(), '*');
            form.E_User->SetText(c.user);
            form.E_Password->SetText(c.password);
            form.bbOk->Click();
        });
        EXPECT_EQ(form.ShowModal(), mrOk) << c.name << ": closes with OK after every try";
        // mrOk tells only that a try was made; a caller has to read LoggedOn to know whether it
        // succeeded.
        EXPECT_EQ(form.LoggedOn, c.loggedOn) << c.name;
        EXPECT_EQ(form.E_Password->Text(), "") << c.name;
        const auto messages = RecordedMessages();
        if (c.loggedOn) {
            EXPECT_TRUE(messages.empty()) << c.name;
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.name;
            // The four refusals share one text, so the message does not give away whether the
            // name, the password or the group was the reason.
            EXPECT_EQ(messages[0].Text, GetLangString("QKY_MSG_MissingUserName"));
        }
    }
}

TEST_F(TFPasswordTest, CancelAndEscLeaveNobodyLoggedOn) {
    TFPassword form(nullptr, *users);
    for (const bool escape : {false, true}) {
        // Set to true before each showing, so that both ways out have to clear it themselves.
        form.LoggedOn = true;
        SetModalAnswer([&](TForm& shown) {
            if (escape)
                SendKeyPress(shown, VK_ESCAPE);
            else
                form.bbCancel->Click();
        });
        EXPECT_EQ(form.ShowModal(), mrCancel);
        EXPECT_FALSE(form.LoggedOn);
    }
    EXPECT_EQ(form.Caption(), "Intranet Kestrova Login");
    EXPECT_EQ(form.BorderIcons(), 0);
}

// Reads the keys from the source tree, found from this file's own path, and returns them in upper
// case so that lookups ignore case. A line counts if it has '=' and does not start with ';'. A
// file that cannot be opened gives an empty set, and then each wanted key is reported as absent.
std::set<std::string> DefinedKeys(const std::string& language) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "program" /
                     "Language" / (language + ".lng"));
    std::set<std::string> keys;
    for (std::string line; std::getline(in, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos && line[0] != ';')
            keys.insert(AnsiUpperCase(line.substr(0, equals)));
    return keys;
}

TEST_F(TFPasswordTest, EveryTextOfTheAccountDialogsIsInBothLanguageFiles) {
    TFPassword password(nullptr, *users);
    TFormUser user(nullptr);
    TFormGroup group(nullptr);
    // Message keys are listed by hand because they belong to no control; the loop below adds the
    // keys that the three forms' controls use.
    std::vector<std::string> wanted = {
        "MSG_FUSER_REQNAME",           "MSG_FUSER_BADNAME",           "MSG_FUSER_REQPASSWORD",
        "MSG_FUSER_BADPASSWORD",       "MSG_FUSER_CTRLPASSWORD",      "MSG_FUSER_ONE_GROUP",
        "MSG_FGROUP_REQNAME",          "MSG_FGROUP_BADNAME",          "QKY_MSG_UserAlreadyExists",
        "QKY_MSG_UserMustBeSelected",  "QKY_MSG_UnableToDeleteUser",  "QKY_MSG_ConfirmDeleteUser",
        "QKY_MSG_GroupAlreadyExists",  "QKY_MSG_GroupMustBeSelected", "QKY_MSG_UnableToEditGroup",
        "QKY_MSG_UnableToDeleteGroup", "QKY_MSG_ConfirmDeleteGroup",  "QKY_MSG_MissingUserName"};
    for (TForm* form : std::vector<TForm*>{&password, &user, &group})
        for (const std::string& key : FormLangKeys(form, form->Name))
            wanted.push_back(key);
    for (const char* language : {"English", "Russian"}) {
        const std::set<std::string> defined = DefinedKeys(language);
        for (const std::string& key : wanted)
            EXPECT_TRUE(defined.count(AnsiUpperCase(key))) << language << ": " << key;
    }
    // The form user was built before this load and russian after it, so differing captions show
    // that a form built now takes the newly loaded language.
    LoadShippedLanguage("Russian");
    TFormUser russian(nullptr);
    EXPECT_NE(russian.Caption(), user.Caption());
    EXPECT_NE(russian.cbEnabled->Caption(), user.cbEnabled->Caption());
}

} // namespace
