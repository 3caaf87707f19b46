/*
 * Wraps a Qt table as a grid addressed by column and row, while Qt's own calls take the row first.
 * The table holds the texts and the current cell; the grid adds the header row count, the editing
 * switch and the program's events. Qt's signals lead to OnSelectCell and OnSetEditText, and
 * filling_ mutes them while the grid itself changes cells or moves the selection back. Changes to
 * the size, the header or a cell end in StyleHeader, which gives every cell an item with the right
 * flags and look.
 */
#include "platform/vcl/TStringGrid.h"

#include "platform/vcl/QtEdge.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableWidget>

#include <algorithm>

namespace {

// A subclass is needed because state(), commitData() and closeEditor() are protected in Qt's item
// views.
class GridTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // Hands the open editor's text to its cell and closes it.
    void EndEditing() {
        if (state() != EditingState)
            return;
        QWidget* editor = QApplication::focusWidget();
        // Item views place their editors inside the viewport, so the focused widget counts as the
        // editor only if it lies there.
        if (!editor || !viewport()->isAncestorOf(editor))
            return;
        // The commit comes before the close, which discards the editor and its text; the changed
        // cell then reaches OnSetEditText through cellChanged.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
};

QTableWidget* NewTable() {
    EnsureQtApplication();
    auto* table = new GridTable(2, 2);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

QTableWidget* Table(QWidget* widget) {
    return static_cast<QTableWidget*>(widget);
}

} // namespace

// The context of the grid's connections: they end with the widget, or when the grid goes.
struct TStringGrid::Wiring : QObject {
    explicit Wiring(QObject* parent) : QObject(parent) {}
};

TStringGrid::TStringGrid(TComponent* owner) : TControl(owner, NewTable()) {
    wiring_ = new Wiring(Handle());
    QTableWidget* table = Table(Handle());
    QObject::connect(table, &QTableWidget::cellClicked, wiring_, [this](int row, int col) {
        // The mouse press has already moved the current cell, and a refusal has moved it back, so
        // a click on a refused cell fails this test and is not asked about again.
        if (row != Row() || col != Col())
            return;
        SelectCell(col, row);
    });
    QObject::connect(table, &QTableWidget::currentCellChanged, wiring_,
                     [this](int row, int col, int previousRow, int previousCol) {
                         if (filling_ || row < 0)
                             return;
                         // Qt signals after the current cell has changed, so Row() and Col()
                         // already name the new cell here. A header row starts as refused and
                         // OnSelectCell is not asked: with one fixed row, row 0 is turned down at
                         // once.
                         bool allow = row >= fixedRows_;
                         if (allow && OnSelectCell)
                             OnSelectCell(this, col, row, allow);
                         // A refusal is carried out by going back, muted so that the return is not
                         // itself put to OnSelectCell. A previous row of -1 means there is no cell
                         // to go back to.
                         if (!allow && previousRow >= 0) {
                             filling_ = true;
                             Table(Handle())->setCurrentCell(previousRow, previousCol);
                             filling_ = false;
                         }
                     });
    QObject::connect(table, &QTableWidget::cellChanged, wiring_, [this](int row, int col) {
        if (!filling_ && OnSetEditText)
            OnSetEditText(this, col, row, Cells(col, row));
    });
    StyleHeader();
}

TStringGrid::~TStringGrid() {
    // The handlers capture this grid, so they are cut off before its members go. With no widget
    // left wiring_ must not be used, as it was freed with it.
    if (Handle())
        QObject::disconnect(Handle(), nullptr, wiring_, nullptr);
}

int TStringGrid::ColCount() const {
    return Table(Handle())->columnCount();
}

void TStringGrid::SetColCount(int count) {
    filling_ = true;
    Table(Handle())->setColumnCount(std::max(count, 1));
    filling_ = false;
    StyleHeader();
}

int TStringGrid::RowCount() const {
    return Table(Handle())->rowCount();
}

void TStringGrid::SetRowCount(int count) {
    filling_ = true;
    // At least one row stays below the header: with two fixed rows, a count of 0 gives 3 rows.
    Table(Handle())->setRowCount(std::max(count, fixedRows_ + 1));
    filling_ = false;
    StyleHeader();
}

void TStringGrid::SetFixedRows(int rows) {
    fixedRows_ = std::max(rows, 0);
    StyleHeader();
}

int TStringGrid::ColWidths(int col) const {
    return Table(Handle())->columnWidth(col);
}

void TStringGrid::SetColWidths(int col, int width) {
    Table(Handle())->setColumnWidth(col, std::max(width, 0));
}

void TStringGrid::SetDefaultRowHeight(int height) {
    Table(Handle())->verticalHeader()->setDefaultSectionSize(height);
    Table(Handle())->verticalHeader()->setMinimumSectionSize(std::min(height, 10));
}

void TStringGrid::SetColSizing(bool on) {
    Table(Handle())->horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Interactive
                                                                 : QHeaderView::Fixed);
}

std::string TStringGrid::Cells(int col, int row) const {
    const QTableWidgetItem* item = Table(Handle())->item(row, col);
    return item ? FromQt(item->text()) : std::string();
}

void TStringGrid::SetCells(int col, int row, const std::string& text) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
        return;
    // Muted, so that a text set by the program does not run OnSetEditText as if a person had typed
    // it.
    filling_ = true;
    QTableWidget* table = Table(Handle());
    if (!table->item(row, col))
        table->setItem(row, col, new QTableWidgetItem);
    table->item(row, col)->setText(ToQt(text));
    filling_ = false;
    StyleHeader();
}

int TStringGrid::Col() const {
    return Table(Handle())->currentColumn();
}

int TStringGrid::Row() const {
    return Table(Handle())->currentRow();
}

void TStringGrid::SetEditing(bool on) {
    editing_ = on;
    QTableWidget* table = Table(Handle());
    // The triggers set below only govern how a new editor opens, so one already open has to be
    // ended here.
    if (!on)
        static_cast<GridTable*>(table)->EndEditing();
    // Never on the selection's move: the program decides for the new cell first.
    table->setEditTriggers(
        on ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                 QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
           : QAbstractItemView::NoEditTriggers);
}

void TStringGrid::CellRect(int col, int row, int& left, int& top, int& width, int& height) const {
    QTableWidget* table = Table(Handle());
    const QRect inView = table->visualRect(table->model()->index(row, col));
    // visualRect answers in viewport coordinates; mapTo brings them to the table and pos() to its
    // parent. A cell at 0,0 in a viewport inset by 1,1, in a table at 10,20, gives 11,21.
    const QPoint corner = table->viewport()->mapTo(table, inView.topLeft()) + table->pos();
    left = corner.x();
    top = corner.y();
    width = inView.width();
    height = inView.height();
}

void TStringGrid::SelectCell(int col, int row) {
    if (col < 0 || row < fixedRows_ || col >= ColCount() || row >= RowCount())
        return;
    if (row == Row() && col == Col()) {
        // A click on the selected cell asks again, since the program may change Editing.
        bool allow = true;
        if (OnSelectCell)
            OnSelectCell(this, col, row, allow);
        return;
    }
    // OnSelectCell is not called here: the currentCellChanged handler asks it and moves back if it
    // refuses.
    Table(Handle())->setCurrentCell(row, col);
}

void TStringGrid::TypeText(const std::string& text) {
    if (!editing_ || Row() < fixedRows_ || Col() < 0)
        return;
    QTableWidget* table = Table(Handle());
    if (!table->item(Row(), Col())) {
        // Placing an item emits cellChanged too; muting it leaves only the setText below to run
        // OnSetEditText.
        filling_ = true;
        table->setItem(Row(), Col(), new QTableWidgetItem);
        filling_ = false;
    }
    table->item(Row(), Col())->setText(ToQt(text));
}

void TStringGrid::StyleHeader() {
    QTableWidget* table = Table(Handle());
    // Flags, background and font each raise cellChanged, hence the mute. The former value is put
    // back at the end, so a caller that is already filling stays muted.
    const bool was = filling_;
    filling_ = true;
    for (int row = 0; row < table->rowCount(); ++row)
        for (int col = 0; col < table->columnCount(); ++col) {
            QTableWidgetItem* item = table->item(row, col);
            // Qt treats a cell without an item as selectable and editable, so even an empty header
            // cell needs one to carry its flags.
            if (!item) {
                item = new QTableWidgetItem;
                table->setItem(row, col, item);
            }
            const bool fixed = row < fixedRows_;
            item->setFlags(fixed ? Qt::ItemIsEnabled
                                 : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            // The empty brush and the plain font also undo the header look of rows that a smaller
            // FixedRows has released.
            item->setBackground(fixed ? table->palette().button() : QBrush());
            QFont font = item->font();
            font.setBold(fixed);
            item->setFont(font);
        }
    filling_ = was;
}
