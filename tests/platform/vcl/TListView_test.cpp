#include "platform/vcl/TListView.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/TImageList.h"
#include "platform/win/WinPaths.h"
#include "tests/support/OffscreenForms.h"

#include <QAbstractItemModel>
#include <QPixmap>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// What Qt shows of a cell.
QVariant Shown(TListView& view, int row, int column, int role = Qt::DisplayRole) {
    QAbstractItemModel* model = view.Handle()->findChild<QTreeView*>()->model();
    return model->data(model->index(row, column), role);
}

struct ReportView {
    TForm form{nullptr};
    TListView* view = new TListView(&form);
    ReportView() {
        view->SetParent(&form);
        view->SetViewStyle(vsReport);
        for (const char* caption : {"Name", "Description", "Group"})
            view->Columns()->Add()->SetCaption(caption);
    }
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

    short_->SubItems()->Add("Guests");
    short_->Update();
    EXPECT_EQ(Shown(*report.view, 1, 2).toString(), "Guests");
    EXPECT_EQ(short_->Index(), 1);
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
    report.view->DblClick(first);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(report.view->Selected(), first);

    seen.clear();
    report.view->Items()->Clear();
    EXPECT_TRUE(seen.empty()) << "a refill reports no selection of rows that went away";
    EXPECT_EQ(report.view->Selected(), nullptr);
    EXPECT_EQ(report.view->Items()->Count(), 0);
}

TEST(ListView, PicturesComeFromTheSmallImagesByIndex) {
    std::string icon;
    ASSERT_TRUE(LinuxPathToWin(
        (std::filesystem::path(__FILE__).parent_path() / "../../../program/Icons/personal.png")
            .lexically_normal()
            .string(),
        icon));
    TImageList images;
    TPicture picture;
    picture.IconFile = icon;
    picture.IconSize = 16;
    images.Add(picture);
    picture.Greyed = true;
    images.Add(picture);

    ReportView report;
    report.Row("Admin", {})->SetImageIndex(0);
    report.Row("guest", {})->SetImageIndex(1);
    report.Row("none", {})->SetImageIndex(9);
    EXPECT_FALSE(Shown(*report.view, 0, 0, Qt::DecorationRole).isValid()) << "no list yet";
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
    delete form;
}

} // namespace
