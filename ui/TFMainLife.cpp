// The main window's start and end: the application interface, the service-account logon, the
// accounts and the server at creation; the close request that waits for a running loop; the
// shut-down that frees everything once, in a fixed order.
#include "core/KyDataModule.h"
#include "core/KyOptions.h"
#include "core/KyUIDialogs.h"
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/NestedLoops.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/Console.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"
#include "server/ExecuteCommand.h"
#include "server/KySessions.h"
#include "server/KyUserManager.h"
#include "server/ServerGlobals.h"
#include "server/ServiceAccount.h"
#include "server/TTCPServer.h"
#include "ui/KyUIParts.h"
#include "ui/LangFormat.h"
#include "ui/TFMain.h"
#include "ui/TFShedule.h"
#include "ui/TFWarning.h"
#include "ui/TFormGroup.h"
#include "ui/TFormUser.h"

#include <algorithm>
#include <cctype>

namespace {

// The server waits this long between its tries, and tries this often.
constexpr int kServerTryWait = 200;
// With a wait of 200 before each of 21 tries, a port that never comes free costs 4200 in waits,
// plus 200 more before StartServer gives up.
constexpr int kServerTries = 21;
constexpr int kServerMaxClients = 10;

// LoadPosition at the start and SavePosition at the end must use the same key, or the window
// forgets its place.
std::string PositionKey() {
    return ProgramKey() + "\\Config\\Common";
}

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// hold.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

// Missing callbacks become empty functions before FormCreate runs, because StartServer already
// calls Sleep there; after this no caller needs to test them.
TFMain::TFMain(TComponent* owner, TFMainWorld world) : KyUIForm(owner), world_(std::move(world)) {
    Name = "FMain";
    if (!world_.Sleep)
        world_.Sleep = [](int) {};
    if (!world_.Open)
        world_.Open = [](const std::string&) {};
    FormCreate();
}

// Does nothing when the window was already closed, since FormClose runs its steps only once.
TFMain::~TFMain() {
    FormClose();
}

// The tail goes behind the translated text unchanged, with no space or mark added between them.
void TFMain::WarningForm(const std::string& key, const std::string& tail) {
    ShowWarningForm(this, GetLangString(key) + tail);
}

// The order carries the dependencies: UI comes before anything that reads its options, the
// language before the option pages, UserManager before the server whose dispatcher uses it, and
// the message window before the server that reaches it.
void TFMain::FormCreate() {
    // Winsock needs no start on Linux; each server starts and ends its own.
    ZoneNames = std::make_unique<TStringList>();
    BuildMenus();
    BuildPages();
    BuildPopupMenus();
    BuildLoginPanel();

    UI = std::make_unique<KyUInterface>(this, 0, "Intranet Kestrova", world_.Arguments,
                                        MakeControlCentreParts());
    UseAppLogForPlatformMessages();
    KyOptions& options = *UI->Settings;
    IsWindowsNT = options.IsNT ? 1 : 0;
    RunAsServiceFlag = options.GetRunAsService() ? 1 : 0;

    // A null token has two meanings, and ImpersonationOk tells them apart: no logon was required,
    // or it failed. A token that was given is kept until FormClose closes it.
    ImpersonationToken = ImpersonateServiceUser(options.Domain, options.User, options.Password);
    if (ImpersonationToken)
        WriteAppLog("ImpersonateProcess OK");
    else
        WriteAppLog(ImpersonationOk ? "ImpersonateProcess not required"
                                    : "ImpersonateProcess FAILED");

    UI->SetTreeView(tvDirectories);
    UI->SetListView(lvDataSources);
    UI->GetDataBaseNames(*ZoneNames);

    ApplyLanguage();
    // The option pages take their texts, and place their controls by them, as they are built.
    BuildGeneralPage();
    BuildResultsPage();
    BuildPluginsPage();
    BuildTree();

    UserManager = std::make_unique<KyUserManager>(ProgramDir + "\\KyUsers.ini");
    AttachUsersPage();

    // The window's own message endpoint: the service program and the server reach it here.
    Window = CreateTopLevelWindow("TFMain", Caption(), [this](UINT message, WPARAM w, LPARAM l) {
        return Dispatch(message, w, l);
    });
    // Shared beyond this object, so FormClose clears it before the window behind it is destroyed.
    MainWindowHandle = Window;

    StartServer();

    // Only the first argument counts, in either case: "/s" and "/S" both hide the window. A
    // required login hides it as well, so the window does not open before someone has logged on.
    const bool hidden = (!world_.Arguments.empty() && Upper(world_.Arguments[0]) == "/S") ||
                        options.GetNeedLogin() || options.GetStartHidden();
    if (options.GetMinimizeToTray())
        RouteMinimize(true);
    if (hidden)
        HideToTray(this);
    else
        RxTrayIcon->SetActive(false);

    TimerShedule->SetEnabled(true);
    MakeZoneFolder();
    LoadPosition(PositionKey(), 1);
    PC->SetActivePage(tsInfo);
    FillSortList();
    RedirectTargets.clear();
}

// Sets up both lists from one table of caption keys, then joins them to the manager. The key also
// decides the width: INFO_CAPTION_UserDescription gets 280, INFO_CAPTION_UserName 160.
void TFMain::AttachUsersPage() {
    const std::pair<TListView*, std::vector<const char*>> views[] = {
        {GroupsList, {"INFO_CAPTION_GroupName", "INFO_CAPTION_GroupDescription"}},
        {UsersList,
         {"INFO_CAPTION_UserName", "INFO_CAPTION_UserDescription", "INFO_CAPTION_UserMembership"}}};
    for (const auto& [view, keys] : views) {
        view->SetViewStyle(vsReport);
        for (const char* key : keys) {
            TListColumn* column = view->Columns()->Add();
            column->SetCaption(GetLangString(key));
            // The descriptions are the long texts; the installer's own ones fit whole.
            column->SetWidth(std::string(key).ends_with("Description") ? 280 : 160);
        }
    }
    // The window owns both forms; the manager is handed pointers to them.
    auto* userForm = new TFormUser(this);
    auto* groupForm = new TFormGroup(this);
    // Asks for the zone names when they are needed rather than keeping a copy. UI is tested
    // because FormClose frees it before the manager that holds this callback.
    UserManager->SetDialogs(userForm, groupForm, [this](TStringList& names) {
        if (UI)
            UI->GetDataBaseNames(names);
    });
    UserManager->SetListViews(UsersList, GroupsList);
    // Click and key press both refresh, so the lists follow a group chosen by mouse or by
    // keyboard.
    GroupsList->OnClick = [this](TObject*) { UserManager->RefreshLists(); };
    GroupsList->OnKeyPress = [this](TObject*, char&) { UserManager->RefreshLists(); };
    GroupsList->OnDblClick = [this](TObject*) { UserManager->EditGroup(); };
    UsersList->OnDblClick = [this](TObject*) { UserManager->EditUser(); };
}

// Keeps the present folder only if settings were found and the folder exists. An empty path, a
// missing folder or a first run without settings makes a new one under ProgramDir.
void TFMain::MakeZoneFolder() {
    const bool exists = !DefaultDBPath.empty() && DirectoryExists(DefaultDBPath);
    if (!UI->Settings->NoSettings && exists)
        return;
    TStringList folders;
    ListFiles(ProgramDir, "DIRECTORY", folders);
    const std::string path = ProgramDir + "\\" + MakeUniqueName(folders, "DB");
    // The path is stored only once the folder exists. On failure DefaultDBPath is emptied, which
    // the test at the top counts as having no folder.
    if (CreateDirectoryA(path)) {
        DefaultDBPath = path;
        RegWriteString(AppRootKey, ProgramKey(), "DBPath", path);
    } else {
        DefaultDBPath.clear();
        WarningForm("QKY_MSG_CantCreateDBFolder", path);
    }
}

void TFMain::FormShow(TObject*) {
    KyOptions& options = *UI->Settings;
    // A required login forces minimizing to the tray, the same rule cbNeedLoginClick keeps on the
    // General page.
    if (options.GetNeedLogin()) {
        options.SetMinimizeToTray(true);
        LogOff1->SetEnabled(true);
    } else {
        LogOff1->SetEnabled(false);
    }
    if (options.GetMinimizeToTray())
        RouteMinimize(true);
    RxTrayIcon->SetActive(false);
    EnableZoneCommands(1);
    HostNode->Expand();
    SearchZonesNode->Expand();
    tvMain->SetFocus();
    SelectNode(HostNode);
    Application->ProcessMessages();
    UpdateStatusBar(0, nullptr);
    if (options.GetRunAsService()) {
        // With the service option set but this process not run by the service, the user is only
        // told so. Under the service a failed logon is warned of, once, however often the window
        // is shown.
        if (!UI->UnderService) {
            ShowMessage(GetLangString("QKY_MSG_RUNNING_AS_SERVICE"));
        } else if (!ImpersonationOk && !InvalidLoginWarned) {
            WarningForm("QKY_MSG_INVALID_LOGIN");
            InvalidLoginWarned = true;
        }
    }
}

// Returns with a listening server in Server, or with Server null after the reason was reported.
// The control centre runs on either way, and a server from an earlier call is stopped first.
void TFMain::StartServer() {
    if (!UI)
        return;
    const KyOptions& options = *UI->Settings;
    SetServerAccount({options.Domain, options.User, options.Password});
    // Session files left by an earlier run, in a folder made before it was kept private.
    KeepSessionsFolderPrivate();
    // A stored value that is no TCP port makes no server rather than some other port.
    if (options.Port < 1 || options.Port > 65535) {
        // An earlier server goes too, so none stays on the old port. Without this test the cast to
        // uint16_t below would turn 65616 into port 80.
        StopServer();
        WriteAppLog("TFMain::StartServer : the option Port holds " + std::to_string(options.Port));
        TellNoServer("");
        WarningForm("QKY_MSG_MISSING_HOST_CFG");
        return;
    }
    TTCPServerLimits limits;
    limits.HeadTimeout = std::chrono::seconds(options.HeadTimeout);
    limits.CommandWait = std::chrono::seconds(options.CommandWait);
    limits.ConnectionsPerAddress = options.ConnectionsPerAddress;
    limits.WaitingPerAddress = options.WaitingPerAddress;
    // Each try stops the last server, waits and builds a new one, which gives a port still held by
    // an earlier server time to come free.
    for (int attempt = 1; attempt <= kServerTries; ++attempt) {
        StopServer();
        world_.Sleep(kServerTryWait);
        Server = std::make_unique<TTCPServer>(
            options.Host, options.HtmlTemplatesDir, options.MaxTimeout, kServerMaxClients,
            static_cast<uint16_t>(options.Port), CommandDispatcher(*UI, *UserManager),
            options.GetHostIsComputerName() ? TTCPServer::Mode::Network : TTCPServer::Mode::Local,
            limits);
        // Already known here, because the constructor itself tries to listen.
        if (!Server->NotListening)
            return;
        // The message comes after the 20th failure, not the 21st: the user can free the port while
        // the box is open, and closing it leads to one last try.
        if (attempt == kServerTries - 1) {
            // The terminal's reader learns it now, not once the box is closed.
            const std::string reason = ListenFailureReason(*Server);
            TellNoServer(reason);
            ShowMessage(
                FormatLangString("QKY_MSG_PortNotAvailable",
                                 {std::to_string(options.Port), reason, TN_Host,
                                  GetLangString("INFO_Port"), GetLangString("FMain_bbApply")}));
        }
    }
    world_.Sleep(kServerTryWait);
    StopServer();
    WriteAppLog("TFMain::StartServer : the search server does not listen");
}

// Only two causes have texts of their own. Refused access counts as the low-port rule below 1024
// only: port 80 gets that text, while 8080 falls through to the system's.
std::string TFMain::ListenFailureReason(const TTCPServer& server) const {
    if (server.ErrorCode == WSAEADDRINUSE)
        return GetLangString("QKY_MSG_PortInUse");
    if (server.ErrorCode == WSAEACCES && server.Port < 1024)
        return GetLangString("QKY_MSG_PortNeedsRoot");
    return server.ErrorText;
}

// An empty reason leaves out its colon, so a port of 70000 reads "on port 70000; the control
// centre runs without it".
void TFMain::TellNoServer(const std::string& reason) {
    const int port = UI ? UI->Settings->Port : 0;
    WriteErrorLine("Kestro4: the search server does not listen on port " + std::to_string(port) +
                   (reason.empty() ? "" : ": " + reason) + "; the control centre runs without it");
}

// Harmless without a server, so callers need not test first. Stop comes before the object is
// freed.
void TFMain::StopServer() {
    if (!Server)
        return;
    Server->Stop();
    Server.reset();
}

// Asks a running loop to stop and refuses the close while one is busy. TimerClose then looks again
// every second, so the user need not repeat the request.
bool TFMain::FormCloseQuery() {
    ProcessStopFlag = true;
    TimerShedule->SetEnabled(false);
    if (UI && (UI->GetProcessState() != 0 || UI->Busy)) {
        TimerClose->SetInterval(1000);
        TimerClose->SetEnabled(true);
        return false;
    }
    TimerClose->SetEnabled(false);
    return true;
}

void TFMain::TimerCloseTimer(TObject*) {
    ProcessStopFlag = true;
    if (UI && UI->GetProcessState() == 0 && !UI->Busy) {
        // Switched off before the close is asked for, so that no further tick asks again.
        TimerClose->SetEnabled(false);
        CloseWindow();
    }
    Application->ProcessMessages();
}

void TFMain::CloseWindow() {
    if (closed_)
        return;
    // A running loop polls the flag and returns; an open modal form or box is ended as
    // Cancel; the close itself waits until their handlers have returned.
    ProcessStopFlag = true;
    // CloseNow's result tells whether the close went through; false means that a loop is still
    // busy and TimerClose will ask again.
    RequestClose([this] { return CloseNow(); });
}

// A window already closed answers true, so a late request counts as done. OnClosed comes last,
// when everything is freed and the window hidden.
bool TFMain::CloseNow() {
    if (closed_)
        return true;
    if (!FormCloseQuery())
        return false;
    FormClose();
    Hide();
    if (OnClosed)
        OnClosed(this);
    return true;
}

// Reached from CloseNow and from the destructor; closed_ is set before anything is freed, so the
// second call, or one made from within these steps, returns at once.
void TFMain::FormClose() {
    if (closed_)
        return;
    closed_ = true;
    ForgetCloseRequest();
    TimerClose->SetEnabled(false);
    TimerShedule->SetEnabled(false);
    // Must come before UI and UserManager are freed, because the server's dispatcher was built on
    // both.
    StopServer();
    if (Window) {
        // Cleared first, so nobody picks up the handle of a window that is being destroyed.
        MainWindowHandle = nullptr;
        DestroyMessageWindow(Window);
        Window = nullptr;
    }
    ZoneNames.reset();
    UI.reset();
    UserManager.reset();
    SavePosition(PositionKey());
    RedirectTargets.clear();
    // Nulled after closing, so the handle cannot be closed twice.
    if (ImpersonationToken) {
        CloseHandle(ImpersonationToken);
        ImpersonationToken = nullptr;
    }
}
