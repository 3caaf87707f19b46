// The control centre's main window: a tree of the host, its search zones, users and options
// on the left, the page of the selected node on the right, zone commands in a toolbar and
// menus, the running process in a status bar, and a notification-area icon while hidden. Its
// creation starts the application interface, the accounts and the HTTP server; its close
// stops them in a fixed order. A five-minute schedule timer updates due zones one at a time,
// and the service program and the server reach it through window messages.
#pragma once

#include "core/KyUIForm.h"
#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TDirectoryEdit.h"
#include "platform/vcl/TImageList.h"
#include "platform/vcl/TListView.h"
#include "platform/vcl/TPageControl.h"
#include "platform/vcl/TRadioGroup.h"
#include "platform/vcl/TStatusBar.h"
#include "platform/vcl/TStringGrid.h"
#include "platform/vcl/TToolBar.h"
#include "platform/vcl/TTrayIcon.h"
#include "platform/vcl/TTreeView.h"
#include "platform/win/WinMessages.h"
#include "ui/DesktopAddress.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class KyUInterface;
class KyUserManager;
class TFPassword;
class TFShedule;
class TStringList;
class TTCPServer;

// The window messages the main window obeys.
inline constexpr UINT MYWM_RESTORE = 0x500;
inline constexpr UINT MYWM_PAUSE = 0x700;
inline constexpr UINT MYWM_CONTINUE = 0x701;
inline constexpr UINT MYWM_STOP = 0x702;
inline constexpr UINT MYWM_MINIMIZE = 0x703;

// What the main window needs from outside the process's own objects, replaceable in tests.
struct TFMainWorld {
    std::vector<std::string> Arguments;
    // Waits between the server's tries.
    std::function<void(int milliseconds)> Sleep;
    // Opens an address or a file with the desktop's program for it.
    std::function<void(const std::string& target)> Open;
    // The control-centre login shown modally: true when a user with the right logged on,
    // false when it was cancelled. None shows the login dialog.
    std::function<bool()> Login;
    // The schedule's clock; the system's when none.
    std::function<TDateTime()> Clock;
    // Whether the desktop has a notification area; the system's answer when none (a run
    // with no display counts as having one: its window is never shown).
    std::function<bool()> TrayAvailable;
};

class TFMain : public KyUIForm {
public:
    // Runs FormCreate: everything starts here.
    TFMain(TComponent* owner, TFMainWorld world);
    ~TFMain() override;
    std::string ClassName() const override { return "TFMain"; }

    // Life cycle.
    void FormCreate();
    void FormShow(TObject* sender);
    bool FormCloseQuery();
    void TimerCloseTimer(TObject* sender);
    void FormClose();
    void StartServer();
    void StopServer();
    // A close request as the system, Exit, a stop signal or the service makes it: closes now,
    // or once every open modal form, box and running loop has been ended and their handlers
    // have returned.
    void CloseWindow();
    bool Closed() const { return closed_; }
    // Runs once the window has closed, to end the message loop.
    TNotifyEvent OnClosed;

    // Tree and pages.
    std::string ZoneOfNode(TTreeNode* node) const;
    // What a person's selection of a node does: the guard, then the page.
    void SelectNode(TTreeNode* node);
    bool tvMainChanging();
    void tvMainChange();
    void ShowObjectsList(TTreeNode* node);
    void lvObjectsDblClick(int item);
    void ShowInfoGrid(TTreeNode* node);
    void SetInfoRow(int row, const std::string& caption, const std::string& value);
    void sgInfoSelectCell(TObject* sender, int col, int row, bool& canSelect);
    void sgInfoSetEditText(TObject* sender, int col, int row, const std::string& value);
    void dirEditChange();
    bool HostChanged() const;
    bool InfoCanLeave();
    void bbApplyClick(TObject* sender);
    void bbCancelClick(TObject* sender);
    void ShowDirectoriesPage(TTreeNode* node);
    // The marked folder selected on the Directories page (one no source offers now) leaves
    // the zone's stored folders, after the administrator's yes; the next update purges its
    // documents.
    void RemoveMarkedFolder();
    bool MarkedFolderSelected();
    void ShowTypesPage(TTreeNode* node);
    void ShowUsersPage();
    void FormResize();
    void DisableZoneCommands();
    void EnableZoneCommands(int mode);
    bool CheckOperation(int flags, const std::string& zone);
    void ZoneChanged(const std::string& zone);
    TTreeNode* FindZoneNode(const std::string& zone) const;
    TTreeNode* AddZoneNode(const std::string& zone);

    // The General option page.
    void GeneralShow();
    void ShowGeneralPage();
    bool GeneralChanged() const;
    void ApplyGeneral();
    void cbRunAtStartupClick(TObject* sender);
    void cbRunAsServiceClick(TObject* sender);
    void cbNeedLoginClick(TObject* sender);
    void pServiceLoginClick(TObject* sender);
    void rgServerModeClick(TObject* sender);
    // A service install or removal has ended: the page and the server's flag follow the bit.
    void ServiceCommandEnd(bool done, const std::string& failure);

    // The Results option page.
    // None, then the titles of the subject area's sortable records, as the window starts.
    void FillSortList();
    std::string ChosenSortRecord() const;
    void ResultsShow();
    void ShowResultsPage();
    bool ResultsChanged() const;
    void ApplyResults();
    void rbDescendingClick(TObject* sender);
    void edDocsOnPageChange(TObject* sender);
    void btHlkFontClick(TObject* sender);

    // The Plugins option page: the program-wide document types, packages plugged in and types
    // unplugged.
    void ShowPluginsPage();
    void bbPlugClick(TObject* sender);
    void bbUnplugClick(TObject* sender);

    // Commands.
    void ToolButtonNewClick(TObject* sender);
    void ToolButtonChangeClick(TObject* sender);
    void ToolButtonStopClick(TObject* sender);
    void ToolButtonDeleteClick(TObject* sender);
    void ToolButtonUpdateClick(TObject* sender);
    void ToolButtonSheduleClick(TObject* sender);
    void ToolButtonSearchClick(TObject* sender);
    void ConnectDatabase1Click(TObject* sender);
    void DisconnectDatabase1Click(TObject* sender);
    void ViewSearchZoneLog1Click(TObject* sender);
    void Contets1Click(TObject* sender);
    void WebPage1Click(TObject* sender);
    void Feedback1Click(TObject* sender);
    void About1Click(TObject* sender);
    // Opens the help page at a topic.
    void ShowHelp(int context);

    // Notification area, timers and messages.
    void HideToTray(TObject* sender);
    void RxTrayIconClick(TObject* sender);
    void OpenSearchPage1Click(TObject* sender);
    void Exit2Click(TObject* sender);
    void RxTrayIconMouseMove();
    bool RequireLogin();
    // Without a notification area the minimised window is the way back in: leaving the
    // minimised state asks the login as a click on the icon would.
    void WindowRestored(TObject* sender);
    void LogOff1Click(TObject* sender);
    // The way in while the login guards the window.
    void bbLoginClick(TObject* sender);
    void UpdateStatusBar(int code, const KyDbStat* record);
    // The server's address (or that there is none) in the status bar and in the
    // single-instance lock, for a later start to say where this copy runs, and the address on
    // the terminal, followed by addressTail.
    void ReportServer(const std::string& addressTail = "");
    // Why the server could not listen, in the program's language: the port another program
    // holds, a port below 1024 without root, or the server's own error text.
    std::string ListenFailureReason(const TTCPServer& server) const;
    // The terminal's line that no server listens, with the reason when there is one.
    void TellNoServer(const std::string& reason);
    void OnUINotify(int code, KyDbStat* record) override;
    void TimerSheduleTimer(TObject* sender);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    // The program-wide state.
    std::unique_ptr<KyUInterface> UI;
    std::unique_ptr<TTCPServer> Server;
    std::unique_ptr<KyUserManager> UserManager;
    HANDLE ImpersonationToken = nullptr;
    std::unique_ptr<TStringList> ZoneNames;
    std::vector<std::string> RedirectTargets;
    int ZoneUpdateIndex = 0;
    bool InvalidLoginWarned = false;
    HWND Window = nullptr;

    // The window's parts.
    TMainMenu* MainMenu;
    TMenuItem *File1, *Testconnection1, *LogOff1, *Exit1;
    TMenuItem *SearchZones1, *CreateNew1, *ExtendExisting1, *Delete1, *Update1, *Shedule1,
        *ConnectDatabase1, *DisconnectDatabase1, *ViewSearchZoneLog1;
    TMenuItem *Options1, *General1, *Resultpage1, *PlugIns1;
    TMenuItem *Users1, *AddUser1, *EditUser1, *DeleteUser1, *AddGroup1, *EditGroup1, *DeleteGroup1;
    TMenuItem *Help1, *Contets1, *WebPage1, *Feedback1, *About1;
    TToolBar* ToolBar;
    TToolButton *ToolButtonNew, *ToolButtonChange, *ToolButtonStop, *ToolButtonDelete,
        *ToolButtonUpdate, *ToolButtonShedule, *ToolButtonSearch;
    TImageList TreeImages, ToolImages;
    TTreeView* tvMain;
    TPageControl* PC;
    TTabSheet *tsObjects, *tsInfo, *tsDirectories, *tsTypes, *tsGeneral, *tsResults, *tsPlugins,
        *tsUsers;
    TTreeView* lvObjects; // the zones or option pages of the selected node, one level
    TStringGrid* sgInfo;
    TDirectoryEdit* dirEdit;
    TPanel* pInfoButtons;
    TButton *bbApply, *bbCancel;
    TTreeView* tvDirectories;
    TListView* lvDataSources;
    TListView *GroupsList, *UsersList;
    TCheckBox *cbRunAtStartup, *cbStartMinimized, *cbMinimizeToTray, *cbNeedLogin, *cbRunAsService;
    TEdit *edDomain, *edUser, *edPassword;
    TLabel *lDomain, *lUser, *lPassword, *lLanguage, *lMetaContent, *lService;
    TPanel* pServiceLogin;
    TRadioGroup* rgServerMode;
    TComboBox* cbLanguage;
    TEdit* edMetaContent;
    TEdit *edSelStart, *edSelStop;
    TLabel *lSelStart, *lSelStop, *lDocsOnPage, *lPagesInList, *lTextStrings, *lSort;
    TButton* btHlkFont;
    TSpinEdit *edDocsOnPage, *edPagesInList, *edTextStrings;
    TComboBox* cbSort;
    std::vector<std::string> SortRecords; // the record name of each item of cbSort
    TRadioButton *rbDescending, *rbAscending;
    TFontDialog FontDialog;
    // Built once the language is loaded.
    TPanel* pPluginButtons = nullptr;
    TButton *bbPlug = nullptr, *bbUnplug = nullptr;
    TOpenDialog odPlugin;
    TStatusBar* StatusBar;
    // All the window shows while the login guards it.
    TPanel* pLogin = nullptr;
    TLabel* lbLogin = nullptr;
    TButton* bbLogin = nullptr;
    TTrayIcon* RxTrayIcon;
    TPopupMenu* RxPopupMenu;
    TMenuItem *Open1, *OpenSearchPage1, *Exit2;
    TPopupMenu *pmUsers, *pmGroups, *pmTypes, *pmDirectories;
    TMenuItem *AddNewUser1, *EditUser2, *DeleteUser2, *Add1, *Edit1, *Delete2, *miInfo,
        *miProperties, *miRemoveFolder;
    TTimer* TimerShedule;
    TTimer* TimerClose;

    // The node captions, looked up once.
    std::string TN_Host, TN_SearchZones, TN_Users, TN_Options, TN_General, TN_Results, TN_Plugins,
        TN_Directories, TN_Types, TN_Redirect, INFO_HostName;
    TTreeNode *HostNode = nullptr, *SearchZonesNode = nullptr, *GeneralNode = nullptr,
              *ResultsNode = nullptr, *PluginsNode = nullptr;

private:
    void BuildMenus();
    void BuildPages();
    void BuildGeneralPage();
    void BuildResultsPage();
    void BuildPluginsPage();
    // The list below the Plugins page's buttons while it stands on that page.
    void LayOutPluginsPage(int width, int height);
    // The program-wide types read again into the list.
    void ReloadProgramTypes();
    void BuildPopupMenus();
    void BuildTree();
    void ApplyLanguage();
    void MakeZoneFolder();
    void WarningForm(const std::string& key, const std::string& tail = "");
    void RemoveZoneNode(TTreeNode* node);
    // Deletes or detaches the selected zone; its node goes on success.
    void DropZone(bool (KyUInterface::*drop)(const std::string& zone));
    void SetApply(bool enabled);
    // Which of the three grids the Info page shows.
    enum class InfoGrid { None, Host, Zone, Redirect };
    InfoGrid ShownGrid() const;
    TTabSheet* PageOf(TTreeNode* node) const;
    int HelpOf(TTreeNode* node) const;
    void RouteMinimize(bool toTray);
    bool TrayAvailable() const;
    void ShowServerAddress();
    void AttachUsersPage();
    // One showing of the login dialog: true when someone logged on.
    bool ShowLogin();
    void BuildLoginPanel();
    void LayOutLoginPanel();
    // The login option is set and nobody is logged on.
    bool NeedsLogin() const;
    // While a login is needed only the way to it shows; the window's parts come back once
    // someone logged on.
    void GuardWindow();

    // The close once nothing runs below it: false while a process still runs.
    bool CloseNow();

    TFMainWorld world_;
    TFShedule* shedule_ = nullptr;
    TFPassword* password_ = nullptr;
    bool shownOnce_ = false;
    bool closed_ = false;
    bool wizardOpen_ = false;
    bool loginOpen_ = false;
    bool loggedOn_ = false;
    bool guarded_ = false;
    bool noTrayLogged_ = false;
    InfoGrid grid_ = InfoGrid::None;
    int hostTemplatesRow_ = 5;
};
