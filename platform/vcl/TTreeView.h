// The tree view: nodes with a text, a picture of the tree's image list (another one while
// selected), a tick picture of their state and a pointer of the program's own. A node can
// show an open button before it has children, so that a program loads them only when the
// node opens; opening runs OnExpanding first, in code as by a person's click.
#pragma once

#include "platform/vcl/Controls.h"
#include "platform/vcl/Mouse.h"

#include <functional>
#include <memory>
#include <string>

class TImageList;
class TTreeView;
class TreeNodeItem;

// The node's tick picture: none, or the state indexes the tree draws as an empty and as a
// ticked box.
inline constexpr int kNoStateImage = -1;
inline constexpr int kStateUnticked = 1;
inline constexpr int kStateTicked = 2;

class TTreeNode {
public:
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    std::string Text() const;
    // Keeps the node in its place among its siblings; AlphaSort sorts again.
    void SetText(const std::string& text);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    int SelectedIndex() const { return selectedIndex_; }
    void SetSelectedIndex(int index);
    int StateIndex() const { return stateIndex_; }
    void SetStateIndex(int index);
    void* Data = nullptr;

    // True while it has children or shows its open button without them.
    bool HasChildren() const;
    void SetHasChildren(bool hasChildren);
    int Count() const;
    // None for an index out of range.
    TTreeNode* Item(int index) const;
    TTreeNode* Parent() const;
    // 0 for a top node.
    int Level() const;
    TTreeView* TreeView() const { return &tree_; }

    bool Expanded() const;
    // OnExpanding first, which may load the children or refuse.
    void Expand(bool recurse = false);
    void Collapse(bool recurse = false);
    bool Selected() const;
    // Frees the node with its children.
    void Delete();

    // Where a person sees the tick picture, in the tree's client coordinates; empty without
    // one or while the node is out of sight.
    TRect StateRect() const;

    // For the layer: the Qt item behind the node.
    TreeNodeItem* QtItem() const { return item_; }

private:
    friend class TTreeNodes;
    friend class TTreeView;
    friend class TreeNodeItem;
    TTreeNode(TTreeView& tree, TreeNodeItem* item) : tree_(tree), item_(item) {}
    void ShowPictures();
    TTreeView& tree_;
    TreeNodeItem* item_;
    int imageIndex_ = -1;
    int selectedIndex_ = -1;
    int stateIndex_ = kNoStateImage;
};

class TTreeNodes {
public:
    // A new last child of parent, or a new top node for none; sorted into place while the
    // tree sorts by text.
    TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
    // Every node, top nodes included.
    int Count() const;
    TTreeNode* GetFirstNode() const;
    void Clear();

private:
    friend class TTreeView;
    explicit TTreeNodes(TTreeView& tree) : tree_(tree) {}
    TTreeView& tree_;
};

enum TSortType { stNone, stText };

// The keys a person moves through the tree with; a letter or digit key is its own code and
// jumps to the next node whose text begins with it.
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;

// Where a point lies, or-ed.
using THitTests = int;
inline constexpr THitTests htNowhere = 0x1;
inline constexpr THitTests htOnItem = 0x2;
inline constexpr THitTests htOnButton = 0x4;
inline constexpr THitTests htOnIcon = 0x8;
inline constexpr THitTests htOnIndent = 0x10;
inline constexpr THitTests htOnLabel = 0x20;
inline constexpr THitTests htOnRight = 0x40;
inline constexpr THitTests htOnStateIcon = 0x80;

class TTreeView : public TControl {
public:
    explicit TTreeView(TComponent* owner);
    ~TTreeView() override;
    std::string ClassName() const override { return "TTreeView"; }

    TTreeNodes* Items() { return &items_; }
    // Not owned; the pictures of ImageIndex and SelectedIndex. None draws no pictures.
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);

    // Sorting by text orders every level, letter case ignored, and keeps it sorted.
    TSortType SortType() const { return sortType_; }
    void SetSortType(TSortType sortType);
    void AlphaSort();
    void FullCollapse();

    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* node);
    // Client coordinates.
    THitTests GetHitTestInfoAt(int x, int y) const;
    TTreeNode* GetNodeAt(int x, int y) const;

    // Before a node opens; allowExpansion false keeps it closed.
    std::function<void(TObject* sender, TTreeNode* node, bool& allowExpansion)> OnExpanding;
    // Before a person's press or key moves the selection to node; allowChange false keeps the
    // selected one. Selecting in code does not ask.
    std::function<void(TObject* sender, TTreeNode* node, bool& allowChange)> OnChanging;
    // After a person's press or key moved the selection to node; selecting in code does not
    // report.
    std::function<void(TObject* sender, TTreeNode* node)> OnChange;
    // After the press selected the node under it.
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>
        OnMouseDown;
    TNotifyEvent OnDblClick;

    // What a person's press and double click at a point do, through the window system.
    void MouseDown(TMouseButton button, int x, int y);
    void DblClick(int x, int y);
    // A person's press at one point, move with the left button held and release at another.
    void Drag(int fromX, int fromY, int toX, int toY);
    // What a person's key press in the tree does, through the window system.
    void KeyDown(int key);

    // For the layer.
    struct View;
    View& Nodes() const { return *view_; }

private:
    friend class TTreeNode;
    friend class TTreeNodes;
    bool RunExpanding(TTreeNode* node);
    TTreeNodes items_;
    TImageList* images_ = nullptr;
    TSortType sortType_ = stNone;
    std::unique_ptr<View> view_;
};
