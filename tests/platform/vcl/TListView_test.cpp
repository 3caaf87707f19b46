/*
 * Drives a TListView through calls that stand for the program's actions and a person's, and checks
 * both the list's own answers and what its Qt model hands out for a cell. ReportView builds a form
 * with a three-column report list and adds rows to it, and Shown reads one cell in a given role.
 * On that base the tests follow selection events, pictures, sorting, clicks, keys and hints, and
 * the freeing of a form with a filled list.
 */
#include "platform/vcl/TListView.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/TImageList.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/ShippedIcons.h"

#include <QAbstractItemModel>
#include <QPixmap>
#include <QTreeView>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// What Qt shows of a cell.
QVariant Shown(TListView& view, int row, int column, int role = Qt::DisplayRole) {
    // Asking the tree view's model checks what Qt is given to draw, not just what the items have
    // stored. An invalid QVariant means there is nothing to show in that role.
    QAbstractItemModel* model = view.Handle()->findChild<QTreeView*>()->model();
    return model->data(model->index(row, column), role);
}

// The form has to be declared before the view: members are initialized in that order, and the view
// takes the form as its owner. That is also why nothing here deletes the view.
struct ReportView {
    TForm form{nullptr};
    TListView* view = new TListView(&form);
    ReportView() {
        view->SetParent(&form);
        view->SetViewStyle(vsReport);
        for (const char* caption : {"Name", "Description", "Group"})
            view->Columns()->Add()->SetCaption(caption);
    }
    // The caption fills column 0, so texts start at column 1: sub-item 0 is the description and
    // sub-item 1 the group.
    TListItem* Row(const std::string& name, std::vector<std::string> texts, void* data = nullptr) {
        TListItem* item = view->Items()->Add();
        item->SetCaption(name);
        for (const std::string& text : texts)
            item->SubItems()->Add(text);
        item->Data = data;
        return item;
    }
};

TEST(ListView, RowsShowTheirCaptionAndSubItemsUnderTheColumns) {
    ReportView report;
    int tag = 7;
    report.Row("Admin", {"Built-in", "Administrators"}, &tag);
    TListItem* short_ = report.Row("guest", {"Visitor"});
    report.view->Columns()->Items(0)->SetWidth(120);

    QAbstractItemModel* model = report.view->Handle()->findChild<QTreeView*>()->model();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Group");
    EXPECT_EQ(report.view->Columns()->Items(0)->Width(), 120);
    EXPECT_EQ(Shown(*report.view, 0, 0).toString(), "Admin");
    EXPECT_EQ(Shown(*report.view, 0, 2).toString(), "Administrators");
    EXPECT_EQ(Shown(*report.view, 1, 2).toString(), "") << "a missing sub-item is empty";
    EXPECT_EQ(report.view->Items()->Item(0)->Data, &tag);

    // The row had one sub-item, so this becomes sub-item 1 and appears in column 2. Update is
    // called before the cell is read again.
    short_->SubItems()->Add("Guests");
    short_->Update();
    EXPECT_EQ(Shown(*report.view, 1, 2).toString(), "Guests");
    EXPECT_EQ(short_->Index(), 1);
    // The item pointer stays usable when a row above it goes; only its index moves, from 1 to 0.
    // An index past the end gives null.
    report.view->Items()->Delete(0);
    EXPECT_EQ(short_->Index(), 0);
    EXPECT_EQ(report.view->Items()->Item(5), nullptr);
}

TEST(ListView, SelectionInCodeAndByAPersonReportsTheRowsThatChanged) {
    ReportView report;
    TListItem* first = report.Row("Administrators", {});
    TListItem* second = report.Row("Readers", {});
    std::vector<std::pair<std::string, bool>> seen;
    report.view->OnSelectItem = [&](TObject*, TListItem* item, bool selected) {
        seen.emplace_back(item->Caption(), selected);
    };
    EXPECT_EQ(report.view->Selected(), nullptr);
    report.view->SetSelected(first);
    // Selecting another row first reports the old one as deselected, so these two calls produce
    // three events, in the order checked below.
    second->SetSelected(true);
    EXPECT_EQ(report.view->Selected(), second);
    EXPECT_FALSE(first->Selected());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"Administrators", true}, {"Administrators", false}, {"Readers", true}}));

    second->SetFocused(true);
    EXPECT_EQ(report.view->ItemFocused(), second);
    EXPECT_TRUE(second->Focused());

    int doubleClicks = 0;
    report.view->OnDblClick = [&](TObject*) { ++doubleClicks; };
    // The double click lands on a row that is not selected, and it must move the selection there
    // as well as run the handler once.
    report.view->DblClick(first);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(report.view->Selected(), first);

    // The double click has just recorded selection changes of its own. They are dropped here so
    // that anything seen later can come only from Clear, which removes a row that is still
    // selected.
    seen.clear();
    report.view->Items()->Clear();
    EXPECT_TRUE(seen.empty()) << "a refill reports no selection of rows that went away";
    EXPECT_EQ(report.view->Selected(), nullptr);
    EXPECT_EQ(report.view->Items()->Count(), 0);
}

TEST(ListView, PicturesComeFromTheSmallImagesByIndex) {
    const std::string icon = ShippedIconPath("personal.png");
    TImageList images;
    TPicture picture;
    picture.IconFile = icon;
    picture.IconSize = 16;
    // The same object goes in twice, plain as index 0 and greyed as index 1. The list must keep
    // each picture as it was at the time of Add, or both rows would look alike.
    images.Add(picture);
    picture.Greyed = true;
    images.Add(picture);

    ReportView report;
    report.Row("Admin", {})->SetImageIndex(0);
    report.Row("guest", {})->SetImageIndex(1);
    // Only indexes 0 and 1 exist, so this row must stay without a picture even after the list is
    // set.
    report.Row("none", {})->SetImageIndex(9);
    EXPECT_FALSE(Shown(*report.view, 0, 0, Qt::DecorationRole).isValid()) << "no list yet";
    // The rows got their indexes while there was no image list; setting one now must be enough to
    // make their pictures appear.
    report.view->SetSmallImages(&images);
    const QPixmap enabled = Shown(*report.view, 0, 0, Qt::DecorationRole).value<QPixmap>();
    const QPixmap greyed = Shown(*report.view, 1, 0, Qt::DecorationRole).value<QPixmap>();
    ASSERT_FALSE(enabled.isNull());
    EXPECT_EQ(enabled.size(), QSize(16, 16));
    EXPECT_NE(enabled.toImage(), greyed.toImage()) << "a greyed picture is drawn faded";
    EXPECT_FALSE(Shown(*report.view, 2, 0, Qt::DecorationRole).isValid()) << "no such image";
}

TEST(ListView, AViewOnAFormThatIsFreedFirstIsFreedSafely) {
    auto* form = new TForm(nullptr);
    auto* view = new TListView(form);
    view->SetParent(form);
    view->Items()->Add()->SetCaption("row");
    view->SetSelected(view->Items()->Item(0));
    // No check follows, because the test passes if this ends without a crash. The form owns the
    // view, which still has a selected row, so neither pointer may be used afterwards.
    delete form;
}

TEST(ListView, AHeaderClickSortsByTheProgramsComparisonKeepingEqualRowsInOrder) {
    ReportView report;
    // Each pair is a caption and a group. The group becomes sub-item 1 under column 2, with an
    // empty description before it.
    for (const auto& [name, group] : std::vector<std::pair<std::string, std::string>>{
             {"d", "b"}, {"a", "a"}, {"c", "b"}, {"b", "a"}})
        report.Row(name, {"", group});
    // The tag carries the column number: the click handler passes it to CustomSort, which hands it
    // on to OnCompare.
    report.view->Columns()->Items(2)->Tag = 2;
    std::vector<int> clicked;
    report.view->OnColumnClick = [&](TObject*, TListColumn* column) {
        clicked.push_back(column->Tag);
        report.view->CustomSort(column->Tag);
    };
    report.view->OnCompare = [](TObject*, TListItem* a, TListItem* b, int column, int& compare) {
        // Sub-items start at column 1, hence the minus one: column 2 compares sub-item 1, the
        // group. Column 0 is the caption and can't be compared this way.
        compare = a->SubItems()->Strings(column - 1).compare(b->SubItems()->Strings(column - 1));
    };
    TListItem* selected = report.view->Items()->Item(2);
    report.view->SetSelected(selected);
    report.view->ColumnClick(report.view->Columns()->Items(2));
    std::vector<std::string> order;
    for (int i = 0; i < report.view->Items()->Count(); ++i)
        order.push_back(report.view->Items()->Item(i)->Caption());
    // Group a comes first with a and b, then group b with d and c, each pair in the order it was
    // added. The selected row c moves from index 2 to 3.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "d", "c"}));
    EXPECT_EQ(Shown(*report.view, 0, 0).toString(), "a");
    EXPECT_EQ(clicked, (std::vector<int>{2}));
    EXPECT_EQ(report.view->Selected(), selected) << "the selected row moves with its place";
}

TEST(ListView, ClicksKeysHintsSubItemPicturesAndIconStyle) {
    ReportView report;
    TListItem* row = report.Row("Admin", {"x"});
    TListItem* other = report.Row("guest", {"y"});
    std::vector<std::string> seen;
    report.view->OnClick = [&](TObject*) {
        // Reading the selection inside the handler shows that a click selects the row before
        // OnClick runs.
        seen.push_back("click " + report.view->Selected()->Caption());
    };
    report.view->OnKeyPress = [&](TObject*, char& key) {
        seen.push_back(std::string("key ") + key);
    };
    report.view->OnInfoTip = [](TObject*, TListItem* item, std::string& tip) {
        tip = item->Caption() == "Admin" ? "the administrator" : "";
    };
    report.view->Click(other);
    report.view->KeyPress(' ');
    // The second entry ends in two spaces, one from the prefix and one the key itself.
    EXPECT_EQ(seen, (std::vector<std::string>{"click guest", "key  "}));
    EXPECT_EQ(Shown(*report.view, 0, 1, Qt::ToolTipRole).toString(), "the administrator");
    EXPECT_FALSE(Shown(*report.view, 1, 1, Qt::ToolTipRole).isValid()) << "no hint, no tip";

    TImageList images;
    images.Add(TPicture{});
    report.view->SetSmallImages(&images);
    // Sub-item 0 is drawn in column 1. A sub-item that was never given a picture reports -1.
    row->SetSubItemImage(0, 0);
    EXPECT_EQ(row->SubItemImage(0), 0);
    EXPECT_EQ(row->SubItemImage(3), -1);
    EXPECT_FALSE(Shown(*report.view, 0, 1, Qt::DecorationRole).isNull());
    EXPECT_TRUE(Shown(*report.view, 1, 1, Qt::DecorationRole).isNull());
    images.Add(TPicture{});
    images.Delete(0);
    EXPECT_EQ(images.Count(), 1);
    // Only one picture is left, so index 5 is out of range and the call changes nothing.
    images.Delete(5);
    EXPECT_EQ(images.Count(), 1);

    report.view->SetViewStyle(vsIcon);
    EXPECT_EQ(report.view->ViewStyle(), vsIcon);
    report.view->SetSelected(row);
    EXPECT_EQ(report.view->Selected(), row) << "both styles share one selection";
    report.view->Columns()->Items(0)->SetWidth(0);
    EXPECT_EQ(report.view->Columns()->Items(0)->Width(), 0);
}

} // namespace
