// The folder chooser of a search zone over a tree view: a top node with the zone's name, the
// roots of the folder-listing sources below it, and their folders, loaded two levels ahead as
// nodes open. Ticking or unticking a folder edits the zone's include and exclude lists; a fill
// shows the folders of those lists ticked or unticked. An entry no source offers now (a share
// or drive briefly away) stays in its list and shows as a marked node below the top node; a
// click on a marked include removes it even from a zone's stored folders, since only the
// administrator can tell a folder gone for good. Loads process window messages: while one
// runs, a clear or a new fill asked for by a handler waits until it has returned, and clicks
// on tick boxes are ignored.
#pragma once

#include "core/KyUIDialogs.h"
#include "platform/vcl/Mouse.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class KyDataModule;
class KyDataSources;
class KyDatasourceConfig;
class KyRecBlock;
class TImageList;
class TObject;
class TStringList;
class TTreeNode;
class TTreeView;

// Mode bits of Fill.
inline constexpr int kTreeKeepStored = 0x1; // entries stored in the zone cannot be removed
inline constexpr int kTreeClickable = 0x2;  // tick boxes react to clicks

class KyDirTreeView : public IKyDirTreeView {
public:
    // The tree must outlive the view, which binds the tree's events and unbinds them again.
    KyDirTreeView(TTreeView* tree, KyDataModule& module);
    ~KyDirTreeView() override;
    KyDirTreeView(const KyDirTreeView&) = delete;
    KyDirTreeView& operator=(const KyDirTreeView&) = delete;

    void Clear() override;
    void Fill(const std::string& caption, KyRecBlock& include, bool networkOnly, int mode,
              KyRecBlock& exclude) override;
    // The folder a node stands for, as the lists hold it, and the source that lists it.
    std::string NodePath(TTreeNode* node) const;
    std::string NodeSource(TTreeNode* node) const;
    // The node that shows an entry no source offers now, or none.
    bool IsMissingEntryNode(TTreeNode* node) const;
    // A fill or an expansion is under way (it may be waiting in a handler it let run).
    bool Working() const { return working_ > 0; }

    void TreeExpanding(TObject* sender, TTreeNode* node, bool& allowExpansion);
    void TreeMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void TreeDblClick(TObject* sender);

    int InitialIncludeCount = 0;
    int InitialExcludeCount = 0;
    std::string RootCaption;
    TTreeView* Tree;
    KyDataModule* DataModule;
    std::unique_ptr<KyDataSources> SourceConfigs;
    std::unique_ptr<TStringList> IconCache;
    KyRecBlock* Include = nullptr;
    KyRecBlock* Exclude = nullptr;
    bool Busy = false;
    bool Changed = false;
    bool Filled = false;
    bool NetworkOnly = false;
    int Mode = 0;

private:
    // Counts a load on the stack; the last to return runs what waited for it.
    class WorkScope {
    public:
        explicit WorkScope(KyDirTreeView& view) : view_(view) { ++view_.working_; }
        ~WorkScope();
        WorkScope(const WorkScope&) = delete;
        WorkScope& operator=(const WorkScope&) = delete;

    private:
        KyDirTreeView& view_;
    };
    struct PendingFill {
        std::string caption;
        KyRecBlock* include;
        bool networkOnly;
        int mode;
        KyRecBlock* exclude;
    };
    void RunPending();
    void FillRoots(const std::string& caption);
    void AddSourceRoots(TTreeNode* parent, const std::string& source, const std::string& path);
    void LoadChildren(TTreeNode* node, int depth);
    void ExpandNode(TTreeNode* node);
    // False when a part of the path is not in the tree.
    bool ShowPath(TTreeNode* start, const std::string& path, bool ticked);
    void SetStates(TTreeNode* node, bool ticked);
    void ResetStates(TTreeNode* node);
    void AddMissingEntryNode(const std::string& source, const std::string& path, bool ticked);
    // A click on a tick box: the lists and the ticks follow.
    void ToggleNode(TTreeNode* node);
    // The node's folder lies in a ticked folder, so it is indexed unless excluded.
    bool InTickedFolder(TTreeNode* node) const;
    void DeleteMissingEntryNodes();
    // After the configurations were reloaded; false when a node's source is gone.
    bool RepointNodeData(TTreeNode* node);
    // rootQuery: a row of a source's roots, whose selected picture defaults to its picture.
    TTreeNode* AddRowNode(TTreeNode* parent, const std::string& desc, const std::string& data1,
                          const std::string& data2, bool noTickBox, bool rootQuery,
                          KyDatasourceConfig* config);
    int IconIndex(const std::string& location);
    int ShellIcon(int number);
    bool Stopped();
    void ClearStopWhenIdle();

    std::unique_ptr<TImageList> ownImages_;
    // Marked nodes of entries no source offers now, with the entry's source.
    std::map<TTreeNode*, std::string> missing_;
    int working_ = 0;
    bool clearPending_ = false;
    std::optional<PendingFill> pendingFill_;
};
