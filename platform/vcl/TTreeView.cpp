/*
 * Puts a tree of nodes on top of a Qt tree widget. Each node lives inside its Qt item, so its
 * lifetime, place and children are those of the item. Presses and keys arrive at the widget, which
 * asks OnChanging before the selection moves and reports OnChange afterwards; selecting in code
 * passes by both. Opening a node leads to RunExpanding in code as by a click, and a flag keeps an
 * opening in code from being asked about twice. Simulated input is sent as Qt events and takes the
 * same path as a person's.
 */
#include "platform/vcl/TTreeView.h"

#include "platform/charset/Cp1251.h"
#include "platform/vcl/QtEdge.h"
#include "platform/vcl/TImageList.h"
#include "platform/win/WinPaths.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

// Each Qt item holds its node, so freeing an item (Qt frees an item's children with it) frees
// the nodes below it too.
class TreeNodeItem : public QTreeWidgetItem {
public:
    // Not checkable by Qt: the program alone turns a tick, on its own mouse handler.
    explicit TreeNodeItem(TTreeView& tree) : node(tree, this) {
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    // Letter case ignored, in the system's code page.
    bool operator<(const QTreeWidgetItem& other) const override {
        // The cast holds because AddChild fills the tree with this type alone.
        return AnsiCompareText(text, static_cast<const TreeNodeItem&>(other).text) < 0;
    }
    std::string text;
    TTreeNode node;
};

namespace {

// Gives null for null, so callers can pass on whatever Qt returns for no item. Qt's hidden root is
// no TreeNodeItem and must not come here.
TTreeNode* NodeOf(QTreeWidgetItem* item) {
    return item ? &static_cast<TreeNodeItem*>(item)->node : nullptr;
}

// Gives the tick box's, icon's and text's places of a row as the view draws them.
class NodeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Qt's initStyleOption is protected; this opens it to TreeWidget::ItemOption.
    void InitOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
        initStyleOption(option, index);
    }
};

Qt::MouseButton QtButton(TMouseButton button) {
    return button == mbRight    ? Qt::RightButton
           : button == mbMiddle ? Qt::MiddleButton
                                : Qt::LeftButton;
}

// Any button other than right and middle counts as left.
TMouseButton VclButton(Qt::MouseButton button) {
    return button == Qt::RightButton ? mbRight : button == Qt::MiddleButton ? mbMiddle : mbLeft;
}

TShiftState VclShift(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ShiftModifier ? ssShift : 0) |
           (modifiers & Qt::AltModifier ? ssAlt : 0) |
           (modifiers & Qt::ControlModifier ? ssCtrl : 0);
}

// No list or an index out of range gives a null pixmap, which ShowPictures leaves out. A picture
// whose file cannot be found or loaded gives a transparent one of its size, so the text keeps its
// place.
QPixmap PicturePixmapOf(const TImageList* images, int index) {
    if (!images || index < 0 || index >= images->Count())
        return {};
    const TPicture& picture = images->GetImage(index);
    // At least 1 by 1, as a pixmap without area is null to Qt.
    QPixmap pixmap(std::max(picture.Width, 1), std::max(picture.Height, 1));
    pixmap.fill(Qt::transparent);
    std::string file;
    QImage image;
    if (picture.IconFile.empty() || !WinPathToLinux(picture.IconFile, file) ||
        !image.load(QString::fromUtf8(file.c_str())))
        return pixmap;
    // With Width 20 and IconSize 16 the image fills 16 by 16 at the top left and leaves 4 columns
    // clear on the right; with IconSize 0 it is drawn 20 by 20.
    const int size = picture.IconSize > 0 ? picture.IconSize : picture.Width;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, size, size), image);
    return pixmap;
}

} // namespace

class TreeWidget : public QTreeWidget {
public:
    TreeWidget() : delegate_(new NodeDelegate(this)) {
        setItemDelegate(delegate_);
        setHeaderHidden(true);
        setColumnCount(1);
        setSelectionMode(QAbstractItemView::SingleSelection);
        // Qt then takes one row's height for all rows.
        setUniformRowHeights(true);
    }

    QModelIndex IndexOf(const QTreeWidgetItem* item) const { return indexFromItem(item); }

    // Rebuilds the option Qt draws the row from: the view's own settings, then the row's place,
    // then the item's text, icon and tick. StateRect and GetHitTestInfoAt hand it to the style, so
    // their places match the drawing.
    QStyleOptionViewItem ItemOption(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        delegate_->InitOption(&option, index);
        return option;
    }

    TTreeView* owner = nullptr;
    bool expandingInCode = false;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // A refused press is dropped whole: Qt does not see it and OnMouseDown does not run.
        if (!PressMayChange(event->position().toPoint())) {
            event->accept();
            return;
        }
        // OnChange runs inside this call, so it comes before OnMouseDown.
        ReportingChange([&] { QTreeWidget::mousePressEvent(event); });
        if (owner && owner->OnMouseDown) {
            const QPoint at = event->position().toPoint();
            owner->OnMouseDown(owner, VclButton(event->button()), VclShift(event->modifiers()),
                               at.x(), at.y());
        }
    }
    // A press picks the node; moving with a button held does not sweep the selection
    // along, since every node crossed would ask OnChanging in the middle of the move.
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() != Qt::NoButton) {
            event->accept();
            return;
        }
        QTreeWidget::mouseMoveEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QTreeWidget::mouseDoubleClickEvent(event);
        if (owner && owner->OnDblClick)
            owner->OnDblClick(owner);
    }
    void keyPressEvent(QKeyEvent* event) override {
        ReportingChange([&] { QTreeWidget::keyPressEvent(event); });
    }
    // Every navigation key goes through here; a refused move stays on the current node.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const QModelIndex to = QTreeWidget::moveCursor(action, modifiers);
        return MayChangeTo(to) ? to : currentIndex();
    }

public:
    // Typing jumps straight to the found node, so the search runs unseen and the node found
    // is asked about before the selection moves there.
    void keyboardSearch(const QString& search) override {
        // Persistent indexes still point at their rows if an OnChanging handler adds or removes
        // others.
        const QPersistentModelIndex before = currentIndex();
        {
            const QSignalBlocker quiet(selectionModel());
            QTreeWidget::keyboardSearch(search);
        }
        const QPersistentModelIndex found = currentIndex();
        if (found == before)
            return;
        {
            const QSignalBlocker quiet(selectionModel());
            selectionModel()->setCurrentIndex(before, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
        }
        if (MayChangeTo(found))
            setCurrentIndex(found);
        // The blocked signals also kept the view from repainting the rows concerned.
        viewport()->update();
    }

private:
    // Runs Qt's handling of one event and compares the selected node before and after. Pressing
    // the selected node again therefore reports nothing, nor does a key search that was refused.
    template <typename Handle> void ReportingChange(Handle handle) {
        TTreeNode* before = owner ? owner->Selected() : nullptr;
        handle();
        if (owner && owner->OnChange && owner->Selected() != before)
            owner->OnChange(owner, owner->Selected());
    }
    // A press on another node's row (not on its expand button) asks OnChanging first.
    bool PressMayChange(const QPoint& at) {
        // Left of the row's rectangle, where the open button is, nothing is asked. Below the last
        // row the index is invalid and the press goes through.
        const QModelIndex index = indexAt(at);
        return at.x() < visualRect(index).left() || MayChangeTo(index);
    }
    // True without a handler, for no row and for the node already selected. Otherwise OnChanging
    // decides; allow starts true, so a handler that leaves it alone permits the move.
    bool MayChangeTo(const QModelIndex& index) {
        if (!owner || !owner->OnChanging || !index.isValid())
            return true;
        TTreeNode* node = NodeOf(itemFromIndex(index));
        if (!node || node == owner->Selected())
            return true;
        bool allow = true;
        owner->OnChanging(owner, node, allow);
        return allow;
    }
    NodeDelegate* delegate_;
};

struct TTreeView::View {
    TreeWidget* widget = nullptr;
};

namespace {

QWidget* NewTreeWidget() {
    EnsureQtApplication();
    return new TreeWidget;
}

// While the program expands a node itself, Qt's report of the expansion is its own echo.
class ExpandingInCode {
public:
    // Remembers the old flag and puts it back, so that an inner guard does not end the cover of an
    // outer one.
    explicit ExpandingInCode(TreeWidget* widget) : widget_(widget), was_(widget->expandingInCode) {
        widget_->expandingInCode = true;
    }
    ~ExpandingInCode() { widget_->expandingInCode = was_; }
    ExpandingInCode(const ExpandingInCode&) = delete;
    ExpandingInCode& operator=(const ExpandingInCode&) = delete;

private:
    TreeWidget* widget_;
    bool was_;
};

// Counts children and all nodes below them: two top nodes, the first with three children, give 2 +
// 3 + 0 = 5.
int CountBelow(const QTreeWidgetItem* item) {
    int count = item->childCount();
    for (int i = 0; i < item->childCount(); ++i)
        count += CountBelow(item->child(i));
    return count;
}

} // namespace

std::string TTreeNode::Text() const {
    return item_->text;
}

// The text is held twice: as given, for Text and for sorting, and converted, for Qt to draw. Both
// must change together.
void TTreeNode::SetText(const std::string& text) {
    item_->text = text;
    item_->setText(0, ToQt(text));
}

void TTreeNode::SetImageIndex(int index) {
    imageIndex_ = index;
    ShowPictures();
}

void TTreeNode::SetSelectedIndex(int index) {
    selectedIndex_ = index;
    ShowPictures();
}

// Builds the icon anew from both indexes each time. Without a selected picture Qt falls back on
// the normal one.
void TTreeNode::ShowPictures() {
    QIcon icon;
    const QPixmap normal = PicturePixmapOf(tree_.Images(), imageIndex_);
    const QPixmap selected = PicturePixmapOf(tree_.Images(), selectedIndex_);
    if (!normal.isNull())
        icon.addPixmap(normal, QIcon::Normal);
    if (!selected.isNull())
        icon.addPixmap(selected, QIcon::Selected);
    item_->setIcon(0, icon);
}

// Any index but the two tick states takes the box away, as Qt draws none for an empty check state.
// StateIndex still gives the index that was set.
void TTreeNode::SetStateIndex(int index) {
    stateIndex_ = index;
    if (index == kStateUnticked || index == kStateTicked)
        item_->setData(0, Qt::CheckStateRole, index == kStateTicked ? Qt::Checked : Qt::Unchecked);
    else
        item_->setData(0, Qt::CheckStateRole, QVariant());
}

bool TTreeNode::HasChildren() const {
    return item_->childCount() > 0 ||
           item_->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

// False hides the button of a childless node only; one with children keeps it.
void TTreeNode::SetHasChildren(bool hasChildren) {
    item_->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                               : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

int TTreeNode::Count() const {
    return item_->childCount();
}

TTreeNode* TTreeNode::Item(int index) const {
    return index >= 0 && index < item_->childCount() ? NodeOf(item_->child(index)) : nullptr;
}

// For a top item Qt gives null, not its hidden root.
TTreeNode* TTreeNode::Parent() const {
    return NodeOf(item_->parent());
}

int TTreeNode::Level() const {
    int level = 0;
    for (const QTreeWidgetItem* up = item_->parent(); up; up = up->parent())
        ++level;
    return level;
}

bool TTreeNode::Expanded() const {
    return item_->isExpanded();
}

// A refusal also ends the recursion below this node. A node already open is not asked about again,
// but its children are still gone through.
void TTreeNode::Expand(bool recurse) {
    if (!Expanded()) {
        if (!tree_.RunExpanding(this))
            return;
        // Without the guard the itemExpanded handler would ask OnExpanding a second time.
        ExpandingInCode guard(tree_.Nodes().widget);
        item_->setExpanded(true);
    }
    // Count is read after OnExpanding ran, so children it has just loaded are opened too.
    if (recurse)
        for (int i = 0; i < Count(); ++i)
            Item(i)->Expand(true);
}

// Closing asks nothing. With recurse the nodes below close as well, so reopening this one shows
// its children closed.
void TTreeNode::Collapse(bool recurse) {
    item_->setExpanded(false);
    if (recurse)
        for (int i = 0; i < Count(); ++i)
            Item(i)->Collapse(true);
}

bool TTreeNode::Selected() const {
    return tree_.Selected() == this;
}

// Qt takes the item out of its tree as it is freed. The node is a part of the item, so neither it
// nor a node below it may be used after this call.
void TTreeNode::Delete() {
    delete item_; // frees this node
}

TRect TTreeNode::StateRect() const {
    TreeWidget* widget = tree_.Nodes().widget;
    const QModelIndex index = widget->IndexOf(item_);
    // A node below a closed parent has an empty visualRect.
    if (stateIndex_ == kNoStateImage || !index.isValid() || widget->visualRect(index).isEmpty())
        return {};
    const QStyleOptionViewItem option = widget->ItemOption(index);
    const QRect box =
        widget->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, widget);
    // QRect's right and bottom are the last pixels inside, while the result's lie one past them: a
    // box 13 wide from 4 has right() 16 and gives 17.
    return {box.left(), box.top(), box.right() + 1, box.bottom() + 1};
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::string& text) {
    TreeWidget* widget = tree_.Nodes().widget;
    auto* item = new TreeNodeItem(tree_);
    item->text = text;
    item->setText(0, ToQt(text));
    QTreeWidgetItem* under = parent ? parent->item_ : widget->invisibleRootItem();
    int place = under->childCount();
    // Walks back from the end past the siblings that sort after the new text: among "a" and "c", a
    // new "B" starts at 2, passes "c" and goes in at 1. Equal texts keep the order they were added
    // in. This counts on the siblings being in order already.
    if (tree_.SortType() == stText)
        while (place > 0 && *item < *under->child(place - 1))
            --place;
    under->insertChild(place, item);
    return &item->node;
}

int TTreeNodes::Count() const {
    return CountBelow(tree_.Nodes().widget->invisibleRootItem());
}

// Null for an empty tree.
TTreeNode* TTreeNodes::GetFirstNode() const {
    return NodeOf(tree_.Nodes().widget->topLevelItem(0));
}

// Frees every node, so node pointers kept elsewhere must be dropped; what Data points to is left
// alone.
void TTreeNodes::Clear() {
    tree_.Nodes().widget->clear();
}

TTreeView::TTreeView(TComponent* owner)
    : TControl(owner, NewTreeWidget()), items_(*this), view_(std::make_unique<View>()) {
    // The base is constructed first, with the widget from NewTreeWidget, so Handle gives a
    // TreeWidget here.
    view_->widget = static_cast<TreeWidget*>(Handle());
    view_->widget->owner = this;
    QObject::connect(view_->widget, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* item) {
        if (view_->widget->expandingInCode)
            return;
        // Qt reports an opening after it happened, so a refusal has to close the node again.
        if (!RunExpanding(NodeOf(item))) {
            ExpandingInCode guard(view_->widget);
            item->setExpanded(false);
        }
    });
}

TTreeView::~TTreeView() {
    // The form may have freed the widget with its own already.
    if (auto* widget = static_cast<TreeWidget*>(Handle())) {
        // The connected handler captures this, so it goes first. The owner is cleared next, so
        // that emptying the widget runs none of the program's handlers. The nodes hold a reference
        // to this tree and are freed while it still exists.
        QObject::disconnect(widget, nullptr, nullptr, nullptr);
        widget->owner = nullptr;
        widget->clear();
    }
}

// Redraws nothing: a node fetches its pictures when one of its indexes is set, so the list has to
// be there before that.
void TTreeView::SetImages(TImageList* images) {
    images_ = images;
}

// stNone leaves the present order; new nodes then simply go last.
void TTreeView::SetSortType(TSortType sortType) {
    sortType_ = sortType;
    if (sortType == stText)
        AlphaSort();
}

void TTreeView::AlphaSort() {
    view_->widget->sortItems(0, Qt::AscendingOrder);
}

void TTreeView::FullCollapse() {
    view_->widget->collapseAll();
}

TTreeNode* TTreeView::Selected() const {
    return NodeOf(view_->widget->currentItem());
}

// Passes by ReportingChange, so neither OnChanging nor OnChange runs. After null, Selected gives
// none.
void TTreeView::SetSelected(TTreeNode* node) {
    view_->widget->setCurrentItem(node ? node->item_ : nullptr);
}

THitTests TTreeView::GetHitTestInfoAt(int x, int y) const {
    TreeWidget* widget = view_->widget;
    const QPoint at(x, y);
    const QModelIndex index = widget->indexAt(at);
    if (!index.isValid())
        return htNowhere;
    const QRect row = widget->visualRect(index);
    // The row's rectangle starts after the indent. With an indentation of 20 and a row starting at
    // 40, x from 20 to 39 is the button if the node has one, and x below 20 is indent.
    if (x < row.left()) {
        const bool button = x >= row.left() - widget->indentation() &&
                            NodeOf(widget->itemFromIndex(index))->HasChildren();
        return button ? htOnButton : htOnIndent;
    }
    const QStyleOptionViewItem option = widget->ItemOption(index);
    QStyle* style = widget->style();
    if ((option.features & QStyleOptionViewItem::HasCheckIndicator) &&
        style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, widget).contains(at))
        return htOnItem | htOnStateIcon;
    if ((option.features & QStyleOptionViewItem::HasDecoration) &&
        style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, widget).contains(at))
        return htOnItem | htOnIcon;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The style's text rectangle can be wider than the text, so the label is measured by the text
    // itself plus 4: starting at 50 with a text 30 wide, x up to 83 is the label and 84 is
    // htOnRight.
    const int textEnd = text.left() + widget->fontMetrics().horizontalAdvance(option.text) + 4;
    return x < textEnd ? htOnItem | htOnLabel : htOnRight;
}

TTreeNode* TTreeView::GetNodeAt(int x, int y) const {
    return NodeOf(view_->widget->itemAt(x, y));
}

// Shared by Expand and the itemExpanded handler. Without OnExpanding a node may open.
bool TTreeView::RunExpanding(TTreeNode* node) {
    bool allow = true;
    if (OnExpanding)
        OnExpanding(this, node, allow);
    return allow;
}

// The events go to the viewport, whose coordinates x and y are. sendEvent delivers at once, so the
// handlers have run when this returns.
void TTreeView::MouseDown(TMouseButton button, int x, int y) {
    QWidget* area = view_->widget->viewport();
    const QPointF at(x, y);
    const QPointF global = area->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, QtButton(button), QtButton(button),
                      Qt::NoModifier);
    QCoreApplication::sendEvent(area, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, QtButton(button), Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(area, &release);
}

void TTreeView::Drag(int fromX, int fromY, int toX, int toY) {
    QWidget* area = view_->widget->viewport();
    // A move changes no button and so names none; held tells what is down, and mouseMoveEvent goes
    // by that.
    const auto send = [area](QEvent::Type type, const QPointF& at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, area->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(area, &event);
    };
    const QPointF from(fromX, fromY);
    const QPointF to(toX, toY);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Passes a point on the way as well: from (10, 10) to (10, 50) the first move lies at (10,
    // 30).
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void TTreeView::KeyDown(int key) {
    static const std::pair<int, Qt::Key> kNavigation[] = {
        {VK_PRIOR, Qt::Key_PageUp}, {VK_NEXT, Qt::Key_PageDown}, {VK_END, Qt::Key_End},
        {VK_HOME, Qt::Key_Home},    {VK_LEFT, Qt::Key_Left},     {VK_UP, Qt::Key_Up},
        {VK_RIGHT, Qt::Key_Right},  {VK_DOWN, Qt::Key_Down}};
    // Letters and digits have the same code in Qt: 0x41 is Key_A, with the text "a". The text is
    // what Qt's key search works on, so navigation keys carry none.
    int qtKey = key;
    QString text;
    const auto* found = std::find_if(std::begin(kNavigation), std::end(kNavigation),
                                     [key](const auto& pair) { return pair.first == key; });
    if (found != std::end(kNavigation))
        qtKey = found->second;
    else if (key < 0x80 && std::isalnum(key))
        text = QChar(std::tolower(key));
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    // Keys go to the widget itself, not to its viewport as mouse events do.
    QCoreApplication::sendEvent(view_->widget, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
    QCoreApplication::sendEvent(view_->widget, &release);
}

void TTreeView::DblClick(int x, int y) {
    // A double click follows a whole click, so OnChanging, OnChange and OnMouseDown have had their
    // turn before OnDblClick.
    MouseDown(mbLeft, x, y);
    QWidget* area = view_->widget->viewport();
    const QPointF at(x, y);
    const QPointF global = area->mapToGlobal(at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(area, &twice);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(area, &release);
}
