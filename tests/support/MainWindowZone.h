// The control centre's main window over the application interface's test program folder:
// the shipped languages and installed options, a free port for its server, the warnings,
// questions and progress forms of its forms recorded and answered (any other modal form fails
// the test), and the server's waits counted.
#pragma once

#include "core/KyOptions.h"
#include "core/TFActionProcess.h"
#include "kernel/KyAppLog.h"
#include "server/KyUserManager.h"
#include "tests/support/HeldPort.h"
#include "tests/support/ShippedLanguage.h"
#include "tests/support/UInterfaceZone.h"
#include "ui/TFMain.h"
#include "ui/TFWarning.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MainWindowTest : public UInterfaceZoneTest {
protected:
    void SetUp() override {
        UInterfaceZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        // Window tests run side by side: each server takes a port of its own.
        HeldPort free;
        free.Release();
        SetPort(free.port);
        SetModalAnswer([this](TForm& form) {
            if (auto* warning = dynamic_cast<TFWarning*>(&form))
                warnings.push_back(warning->lbText->Caption());
            else if (auto* progress = dynamic_cast<TFActionProcess*>(&form))
                progressShown.push_back(progress->lbActionText->Caption());
            else if (auto* confirm = dynamic_cast<TFConfirm*>(&form)) {
                questions.push_back(confirm->lbText->Caption());
                form.SetModalResult(answerYes ? mrOk : mrCancel);
            } else {
                FailUnexpectedModalForm(form);
            }
        });
    }
    void TearDown() override {
        main.reset();
        UInterfaceZoneTest::TearDown();
    }

    // The port the server is to take; 0 keeps the stored one.
    void SetPort(int port) { RegWriteInt(AppRootKey, ProgramKey(), "Port", port); }

    // In place of the fixture's application interface and of any earlier window.
    void MakeMain(std::vector<std::string> arguments = {}) {
        main.reset();
        ui.reset();
        UnloadLanguage();
        TFMainWorld world;
        world.Arguments = std::move(arguments);
        world.Sleep = [this](int milliseconds) {
            waits.push_back(milliseconds);
            if (onWait)
                onWait(static_cast<int>(waits.size()));
        };
        world.Open = [this](const std::string& target) { opened.push_back(target); };
        if (!loginDialog)
            world.Login = [this] {
                ++logins;
                return login ? login() : false;
            };
        world.Clock = [this] { return clock; };
        world.TrayAvailable = trayAvailable;
        main = std::make_unique<TFMain>(nullptr, world);
    }

    // The main window serving the shipped page templates on a free port (servedPort), with
    // Admin's password "secret".
    void MakeServingMain() {
        HeldPort free;
        free.Release();
        SetPort(free.port);
        servedPort = free.port;
        RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "HtmlTemplatesDir",
                       ShippedProgramFolder() + "\\Html");
        MakeMain();
        ASSERT_NE(main->Server, nullptr);
        ASSERT_TRUE(main->UserManager->SetPassword("Admin", "secret"));
    }

    std::string AppLog() const { return folder.ReadFile("Intranet Kestrova.log"); }

    std::unique_ptr<TFMain> main;
    uint16_t servedPort = 0;
    std::vector<std::string> warnings;
    std::vector<std::string> questions;
    // The texts of the progress forms shown while a restart ran.
    std::vector<std::string> progressShown;
    bool answerYes = true;
    std::vector<int> waits;
    std::function<void(int wait)> onWait;
    std::vector<std::string> opened;
    int logins = 0;
    std::function<bool()> login;
    // The login asked in the real dialog instead of by login.
    bool loginDialog = false;
    TDateTime clock = Now();
    // None: the system's answer.
    std::function<bool()> trayAvailable;
};
