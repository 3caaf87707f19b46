/*
 * Shows the folders that data sources list as tree nodes and keeps their tick boxes in step with
 * the include and exclude lists. Fill builds or reuses the nodes, then walks the list entries down
 * the tree with ShowPath, which loads folders on the way through ExpandNode, LoadChildren and
 * ListRows. Clicks go through TreeMouseDown to ToggleNode, which edits the lists first and the
 * ticks after. Loads let handlers run, so each opens a WorkScope; a Clear or Fill asked for
 * meanwhile sets ProcessStopFlag and waits for RunPending.
 */
#include "ui/KyDirTreeView.h"

#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyFlags.h"
#include "kernel/KyIconLocations.h"
#include "kernel/KyTextParsing.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/TImageList.h"
#include "platform/vcl/TStringList.h"
#include "platform/vcl/TTreeView.h"

#include <utility>
#include <vector>

namespace {

// The shell's icons the tree shows.
constexpr int kZoneIcon = 45;
constexpr int kFolderIcon = 3;
constexpr int kOpenFolderIcon = 4;
constexpr int kServerIcon = 15;
constexpr int kMissingEntryIcon = 10;

constexpr const char* kNetworkSource = "KyNetwork";

// The rows a descriptor query gave, up to the first without a Desc field.
struct ListedRow {
    std::string desc;
    std::string type;
    std::string data1;
    std::string data2;
};

bool CarriesInCommand(const std::string& value) {
    return value.find_first_of("\"\r\n") == std::string::npos;
}

// Each call opens its own kernel connection and closes it before returning. The rows are copied
// out, so callers can let handlers run while they add nodes with no result set open. No connection
// or a refused name gives an empty list, which callers cannot tell from an empty folder.
std::vector<ListedRow> ListRows(KyDataModule& module, const std::string& source,
                                const std::string& type, const std::string& path) {
    std::vector<ListedRow> rows;
    // The command stands the path between double quotes: one inside would end it early.
    if (!CarriesInCommand(source) || !CarriesInCommand(path)) {
        WriteAppLog("The folder tree does not list \"" + path + "\" of " + source +
                    ": the name holds a double quote or a line break");
        return rows;
    }
    const int kc = module.Kernel->Connect("Kernel");
    if (kc == 0)
        return rows;
    const KyCommandResult result = module.RunCommand(2, kc, source, type, path);
    if (KyDataSet* set = result.Set) {
        for (set->RowIndex = 0; !set->Eof(); set->Next()) {
            if (!set->FieldByName("Desc"))
                break;
            ListedRow row{set->FieldAsText("Desc"), set->FieldAsText("Type"),
                          set->FieldAsText("Data1"), set->FieldAsText("Data2")};
            if (row.desc.empty())
                continue;
            // The name becomes part of a NodePath that goes into a later command, so an entry that
            // could not be listed again gets no node.
            if (!CarriesInCommand(row.desc)) {
                WriteAppLog("The folder tree skips the entry \"" + row.desc + "\" of " + source +
                            ": its name holds a double quote or a line break");
                continue;
            }
            rows.push_back(std::move(row));
        }
    }
    module.FreeResult(result.Set);
    module.Kernel->Disconnect(kc);
    return rows;
}

bool HasTickBox(const TTreeNode* node) {
    return node->StateIndex() != kNoStateImage;
}

// "(C:) System" stands for "C:" in paths.
std::string PathPartOf(const std::string& text) {
    // A drive letter alone between the brackets is asked for: "(Data) Work" has an "a" at index 2
    // and stays whole.
    if (text.size() >= 3 && text[0] == '(' && text[2] == ':')
        return ExtractBetween(text, '(', ')');
    return text;
}

// The next part of rest: up to the next "\", or for a UNC path the "\\" and the server.
std::string CutPathPart(std::string& rest) {
    // Searching from behind the leading backslashes keeps them in the part: "\\srv\share\docs"
    // gives "\\srv", then "share", then "docs", and rest is empty after the last.
    size_t from = 0;
    if (rest.compare(0, 2, "\\\\") == 0)
        from = 2;
    else if (!rest.empty() && rest[0] == '\\')
        from = 1;
    const size_t cut = rest.find('\\', from);
    std::string part = rest.substr(0, cut);
    rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    return part;
}

} // namespace

KyDirTreeView::KyDirTreeView(TTreeView* tree, KyDataModule& module)
    : Tree(tree), DataModule(&module), SourceConfigs(std::make_unique<KyDataSources>()),
      IconCache(std::make_unique<TStringList>()), ownImages_(std::make_unique<TImageList>()) {
    // Its own image list, so that the icon cache's lines and the images stay one for one.
    Tree->SetImages(ownImages_.get());
    Tree->SetSortType(stText);
    // Loaded first so that it takes image 0, the number FillRoots gives the top node.
    IconIndex(ShellIconLocation(kZoneIcon));
    Tree->OnExpanding = [this](TObject* sender, TTreeNode* node, bool& allow) {
        TreeExpanding(sender, node, allow);
    };
    Tree->OnMouseDown = [this](TObject* sender, TMouseButton button, TShiftState shift, int x,
                               int y) { TreeMouseDown(sender, button, shift, x, y); };
    Tree->OnDblClick = [this](TObject* sender) { TreeDblClick(sender); };
}

// The handlers hold this view, so they go before the nodes do. The images are taken off because
// the list dies with the view while the tree lives on.
KyDirTreeView::~KyDirTreeView() {
    Tree->OnExpanding = nullptr;
    Tree->OnMouseDown = nullptr;
    Tree->OnDblClick = nullptr;
    Tree->Items()->Clear();
    Tree->SetImages(nullptr);
}

KyDirTreeView::WorkScope::~WorkScope() {
    // The count is zero before RunPending starts, so its Clear and Fill act at once instead of
    // queueing themselves again. That Fill opens a scope of its own, so requests made during it
    // are served the same way.
    if (--view_.working_ == 0)
        view_.RunPending();
}

void KyDirTreeView::RunPending() {
    // The load that was stopped for them may have left its nodes half loaded: what waited
    // starts from an empty tree.
    if (clearPending_ || pendingFill_) {
        clearPending_ = false;
        Clear();
    }
    if (pendingFill_) {
        // Copied and reset before the call, since Fill may store a new request here. The two lists
        // are held by pointer and must still exist when a waiting fill runs.
        const PendingFill fill = *pendingFill_;
        pendingFill_.reset();
        Fill(fill.caption, *fill.include, fill.networkOnly, fill.mode, *fill.exclude);
    }
}

void KyDirTreeView::Clear() {
    // The load on the stack holds nodes: they go once it has returned, and it returns soon.
    if (Working()) {
        clearPending_ = true;
        // The last request counts: a clear drops a fill that waited, while a fill asked for after
        // a clear runs behind it.
        pendingFill_.reset();
        ProcessStopFlag = true;
        Filled = false;
        return;
    }
    Tree->Items()->Clear();
    missing_.clear();
    Filled = false;
}

bool KyDirTreeView::Stopped() {
    if (!ProcessStopFlag)
        return false;
    Filled = false;
    return true;
}

void KyDirTreeView::ClearStopWhenIdle() {
    // A stop meant for a running preview or indexing run is not the tree's to cancel.
    if (DataModule->ProcessState == PRC_STATE_NOTHING)
        ProcessStopFlag = false;
}

int KyDirTreeView::IconIndex(const std::string& location) {
    return location.empty() ? -1 : AddIconToImageList(*ownImages_, *IconCache, location);
}

int KyDirTreeView::ShellIcon(int number) {
    return IconIndex(ShellIconLocation(number));
}

void KyDirTreeView::Fill(const std::string& caption, KyRecBlock& include, bool networkOnly,
                         int mode, KyRecBlock& exclude) {
    if (Working()) {
        // Asked from a handler the running load let run: that load stops and this fill
        // follows it.
        pendingFill_ = PendingFill{caption, &include, networkOnly, mode, &exclude};
        ProcessStopFlag = true;
        Filled = false;
        return;
    }
    WorkScope work(*this);
    NetworkOnly = networkOnly;
    if (mode == 0 && caption == RootCaption && Filled)
        return;
    InitialIncludeCount = 0;
    InitialExcludeCount = 0;
    auto fresh = std::make_unique<KyDataSources>();
    fresh->LoadFromRegistry(AppRootKey);
    // From here fresh holds the old set. It must live until the kept nodes are repointed or
    // deleted, because RepointNodeData reads the names through the old pointers.
    std::swap(SourceConfigs, fresh);
    Mode = mode;
    RootCaption = caption;
    Include = &include;
    Exclude = &exclude;
    // Entries below these counts are the stored ones. With 3 stored includes ToggleNode refuses to
    // remove indexes 0 to 2, marked nodes aside, and may remove index 3. Without the bit both
    // counts are 0 and no entry is locked.
    if (mode & kTreeKeepStored) {
        InitialIncludeCount = include.Count();
        InitialExcludeCount = exclude.Count();
    }
    ClearStopWhenIdle();
    Tree->SetCursor(crHourGlass);
    Application->ProcessMessages();

    DeleteMissingEntryNodes();
    TTreeNode* top = Tree->Items()->GetFirstNode();
    // Nodes kept from the last fill point at configurations of the set just replaced.
    if (top && !RepointNodeData(top)) {
        Tree->Items()->Clear();
        top = nullptr;
    }
    fresh.reset();
    if (!top) {
        FillRoots(caption);
        Tree->SetSortType(stText);
    } else {
        Tree->FullCollapse();
        top->SetText(caption);
        ResetStates(top);
    }
    top = Tree->Items()->GetFirstNode();
    // The entries as they stand now: the walk lets handlers run, and they may change the lists.
    struct Entry {
        std::string source;
        std::string path;
        bool ticked;
    };
    std::vector<Entry> entries;
    // Includes come first, so that an exclude inside one has the last word: C:\Docs ticks its
    // whole branch, then the exclude C:\Docs\Old unticks Old and what lies below it.
    for (const auto& [list, ticked] : {std::pair{&include, true}, std::pair{&exclude, false}})
        for (int i = 0; i < list->Count(); ++i)
            entries.push_back({list->Get(i)->Name, list->Get(i)->Title, ticked});
    // An entry not found now keeps its place in the list: a share or drive that is away for a
    // while must not leave the zone for good.
    for (const Entry& entry : entries)
        if (top && !ShowPath(top, entry.path, entry.ticked))
            AddMissingEntryNode(entry.source, entry.path, entry.ticked);

    Tree->SetCursor(crDefault);
    Application->ProcessMessages();
    Filled = true;
    Busy = false;
    Changed = false;
}

// Matches by name, since the old and new sets share no objects. A false result can leave some
// nodes repointed and others not, so the caller has to drop the whole tree.
bool KyDirTreeView::RepointNodeData(TTreeNode* node) {
    if (node->Data) {
        const auto* old = static_cast<KyDatasourceConfig*>(node->Data);
        KyDatasourceConfig* now = SourceConfigs->FindConfig(old->Name);
        if (!now)
            return false;
        node->Data = now;
    }
    for (int i = 0; i < node->Count(); ++i)
        if (!RepointNodeData(node->Item(i)))
            return false;
    return true;
}

void KyDirTreeView::FillRoots(const std::string& caption) {
    Tree->SetSortType(stNone);
    TTreeNode* top = Tree->Items()->AddChild(nullptr, caption);
    top->SetImageIndex(0);
    top->SetSelectedIndex(0);
    for (int i = 0; i < SourceConfigs->Count(); ++i) {
        const KyDatasourceConfig* config = SourceConfigs->Get(i);
        if ((config->Flags & DS_TREEVIEW) == 0)
            continue;
        if (Stopped())
            return;
        if ((config->Name == kNetworkSource) != NetworkOnly)
            continue;
        AddSourceRoots(top, config->Name, "");
        if (Stopped())
            return;
    }
}

TTreeNode* KyDirTreeView::AddRowNode(TTreeNode* parent, const std::string& desc,
                                     const std::string& data1, const std::string& data2,
                                     bool noTickBox, bool rootQuery, KyDatasourceConfig* config) {
    TTreeNode* node = Tree->Items()->AddChild(parent, desc);
    // data1 locates the normal picture and data2 the selected one. Without a usable one a folder
    // falls back to the closed and open folder icons, while a root repeats its normal picture when
    // selected.
    int image = data1.empty() ? -1 : IconIndex(data1);
    if (image < 0)
        image = ShellIcon(kFolderIcon);
    int selected = data2.empty() ? -1 : IconIndex(data2);
    if (selected < 0)
        selected = rootQuery ? image : ShellIcon(kOpenFolderIcon);
    node->SetImageIndex(image);
    node->SetSelectedIndex(selected);
    node->Data = config;
    node->SetStateIndex(noTickBox ? kNoStateImage : kStateUnticked);
    return node;
}

void KyDirTreeView::AddSourceRoots(TTreeNode* parent, const std::string& source,
                                   const std::string& path) {
    KyDatasourceConfig* config = SourceConfigs->FindConfig(source);
    for (const ListedRow& row : ListRows(*DataModule, source, "ROOT", path)) {
        if (Stopped())
            return;
        TTreeNode* node =
            AddRowNode(parent, row.desc, row.data1, row.data2, row.type == "ROOT", true, config);
        // Nothing is loaded below a root yet, so the node is told to offer expansion; opening it
        // does the loading.
        node->SetHasChildren(true);
        Application->ProcessMessages();
    }
}

void KyDirTreeView::LoadChildren(TTreeNode* node, int depth) {
    // Depth 0 lists the node and its children, giving two levels; depth 1 lists only the node
    // itself; depth 2 ends the recursion.
    if (Stopped() || depth >= 2)
        return;
    auto* config = static_cast<KyDatasourceConfig*>(node->Data);
    const std::string source = NodeSource(node);
    for (const ListedRow& row : ListRows(*DataModule, source, "DIRECTORY", NodePath(node))) {
        if (Stopped())
            return;
        TTreeNode* child =
            AddRowNode(node, row.desc, row.data1, row.data2, row.type == "ROOT", false, config);
        // A child is still unticked while its own folders load; the SetStates call of its parent,
        // made last, brings the tick down to all of them.
        LoadChildren(child, depth + 1);
    }
    // New folders take their parent's tick, except excluded ones.
    SetStates(node, node->StateIndex() == kStateTicked);
}

void KyDirTreeView::ExpandNode(TTreeNode* node) {
    if (!node || node->Level() == 0)
        return;
    Tree->SetSortType(stNone);
    // A node without a tick box gets its roots once. One with children gets the level below them
    // loaded, so the tree stays ahead of the user, and an empty one gets two levels. A child
    // without subfolders also counts 0 and is listed again at each expansion.
    if (!HasTickBox(node)) {
        if (node->Count() == 0)
            AddSourceRoots(node, NodeSource(node), NodePath(node));
    } else if (node->Count() > 0) {
        for (int i = 0; i < node->Count(); ++i)
            if (node->Item(i)->Count() == 0)
                LoadChildren(node->Item(i), 1);
    } else if (!IsMissingEntryNode(node)) {
        LoadChildren(node, 0);
    }
    Tree->SetSortType(stText);
}

bool KyDirTreeView::ShowPath(TTreeNode* start, const std::string& path, bool ticked) {
    TTreeNode* current = start;
    std::string rest = path;
    while (!rest.empty()) {
        const std::string part = CutPathPart(rest);
        TTreeNode* found = nullptr;
        for (int i = 0; i < current->Count() && !found; ++i) {
            if (Stopped())
                break;
            TTreeNode* child = current->Item(i);
            if (IsMissingEntryNode(child))
                continue;
            // At level 1 the text may carry a drive label, so "(C:) System" is compared as "C:";
            // deeper nodes are compared by their full text.
            const std::string text =
                child->Level() == 1 ? PathPartOf(child->Text()) : child->Text();
            if (text == part)
                found = child;
        }
        // A stopped walk leaves the entry in its list and ticks nothing half-way.
        if (Stopped())
            return true;
        if (found) {
            if (!current->Expanded()) {
                current->Expand(false);
                Application->ProcessMessages();
            }
            ExpandNode(found);
            current = found;
            continue;
        }
        // Only a part with a leading backslash, such as the server "\\srv", may be added by name.
        // Its roots are then asked for with the server as path, and the next part, "share", is
        // looked up among them. A plain folder name not found ends the walk.
        if (part.empty() || part[0] != '\\')
            return false;
        TTreeNode* server = Tree->Items()->AddChild(start, part);
        server->SetImageIndex(ShellIcon(kServerIcon));
        server->SetSelectedIndex(ShellIcon(kServerIcon));
        server->Data = SourceConfigs->FindConfig(kNetworkSource);
        AddSourceRoots(server, kNetworkSource, part);
        current = server;
        if (Stopped())
            return true;
    }
    SetStates(current, ticked);
    return true;
}

void KyDirTreeView::AddMissingEntryNode(const std::string& source, const std::string& path,
                                        bool ticked) {
    TTreeNode* top = Tree->Items()->GetFirstNode();
    if (!top)
        return;
    TTreeNode* node = Tree->Items()->AddChild(top, path);
    const int image = ShellIcon(kMissingEntryIcon);
    node->SetImageIndex(image);
    node->SetSelectedIndex(image);
    // The configuration may be gone, leaving Data null, so missing_ keeps the source by name for
    // NodeSource.
    node->Data = SourceConfigs->FindConfig(source);
    node->SetStateIndex(ticked ? kStateTicked : kStateUnticked);
    missing_[node] = source;
}

void KyDirTreeView::DeleteMissingEntryNodes() {
    for (auto& [node, source] : missing_)
        node->Delete();
    missing_.clear();
}

bool KyDirTreeView::IsMissingEntryNode(TTreeNode* node) const {
    return missing_.count(node) > 0;
}

// Unticking reaches every loaded node below. Ticking leaves a node named in the exclude list as it
// is. Nodes without a tick box are passed through to their children.
void KyDirTreeView::SetStates(TTreeNode* node, bool ticked) {
    if (HasTickBox(node)) {
        if (!ticked)
            node->SetStateIndex(kStateUnticked);
        else if (!Exclude || FindDescriptor(*Exclude, NodeSource(node), NodePath(node)) < 0)
            node->SetStateIndex(kStateTicked);
    }
    for (int i = 0; i < node->Count(); ++i)
        SetStates(node->Item(i), ticked);
}

void KyDirTreeView::ResetStates(TTreeNode* node) {
    for (int i = 0; i < node->Count(); ++i) {
        TTreeNode* child = node->Item(i);
        if (HasTickBox(child))
            child->SetStateIndex(kStateUnticked);
        ResetStates(child);
    }
}

std::string KyDirTreeView::NodeSource(TTreeNode* node) const {
    const auto found = missing_.find(node);
    if (found != missing_.end())
        return found->second;
    return node->Data ? static_cast<KyDatasourceConfig*>(node->Data)->Name : std::string();
}

std::string KyDirTreeView::NodePath(TTreeNode* node) const {
    if (IsMissingEntryNode(node))
        return node->Text();
    std::string path;
    // Builds the path from the leaf up: Old, then Docs\Old, then C:\Docs\Old below the root "(C:)
    // System". A node without a tick box adds its own text and ends the climb, so a share below
    // such a node "\\srv" gives "\\srv\share" whatever lies above.
    for (TTreeNode* at = node; at && at->Level() > 0; at = at->Parent()) {
        std::string part = PathPartOf(at->Text());
        if (!path.empty())
            part.append("\\").append(path);
        path = std::move(part);
        if (!HasTickBox(at))
            break;
    }
    return path;
}

void KyDirTreeView::TreeExpanding(TObject*, TTreeNode* node, bool&) {
    // Declared first and so destroyed last: a waiting clear or fill runs only after ExpandNode is
    // done with its nodes and the cursor is back.
    WorkScope work(*this);
    ClearStopWhenIdle();
    Tree->SetSelected(node);
    Tree->SetCursor(crHourGlass);
    ExpandNode(node);
    Tree->SetCursor(crDefault);
}

void KyDirTreeView::TreeDblClick(TObject*) {
    WorkScope work(*this);
    ClearStopWhenIdle();
    ExpandNode(Tree->Selected());
}

// The direct parent is enough, because SetStates carries a tick down to the folders below.
bool KyDirTreeView::InTickedFolder(TTreeNode* node) const {
    const TTreeNode* parent = node->Parent();
    return parent && HasTickBox(parent) && parent->StateIndex() == kStateTicked;
}

void KyDirTreeView::ToggleNode(TTreeNode* node) {
    const std::string source = NodeSource(node);
    const std::string path = NodePath(node);
    const int included = FindDescriptor(*Include, source, path);
    const int excluded = FindDescriptor(*Exclude, source, path);
    // A marked include the administrator unticks leaves the zone even when the zone stored
    // it: its folder may be gone for good, and nothing else could remove it.
    const bool marked = IsMissingEntryNode(node);
    if (node->StateIndex() == kStateUnticked) {
        if (included < 0 && excluded < 0) {
            Include->AddField(0, 0, 0, source, path);
        } else if (excluded >= InitialExcludeCount) {
            Exclude->Delete(excluded);
            // Out of the exclude list but in no ticked folder: only its own entry includes it.
            if (!InTickedFolder(node) && included < 0)
                Include->AddField(0, 0, 0, source, path);
        } else {
            return;
        }
        // After the list edit, as SetStates would leave the node unticked while the exclude list
        // still names it.
        SetStates(node, true);
    } else {
        if (included < 0 && excluded < 0) {
            Exclude->AddField(0, 0, 0, source, path);
        } else if (included >= InitialIncludeCount || (marked && included >= 0)) {
            Include->Delete(included);
            // A stored entry is gone, so the limit moves too: with 3 stored and index 1 deleted,
            // the stored ones are 0 and 1, and a limit left at 3 would lock the first new entry at
            // index 2.
            if (included < InitialIncludeCount)
                --InitialIncludeCount;
            // Still inside a ticked folder (ticked after this one): it must be left out.
            if (InTickedFolder(node) && excluded < 0)
                Exclude->AddField(0, 0, 0, source, path);
        } else {
            return;
        }
        SetStates(node, false);
    }
    Changed = true;
}

void KyDirTreeView::TreeMouseDown(TObject*, TMouseButton, TShiftState, int x, int y) {
    ClearStopWhenIdle();
    // While a load adds nodes the ticks it shows are not yet the lists'.
    if (Busy || Working() || (Mode & kTreeClickable) == 0 || !Include || !Exclude)
        return;
    Busy = true;
    TTreeNode* node = Tree->Selected();
    if (node && (Tree->GetHitTestInfoAt(x, y) & htOnStateIcon) && HasTickBox(node))
        ToggleNode(node);
    Busy = false;
}
