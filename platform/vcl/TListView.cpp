#include "platform/vcl/TListView.h"

#include "platform/vcl/PicturePixmap.h"
#include "platform/vcl/QtEdge.h"
#include "platform/vcl/TImageList.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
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

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : view_.Items()->Count();
    }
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
            const TStringList* texts = item->SubItems();
            return index.column() - 1 < texts->Count() ? ToQt(texts->Strings(index.column() - 1))
                                                       : QString();
        }
        if (role == Qt::DecorationRole && index.column() == 0) {
            const QPixmap pixmap = Picture(item->ImageIndex());
            return pixmap.isNull() ? QVariant() : QVariant(pixmap);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        const TListColumn* column = view_.Columns()->Items(section);
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !column)
            return {};
        return ToQt(column->Caption());
    }

    void BeginInsert(int row) { beginInsertRows(QModelIndex(), row, row); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void EndRemove() { endRemoveRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount({}) - 1)); }
    void HeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, columnCount({}) - 1); }
    void ForgetPictures() { pictures_.clear(); }

private:
    // Drawn once per image; a list that grew since is drawn again.
    QPixmap Picture(int index) const {
        const TImageList* images = view_.SmallImages();
        if (!images || index < 0 || index >= images->Count())
            return {};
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
    mutable std::map<int, QPixmap> pictures_;
    mutable int pictureCount_ = 0;
};

QWidget* NewListViewWidget() {
    EnsureQtApplication();
    auto* widget = new QWidget;
    auto* layout = new QStackedLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* report = new QTreeView;
    report->setRootIsDecorated(false);
    report->setItemsExpandable(false);
    report->setUniformRowHeights(true);
    report->setAllColumnsShowFocus(true);
    report->setSelectionMode(QAbstractItemView::SingleSelection);
    report->setSelectionBehavior(QAbstractItemView::SelectRows);
    report->setEditTriggers(QAbstractItemView::NoEditTriggers);
    report->header()->setStretchLastSection(false);
    report->header()->setSectionsMovable(false);
    report->setHeaderHidden(true);
    layout->addWidget(report);
    widget->setFocusProxy(report);
    return widget;
}

} // namespace

struct TListView::View {
    // Null once Qt freed the widgets with the form's.
    QPointer<QTreeView> report;
    ListModel* model = nullptr;
    // Rows going away report no selection change: the program is refilling the view.
    bool removing = false;

    QModelIndex RowIndex(const TListItem* item) const {
        const int row = item ? item->Index() : -1;
        return row < 0 ? QModelIndex() : model->index(row, 0);
    }
};

void TListColumn::SetCaption(const std::string& caption) {
    caption_ = caption;
    view_.view_->model->HeaderChanged();
}

int TListColumn::Width() const {
    return view_.view_->report->columnWidth(index_);
}

void TListColumn::SetWidth(int width) {
    view_.view_->report->setColumnWidth(index_, width);
}

TListColumn* TListColumns::Add() {
    // Kept across the new column's arrival, which makes Qt lay the header out anew.
    std::vector<int> widths;
    for (const auto& column : columns_)
        widths.push_back(column->Width());
    view_.view_->removing = true;
    view_.view_->model->BeginReset();
    columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn(view_, Count())));
    view_.view_->model->EndReset();
    view_.view_->removing = false;
    for (size_t i = 0; i < widths.size(); ++i)
        columns_[i]->SetWidth(widths[i]);
    return columns_.back().get();
}

TListColumn* TListColumns::Items(int index) const {
    return index >= 0 && index < Count() ? columns_[static_cast<size_t>(index)].get() : nullptr;
}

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

int TListItem::Index() const {
    return view_.Items()->IndexOf(this);
}

bool TListItem::Selected() const {
    return view_.view_->report->selectionModel()->isRowSelected(Index(), QModelIndex());
}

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
    view_->report->setModel(view_->model);
    QObject::connect(view_->report->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this](const QItemSelection& selected, const QItemSelection& deselected) {
                         if (view_->removing || !OnSelectItem)
                             return;
                         auto report = [this](const QItemSelection& rows, bool state) {
                             for (const QModelIndex& index : rows.indexes())
                                 if (index.column() == 0)
                                     if (TListItem* item = items_.Item(index.row()))
                                         OnSelectItem(this, item, state);
                         };
                         report(deselected, false);
                         report(selected, true);
                     });
    QObject::connect(view_->report, &QTreeView::doubleClicked,
                     [this](const QModelIndex& index) { DblClick(items_.Item(index.row())); });
}

TListView::~TListView() {
    // The widgets outlive the rows for a moment; they must not read them.
    view_->removing = true;
    if (view_->report)
        view_->report->setModel(nullptr);
}

void TListView::SetViewStyle(TViewStyle style) {
    viewStyle_ = style;
    view_->report->setHeaderHidden(style != vsReport);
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
