// The string grid: rows and columns of texts, the first FixedRows rows a header drawn apart
// and never selected. A cell is typed into in place while Editing is on, and only then; the
// program turns Editing on and off as cells are selected (OnSelectCell runs before the
// selection moves, so it decides for the cell it is given).
#pragma once

#include "platform/vcl/Controls.h"

#include <functional>
#include <string>

class TStringGrid : public TControl {
public:
    explicit TStringGrid(TComponent* owner);
    ~TStringGrid() override;
    std::string ClassName() const override { return "TStringGrid"; }

    int ColCount() const;
    void SetColCount(int count);
    int RowCount() const;
    // Rows added come empty; rows taken away lose their texts.
    void SetRowCount(int count);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int rows);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    void SetDefaultRowHeight(int height);
    // Lets a person drag the column borders.
    void SetColSizing(bool on);

    // Empty for a cell outside the grid; a text for one is dropped.
    std::string Cells(int col, int row) const;
    void SetCells(int col, int row, const std::string& text);

    // The selected cell.
    int Col() const;
    int Row() const;
    bool Editing() const { return editing_; }
    // Off also ends a typing in progress, keeping what was typed.
    void SetEditing(bool on);
    // The cell's place in the grid's parent's coordinates.
    void CellRect(int col, int row, int& left, int& top, int& width, int& height) const;

    // What a person's click on a cell does: OnSelectCell may refuse; a header cell is never
    // selected.
    void SelectCell(int col, int row);
    // What a person's typing into the selected cell does: nothing unless Editing; else the
    // cell takes the text and OnSetEditText runs.
    void TypeText(const std::string& text);

    std::function<void(TObject* sender, int col, int row, bool& canSelect)> OnSelectCell;
    std::function<void(TObject* sender, int col, int row, const std::string& value)> OnSetEditText;

private:
    void StyleHeader();
    struct Wiring;
    Wiring* wiring_; // lives on the widget, freed with it
    int fixedRows_ = 1;
    bool editing_ = false;
    bool filling_ = false;
};
