// A password changed in the user dialog ends that user's sessions on a running search server,
// and only that user's.
#include "platform/vcl/TListView.h"
#include "server/ExecuteCommand.h"
#include "server/KyUserManager.h"
#include "server/ServerAnswers.h"
#include "server/TTCPServer.h"
#include "tests/support/AccountsFile.h"
#include "tests/support/HttpClient.h"
#include "tests/support/PageSession.h"
#include "tests/support/UInterfaceZone.h"
#include "tests/support/UsersPage.h"
#include "ui/TFormGroup.h"
#include "ui/TFormUser.h"

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

// Runs a server on a socket and the user dialog over one KyUserManager, so a password edited in
// the dialog meets the sessions that logins through the socket have opened.
class UserSessionsTest : public UInterfaceZoneTest {
protected:
    void SetUp() override {
        UInterfaceZoneTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before its folder is used.
        if (HasFatalFailure())
            return;
        const fs::path html = fs::path(__FILE__).parent_path() / ".." / ".." / "program" / "Html";
        for (const auto& entry : fs::recursive_directory_iterator(html))
            if (entry.is_regular_file()) {
                // The path relative to Html keeps the subfolders in the copy.
                const std::string relative = fs::relative(entry.path(), html).string();
                folder.WriteFile("Html/" + relative, ShippedFile("program/Html/" + relative));
            }
        // Written before the accounts are opened from it.
        folder.WriteFile("KyUsers.ini", AccountsFileText());
        users = OpenAccounts(folder.WinPath("KyUsers.ini"));
        server = std::make_unique<TTCPServer>("localhost", folder.WinPath("Html"), 30, 10, 0,
                                              CommandDispatcher(*ui, *users));
        ASSERT_EQ(server->NotListening, 0) << server->ErrorText;
        page = std::make_unique<UsersPage>(*users, std::vector<std::string>{"Docs"});
    }
    // Also runs after a SetUp that failed, when there may be no server. The server and the page
    // were built on *users, so they go before it.
    void TearDown() override {
        if (server)
            server->Stop();
        server.reset();
        page.reset();
        users.reset();
        UInterfaceZoneTest::TearDown();
    }

    std::string Fetch(const std::string& target) const {
        // The qualified name reaches the helper function, which this member would otherwise hide.
        return ::Fetch(server->Port, "GET /?" + target + " HTTP/1.0\r\n\r\n");
    }
    // The session a login over the socket opened: the new file of the sessions folder that
    // names the user; empty when the login failed.
    std::string Login(const std::string& user) {
        const std::string page = ::Fetch(server->Port, SignInRequest(user, "secret"));
        std::string session;
        if (fs::exists(folder.Path("Sessions")))
            for (const auto& entry : fs::directory_iterator(folder.Path("Sessions"))) {
                const std::string id = entry.path().filename().string();
                // A session file is named by its id and holds the user's name. Skipping known ids
                // tells a new session from an earlier one of the same user.
                if (!known.count(id) && folder.ReadFile("Sessions/" + id) == user)
                    session = id;
            }
        known.insert(session);
        return session;
    }
    // Error 14 is the server's answer to a session that names nobody with the right; both
    // users may search Docs.
    bool SessionLives(const std::string& session) const {
        const std::string page = Fetch(";Docs|FIND||" + session + "$word$1|0||NAME,0|");
        // An answer without Error 14 counts as alive, so the test first tries an invented id to
        // show that the probe can fail.
        return page.find("error-code\">Error 14<") == std::string::npos;
    }

    std::set<std::string> known;
    std::unique_ptr<KyUserManager> users;
    std::unique_ptr<TTCPServer> server;
    std::unique_ptr<UsersPage> page;
};

TEST_F(UserSessionsTest, AChangedPasswordEndsThatUsersSessionsOnly) {
    // Both users log in before the change, so that the second session shows who is left alone.
    const std::string reader = Login("reader");
    const std::string admin = Login("Admin");
    ASSERT_FALSE(reader.empty());
    ASSERT_FALSE(admin.empty());
    ASSERT_TRUE(SessionLives(reader));
    ASSERT_FALSE(SessionLives("12345")) << "the probe tells a dead session";

    // Selects the account that EditUser will work on.
    UsersPage::SelectRow(page->usersView, "reader");
    // Set before EditUser, which shows the dialog and does not return until it is closed.
    SetModalAnswer([&](TForm&) {
        page->userForm.edPassword->SetText("changed");
        page->userForm.edConfirm->SetText("changed");
        page->userForm.btOk->Click();
    });
    ASSERT_TRUE(users->EditUser());

    EXPECT_FALSE(SessionLives(reader));
    // The session's file is gone too, so the session does not merely get refused.
    EXPECT_FALSE(fs::exists(folder.Path("Sessions/" + reader)));
    EXPECT_TRUE(SessionLives(admin));
    EXPECT_TRUE(Login("reader").empty()) << "the old password no longer logs in";
    // Asks the manager directly, which shows that the login above failed because of the old
    // password and not because the account was lost.
    EXPECT_TRUE(users->CheckLogin("reader", "changed"));
}

} // namespace
