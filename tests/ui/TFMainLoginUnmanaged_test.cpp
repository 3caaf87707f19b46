// The control-centre login on a real X display with no window manager, as on a kiosk or a
// remote X session without one: nothing minimises or hides the window there, it stays mapped
// where it was put, so only the window itself can keep its pages from a person who has not
// logged in. The display is an Xvfb of this program's own; the login is the real dialog.
#include "core/KyOptions.h"
#include "platform/vcl/MessageLoop.h"
#include "tests/support/AccountsFile.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/TestAnswers.h"
#include "ui/TFPassword.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kNeedLogin = 0x80;
constexpr int kStartHidden = 0x08;

// An X display with no window manager, for as long as it lives; Name is empty when none could
// be started within the limit.
class BareDisplay {
public:
    BareDisplay() {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int said[2];
        if (pipe(said) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(said[1], 3);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(said[1]);
        std::string number;
        for (pollfd ready = {said[0], POLLIN, 0}; poll(&ready, 1, 20000) == 1;) {
            char c = 0;
            if (read(said[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(said[0]);
        if (!number.empty())
            Name = ":" + number;
    }
    ~BareDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    BareDisplay(const BareDisplay&) = delete;
    BareDisplay& operator=(const BareDisplay&) = delete;

    std::string Name;

private:
    pid_t pid_ = -1;
};

BareDisplay* display = nullptr;

class UnmanagedLoginTest : public MainWindowTest {
protected:
    static void SetUpTestSuite() {
        display = new BareDisplay;
        // Before the first window makes the Qt application: a real display, not offscreen.
        if (!display->Name.empty()) {
            setenv("DISPLAY", display->Name.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        if (display->Name.empty())
            GTEST_SKIP() << "no Xvfb to show the window on";
        MainWindowTest::SetUp();
        folder.WriteFile("KyUsers.ini", AccountsFileText());
        loginDialog = true;
    }

    // What Kestro4 does once the window is made: it shows the window unless it is hidden in
    // the notification area.
    void StartAsKestro4(int options) {
        main.reset();
        RegWriteInt(AppRootKey, ProgramKey() + "\\Config\\Common", "Options", options);
        MakeMain();
        if (!main->RxTrayIcon->Active())
            main->Show();
        Application->ProcessMessages();
    }

    // The window's own parts and top menus that a person can see and so reach.
    std::set<std::string> Reachable() const {
        std::set<std::string> names;
        for (int i = 0; i < main->ComponentCount(); ++i) {
            auto* control = dynamic_cast<TControl*>(main->Components(i));
            if (control && control->Parent() == main.get() && control->Visible())
                names.insert(control->Name);
        }
        for (TMenuItem* item :
             {main->File1, main->SearchZones1, main->Options1, main->Users1, main->Help1})
            if (item->Visible() && item->Enabled())
                names.insert(item->Name);
        return names;
    }

    // Answers the real login dialog as a person who types the user and the password.
    void AnswerLogin(const std::string& user, const std::string& password) {
        SetModalAnswer([this, user, password](TForm& form) {
            auto* login = dynamic_cast<TFPassword*>(&form);
            if (!login) {
                FailUnexpectedModalForm(form);
                return;
            }
            ++logins;
            login->E_User->SetText(user);
            login->E_Password->SetText(password);
            if (password.empty())
                login->bbCancel->Click();
            else
                login->bbOk->Click();
        });
    }
};

const std::set<std::string> kWholeWindow = {
    "ToolBar", "tvMain", "PC", "StatusBar", "File1", "SearchZones1", "Options1", "Users1", "Help1"};
const std::set<std::string> kLoginOnly = {"pLogin"};

TEST_F(UnmanagedLoginTest, NoPageIsReachableOnTheMappedWindowBeforeTheLoginSucceeded) {
    struct Case {
        const char* name;
        int options;
        std::set<std::string> reachable;
    };
    const std::vector<Case> cases = {
        {"the login option", kNeedLogin, kLoginOnly},
        {"the login option, started hidden", kNeedLogin | kStartHidden, kLoginOnly},
        {"started hidden, no login", kStartHidden, kWholeWindow},
    };
    for (const Case& c : cases) {
        StartAsKestro4(c.options);
        EXPECT_FALSE(main->RxTrayIcon->Active()) << c.name << ": no tray on this display";
        EXPECT_TRUE(SaveFormImage(main.get(), folder.Path("window.png")))
            << c.name << ": the window is mapped and drawn, as a person sees it";
        EXPECT_EQ(Reachable(), c.reachable) << c.name;
        EXPECT_EQ(logins, 0) << c.name << ": nobody is asked before they ask";
    }
}

TEST_F(UnmanagedLoginTest, OnlyASuccessfulLoginOpensTheWindowAndLogOffClosesItAgain) {
    // A person who cannot log in is not let through by a cancel; the message that refuses a
    // wrong password is one a person closes.
    AnswerMessageBoxes(IDOK);
    StartAsKestro4(kNeedLogin);
    ASSERT_EQ(Reachable(), kLoginOnly);
    struct Case {
        const char* name;
        std::string user, password;
        std::set<std::string> reachable;
    };
    const std::vector<Case> cases = {
        {"cancelled", "Admin", "", kLoginOnly},
        {"no administrator", "reader", "secret", kLoginOnly},
        {"the administrator", "Admin", "secret", kWholeWindow},
    };
    for (const Case& c : cases) {
        const int before = logins;
        AnswerLogin(c.user, c.password);
        if (c.name == std::string("no administrator")) {
            // Asked again after the refusal; the person then gives up.
            SetModalAnswer([this](TForm& form) {
                auto* login = dynamic_cast<TFPassword*>(&form);
                ASSERT_NE(login, nullptr);
                ++logins;
                login->E_User->SetText(logins % 2 ? "reader" : "Admin");
                login->E_Password->SetText("secret");
                if (logins % 2)
                    login->bbOk->Click();
                else
                    login->bbCancel->Click();
            });
        }
        main->bbLogin->Click();
        Application->ProcessMessages();
        EXPECT_GT(logins, before) << c.name << ": the button asks for the login";
        EXPECT_EQ(Reachable(), c.reachable) << c.name;
        EXPECT_TRUE(SaveFormImage(main.get(), folder.Path("window.png"))) << c.name;
    }
    ExpectNoModalForms();

    main->LogOff1->Click();
    Application->ProcessMessages();
    EXPECT_EQ(Reachable(), kLoginOnly) << "logged off, the window is closed to everyone again";
    EXPECT_TRUE(SaveFormImage(main.get(), folder.Path("window.png"))) << "and still mapped";
}

} // namespace
