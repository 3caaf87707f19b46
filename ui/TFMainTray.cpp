// The main window hidden in the notification area, the control-centre login that guards it,
// the status bar, the application core's notifications, the schedule timer that updates due
// zones one per tick, and the window messages of the server and the service program.
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyFileUtils.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/Console.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/WinEnvironment.h"
#include "platform/win/WinPaths.h"
#include "server/ServerGlobals.h"
#include "server/ServiceAccount.h"
#include "server/SocketEscape.h"
#include "server/TTCPServer.h"
#include "ui/TFMain.h"
#include "ui/TFPassword.h"
#include "ui/TFShedule.h"

void TFMain::RouteMinimize(bool toTray) {
    // The event comes after the change: a window restored meanwhile stays as it is.
    if (toTray)
        SetOnMinimize(*this, [this](TObject* sender) {
            if (WindowState() == wsMinimized)
                HideToTray(sender);
        });
    else
        SetOnMinimize(*this, nullptr);
}

bool TFMain::TrayAvailable() const {
    if (world_.TrayAvailable)
        return world_.TrayAvailable();
    return TTrayIcon::Available() || OffscreenPlatform();
}

void TFMain::HideToTray(TObject*) {
    // Whatever the desktop then does with the window, nothing of it can be used before the
    // login.
    GuardWindow();
    // A desktop without a tray would leave no way back: the window is minimised instead, on
    // the taskbar, and leaving that state asks the login (WindowRestored).
    if (!TrayAvailable()) {
        if (!noTrayLogged_) {
            WriteAppLog("TFMain::HideToTray : no notification area, the window is minimised");
            noTrayLogged_ = true;
        }
        if (WindowState() != wsMinimized)
            SetWindowState(wsMinimized);
        return;
    }
    Hide();
    RxTrayIcon->SetEnabled(true);
    RxTrayIcon->SetActive(true);
    RxTrayIconMouseMove();
}

void TFMain::RxTrayIconClick(TObject*) {
    if (!RequireLogin())
        return;
    if (shownOnce_) {
        SetWindowState(wsNormal);
        Show();
        Application->ProcessMessages();
    } else {
        // Started hidden: the first show runs the show steps.
        Show();
    }
    RxTrayIcon->SetEnabled(false);
    RxTrayIcon->SetActive(false);
    if (UI && UI->Settings->GetMinimizeToTray())
        RouteMinimize(true);
    tvMain->SetFocus();
}

void TFMain::OpenSearchPage1Click(TObject*) {
    ToolButtonSearchClick(this);
}

void TFMain::Exit2Click(TObject*) {
    if (RequireLogin())
        CloseWindow();
}

void TFMain::RxTrayIconMouseMove() {
    if (!UI)
        return;
    std::string state;
    UI->GetProcessStateName(state);
    if (UI->GetProcessState() != 0) {
        std::string progress;
        UI->GetProgressText(progress);
        state += " " + StatusBar->Panels(1)->Text() + " " + progress;
    }
    RxTrayIcon->SetHint(Caption() + " - " + state);
}

bool TFMain::RequireLogin() {
    if (!UI || !UI->Settings->GetNeedLogin() || loggedOn_)
        return true;
    if (loginOpen_)
        return false;
    loginOpen_ = true;
    loggedOn_ = world_.Login ? world_.Login() : ShowLogin();
    loginOpen_ = false;
    GuardWindow();
    return loggedOn_;
}

bool TFMain::ShowLogin() {
    if (!password_)
        password_ = new TFPassword(this, *UserManager);
    // Shown again after each failed try, until someone logs on or it is cancelled.
    for (;;) {
        password_->LoggedOn = false;
        const TModalResult result = password_->ShowModal();
        if (password_->LoggedOn)
            return true;
        if (result != mrOk)
            return false;
    }
}

void TFMain::WindowRestored(TObject*) {
    // The event comes after the change: a window minimised again meanwhile stays as it is.
    if (closed_ || !UI || TrayAvailable() || !UI->Settings->GetNeedLogin() || loggedOn_ ||
        WindowState() == wsMinimized)
        return;
    // Back on the taskbar while the login is asked, so that nothing of the window shows
    // before it; a restore while the login is open is refused the same way.
    SetWindowState(wsMinimized);
    if (RequireLogin())
        SetWindowState(wsNormal);
}

void TFMain::LogOff1Click(TObject*) {
    loggedOn_ = false;
    if (!UI)
        return;
    GuardWindow();
    if (UI->Settings->GetNeedLogin())
        SetWindowState(wsMinimized);
    if (UI->Settings->GetMinimizeToTray())
        HideToTray(this);
}

void TFMain::UpdateStatusBar(int, const KyDbStat* record) {
    if (!UI)
        return;
    std::string state;
    UI->GetProcessStateName(state);
    StatusBar->Panels(0)->SetText(state);
    const bool running = UI->GetProcessState() != 0 && record;
    StatusBar->Panels(1)->SetText(running ? record->Name : "");
    StatusBar->Panels(2)->SetText(running ? std::to_string(record->ProcessedCount) : "");
    StatusBar->Panels(3)->SetText(running ? FormatSizeMb(record->ProcessedSize) : "");
    StatusBar->Panels(4)->SetText(running ? record->CurrentDocument : "");
    ShowServerAddress();
    RxTrayIconMouseMove();
}

void TFMain::ShowServerAddress() {
    StatusBar->Panels(5)->SetText(Server ? "http://" + ServerHostPort + "/"
                                         : GetLangString("QKY_MSG_NO_SERVER"));
}

void TFMain::ReportServer(const std::string& addressTail) {
    // The terminal's reader knows the folder by its Linux path.
    std::string folder = ProgramDir;
    WinPathToLinux(ProgramDir, folder);
    std::string where =
        "process " + std::to_string(GetCurrentProcessId()) + ", program folder " + folder;
    ShowServerAddress();
    if (Server) {
        const std::string address = "http://" + ServerHostPort + "/";
        WriteConsoleLine("Search server: " + address + addressTail);
        where += ", search server " + address;
    } else {
        // The terminal was told when the tries ended (TellNoServer).
        where += ", no search server";
    }
    DescribeSingleInstance(where);
}

void TFMain::OnUINotify(int code, KyDbStat* record) {
    switch (code) {
    case UI_ZONE_CREATED:
        if (record) {
            // A zone the wizard made starts on the default schedule; an attached one keeps
            // its own.
            if (UI)
                UI->SetSchedule(record->Name, UI->Settings->DefaultShedule);
            ZoneChanged(record->Name);
        }
        break;
    case UI_PREVIEW_ENDED:
    case UI_PREVIEW_PROGRESS:
    case UI_INDEX_PROGRESS:
        UpdateStatusBar(code, record);
        break;
    case UI_INDEX_BEGINS:
        DisableZoneCommands();
        UpdateStatusBar(code, record);
        break;
    case UI_INDEX_ENDED:
        EnableZoneCommands(0);
        if (record)
            ZoneChanged(record->Name);
        UpdateStatusBar(code, record);
        break;
    case UI_WIZARD_OPENS:
        wizardOpen_ = true;
        TimerShedule->SetEnabled(false);
        DisableZoneCommands();
        break;
    case UI_WIZARD_CLOSES:
        wizardOpen_ = false;
        TimerShedule->SetEnabled(true);
        EnableZoneCommands(0);
        break;
    default:
        break;
    }
    Application->ProcessMessages();
}

void TFMain::TimerSheduleTimer(TObject*) {
    if (!ImpersonationOk || !UI)
        return;
    Application->ProcessMessages();
    TimerShedule->SetEnabled(false);
    if (ZoneUpdateIndex >= ZoneNames->Count())
        ZoneUpdateIndex = 0;
    bool started = false;
    for (int i = ZoneUpdateIndex; i < ZoneNames->Count() && !started; ++i) {
        const std::string zone = ZoneNames->Strings(i);
        const auto stat = UI->GetDataBaseInfo(zone);
        if (!stat)
            continue;
        if (!shedule_) {
            shedule_ = new TFShedule(this);
            if (world_.Clock)
                shedule_->Clock = world_.Clock;
        }
        if (!shedule_->IsUpdateDue(stat->TimeShedule, stat->TimeLastUpdate))
            continue;
        if (UI->GetProcessState() != 0)
            break;
        ZoneUpdateIndex = i + 1;
        WriteAppLog("TFMain::TimerSheduleTimer : Call Update on " + zone);
        UI->Scheduled = true;
        started = true;
        UI->UpdateDataBase(zone);
    }
    if (!started)
        ZoneUpdateIndex = 0;
    if (!closed_)
        TimerShedule->SetEnabled(true);
}

LRESULT TFMain::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case MYWM_SOCKETCLOSE:
        SocketEscape::OnSocketClose(wParam, lParam);
        break;
    case MYWM_RESTORE:
        RxTrayIconClick(this);
        break;
    case MYWM_PAUSE:
        if (Server)
            Server->Suspend();
        break;
    case MYWM_CONTINUE:
        if (Server)
            Server->Resume();
        break;
    case MYWM_STOP:
        CloseWindow();
        break;
    case MYWM_MINIMIZE:
        RxTrayIcon->SetActive(false);
        HideToTray(this);
        break;
    default:
        break;
    }
    return 0;
}
