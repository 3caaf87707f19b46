// The main window's tree and pages: the fixed nodes and one node per zone, the page each node
// shows with its guard against unapplied changes, and the Info grid in its three uses (host
// settings, a zone's facts, a zone's redirect table) with Apply and Cancel.
#include "core/KyDataModule.h"
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "core/TFActionProcess.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyRecBlock.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/MessageSink.h"
#include "server/KyUserManager.h"
#include "ui/KyDirTreeView.h"
#include "ui/LangPlaces.h"
#include "ui/TFMain.h"
#include "ui/TFMainImages.h"
#include "ui/TFWarning.h"

#include <algorithm>
#include <cctype>

namespace {

// Help topics of the nodes and pages.
constexpr int kHelpHost = 1200;
constexpr int kHelpZone = 1210;
constexpr int kHelpUsers = 1235;
constexpr int kHelpZones = 1240;
constexpr int kHelpOptions = 4410;
constexpr int kHelpGeneral = 4420;
constexpr int kHelpResults = 4430;
constexpr int kHelpPlugins = 4440;

// Host grid rows.
constexpr int kRowHost = 1;
// Row 0 holds the column captions, so the settings start at row 1 and the host grid needs six
// rows. ShowInfoGrid, HostChanged and bbApplyClick all reach the cells through these numbers.
constexpr int kRowPort = 2;
constexpr int kRowMaxClients = 3;
constexpr int kRowTimeout = 4;
constexpr int kRowTemplates = 5;

// A host name of letters, digits, "-" and "." or a bracketed IPv6 literal.
bool IsHostText(const std::string& host) {
    if (host.empty() || host.size() > 253)
        return false;
    // Checks the characters between the brackets, not the form of the address: "[::1]" passes and
    // "[]" fails on its length. The unsigned char parameter matters, because the character tests
    // are undefined for negative values.
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               std::all_of(host.begin() + 1, host.end() - 1, [](unsigned char c) {
                   return std::isxdigit(c) || c == ':' || c == '.';
               });
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

} // namespace

// Creates the tree, the pages and the timers and ties their events to the methods below. Positions
// come later from FormResize; the window's own size is set first, before the resize handler
// exists.
void TFMain::BuildPages() {
    SetBounds(100, 100, 860, 560);
    tvMain = new TTreeView(this);
    tvMain->Name = "tvMain";
    tvMain->Tag = -1;
    tvMain->SetParent(this);
    AddTreeImages(TreeImages);
    tvMain->SetImages(&TreeImages);
    tvMain->OnChange = [this](TObject*, TTreeNode*) { tvMainChange(); };
    tvMain->OnChanging = [this](TObject*, TTreeNode*, bool& allow) { allow = tvMainChanging(); };
    PC = new TPageControl(this);
    PC->Name = "PC";
    PC->Tag = -1;
    PC->SetParent(this);
    auto page = [this](const char* name) {
        auto* sheet = new TTabSheet(this);
        sheet->Name = name;
        sheet->Tag = -1;
        // The tabs stay hidden because the tree chooses the page, and with it the check for
        // unapplied changes in tvMainChanging.
        sheet->SetTabVisible(false);
        sheet->SetPageControl(PC);
        return sheet;
    };
    tsObjects = page("tsObjects");
    tsInfo = page("tsInfo");
    tsDirectories = page("tsDirectories");
    tsTypes = page("tsTypes");
    tsGeneral = page("tsGeneral");
    tsResults = page("tsResults");
    tsPlugins = page("tsPlugins");
    tsUsers = page("tsUsers");

    lvObjects = new TTreeView(this);
    lvObjects->Name = "lvObjects";
    lvObjects->Tag = -1;
    lvObjects->SetParent(tsObjects);
    // The picture number tells lvObjectsDblClick what was clicked, so ShowObjectsList must give
    // its items the numbers that method tests.
    lvObjects->OnDblClick = [this](TObject*) {
        if (TTreeNode* item = lvObjects->Selected())
            lvObjectsDblClick(item->ImageIndex());
    };

    sgInfo = new TStringGrid(this);
    sgInfo->Name = "sgInfo";
    sgInfo->Tag = -1;
    sgInfo->SetParent(tsInfo);
    sgInfo->SetColCount(2);
    sgInfo->SetDefaultRowHeight(20);
    sgInfo->OnSelectCell = [this](TObject* s, int c, int r, bool& ok) {
        sgInfoSelectCell(s, c, r, ok);
    };
    sgInfo->OnSetEditText = [this](TObject* s, int c, int r, const std::string& v) {
        sgInfoSetEditText(s, c, r, v);
    };
    dirEdit = new TDirectoryEdit(this);
    dirEdit->Name = "dirEdit";
    dirEdit->Tag = -1;
    dirEdit->SetParent(tsInfo);
    dirEdit->Hide();
    dirEdit->OnExit = [this](TObject*) { dirEditChange(); };
    // The edit must hold the chosen folder before dirEditChange runs, since that method reads the
    // edit's text and not the dialog's name.
    dirEdit->OnAfterDialog = [this](TObject*, std::string& name, bool&) {
        dirEdit->SetText(name);
        dirEditChange();
    };
    // One Apply and Cancel panel serves several pages: ShowInfoGrid and ShowResultsPage each move
    // it to their own page, and the click handlers go by the active page.
    pInfoButtons = new TPanel(this);
    pInfoButtons->Name = "pInfoButtons";
    pInfoButtons->Tag = -1;
    pInfoButtons->SetBevelOuter(bvNone);
    pInfoButtons->SetParent(tsInfo);
    bbApply = new TButton(this);
    bbApply->Name = "bbApply";
    bbApply->SetCaption("Apply");
    bbApply->SetParent(pInfoButtons);
    bbApply->OnClick = [this](TObject* s) { bbApplyClick(s); };
    bbCancel = new TButton(this);
    bbCancel->Name = "bbCancel";
    bbCancel->SetCaption("Cancel");
    bbCancel->SetParent(pInfoButtons);
    bbCancel->OnClick = [this](TObject* s) { bbCancelClick(s); };

    tvDirectories = new TTreeView(this);
    tvDirectories->Name = "tvDirectories";
    tvDirectories->Tag = -1;
    tvDirectories->SetParent(tsDirectories);
    // This list is shared as well: ShowTypesPage and ShowPluginsPage each take it as their child
    // before they fill it.
    lvDataSources = new TListView(this);
    lvDataSources->Name = "lvDataSources";
    lvDataSources->Tag = -1;
    lvDataSources->SetParent(tsTypes);
    GroupsList = new TListView(this);
    GroupsList->Name = "GroupsList";
    GroupsList->Tag = -1;
    GroupsList->SetParent(tsUsers);
    UsersList = new TListView(this);
    UsersList->Name = "UsersList";
    UsersList->Tag = -1;
    UsersList->SetParent(tsUsers);

    StatusBar = new TStatusBar(this);
    StatusBar->Name = "StatusBar";
    StatusBar->Tag = -1;
    StatusBar->SetParent(this);
    // The process, its zone, documents, size and document; then the server's address.
    for (int width : {90, 150, 50, 70, 50, 200})
        StatusBar->AddPanel(width);

    // Ticks every 300000 ms, that is five minutes, but stays off until EnableZoneCommands or the
    // closing of the wizard turns it on.
    TimerShedule = new TTimer(this);
    TimerShedule->SetEnabled(false);
    TimerShedule->SetInterval(300000);
    TimerShedule->OnTimer = [this](TObject* s) { TimerSheduleTimer(s); };
    TimerClose = new TTimer(this);
    TimerClose->SetEnabled(false);
    TimerClose->SetInterval(1000);
    TimerClose->OnTimer = [this](TObject* s) { TimerCloseTimer(s); };
    SetOnResize(*this, [this](TObject*) { FormResize(); });
    // The flag is set before the show steps; RxTrayIconClick uses it to tell a first show from a
    // return from the tray.
    OnShow = [this](TObject* s) {
        shownOnce_ = true;
        FormShow(s);
    };
    SetOnRestore(*this, [this](TObject* s) { WindowRestored(s); });
    // The form's own closing is refused, and CloseWindow decides how the program ends.
    OnClose = [this](TObject*, TCloseAction& action) {
        action = caNone;
        CloseWindow();
    };
}

// Loads the texts of the current language. It has to run before BuildTree, and the tree must be
// built from the same texts: PageOf, HelpOf and ShowInfoGrid recognise several nodes by comparing
// their captions with the TN_ members.
void TFMain::ApplyLanguage() {
    SetCaption(GetLangString("MAIN_Fcaption"));
    ApplyLangToForm(this);
    // Set again so that the title holds whatever ApplyLangToForm did to the form's caption.
    SetCaption(GetLangString("MAIN_Fcaption"));
    SetProgramCaption(GetLangString("MAIN_Fcaption"));
    TN_Host = GetLangString("TN_Host");
    TN_SearchZones = GetLangString("TN_SearchZones");
    TN_Users = GetLangString("TN_Users");
    TN_Options = GetLangString("TN_Options");
    TN_General = GetLangString("TN_General");
    TN_Results = GetLangString("TN_Results");
    TN_Plugins = GetLangString("TN_Plugins");
    TN_Directories = GetLangString("TN_Directories");
    TN_Types = GetLangString("TN_Types");
    TN_Redirect = GetLangString("TN_Redirect");
    INFO_HostName = GetLangString("INFO_HostName");
    miInfo->SetCaption(GetLangString("OPTIONS_miInfo"));
    miProperties->SetCaption(GetLangString("OPTIONS_miProperties"));
    // Menu items take their texts here: the form's walk sets those of controls only.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* item = dynamic_cast<TMenuItem*>(Components(i))) {
            // The key is the form's name, an underscore and the item's name. An item without a
            // text keeps its built-in caption, and a "-" separator is left alone.
            const std::string text = GetLangText(Name + "_" + item->Name);
            if (!text.empty() && item->Caption() != "-")
                item->SetCaption(text);
        }
}

// Sets up the levels the other methods count on: the host is level 0, Search zones, Users and
// Options are level 1, zones and option pages are level 2, and a zone's three children are level
// 3. Only some nodes are kept in members; Users and Options are known by level and caption.
void TFMain::BuildTree() {
    tvMain->SetColor(clWhite);
    TTreeNodes* nodes = tvMain->Items();
    auto add = [&](TTreeNode* parent, const std::string& text, int image) {
        TTreeNode* node = nodes->AddChild(parent, text);
        node->SetImageIndex(image);
        node->SetSelectedIndex(image);
        return node;
    };
    HostNode = add(nullptr, TN_Host, 0);
    SearchZonesNode = add(HostNode, TN_SearchZones, 1);
    add(HostNode, TN_Users, 8);
    TTreeNode* options = add(HostNode, TN_Options, 5);
    GeneralNode = add(options, TN_General, 6);
    ResultsNode = add(options, TN_Results, 9);
    PluginsNode = add(options, TN_Plugins, 7);
    for (int i = 0; i < ZoneNames->Count(); ++i)
        AddZoneNode(ZoneNames->Strings(i));
}

TTreeNode* TFMain::AddZoneNode(const std::string& zone) {
    // Zone nodes stand in alphabetical order: the new one goes before the first that sorts
    // after it, by rebuilding the list of names under Search zones.
    std::vector<std::string> names;
    // The names are collected before the nodes are deleted. After the rebuild a pointer to an
    // earlier zone node or one of its children is no longer valid, so callers must use the
    // returned node or ask FindZoneNode.
    for (int i = 0; i < SearchZonesNode->Count(); ++i)
        names.push_back(SearchZonesNode->Item(i)->Text());
    names.push_back(zone);
    // Case is ignored: "alpha" goes before "Beta", although by plain byte value the capital B (66)
    // would come before the small a (97).
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
    });
    while (SearchZonesNode->Count() > 0)
        SearchZonesNode->Item(0)->Delete();
    TTreeNode* made = nullptr;
    for (const std::string& name : names) {
        TTreeNode* node = tvMain->Items()->AddChild(SearchZonesNode, name);
        node->SetImageIndex(2);
        node->SetSelectedIndex(2);
        const std::pair<const std::string*, int> children[] = {
            {&TN_Directories, 3}, {&TN_Types, 4}, {&TN_Redirect, 11}};
        for (const auto& [text, image] : children) {
            TTreeNode* child = tvMain->Items()->AddChild(node, *text);
            child->SetImageIndex(image);
            child->SetSelectedIndex(image);
        }
        if (name == zone)
            made = node;
    }
    return made;
}

// Matches the exact text, including case, unlike the sorting; an unknown zone gives null.
TTreeNode* TFMain::FindZoneNode(const std::string& zone) const {
    for (int i = 0; i < SearchZonesNode->Count(); ++i)
        if (SearchZonesNode->Item(i)->Text() == zone)
            return SearchZonesNode->Item(i);
    return nullptr;
}

// Goes by level alone: a level 3 node answers with its parent's caption. An option page is at
// level 2 too and would give its own caption, so the callers ask this for zone nodes and their
// children.
std::string TFMain::ZoneOfNode(TTreeNode* node) const {
    if (!node)
        return {};
    if (node->Level() == 2)
        return node->Text();
    if (node->Level() == 3)
        return node->Parent()->Text();
    return {};
}

// The zone test comes first and checks the parent, so a zone that bears the caption of a fixed
// node still gets its facts. Among a zone's children whatever is neither folders nor types is the
// redirect table, shown on tsInfo; Search zones and Options fall through to the object list.
TTabSheet* TFMain::PageOf(TTreeNode* node) const {
    const std::string text = node->Text();
    if (node->Level() == 2 && node->Parent() == SearchZonesNode)
        return tsInfo;
    if (node->Level() == 3) {
        if (text == TN_Directories)
            return tsDirectories;
        if (text == TN_Types)
            return tsTypes;
        return tsInfo;
    }
    if (node == HostNode)
        return tsInfo;
    if (node == GeneralNode)
        return tsGeneral;
    if (node == ResultsNode)
        return tsResults;
    if (node == PluginsNode)
        return tsPlugins;
    if (text == TN_Users && node->Level() == 1)
        return tsUsers;
    return tsObjects;
}

int TFMain::HelpOf(TTreeNode* node) const {
    if (node == HostNode)
        return kHelpHost;
    if (node == SearchZonesNode)
        return kHelpZones;
    if (node->Level() == 2 && node->Parent() == SearchZonesNode)
        return kHelpZone;
    if (node == GeneralNode)
        return kHelpGeneral;
    if (node == ResultsNode)
        return kHelpResults;
    if (node == PluginsNode)
        return kHelpPlugins;
    if (node->Level() == 1 && node->Text() == TN_Users)
        return kHelpUsers;
    if (node->Level() == 1 && node->Text() == TN_Options)
        return kHelpOptions;
    // A zone's children have no topic of their own here and keep the one set before.
    return PC->HelpContext;
}

// Selects a node from code under the same guard as a click in the tree. The node already selected
// is just shown again, which refreshes its page; null does nothing, as when FindZoneNode finds no
// zone.
void TFMain::SelectNode(TTreeNode* node) {
    if (!node || node == tvMain->Selected()) {
        if (node)
            tvMainChange();
        return;
    }
    if (!tvMainChanging())
        return;
    tvMain->SetSelected(node);
    tvMainChange();
}

// Refuses to leave a page while it holds unapplied changes and tells the user so. Nothing is
// stored or dropped here: the user has to press Apply or Cancel first.
bool TFMain::tvMainChanging() {
    bool allowed = true;
    if (PC->ActivePage() == tsInfo)
        allowed = InfoCanLeave();
    else if (PC->ActivePage() == tsResults)
        allowed = !ResultsChanged();
    else if (PC->ActivePage() == tsGeneral)
        allowed = !GeneralChanged();
    if (!allowed)
        WarningForm("QKY_MSG_APPLY_CHANGES");
    return allowed;
}

bool TFMain::InfoCanLeave() {
    // Both cell editors are closed before the check, even if the move is then refused.
    sgInfo->SetEditing(false);
    dirEdit->Hide();
    if (ShownGrid() == InfoGrid::Host)
        return !HostChanged();
    // The redirect grid has no comparison like HostChanged, so the state of the Apply button
    // serves as its mark of a change.
    if (ShownGrid() == InfoGrid::Redirect)
        return !bbApply->Enabled();
    return true;
}

void TFMain::tvMainChange() {
    TTreeNode* node = tvMain->Selected();
    if (!node)
        return;
    TTabSheet* page = PageOf(node);
    // The page must be active before it is filled, because ShownGrid and the handlers that run
    // during the filling look at the active page.
    PC->SetActivePage(page);
    // The account commands are switched off for every node; ShowUsersPage alone turns them on
    // again.
    EditUser1->SetEnabled(false);
    DeleteUser1->SetEnabled(false);
    EditGroup1->SetEnabled(false);
    DeleteGroup1->SetEnabled(false);
    if (page == tsObjects)
        ShowObjectsList(node);
    else if (page == tsInfo)
        ShowInfoGrid(node);
    else if (page == tsDirectories)
        ShowDirectoriesPage(node);
    else if (page == tsTypes)
        ShowTypesPage(node);
    else if (page == tsUsers)
        ShowUsersPage();
    else if (page == tsResults)
        ShowResultsPage();
    else if (page == tsGeneral)
        ShowGeneralPage();
    else if (page == tsPlugins)
        ShowPluginsPage();
    else
        EnableZoneCommands(1);
    PC->HelpContext = HelpOf(node);
}

void TFMain::ShowObjectsList(TTreeNode* node) {
    EnableZoneCommands(1);
    lvObjects->Items()->Clear();
    auto item = [this](int image, const std::string& text) {
        TTreeNode* made = lvObjects->Items()->AddChild(nullptr, text);
        made->SetImageIndex(image);
        made->SetSelectedIndex(image);
    };
    // The zones are read anew into ZoneNames, the same list TimerSheduleTimer walks, so opening
    // this node also refreshes what the schedule looks at.
    if (node == SearchZonesNode) {
        ZoneNames->Clear();
        UI->GetDataBaseNames(*ZoneNames);
        for (int i = 0; i < ZoneNames->Count(); ++i)
            item(2, ZoneNames->Strings(i));
    } else if (node->Text() == TN_Options) {
        // These numbers are the keys for lvObjectsDblClick (0 General, 1 Plugins, 2 a zone, 3
        // Results) and differ from the picture numbers of the same nodes in the main tree.
        item(0, TN_General);
        item(3, TN_Results);
        item(1, TN_Plugins);
    }
}

void TFMain::lvObjectsDblClick(int image) {
    TTreeNode* item = lvObjects->Selected();
    if (image == 0)
        SelectNode(GeneralNode);
    else if (image == 1)
        SelectNode(PluginsNode);
    else if (image == 3)
        SelectNode(ResultsNode);
    else if (image == 2 && item) {
        // The name is copied because the steps after it change the pages. A zone the tree lacks
        // makes SelectNode do nothing, and ZoneChanged then adds its node and selects it.
        const std::string zone = item->Text();
        SelectNode(FindZoneNode(zone));
        ZoneChanged(zone);
    }
    tvMain->SetFocus();
}

// The member keeps its last value while another page is up, so it counts only while tsInfo is
// active.
TFMain::InfoGrid TFMain::ShownGrid() const {
    return PC->ActivePage() == tsInfo ? grid_ : InfoGrid::None;
}

void TFMain::SetApply(bool enabled) {
    bbApply->SetEnabled(enabled);
    bbCancel->SetEnabled(enabled);
}

void TFMain::SetInfoRow(int row, const std::string& caption, const std::string& value) {
    // Writing to a row past the end makes the grid just long enough: row 4 in a grid of two rows
    // gives five.
    if (row >= sgInfo->RowCount())
        sgInfo->SetRowCount(row + 1);
    sgInfo->SetCells(0, row, caption);
    sgInfo->SetCells(1, row, value);
}

// Fills the one grid for the host, a zone or a redirect table and records which in grid_, on which
// editing, Apply and Cancel depend. It also serves as the reload after Apply, Cancel or bad input,
// since the values are read again from their source.
void TFMain::ShowInfoGrid(TTreeNode* node) {
    if (!UI || !node)
        return;
    sgInfo->SetEditing(false);
    dirEdit->Hide();
    pInfoButtons->SetParent(tsInfo);
    // Cutting back to the captions and one blank row drops what the previous use left; SetInfoRow
    // then adds rows as they are needed.
    sgInfo->SetRowCount(2);
    SetInfoRow(1, "", "");
    FormResize();
    sgInfo->SetColWidths(0, 150);
    SetInfoRow(0, GetLangString("INFO_CAPTION_Item"), GetLangString("INFO_CAPTION_Details"));
    const KyOptions& options = *UI->Settings;
    if (node == HostNode) {
        grid_ = InfoGrid::Host;
        EnableZoneCommands(1);
        PC->HelpContext = kHelpHost;
        sgInfo->SetColor(clBtnFace);
        pInfoButtons->Show();
        SetApply(false);
        sgInfo->SetRowCount(6);
        SetInfoRow(kRowHost, INFO_HostName, options.Host);
        SetInfoRow(kRowPort, GetLangString("INFO_Port"), std::to_string(options.Port));
        // A fixed text and not an option: sgInfoSelectCell keeps the cell from being edited and
        // HostChanged does not compare it.
        SetInfoRow(kRowMaxClients, GetLangString("INFO_MaxClients"), "10");
        SetInfoRow(kRowTimeout, GetLangString("INFO_MaxTimeout"),
                   std::to_string(options.MaxTimeout));
        SetInfoRow(kRowTemplates, GetLangString("INFO_HtmlTemplates"), options.HtmlTemplatesDir);
        // The hidden folder edit must hold the same folder as the cell, because sgInfoSelectCell
        // copies the edit's text into that cell whenever a cell of column 1 is selected.
        dirEdit->SetText(options.HtmlTemplatesDir);
    } else if (node->Level() == 3 && node->Text() == TN_Redirect) {
        grid_ = InfoGrid::Redirect;
        SetInfoRow(0, GetLangString("INFO_CAPTION_RedirectLocal"),
                   GetLangString("INFO_CAPTION_RedirectGlobal"));
        TStringList table;
        UI->ReadRedirectTable(node->Parent()->Text(), table);
        // One row for the captions and at least one below: an empty table gives two rows, three
        // lines give four.
        sgInfo->SetRowCount(std::max(table.Count(), 1) + 1);
        RedirectTargets.clear();
        for (int i = 0; i < table.Count(); ++i) {
            const std::string line = table.Strings(i);
            // The first bar divides the line, so "a|b|c" is the local part "a" with the target
            // "b|c"; a line without a bar is all local part and has an empty target.
            const size_t bar = line.find('|');
            const std::string target = bar == std::string::npos ? "" : line.substr(bar + 1);
            SetInfoRow(i + 1, line.substr(0, bar), target);
            // The loaded target of row i + 1 is kept at index i, for sgInfoSetEditText to tell
            // whether a cell differs.
            RedirectTargets.push_back(target);
        }
        sgInfo->SetColor(clWhite);
        sgInfo->SetColSizing(true);
        sgInfo->SetColWidths(0, sgInfo->Width() / 2 - 4);
        sgInfo->SetColWidths(1, sgInfo->Width() / 2 - 4);
        pInfoButtons->Show();
        SetApply(false);
    } else if (node->Level() == 2) {
        grid_ = InfoGrid::Zone;
        EnableZoneCommands(2);
        PC->HelpContext = kHelpZone;
        sgInfo->SetColor(clWhite);
        pInfoButtons->Hide();
        // For a zone without data the captions and the blank row are all that shows.
        if (const auto stat = UI->GetDataBaseInfo(node->Text())) {
            SetInfoRow(1, GetLangString("INFO_SearchZone"), stat->Name);
            SetInfoRow(2, GetLangString("INFO_IndexFolder"), stat->Path);
            SetInfoRow(3, GetLangString("INFO_DocsNumber"), std::to_string(stat->DocsCount));
            SetInfoRow(4, GetLangString("INFO_DocsSize"), FormatSizeMb(stat->DocsSize));
            SetInfoRow(5, GetLangString("INFO_IndexSize"), FormatSizeMb(stat->FolderSize));
            SetInfoRow(6, GetLangString("INFO_UpdateSchedule"),
                       UI->GetScheduleText(stat->TimeShedule));
            if (stat->TimeLastUpdate != 0)
                SetInfoRow(7, GetLangString("INFO_LastUpdate"),
                           DateTimeToStr(stat->TimeLastUpdate));
            // Goes to the next free row, as the row before may be missing: without a last update
            // the state is row 7, otherwise row 8.
            if (UI->ZoneIsDamaged(node->Text()))
                SetInfoRow(sgInfo->RowCount(), GetLangString("INFO_ZoneState"),
                           GetLangString("INFO_ZoneDamaged"));
        }
    } else {
        grid_ = InfoGrid::None;
    }
    // The captions' column widens past its 150 pixels for a caption that would be cut off.
    if (grid_ == InfoGrid::Host || grid_ == InfoGrid::Zone) {
        int widest = 150;
        for (int row = 0; row < sgInfo->RowCount(); ++row)
            widest = std::max(widest, sgInfo->Canvas()->TextWidth(sgInfo->Cells(0, row)) + 12);
        sgInfo->SetColWidths(0, widest);
    }
    Application->ProcessMessages();
    // Laid out again because the first column may have changed its width, and FormResize gives the
    // second column the rest.
    FormResize();
}

// Decides which cells can be edited; the selection itself is never refused. Column 0 stays read
// only in each grid, and a zone's facts cannot be edited at all.
void TFMain::sgInfoSelectCell(TObject*, int col, int row, bool&) {
    dirEdit->Hide();
    const InfoGrid grid = ShownGrid();
    bool editable = false;
    if (grid == InfoGrid::Host && col == 1) {
        sgInfo->SetCells(1, kRowTemplates, dirEdit->Text());
        if (row == kRowTemplates) {
            // The templates folder is edited in dirEdit, laid over the cell, so the grid's own
            // editor is switched off for it.
            int left = 0, top = 0, width = 0, height = 0;
            sgInfo->CellRect(col, row, left, top, width, height);
            dirEdit->SetBounds(left + 2, top + 2, width, height);
            dirEdit->SetText(sgInfo->Cells(col, row));
            dirEdit->Show();
            sgInfo->SetEditing(false);
            return;
        }
        editable = row != kRowMaxClients;
    } else if (grid == InfoGrid::Redirect && col == 1) {
        editable = true;
    }
    sgInfo->SetEditing(editable);
}

void TFMain::sgInfoSetEditText(TObject*, int, int row, const std::string& value) {
    const InfoGrid grid = ShownGrid();
    if (grid == InfoGrid::Host) {
        SetApply(HostChanged());
    } else if (grid == InfoGrid::Redirect) {
        // Row 1 belongs to target 0. Row 0 wraps round to a huge index and, like a row past the
        // loaded table, is compared with an empty text.
        const size_t index = static_cast<size_t>(row - 1);
        const std::string was = index < RedirectTargets.size() ? RedirectTargets[index] : "";
        SetApply(value != was);
    }
}

void TFMain::dirEditChange() {
    // The edit can lose the focus when the grid already shows something else; its text must not
    // land in a zone's row then.
    if (ShownGrid() != InfoGrid::Host)
        return;
    sgInfo->SetCells(1, kRowTemplates, dirEdit->Text());
    SetApply(HostChanged());
}

// Compares the cells as text, so a port typed "080" differs from 80. The caption test makes sure
// the host rows are really in the grid, since grid_ is set before they are filled.
bool TFMain::HostChanged() const {
    if (!UI || sgInfo->Cells(0, kRowHost) != INFO_HostName || grid_ != InfoGrid::Host)
        return false;
    const KyOptions& options = *UI->Settings;
    return sgInfo->Cells(1, kRowHost) != options.Host ||
           sgInfo->Cells(1, kRowPort) != std::to_string(options.Port) ||
           sgInfo->Cells(1, kRowTimeout) != std::to_string(options.MaxTimeout) ||
           sgInfo->Cells(1, kRowTemplates) != options.HtmlTemplatesDir;
}

// Stores what the active page holds. On the Info page the host settings restart the server, but
// only if one of them changed; a redirect table is written without a restart.
void TFMain::bbApplyClick(TObject*) {
    if (PC->ActivePage() == tsResults && UI)
        return ApplyResults();
    if (PC->ActivePage() == tsGeneral && UI)
        return ApplyGeneral();
    if (PC->ActivePage() != tsInfo || !UI)
        return;
    sgInfo->SetEditing(false);
    if (!HostChanged()) {
        if (ShownGrid() == InfoGrid::Redirect) {
            // Joins each row with a bar, the reverse of the split in ShowInfoGrid. Showing the
            // grid again then reloads the targets to compare with and disables Apply.
            TStringList lines;
            for (int row = 1; row < sgInfo->RowCount(); ++row)
                lines.Add(sgInfo->Cells(0, row) + "|" + sgInfo->Cells(1, row));
            UI->WriteRedirectTable(ZoneOfNode(tvMain->Selected()), lines);
            ShowInfoGrid(tvMain->Selected());
        } else if (ShownGrid() == InfoGrid::Host) {
            sgInfo->SetCells(1, kRowMaxClients, "10");
        }
        return;
    }
    // Every row is checked before any option changes.
    const std::string host = sgInfo->Cells(1, kRowHost);
    // A port has to lie in 1 to 65535 and a timeout has to be at least 1. If one row fails, no
    // option is changed and the grid goes back to the stored values, so the other edits are
    // dropped too.
    const int port = StrToIntSafe(sgInfo->Cells(1, kRowPort));
    const int timeout = StrToIntSafe(sgInfo->Cells(1, kRowTimeout));
    if (!IsHostText(host) || port < 1 || port > 65535 || timeout < 1) {
        WarningForm("QKY_MSG_MISSING_HOST_CFG");
        ShowInfoGrid(HostNode);
        return;
    }
    KyOptions& options = *UI->Settings;
    // The options change before the server is stopped and started, so the new values are in place
    // when StartServer runs; they are saved to disk or wherever Save puts them only at the end.
    options.Host = host;
    options.Port = port;
    options.MaxTimeout = timeout;
    options.HtmlTemplatesDir = sgInfo->Cells(1, kRowTemplates);
    options.Saved = false;
    StopServer();
    TFActionProcess progress(nullptr);
    progress.ShowModal();
    StartServer();
    ReportServer();
    SetApply(false);
    options.Save();
}

// Drops unapplied input by showing the page again from its source, which also disables Apply.
void TFMain::bbCancelClick(TObject*) {
    if (PC->ActivePage() == tsResults && UI)
        return ShowResultsPage();
    if (PC->ActivePage() == tsGeneral && UI)
        return ShowGeneralPage();
    if (ShownGrid() == InfoGrid::Redirect)
        ShowInfoGrid(tvMain->Selected());
    else if (ShownGrid() == InfoGrid::Host)
        ShowInfoGrid(HostNode);
}

void TFMain::ShowDirectoriesPage(TTreeNode* node) {
    EnableZoneCommands(2);
    const std::string zone = ZoneOfNode(node);
    if (!zone.empty())
        UI->ShowZoneFolders(zone, 0);
}

// Asked by the pop-up menu to enable its item and again by RemoveMarkedFolder before it acts.
// Without a core, or with a folder tree of another kind, the cast gives null and the answer is no.
bool TFMain::MarkedFolderSelected() {
    const auto* tree = UI ? dynamic_cast<const KyDirTreeView*>(UI->FolderTree.get()) : nullptr;
    TTreeNode* node = tvDirectories->Selected();
    return tree && node && PC->ActivePage() == tsDirectories && tree->IsMissingEntryNode(node);
}

void TFMain::RemoveMarkedFolder() {
    if (!MarkedFolderSelected())
        return;
    const std::string zone = ZoneOfNode(tvMain->Selected());
    if (!CheckOperation(1, zone))
        return;
    // The cast by reference would throw on another kind of tree; MarkedFolderSelected has just
    // tested for that.
    const auto& tree = dynamic_cast<const KyDirTreeView&>(*UI->FolderTree);
    TTreeNode* node = tvDirectories->Selected();
    // Taken before the question: the tree may be filled again while it is open.
    const std::string source = tree.NodeSource(node);
    const std::string path = tree.NodePath(node);
    if (!ConfirmBox(this, FillLangPlaces("QKY_MSG_REMOVE_FOLDER", {path, zone})))
        return;
    KyRecBlock include("DescInclude");
    KyRecBlock exclude("DescExclude");
    std::string folder;
    // Only a result of 1 counts as success. Without a data module nothing is read or written, and
    // the user gets the failure message below.
    bool stored = DataModule && DataModule->GetBaseScope(zone, include, exclude, folder) == 1;
    if (stored) {
        // The folder may stand in either list, so both are searched, and each loses at most one
        // entry. A negative index means it is not in that list.
        for (KyRecBlock* list : {&include, &exclude})
            if (const int at = FindDescriptor(*list, source, path); at >= 0)
                list->Delete(at);
        stored = DataModule->SetBaseScope(zone, include, exclude) == 1;
    }
    if (!stored) {
        WarningForm("QKY_MSG_REMOVE_FOLDER_FAILED", " " + zone);
        return;
    }
    WriteAppLog("TFMain::RemoveMarkedFolder : " + path + " left the zone " + zone);
    // Filled again from the stored scope, so the removed folder leaves the tree.
    UI->ShowZoneFolders(zone, 0);
}

void TFMain::ShowTypesPage(TTreeNode* node) {
    EnableZoneCommands(2);
    // The Plugins page may have taken the list, so it is fetched back before it is filled.
    lvDataSources->SetParent(tsTypes);
    const std::string zone = ZoneOfNode(node);
    if (!zone.empty())
        UI->ShowDataSources(zone, 0);
}

void TFMain::ShowUsersPage() {
    EditUser1->SetEnabled(true);
    DeleteUser1->SetEnabled(true);
    EditGroup1->SetEnabled(true);
    DeleteGroup1->SetEnabled(true);
    PC->HelpContext = kHelpUsers;
}

// Stacks menu, toolbar, tree with pages, and status bar. In a window of 860 by 560 with menu and
// toolbar 50 high together, the middle part is 488 high, the pages are 607 wide and a page's
// content is 599 by 480. The lower limits keep sizes positive in a tiny window.
void TFMain::FormResize() {
    // The login panel may not exist yet when the first resize arrives.
    if (pLogin)
        LayOutLoginPanel();
    const int menu = MainMenu->MenuHeight();
    MainMenu->Resize();
    const int bar = ToolBar->FittingHeight();
    const int status = 22;
    const int top = menu + bar;
    const int height = std::max(Height() - top - status, 50);
    ToolBar->SetBounds(0, menu, Width(), bar);
    // Wide enough for the longest option node's caption, with its picture, in either language.
    tvMain->SetBounds(0, top, 250, height);
    PC->SetBounds(253, top, std::max(Width() - 253, 100), height);
    StatusBar->SetBounds(0, top + height, Width(), status);
    const int pageWidth = std::max(PC->Width() - 8, 50);
    const int pageHeight = std::max(PC->Height() - 8, 50);
    lvObjects->SetBounds(0, 0, pageWidth, pageHeight);
    tvDirectories->SetBounds(0, 0, pageWidth, pageHeight);
    lvDataSources->SetBounds(0, 0, pageWidth, pageHeight);
    // Must follow the line above: on the Plugins page it shortens the shared list again to make
    // room for the buttons.
    LayOutPluginsPage(pageWidth, pageHeight);
    GroupsList->SetBounds(0, 0, pageWidth, pageHeight / 2 - 2);
    UsersList->SetBounds(0, pageHeight / 2, pageWidth, pageHeight / 2);
    const int buttons = 36;
    sgInfo->SetBounds(0, 0, pageWidth, pageHeight - buttons);
    pInfoButtons->SetBounds(0, pageHeight - buttons, pageWidth, buttons);
    bbApply->SetBounds(pageWidth - 170, 6, 80, 25);
    bbCancel->SetBounds(pageWidth - 85, 6, 80, 25);
    // The redirect table is left out because ShowInfoGrid gives its two columns half the width
    // each. For the others a page of 599 with a first column of 150 leaves 443 for the second.
    if (PC->ActivePage() == tsInfo && grid_ != InfoGrid::Redirect) {
        const int rest = sgInfo->Width() - sgInfo->ColWidths(0) - 6;
        sgInfo->SetColWidths(1, std::max(rest, 20));
        if (dirEdit->Visible())
            dirEdit->SetWidth(std::max(rest, 20));
    }
}

void TFMain::DisableZoneCommands() {
    for (TToolButton* button :
         {ToolButtonNew, ToolButtonChange, ToolButtonUpdate, ToolButtonDelete, ToolButtonShedule})
        button->SetEnabled(false);
    for (TMenuItem* item : {CreateNew1, ExtendExisting1, Delete1, Update1, Shedule1})
        item->SetEnabled(false);
}

// Mode 1 allows only a new zone, mode 2 also the commands that act on a zone, and mode 0 works the
// mode out from the selected node: a zone's own node gives 2, an option page 1. Everything is
// disabled first, so a lower mode also takes commands away.
void TFMain::EnableZoneCommands(int mode) {
    DisableZoneCommands();
    // The wizard holds every zone command and the schedule until it closes.
    if (wizardOpen_)
        return;
    if (mode == 0) {
        TTreeNode* node = tvMain->Selected();
        mode = node && (node->Level() <= 1 || !node->Parent() ||
                        node->Parent()->Text() != TN_SearchZones)
                   ? 1
                   : 2;
    }
    if (!UI)
        return;
    ToolButtonNew->SetEnabled(true);
    CreateNew1->SetEnabled(true);
    // The schedule timer is turned on along with the commands, so each call past the wizard and
    // core checks also starts it.
    TimerShedule->SetEnabled(true);
    if (mode == 2) {
        for (TToolButton* button :
             {ToolButtonChange, ToolButtonUpdate, ToolButtonDelete, ToolButtonShedule})
            button->SetEnabled(true);
        for (TMenuItem* item : {ExtendExisting1, Delete1, Update1, Shedule1})
            item->SetEnabled(true);
    }
}

// Bit 1 of the flags demands a zone name and warns if it is empty. When the core cannot perform,
// the answer is no without a message from here.
bool TFMain::CheckOperation(int flags, const std::string& zone) {
    if (!UI || !UI->CanPerform())
        return false;
    if ((flags & 1) && zone.empty()) {
        WarningForm("MSG_FMAREA_SELECT");
        return false;
    }
    return true;
}

// Brings the window in line with a zone that was made or updated. An unknown name gets a node only
// if the core has data for it; a known zone that is selected has its facts read again.
void TFMain::ZoneChanged(const std::string& zone) {
    if (!UI)
        return;
    TTreeNode* node = FindZoneNode(zone);
    if (!node && UI->GetDataBaseInfo(zone)) {
        // Added to the list as well as the tree, since the schedule timer goes through ZoneNames.
        ZoneNames->Add(zone);
        node = AddZoneNode(zone);
        SelectNode(node);
        UserManager->SetGroupRight("Guests", zone, 3);
        UserManager->SyncZones(*UI);
    } else if (node && node == tvMain->Selected()) {
        ShowInfoGrid(node);
    }
    UI->UpdateRedirectTable(zone);
}

// Accepts the zone's node or one of its children and removes the whole zone from the tree.
// ZoneNames is not touched directly; it is read anew when the Search zones list is shown.
void TFMain::RemoveZoneNode(TTreeNode* node) {
    if (!node)
        return;
    if (node->Level() == 3)
        node = node->Parent();
    // Has to be found out before the deletion, as the node must not be used afterwards.
    const bool selected =
        tvMain->Selected() == node || (tvMain->Selected() && tvMain->Selected()->Parent() == node);
    node->Delete();
    if (selected) {
        // Moves without asking tvMainChanging, because unapplied changes of a removed zone have
        // nowhere to go.
        tvMain->SetSelected(SearchZonesNode);
        tvMainChange();
    }
}
