// A close that arrives while the main window shows one of its modal forms: the service's stop
// message, sent from another thread as the service's socket sends it, ends the form as Cancel,
// and the window closes from the main loop once the command that opened the form has
// returned, so nothing is freed under it. Each form is opened by the command a person uses,
// from the main loop as the program runs it.
#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/NestedLoops.h"
#include "platform/win/WinMessages.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/ModalWait.h"
#include "tests/support/TreeClicks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CloseUnderModalTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // As in the program: the window's messages come on the main loop.
        TakeWindowMessagesOnMessageLoop();
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Zone", {TextFolder("docs/z", 2)}));
    }
    void TearDown() override {
        SetDialogAnswer(nullptr, nullptr);
        MainWindowTest::TearDown();
        SetMainThreadLoop(nullptr);
    }

    // The service's stop, sent as its socket's thread sends it: waiting for the answer.
    void SendStop() {
        senders.emplace_back([window = main->Window] { SendMessageA(window, MYWM_STOP, 0, 0); });
    }

    std::vector<std::thread> senders;
};

TEST_F(CloseUnderModalTest, EachModalFormEndsAsCancelAndTheWindowClosesAfterItsCommand) {
    // A copy of the zone's folder: attaching it asks for a new name, the zone's being taken.
    fs::copy(folder.Path("zones/Zone"), folder.Path("copy"), fs::copy_options::recursive);
    struct Case {
        const char* name;
        const char* form; // the modal form it opens; none for the wizard, which is modeless
        std::function<void(TFMain&)> open;
    };
    const auto zone = [](TFMain& main) { main.SelectNode(main.FindZoneNode("Zone")); };
    const auto hostPort = [](TFMain& main, const std::string& port) {
        main.SelectNode(main.HostNode);
        main.sgInfo->SetCells(1, 2, port);
        main.sgInfoSetEditText(main.sgInfo, 1, 2, port);
        main.bbApply->Click();
    };
    const std::vector<Case> cases = {
        {"schedule", "FShedule",
         [&](TFMain& main) {
             zone(main);
             main.ToolButtonShedule->Click();
         }},
        {"connect zone", "FRenameDB",
         [this](TFMain& main) {
             SetDialogAnswer(
                 [this](TOpenDialog& dialog) {
                     dialog.FileName = folder.WinPath("copy/database.ini");
                     return true;
                 },
                 nullptr);
             main.ConnectDatabase1->Click();
         }},
        {"warning", "FWarning", [&](TFMain& main) { hostPort(main, "0"); }},
        {"question", "FConfirm",
         [&](TFMain& main) {
             zone(main);
             main.ToolButtonDelete->Click();
         }},
        {"progress", "FActionProcess",
         [&](TFMain& main) {
             HeldPort other;
             other.Release();
             hostPort(main, std::to_string(other.port));
         }},
        {"wizard", nullptr, [](TFMain& main) { main.ToolButtonNew->Click(); }},
        {"type properties", "FDSProperties",
         [](TFMain& main) {
             main.SelectNode(Child(main.FindZoneNode("Zone"), "Types"));
             main.lvDataSources->SetSelected(main.lvDataSources->Items()->Item(0));
             main.miProperties->Click();
         }},
        {"user", "FormUser", [](TFMain& main) { main.AddUser1->Click(); }},
        {"group", "FormGroup", [](TFMain& main) { main.AddGroup1->Click(); }},
        {"password", "FPassword",
         [](TFMain& main) {
             main.UI->Settings->SetNeedLogin(true);
             main.RxTrayIconClick(&main);
         }},
    };
    loginDialog = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMain();
        main->Show();
        main->OnClosed = [](TObject*) { QuitMessageLoop(); };
        std::vector<std::string> asked;
        bool endedByTheClose = false;
        SetModalAnswer([&](TForm& form) {
            asked.push_back(form.Name);
            SendStop();
            WaitWhileOpen(form);
            endedByTheClose = form.ModalResult() == mrCancel;
        });
        QueueOnMainThread([&] {
            c.open(*main);
            if (!c.form)
                SendStop();
            // The command has returned with everything it used still there.
            EXPECT_FALSE(main->Closed());
            EXPECT_NE(main->UI, nullptr);
            EXPECT_NE(main->UserManager, nullptr);
        });
        RunMessageLoop();
        for (std::thread& sender : senders)
            sender.join();
        senders.clear();
        EXPECT_TRUE(main->Closed());
        EXPECT_FALSE(CloseRequested());
        if (c.form) {
            EXPECT_EQ(asked, std::vector<std::string>{c.form}) << "asked once, nothing after";
            EXPECT_TRUE(endedByTheClose);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        SetDialogAnswer(nullptr, nullptr);
        main.reset();
    }
}

} // namespace
