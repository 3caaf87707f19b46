/*
 * Selects cells, types into them and resizes a string grid on a shown form, then checks the texts
 * and events that result. The Grid fixture logs both events into vectors, and its select handler
 * also switches editing on or off for the cell just reached, so a test has to select a cell before
 * typing into it. Texts set by code go past that path and must leave the edit log empty.
 */
#include "platform/vcl/TStringGrid.h"

#include "platform/vcl/Forms.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Grid {
    Grid() {
        grid->SetParent(&form);
        grid->SetBounds(10, 20, 300, 200);
        grid->SetColCount(2);
        grid->SetRowCount(4);
        grid->SetCells(0, 0, "Item");
        grid->SetCells(1, 0, "Details");
        // Column 0 is filled for rows 1 to 3 while column 1 stays empty below its header, so any
        // text found there later was put there by the test.
        for (int row = 1; row < 4; ++row)
            grid->SetCells(0, row, "row " + std::to_string(row));
        // As the main window does: only column 1 of rows 1 and 2 is typed into.
        grid->OnSelectCell = [this](TObject*, int col, int row, bool&) {
            selected.push_back(std::to_string(col) + "," + std::to_string(row));
            grid->SetEditing(col == 1 && row < 3);
        };
        grid->OnSetEditText = [this](TObject*, int col, int row, const std::string& value) {
            edits.push_back(std::to_string(col) + "," + std::to_string(row) + "=" + value);
        };
        form.Show();
    }
    TForm form{nullptr};
    TStringGrid* grid = new TStringGrid(&form);
    std::vector<std::string> selected;
    std::vector<std::string> edits;
};

TEST(StringGrid, CellsAreTypedIntoOnlyWhileTheProgramAllowsEditing) {
    Grid g;
    g.grid->SelectCell(1, 1);
    g.grid->TypeText("8080");
    g.grid->SelectCell(1, 3);
    g.grid->TypeText("refused");
    g.grid->SelectCell(0, 2);
    g.grid->TypeText("refused too");
    // Row 0 is the header, so this call must leave the log at three entries.
    g.grid->SelectCell(1, 0);
    EXPECT_EQ(g.selected, (std::vector<std::string>{"1,1", "1,3", "0,2"}))
        << "a header cell is never selected";
    EXPECT_EQ(g.edits, (std::vector<std::string>{"1,1=8080"}));
    EXPECT_EQ(g.grid->Cells(1, 1), "8080");
    EXPECT_EQ(g.grid->Cells(1, 3), "");
    EXPECT_EQ(g.grid->Cells(0, 2), "row 2");
}

TEST(StringGrid, TheProgramsOwnTextsRunNoEditEventAndOutsideCellsAreIgnored) {
    Grid g;
    g.grid->SetCells(1, 2, "written");
    g.grid->SetCells(5, 5, "nowhere");
    EXPECT_EQ(g.grid->Cells(5, 5), "");
    EXPECT_TRUE(g.edits.empty());
    g.grid->SetRowCount(2);
    EXPECT_EQ(g.grid->RowCount(), 2);
    EXPECT_EQ(g.grid->Cells(1, 2), "") << "a row taken away loses its texts";
    // Growing back from 2 to 3 rows makes row 2 again, but the old "written" must not return with
    // it.
    g.grid->SetRowCount(3);
    EXPECT_EQ(g.grid->Cells(1, 2), "");
    g.grid->SetColWidths(0, 150);
    EXPECT_EQ(g.grid->ColWidths(0), 150);
    int left = 0, top = 0, width = 0, height = 0;
    g.grid->SetDefaultRowHeight(20);
    g.grid->CellRect(1, 1, left, top, width, height);
    // Column 1 begins after the grid's own left of 10 and the 150 of column 0, so at 160 or more;
    // a lower bound leaves room for borders and lines.
    EXPECT_GE(left, 10 + 150);
    EXPECT_GE(top, 20 + 20);
    EXPECT_GE(height, 18) << "the row height, less its grid line";
    EXPECT_LE(height, 20);
}

} // namespace
