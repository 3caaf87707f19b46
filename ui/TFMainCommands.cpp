// The main window's menus and toolbar and the commands behind them: the zone commands onto
// the application interface behind the operation guard, the account commands onto the user
// manager, and the search page, help, home page and About box.
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "platform/vcl/SysUtils.h"
#include "server/KyUserManager.h"
#include "server/ServiceAccount.h"
#include "ui/TFAbout.h"
#include "ui/TFMain.h"
#include "ui/TFMainImages.h"
#include "ui/TFWarning.h"

// Builds the main window's menus, toolbar and tray icon, and carries out the commands chosen from
// them. Several handlers serve both a menu item and a toolbar button, so both entries behave
// alike. Commands that change a zone read its name from the node selected in the tree, pass
// CheckOperation and then call UI; deleting and disconnecting share DropZone, which also brings
// the accounts and the tree into line. BuildMenus runs in FormCreate before the pages, UI and
// UserManager exist, so its handlers may look these up only when clicked.
void TFMain::BuildMenus() {
    MainMenu = new TMainMenu(this);
    MainMenu->Name = "MainMenu";
    // The form owns the item, which hangs under parent. A caption of "-" makes a separator line;
    // such items get no click handler.
    auto item = [this](TMenuItem* parent, const char* name, const std::string& caption,
                       TNotifyEvent click = nullptr) {
        auto* made = new TMenuItem(this);
        made->Name = name;
        made->SetCaption(caption);
        made->OnClick = std::move(click);
        parent->Add(made);
        return made;
    };
    // Binds one of this window's handlers by member pointer, so a menu item and a toolbar button
    // can share it.
    auto zone = [this](void (TFMain::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    TMenuItem* root = MainMenu->Items();
    File1 = item(root, "File1", "&File");
    File1->HelpContext = 1241;
    Testconnection1 =
        item(File1, "Testconnection1", "&Open Search Page", zone(&TFMain::ToolButtonSearchClick));
    LogOff1 = item(File1, "LogOff1", "Log Off", zone(&TFMain::LogOff1Click));
    item(File1, "N1", "-");
    // CloseWindow only asks for the close, which waits until this click has returned; freeing the
    // window's objects from inside the handler would pull them away under it.
    Exit1 = item(File1, "Exit1", "&Exit", [this](TObject*) { CloseWindow(); });

    SearchZones1 = item(root, "SearchZones1", "&Search Zones");
    SearchZones1->HelpContext = 1242;
    CreateNew1 = item(SearchZones1, "CreateNew1", "Create &New", zone(&TFMain::ToolButtonNewClick));
    ExtendExisting1 = item(SearchZones1, "ExtendExisting1", "&Extend Existing",
                           zone(&TFMain::ToolButtonChangeClick));
    Delete1 = item(SearchZones1, "Delete1", "&Delete", zone(&TFMain::ToolButtonDeleteClick));
    Update1 = item(SearchZones1, "Update1", "&Update", zone(&TFMain::ToolButtonUpdateClick));
    Shedule1 = item(SearchZones1, "Shedule1", "&Schedule", zone(&TFMain::ToolButtonSheduleClick));
    item(SearchZones1, "N2", "-");
    ConnectDatabase1 = item(SearchZones1, "ConnectDatabase1", "&Connect DataBase",
                            zone(&TFMain::ConnectDatabase1Click));
    DisconnectDatabase1 = item(SearchZones1, "DisconnectDatabase1", "D&isconnect DataBase",
                               zone(&TFMain::DisconnectDatabase1Click));
    item(SearchZones1, "N3", "-");
    ViewSearchZoneLog1 = item(SearchZones1, "ViewSearchZoneLog1", "View Search Zone Log",
                              zone(&TFMain::ViewSearchZoneLog1Click));

    Options1 = item(root, "Options1", "&Options");
    Options1->HelpContext = 1243;
    // The three option items open no window of their own: they focus the tree and select the
    // page's node. The node is read at the click, because BuildTree runs only after the menus are
    // built.
    General1 = item(Options1, "General1", "&General", [this](TObject*) {
        tvMain->SetFocus();
        SelectNode(GeneralNode);
    });
    Resultpage1 = item(Options1, "Resultpage1", "&Results page", [this](TObject*) {
        tvMain->SetFocus();
        SelectNode(ResultsNode);
    });
    PlugIns1 = item(Options1, "PlugIns1", "&Plug-Ins", [this](TObject*) {
        tvMain->SetFocus();
        SelectNode(PluginsNode);
    });

    Users1 = item(root, "Users1", "&Users");
    Users1->HelpContext = 1245;
    // UserManager is tested at each click, since it is null until FormCreate makes it and again
    // after FormClose. The operation's bool result is dropped here.
    auto account = [this](bool (KyUserManager::*operation)()) {
        return [this, operation](TObject*) {
            if (UserManager)
                (UserManager.get()->*operation)();
        };
    };
    AddUser1 = item(Users1, "AddUser1", "Add User Account", account(&KyUserManager::AddUser));
    EditUser1 = item(Users1, "EditUser1", "Edit User Account", account(&KyUserManager::EditUser));
    DeleteUser1 =
        item(Users1, "DeleteUser1", "Delete User Account", account(&KyUserManager::DeleteUser));
    AddGroup1 = item(Users1, "AddGroup1", "Add Group", account(&KyUserManager::AddGroup));
    EditGroup1 = item(Users1, "EditGroup1", "Edit Group", account(&KyUserManager::EditGroup));
    DeleteGroup1 =
        item(Users1, "DeleteGroup1", "Delete Group", account(&KyUserManager::DeleteGroup));
    // Until the Users page shows.
    for (TMenuItem* edit : {EditUser1, DeleteUser1, EditGroup1, DeleteGroup1})
        edit->SetEnabled(false);

    Help1 = item(root, "Help1", "&Help");
    Help1->HelpContext = 1244;
    Contets1 = item(Help1, "Contets1", "&Contents", zone(&TFMain::Contets1Click));
    WebPage1 = item(Help1, "WebPage1", "&Home Page", zone(&TFMain::WebPage1Click));
    Feedback1 = item(Help1, "Feedback1", "Feedback", zone(&TFMain::Feedback1Click));
    About1 = item(Help1, "About1", "&About", zone(&TFMain::About1Click));
    // The context is read when the key is pressed, not here, where BuildPages has not run yet.
    OnHelpKey = [this](TObject*) { ShowHelp(PC->HelpContext); };
    MainMenu->Resize();

    ToolBar = new TToolBar(this);
    ToolBar->Name = "ToolBar";
    ToolBar->Tag = -1;
    ToolBar->SetParent(this);
    AddToolImages(ToolImages);
    ToolBar->SetImages(&ToolImages);
    auto button = [this](const char* name, const char* caption, ToolImage image,
                         TNotifyEvent click) {
        auto* made = new TToolButton(this);
        made->Name = name;
        made->SetCaption(caption);
        // The image index is the ToolImage value itself, so the enum and the list in AddToolImages
        // must keep the same order: tiDelete is 3 and finds the fourth picture, delete.png.
        made->SetImageIndex(image);
        made->OnClick = std::move(click);
        ToolBar->Add(made);
        return made;
    };
    ToolButtonNew = button("ToolButtonNew", "New", tiNew, zone(&TFMain::ToolButtonNewClick));
    ToolButtonChange =
        button("ToolButtonChange", "Add", tiExtend, zone(&TFMain::ToolButtonChangeClick));
    ToolButtonStop = button("ToolButtonStop", "Stop", tiStop, zone(&TFMain::ToolButtonStopClick));
    ToolButtonDelete =
        button("ToolButtonDelete", "Delete", tiDelete, zone(&TFMain::ToolButtonDeleteClick));
    ToolButtonUpdate =
        button("ToolButtonUpdate", "Update", tiUpdate, zone(&TFMain::ToolButtonUpdateClick));
    ToolButtonShedule = button("ToolButtonShedule", " Schedule ", tiSchedule,
                               zone(&TFMain::ToolButtonSheduleClick));
    ToolBar->Add(nullptr);
    ToolButtonSearch =
        button("ToolButtonSearch", "Search", tiSearch, zone(&TFMain::ToolButtonSearchClick));

    RxPopupMenu = new TPopupMenu(this);
    RxPopupMenu->Name = "RxPopupMenu";
    Open1 = item(RxPopupMenu->Items(), "Open1", "&Open Central",
                 [this](TObject* sender) { RxTrayIconClick(sender); });
    Open1->SetDefault(true);
    OpenSearchPage1 = item(RxPopupMenu->Items(), "OpenSearchPage1", "Open &Search Page",
                           zone(&TFMain::OpenSearchPage1Click));
    item(RxPopupMenu->Items(), "N4", "-");
    Exit2 = item(RxPopupMenu->Items(), "Exit2", "&Exit", zone(&TFMain::Exit2Click));
    RxTrayIcon = new TTrayIcon(this);
    RxTrayIcon->Name = "RxTrayIcon";
    RxTrayIcon->SetPopupMenu(RxPopupMenu);
    // Off to begin with; FormCreate decides later, from the options and the first argument,
    // whether the window starts in the tray.
    RxTrayIcon->SetEnabled(false);
    RxTrayIcon->OnClick = [this](TObject* sender) { RxTrayIconClick(sender); };
}

// There is no zone to name yet, so the check gets 0 and an empty name; commands on an existing
// zone pass 1 and its name.
void TFMain::ToolButtonNewClick(TObject*) {
    if (CheckOperation(0, ""))
        UI->NewDataBaseWizard();
}

// The name is read once, so the check and the wizard work on the same zone.
void TFMain::ToolButtonChangeClick(TObject*) {
    const std::string zone = ZoneOfNode(tvMain->Selected());
    if (CheckOperation(1, zone))
        UI->EditDataBaseWizard(zone);
}

// Stopping does not go through CheckOperation as the commands that start work do; it needs only
// that UI exists.
void TFMain::ToolButtonStopClick(TObject*) {
    if (UI)
        UI->Stop();
}

// The member pointer picks the way to drop the zone, DeleteDataBase or DetachDataBase; all that
// follows is the same for both.
void TFMain::DropZone(bool (KyUInterface::*drop)(const std::string& zone)) {
    const std::string zone = ZoneOfNode(tvMain->Selected());
    // A refused check or a failed drop leaves accounts and tree untouched, so the zone's node
    // stays as long as the zone does.
    if (!CheckOperation(1, zone) || !(UI.get()->*drop)(zone))
        return;
    // The accounts are matched against UI after the drop, when the zone is already gone from it.
    UserManager->SyncZones(*UI);
    RemoveZoneNode(tvMain->Selected());
}

void TFMain::ToolButtonDeleteClick(TObject*) {
    DropZone(&KyUInterface::DeleteDataBase);
}

void TFMain::ToolButtonUpdateClick(TObject*) {
    // Without the service account's logon the update may still run, but only once the user has
    // agreed to it.
    if (!ImpersonationOk && !ConfirmBox(this, GetLangString("QKY_MSG_INVALID_LOGIN_UPDATE")))
        return;
    const std::string zone = ZoneOfNode(tvMain->Selected());
    if (!CheckOperation(1, zone))
        return;
    // Marks the run as started by hand, and must be set before UpdateDataBase begins.
    UI->Scheduled = false;
    UI->UpdateDataBase(zone);
}

void TFMain::ToolButtonSheduleClick(TObject*) {
    const std::string zone = ZoneOfNode(tvMain->Selected());
    // The schedule timer rests while the schedule is being edited. There is no early return below,
    // so it is started again even when the check fails or the edit is cancelled.
    TimerShedule->SetEnabled(false);
    if (CheckOperation(1, zone) && UI->EditSchedule(zone))
        ShowInfoGrid(tvMain->Selected());
    TimerShedule->SetEnabled(true);
}

void TFMain::ToolButtonSearchClick(TObject*) {
    if (UI)
        world_.Open("http://" + UI->Settings->Host + ":" + std::to_string(UI->Settings->Port));
}

void TFMain::ConnectDatabase1Click(TObject*) {
    if (!CheckOperation(0, ""))
        return;
    TOpenDialog dialog;
    dialog.Filter = "database.ini|database.ini";
    dialog.FileName = "database.ini";
    if (!dialog.Execute(this))
        return;
    const std::string zone =
        UI->AttachDataBase(ExcludeTrailingBackslash(ExtractFilePath(dialog.FileName)));
    // An empty name means that nothing was attached, so there is no zone to show.
    if (!zone.empty())
        ZoneChanged(zone);
}

void TFMain::DisconnectDatabase1Click(TObject*) {
    DropZone(&KyUInterface::DetachDataBase);
}

void TFMain::ViewSearchZoneLog1Click(TObject*) {
    // Having no UI and having no information on the selected node both end as an empty optional,
    // and the command then does nothing.
    const auto stat = UI ? UI->GetDataBaseInfo(ZoneOfNode(tvMain->Selected())) : std::nullopt;
    if (!stat)
        return;
    // The log lies in the zone's own folder. A zone without one yet opens nothing and brings no
    // message.
    const std::string log = IncludeTrailingBackslash(stat->Path) + "database.log";
    if (FileExists(log))
        world_.Open(log);
}

// The context number becomes the anchor in the language's help page: 110 with "English" opens
// Help\English.htm#110 under ProgramDir. English also serves when there is no UI to ask.
void TFMain::ShowHelp(int context) {
    const std::string language = UI ? UI->Settings->DefaultLanguage : "English";
    world_.Open(ProgramDir + "\\Help\\" + language + ".htm#" + std::to_string(context));
}

void TFMain::Contets1Click(TObject*) {
    ShowHelp(110);
}

void TFMain::WebPage1Click(TObject*) {
    world_.Open(AppHomePage);
}

void TFMain::Feedback1Click(TObject*) {
    // The target comes from the language texts, so each language can have its own.
    world_.Open(GetLangString("QKY_FEEDBACK"));
}

void TFMain::About1Click(TObject*) {
    // The box is made at the first call and found again by its name afterwards, so a second click
    // shows the same box. The name set below must stay the one searched for here.
    auto* about = dynamic_cast<TFAbout*>(FindComponent("FAbout"));
    if (!about) {
        about = new TFAbout(this);
        about->Name = "FAbout";
    }
    about->Show();
}
