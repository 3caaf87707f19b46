/*
 * Presents the program's rows through two Qt views, a tree and an icon list, that share one model
 * and one selection. Items and columns hold the data; the model looks it up on demand, so each
 * change of their number or order is bracketed by a Begin and an End call on the model. Input
 * travels the other way: Qt signals and an event filter call the handlers the program has set. The
 * removing flag in View keeps OnSelectItem quiet while the code itself disturbs the selection.
 */
#include "platform/vcl/TListView.h"

#include "platform/vcl/Menus.h"
#include "platform/vcl/PicturePixmap.h"
#include "platform/vcl/QtEdge.h"
#include "platform/vcl/TImageList.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QStackedLayout>
#include <QTreeView>

#include <algorithm>
#include <map>

namespace {

// The rows as Qt reads them: straight from the items, at the moment it paints.
class ListModel : public QAbstractTableModel {
public:
    explicit ListModel(TListView& view) : view_(view) {}

    // A valid parent is itself a row and has no children, which keeps the tree flat.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : view_.Items()->Count();
    }
    // Without columns there is still column 0, so the captions have a place to show: three items
    // and no columns make a table of 3 by 1.
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : std::max(1, view_.Columns()->Count());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const TListItem* item = view_.Items()->Item(index.row());
        if (!item)
            return {};
        if (role == Qt::DisplayRole) {
            if (index.column() == 0)
                return ToQt(item->Caption());
            // Column 0 is the caption, so column c reads sub-item c - 1. Column 2 reads
            // Strings(1); in a row with a single sub-item the test 1 < 1 fails and the cell stays
            // empty.
            const TStringList* texts = item->SubItems();
            return index.column() - 1 < texts->Count() ? ToQt(texts->Strings(index.column() - 1))
                                                       : QString();
        }
        if (role == Qt::DecorationRole) {
            const QPixmap pixmap = Picture(
                index.column() == 0 ? item->ImageIndex() : item->SubItemImage(index.column() - 1));
            return pixmap.isNull() ? QVariant() : QVariant(pixmap);
        }
        if (role == Qt::ToolTipRole) {
            // The hint belongs to the row, so each of its cells gives the same one. The cast is
            // there because the handler takes an item it may change.
            const std::string tip = view_.InfoTip(const_cast<TListItem*>(item));
            return tip.empty() ? QVariant() : QVariant(ToQt(tip));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        const TListColumn* column = view_.Columns()->Items(section);
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !column)
            return {};
        return ToQt(column->Caption());
    }

    // Qt offers these calls to the model class alone, so they are passed on for the item and
    // column classes. Begin comes before the vector changes and End after it, or the views would
    // hold row numbers that no longer fit.
    void BeginInsert(int row) { beginInsertRows(QModelIndex(), row, row); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void EndRemove() { endRemoveRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    // Only announces a new order; Qt's stored indexes keep their row numbers. The caller has to
    // put selection and focus back on the right items.
    void BeginReorder() { emit layoutAboutToBeChanged(); }
    void EndReorder() { emit layoutChanged(); }
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount({}) - 1)); }
    void HeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, columnCount({}) - 1); }
    // Needed when another list is set: one with the same number of images would pass the count
    // check in Picture and show the old pictures.
    void ForgetPictures() { pictures_.clear(); }

private:
    // Drawn once per image; a list that grew since is drawn again.
    QPixmap Picture(int index) const {
        const TImageList* images = view_.SmallImages();
        if (!images || index < 0 || index >= images->Count())
            return {};
        // The count is the sole sign of a changed list, so an image replaced in place keeps its
        // cached picture.
        if (pictureCount_ != images->Count()) {
            pictures_.clear();
            pictureCount_ = images->Count();
        }
        auto found = pictures_.find(index);
        if (found == pictures_.end())
            found = pictures_.emplace(index, ImageListPixmap(images, index)).first;
        return found->second;
    }

    TListView& view_;
    // Mutable because data() is const and fills the cache while a view paints.
    mutable std::map<int, QPixmap> pictures_;
    mutable int pictureCount_ = 0;
};

// Builds both views at once in a stack, so a change of style only turns the page. The constructor
// finds them again by type, which relies on there being one of each.
QWidget* NewListViewWidget() {
    EnsureQtApplication();
    auto* widget = new QWidget;
    auto* layout = new QStackedLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* report = new QTreeView;
    report->setRootIsDecorated(false);
    report->setItemsExpandable(false);
    // Lets Qt measure one row and take its height for the others, which matters in long lists.
    report->setUniformRowHeights(true);
    report->setAllColumnsShowFocus(true);
    report->setSelectionMode(QAbstractItemView::SingleSelection);
    report->setSelectionBehavior(QAbstractItemView::SelectRows);
    report->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A stretched last column would override the width set by SetWidth.
    report->header()->setStretchLastSection(false);
    report->header()->setSectionsMovable(false);
    report->setHeaderHidden(true);
    // The header sends sectionClicked, and so OnColumnClick, only while its sections are
    // clickable.
    report->header()->setSectionsClickable(true);
    // A column of width 0 is there but not seen.
    report->header()->setMinimumSectionSize(0);
    layout->addWidget(report);
    auto* icons = new QListView;
    icons->setViewMode(QListView::IconMode);
    icons->setResizeMode(QListView::Adjust);
    icons->setSelectionMode(QAbstractItemView::SingleSelection);
    icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    icons->setMovement(QListView::Static);
    layout->addWidget(icons);
    // The outer widget handles no keys itself, so focus given to it goes on to a view.
    widget->setFocusProxy(report);
    return widget;
}

// A person's clicks on the rows and the keys typed on them reach the view's handlers.
class InputWatch : public QObject {
public:
    explicit InputWatch(TListView& view) : view_(view) {}

protected:
    // Runs before the view handles the event. The handlers are looked up at each event, so the
    // program may set or replace them at any time.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && view_.OnClick) {
            view_.OnClick(&view_);
        } else if (event->type() == QEvent::KeyPress && view_.OnKeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Keys without text, such as the arrows, give an empty string and go straight to the
            // view.
            if (text.size() == 1) {
                char key = FromQt(text)[0];
                view_.OnKeyPress(&view_, key);
                // A key set to 0 ends the event here, so the view never acts on it. Any other
                // value written by the handler is not carried back into the event.
                if (key == 0)
                    return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TListView& view_;
};

} // namespace

// The Qt objects behind the list, reached by the item and column classes as friends. It owns none
// of them: they belong to the control's widget.
struct TListView::View {
    // Null once Qt freed the widgets with the form's.
    QPointer<QTreeView> report;
    QPointer<QListView> icons;
    ListModel* model = nullptr;
    // Rows going away report no selection change: the program is refilling the view.
    bool removing = false;

    // Gives the index of the item's first cell, or an invalid index for null or an item not in the
    // list. Callers rely on that: an invalid index means "no row" to Qt.
    QModelIndex RowIndex(const TListItem* item) const {
        const int row = item ? item->Index() : -1;
        return row < 0 ? QModelIndex() : model->index(row, 0);
    }
};

void TListColumn::SetCaption(const std::string& caption) {
    caption_ = caption;
    view_.view_->model->HeaderChanged();
}

// The width lives in Qt's header alone, so it also reflects a column the person has dragged.
int TListColumn::Width() const {
    return view_.view_->report->columnWidth(index_);
}

void TListColumn::SetWidth(int width) {
    view_.view_->report->setColumnWidth(index_, width);
}

// The header must already have this section, so the column has to be in the list and the model
// reset finished.
void TListColumn::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    view_.view_->report->header()->setSectionResizeMode(
        index_, autoSize ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
}

// Announces a full reset, after which the header builds its sections afresh and the old widths are
// lost. With widths of 120 and 80, adding a third column puts 120 and 80 back and leaves the new
// one at Qt's default.
TListColumn* TListColumns::Add() {
    // Kept across the new column's arrival, which makes Qt lay the header out anew.
    std::vector<int> widths;
    for (const auto& column : columns_)
        widths.push_back(column->Width());
    view_.view_->removing = true;
    view_.view_->model->BeginReset();
    // Count() is read before the column joins, so it equals the new position: the third column
    // gets index 2.
    columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(view_, Count())));
    view_.view_->model->EndReset();
    view_.view_->removing = false;
    for (size_t i = 0; i < widths.size(); ++i) {
        columns_[i]->SetWidth(widths[i]);
        columns_[i]->SetAutoSize(columns_[i]->AutoSize());
    }
    return columns_.back().get();
}

TListColumn* TListColumns::Items(int index) const {
    return index >= 0 && index < Count() ? columns_[static_cast<size_t>(index)].get() : nullptr;
}

// The rows stay. The model falls back to its one column, so their captions can still be shown.
// Pointers to the columns are invalid afterwards.
void TListColumns::Clear() {
    view_.view_->removing = true;
    view_.view_->model->BeginReset();
    columns_.clear();
    view_.view_->model->EndReset();
    view_.view_->removing = false;
}

void TListItem::SetCaption(const std::string& caption) {
    caption_ = caption;
    Update();
}

void TListItem::SetImageIndex(int index) {
    imageIndex_ = index;
    Update();
}

int TListItem::SubItemImage(int index) const {
    return index >= 0 && index < static_cast<int>(subItemImages_.size())
               ? subItemImages_[static_cast<size_t>(index)]
               : -1;
}

void TListItem::SetSubItemImage(int index, int image) {
    if (index < 0)
        return;
    // Gaps are filled with -1, meaning no picture: setting index 2 on an empty list gives -1, -1,
    // image.
    if (index >= static_cast<int>(subItemImages_.size()))
        subItemImages_.resize(static_cast<size_t>(index) + 1, -1);
    subItemImages_[static_cast<size_t>(index)] = image;
    Update();
}

// Searched for each time instead of stored, since deleting and sorting shift the rows. The cost
// grows with the number of rows.
int TListItem::Index() const {
    return view_.Items()->IndexOf(this);
}

bool TListItem::Selected() const {
    return view_.view_->report->selectionModel()->isRowSelected(Index(), QModelIndex());
}

// Clearing acts only if this row is the selected one, so another row's selection is left alone.
void TListItem::SetSelected(bool selected) {
    if (selected)
        view_.SetSelected(this);
    else if (Selected())
        view_.view_->report->selectionModel()->select(
            view_.view_->RowIndex(this), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

bool TListItem::Focused() const {
    return view_.ItemFocused() == this;
}

void TListItem::SetFocused(bool focused) {
    if (focused)
        view_.SetItemFocused(this);
    else if (Focused())
        view_.SetItemFocused(nullptr);
}

void TListItem::MakeVisible() {
    view_.view_->report->scrollTo(view_.view_->RowIndex(this));
}

void TListItem::Update() {
    const int row = Index();
    if (row >= 0)
        view_.view_->model->RowChanged(row);
}

// The new row's number is the old count: with three rows, row 3 is announced. The returned pointer
// survives later adds and sorts, because the vector moves the owning pointers and not the items;
// Delete or Clear ends it.
TListItem* TListItems::Add() {
    const int row = Count();
    view_.view_->model->BeginInsert(row);
    items_.push_back(std::unique_ptr<TListItem>(new TListItem(view_)));
    view_.view_->model->EndInsert();
    return items_.back().get();
}

TListItem* TListItems::Item(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

void TListItems::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    // Qt deselects a row as it goes, which would otherwise call OnSelectItem for an item about to
    // be destroyed.
    view_.view_->removing = true;
    view_.view_->model->BeginRemove(index);
    items_.erase(items_.begin() + index);
    view_.view_->model->EndRemove();
    view_.view_->removing = false;
}

void TListItems::Clear() {
    view_.view_->removing = true;
    view_.view_->model->BeginReset();
    items_.clear();
    view_.view_->model->EndReset();
    view_.view_->removing = false;
}

// Compares addresses, so null or an item of another list gives -1.
int TListItems::IndexOf(const TListItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

TListView::TListView(TComponent* owner)
    : TControl(owner, NewListViewWidget()), columns_(*this), items_(*this),
      view_(std::make_unique<View>()) {
    view_->report = Handle()->findChild<QTreeView*>();
    view_->model = new ListModel(*this);
    view_->model->setParent(Handle());
    // Comes before any use of selectionModel(), because setting a model gives the view a new
    // selection model.
    view_->report->setModel(view_->model);
    view_->icons = Handle()->findChild<QListView*>();
    view_->icons->setModel(view_->model);
    // With one selection for both views, the rest of the code can ask the report view whichever is
    // shown. Both must have the same model first.
    view_->icons->setSelectionModel(view_->report->selectionModel());
    auto* watch = new InputWatch(*this);
    watch->setParent(Handle());
    // Mouse events arrive at the viewport and key events at the view itself, so both are watched.
    for (QAbstractItemView* rows : {static_cast<QAbstractItemView*>(view_->report),
                                    static_cast<QAbstractItemView*>(view_->icons)}) {
        rows->viewport()->installEventFilter(watch);
        rows->installEventFilter(watch);
    }
    QObject::connect(view_->report->header(), &QHeaderView::sectionClicked,
                     [this](int section) { ColumnClick(columns_.Items(section)); });
    QObject::connect(view_->report->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this](const QItemSelection& selected, const QItemSelection& deselected) {
                         if (view_->removing || !OnSelectItem)
                             return;
                         auto report = [this](const QItemSelection& rows, bool state) {
                             // A selected row yields one index per column; taking column 0 alone
                             // makes one call per row instead of, say, three.
                             for (const QModelIndex& index : rows.indexes())
                                 if (index.column() == 0)
                                     if (TListItem* item = items_.Item(index.row()))
                                         OnSelectItem(this, item, state);
                         };
                         // Moving from row 1 to row 4 reports row 1 with false, then row 4 with
                         // true.
                         report(deselected, false);
                         report(selected, true);
                     });
    QObject::connect(view_->report, &QTreeView::doubleClicked,
                     [this](const QModelIndex& index) { DblClick(items_.Item(index.row())); });
    QObject::connect(view_->icons, &QListView::doubleClicked,
                     [this](const QModelIndex& index) { DblClick(items_.Item(index.row())); });
}

TListView::~TListView() {
    // The widgets outlive the rows for a moment; they must not read them.
    view_->removing = true;
    // Detached here because items_ and columns_ are destroyed right after this body, before the
    // base class part.
    if (view_->icons)
        view_->icons->setModel(nullptr);
    if (view_->report)
        view_->report->setModel(nullptr);
}

// Only vsIcon uses the icon list; the other three styles share the tree, and only vsReport shows
// its header.
void TListView::SetViewStyle(TViewStyle style) {
    viewStyle_ = style;
    view_->report->setHeaderHidden(style != vsReport);
    auto* pages = static_cast<QStackedLayout*>(Handle()->layout());
    QAbstractItemView* shown = style == vsIcon ? static_cast<QAbstractItemView*>(view_->icons)
                                               : static_cast<QAbstractItemView*>(view_->report);
    pages->setCurrentWidget(shown);
    // Focus has to follow the page, or keys would go to the hidden view.
    Handle()->setFocusProxy(shown);
}

void TListView::SetSmallImages(TImageList* images) {
    smallImages_ = images;
    view_->model->ForgetPictures();
    view_->report->viewport()->update();
}

TListItem* TListView::Selected() const {
    const QModelIndexList rows = view_->report->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : items_.Item(rows.first().row());
}

// Null or an item not in the list clears the selection. The focus mark does not move, as select()
// leaves the current index alone.
void TListView::SetSelected(TListItem* item) {
    QItemSelectionModel* selection = view_->report->selectionModel();
    const QModelIndex index = view_->RowIndex(item);
    if (!index.isValid())
        selection->clearSelection();
    else
        selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TListItem* TListView::ItemFocused() const {
    const QModelIndex current = view_->report->selectionModel()->currentIndex();
    return current.isValid() ? items_.Item(current.row()) : nullptr;
}

// NoUpdate moves the mark without touching the selection; null takes the mark away.
void TListView::SetItemFocused(TListItem* item) {
    view_->report->selectionModel()->setCurrentIndex(view_->RowIndex(item),
                                                     QItemSelectionModel::NoUpdate);
}

void TListView::DblClick(TListItem* item) {
    if (!item)
        return;
    SetSelected(item);
    if (OnDblClick)
        OnDblClick(this);
}

// Null leaves the selection as it is but still runs OnClick, whereas DblClick does nothing for
// null.
void TListView::Click(TListItem* item) {
    if (item)
        SetSelected(item);
    if (OnClick)
        OnClick(this);
}

void TListView::KeyPress(char key) {
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TListView::ColumnClick(TListColumn* column) {
    if (column && OnColumnClick)
        OnColumnClick(this, column);
}

// Sorts the owning pointers, so item pointers held by the program stay valid while their Index
// changes. Selection and focus are remembered as items, since row numbers mean something else
// afterwards.
void TListView::CustomSort(int data) {
    if (!OnCompare)
        return;
    TListItem* selected = Selected();
    TListItem* focused = ItemFocused();
    view_->removing = true;
    view_->model->BeginReorder();
    std::stable_sort(
        items_.items_.begin(), items_.items_.end(),
        [this, data](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
            // Starts at 0, so a handler that leaves it alone counts the rows as equal. A result of
            // -5 puts a before b; 0 or 3 does not.
            int compare = 0;
            OnCompare(this, a.get(), b.get(), data, compare);
            return compare < 0;
        });
    view_->model->EndReorder();
    // Qt still marks the old row numbers here. If the selected item moved from row 0 to row 2, row
    // 0 stays selected until these calls. The flag drops only after them, so the move is not
    // reported as a new selection.
    SetItemFocused(focused);
    SetSelected(selected);
    view_->removing = false;
}

std::string TListView::InfoTip(TListItem* item) {
    std::string tip;
    if (item && OnInfoTip)
        OnInfoTip(this, item, tip);
    return tip;
}

void TListView::SetPopupMenu(TPopupMenu* menu) {
    popupMenu_ = menu;
    if (menu)
        menu->AttachTo(this);
}
