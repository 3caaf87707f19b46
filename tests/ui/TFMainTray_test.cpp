// The main window's ways in and out as a person meets them: the login that guards the window
// with and without a notification area, the show steps at every show, and the server's
// address on the terminal and in the status bar after the port changed, on Qt's offscreen
// platform with the desktop's tray answered by the test.
#include "core/KyOptions.h"
#include "platform/vcl/MessageLoop.h"
#include "server/TTCPServer.h"
#include "tests/support/HttpClient.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/TestAnswers.h"
#include "tests/support/TreeClicks.h"

#include <gtest/gtest.h>

namespace {

constexpr int kNeedLogin = 0x80;
constexpr int kStartHidden = 0x08;

class MainWindowTrayTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        HeldPort free;
        free.Release();
        port = free.port;
        SetPort(port);
    }
    void SetOptions(int bits) {
        RegWriteInt(AppRootKey, ProgramKey() + "\\Config\\Common", "Options", bits);
    }
    // What Kestro4 does once the window is made: it shows the window unless it is hidden in
    // the notification area.
    void StartAsKestro4() {
        if (!main->RxTrayIcon->Active())
            main->Show();
        Application->ProcessMessages();
    }
    // A person's click on the minimised window's taskbar entry.
    void Restore() {
        main->SetWindowState(wsNormal);
        Application->ProcessMessages();
    }

    int port = 0;
};

TEST_F(MainWindowTrayTest, WithoutATrayTheWindowIsMinimisedOnTheTaskbarAndTheLoginGuardsIt) {
    trayAvailable = [] { return false; };
    struct Case {
        const char* name;
        int options;
        bool loginAsked;
    };
    const Case cases[] = {
        {"the login option", kNeedLogin, true},
        {"start minimised", kStartHidden, false},
        {"both", kNeedLogin | kStartHidden, true},
    };
    for (const Case& c : cases) {
        // The last window saves its options as it goes: gone before these are written.
        main.reset();
        SetOptions(c.options);
        logins = 0;
        login = [] { return false; };
        MakeMain();
        StartAsKestro4();
        EXPECT_FALSE(main->RxTrayIcon->Active()) << c.name << ": no tray to hide in";
        EXPECT_TRUE(main->Visible()) << c.name << ": on the taskbar";
        EXPECT_EQ(main->WindowState(), wsMinimized) << c.name;
        EXPECT_EQ(logins, 0) << c.name << ": nothing of the window shows yet";

        Restore();
        EXPECT_EQ(logins, c.loginAsked ? 1 : 0) << c.name;
        EXPECT_EQ(main->WindowState(), c.loginAsked ? wsMinimized : wsNormal)
            << c.name << ": a cancelled login leaves it minimised";
        EXPECT_TRUE(main->Visible()) << c.name << ": still reachable";
        if (!c.loginAsked)
            continue;
        login = [] { return true; };
        Restore();
        EXPECT_EQ(logins, 2) << c.name;
        EXPECT_EQ(main->WindowState(), wsNormal) << c.name;
        EXPECT_TRUE(main->Visible()) << c.name;

        // Logging off minimises it again, and the next restore asks again.
        main->LogOff1Click(nullptr);
        Application->ProcessMessages();
        EXPECT_EQ(main->WindowState(), wsMinimized) << c.name;
        login = [] { return false; };
        Restore();
        EXPECT_EQ(logins, 3) << c.name;
        EXPECT_EQ(main->WindowState(), wsMinimized) << c.name;

        // A restore while the login is open is refused, and asks nobody a second time.
        login = [this] {
            Restore();
            EXPECT_EQ(main->WindowState(), wsMinimized);
            return true;
        };
        Restore();
        EXPECT_EQ(logins, 4) << c.name;
        EXPECT_EQ(main->WindowState(), wsNormal) << c.name;
    }
}

TEST_F(MainWindowTrayTest, WithATrayAHiddenStartWaitsInItAndTheLoginGuardsTheIcon) {
    trayAvailable = [] { return true; };
    SetOptions(kNeedLogin | kStartHidden);
    login = [] { return false; };
    MakeMain();
    StartAsKestro4();
    EXPECT_TRUE(main->RxTrayIcon->Active());
    EXPECT_FALSE(main->Visible());
    main->RxTrayIcon->Click();
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(main->Visible()) << "cancelled";
}

TEST_F(MainWindowTrayTest, EveryShowRunsTheShowSteps) {
    trayAvailable = [] { return true; };
    SetOptions(0);
    MakeMain();
    main->Show();
    EXPECT_EQ(main->tvMain->Selected(), main->HostNode);
    EXPECT_FALSE(main->LogOff1->Enabled());

    main->SelectNode(Child(main->HostNode, "Users"));
    ASSERT_EQ(main->PC->ActivePage(), main->tsUsers);
    // The login option came on since the last show (General's Apply sets it so).
    main->UI->Settings->SetNeedLogin(true);
    main->HideToTray(nullptr);
    EXPECT_FALSE(main->Visible());
    login = [] { return true; };
    main->RxTrayIconClick(nullptr);
    ASSERT_TRUE(main->Visible());
    EXPECT_EQ(main->tvMain->Selected(), main->HostNode) << "the show selected the host again";
    EXPECT_EQ(main->PC->ActivePage(), main->tsInfo);
    EXPECT_TRUE(main->LogOff1->Enabled());
    EXPECT_TRUE(main->UI->Settings->GetMinimizeToTray()) << "the login implies the tray";
}

TEST_F(MainWindowTrayTest, AfterThePortChangedTheTerminalAndTheStatusBarSayTheNewAddress) {
    MakeMain();
    main->Show();
    ASSERT_NE(main->Server, nullptr);
    const std::string host = main->UI->Settings->Host;
    EXPECT_EQ(main->StatusBar->Panels(5)->Text(),
              "http://" + host + ":" + std::to_string(port) + "/");

    HeldPort next;
    next.Release();
    main->SelectNode(main->HostNode);
    main->sgInfo->SelectCell(1, 2);
    main->sgInfo->TypeText(std::to_string(next.port));
    ASSERT_TRUE(main->bbApply->Enabled());
    testing::internal::CaptureStdout();
    main->bbApply->Click();
    const std::string terminal = testing::internal::GetCapturedStdout();
    ASSERT_NE(main->Server, nullptr);
    EXPECT_EQ(main->Server->Port, next.port);
    const std::string address = "http://" + host + ":" + std::to_string(next.port) + "/";
    EXPECT_NE(terminal.find("Search server: " + address), std::string::npos) << terminal;
    EXPECT_EQ(main->StatusBar->Panels(5)->Text(), address);
    EXPECT_EQ(Fetch(next.port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 ", 0), 0u);

    // A port some other program holds: no server, and both say so; the server's error on its
    // last try is a message a person closes.
    AnswerMessageBoxes(IDOK);
    HeldPort taken;
    main->sgInfo->SelectCell(1, 2);
    main->sgInfo->TypeText(std::to_string(taken.port));
    testing::internal::CaptureStderr();
    main->bbApply->Click();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(main->Server, nullptr);
    EXPECT_NE(errors.find("does not listen on port " + std::to_string(taken.port)),
              std::string::npos)
        << errors;
    EXPECT_EQ(main->StatusBar->Panels(5)->Text(), "No search server");
}

} // namespace
