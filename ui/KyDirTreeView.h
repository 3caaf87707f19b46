// The folder chooser of a search zone over a tree view: a top node with the zone's name, the
// roots of the folder-listing sources below it, and their folders, loaded two levels ahead as
// nodes open. Ticking or unticking a folder edits the zone's include and exclude lists; a fill
// shows the folders of those lists ticked or unticked. An entry no source offers now (a share
// or drive briefly away) stays in its list and shows as a marked node below the top node.
#pragma once

#include "core/KyUIDialogs.h"
#include "platform/vcl/Mouse.h"

#include <map>
#include <memory>
#include <string>

class KyDataModule;
class KyDataSources;
class KyDatasourceConfig;
class KyRecBlock;
class KyRecString;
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
    // The folder a node stands for, as the lists hold it.
    std::string NodePath(TTreeNode* node) const;
    // The node that shows an entry no source offers now, or none.
    bool IsMissingEntryNode(TTreeNode* node) const;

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
    void FillRoots(const std::string& caption);
    void AddSourceRoots(TTreeNode* parent, const std::string& source, const std::string& path);
    void LoadChildren(TTreeNode* node, int depth);
    void ExpandNode(TTreeNode* node);
    // False when a part of the entry's path is not in the tree.
    bool ShowPath(TTreeNode* start, const KyRecString& entry, bool ticked);
    void SetStates(TTreeNode* node, bool ticked);
    void ResetStates(TTreeNode* node);
    void AddMissingEntryNode(const KyRecString& entry, bool ticked);
    void DeleteMissingEntryNodes();
    // After the configurations were reloaded; false when a node's source is gone.
    bool RepointNodeData(TTreeNode* node);
    // rootQuery: a row of a source's roots, whose selected picture defaults to its picture.
    TTreeNode* AddRowNode(TTreeNode* parent, const std::string& desc, const std::string& data1,
                          const std::string& data2, bool noTickBox, bool rootQuery,
                          KyDatasourceConfig* config);
    std::string NodeSource(TTreeNode* node) const;
    int IconIndex(const std::string& location);
    int ShellIcon(int number);
    bool Stopped();
    void ClearStopWhenIdle();

    std::unique_ptr<TImageList> ownImages_;
    // Marked nodes of entries no source offers now, with the entry's source.
    std::map<TTreeNode*, std::string> missing_;
};
