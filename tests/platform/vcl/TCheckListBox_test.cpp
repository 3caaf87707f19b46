/*
 * Checks a list of ticked rows from three sides: calls made by code, which run no handlers, clicks
 * made through Click and ClickCheck, and changes made directly on the Qt widget behind it.
 * CheckList supplies the form, the list and a record of events that the tests compare.
 */
#include "platform/vcl/TCheckListBox.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/TImageList.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/ShippedIcons.h"

#include <QListWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The form is declared first because the list is built with its address. The handlers capture
// this, so an instance must stay where it was made and not be copied.
struct CheckList {
    TForm form{nullptr};
    TCheckListBox* list = new TCheckListBox(&form);
    std::vector<std::string> events;
    CheckList() {
        list->SetParent(&form);
        list->OnClick = [this](TObject*) {
            events.push_back("click " + std::to_string(list->ItemIndex()));
        };
        // Reads the tick of the selected row, so the text is right only if the row is selected and
        // its tick turned before the handler runs.
        list->OnClickCheck = [this](TObject*) {
            events.push_back("check " + std::to_string(list->ItemIndex()) + " " +
                             (list->Checked(list->ItemIndex()) ? "on" : "off"));
        };
    }
};

TEST(CheckListBox, RowsKeepTheirTextObjectAndTick) {
    CheckList box;
    // Only the addresses matter: the list has to hand back the same pointer.
    int reports = 1, letters = 2;
    box.list->AddItem("Reports", &reports);
    box.list->AddItem("Letters", &letters);
    EXPECT_EQ(box.list->Count(), 2);
    EXPECT_EQ(box.list->Item(1), "Letters");
    EXPECT_EQ(box.list->Objects(0), &reports);
    EXPECT_EQ(box.list->Objects(7), nullptr);
    EXPECT_EQ(box.list->Item(-1), "");
    EXPECT_FALSE(box.list->Checked(0));
    box.list->SetChecked(1, true);
    EXPECT_TRUE(box.list->Checked(1));
    box.list->SetItemIndex(0);
    EXPECT_EQ(box.list->ItemIndex(), 0);
    EXPECT_TRUE(box.events.empty()) << "changes in code run no handlers";
    box.list->SetItemIndex(9);
    EXPECT_EQ(box.list->ItemIndex(), -1);
    box.list->Clear();
    EXPECT_EQ(box.list->Count(), 0);
}

TEST(CheckListBox, APersonsClicksSelectTheRowAndTurnItsTickOver) {
    CheckList box;
    box.list->AddItem("Reports");
    box.list->AddItem("Letters");
    box.list->Click(1);
    box.list->ClickCheck(0);
    box.list->ClickCheck(0);
    // There is no row 5, so this adds no event and the handlers are not run with a stale row.
    box.list->ClickCheck(5);
    EXPECT_EQ(box.events, (std::vector<std::string>{"click 1", "check 0 on", "check 0 off"}));

    // A tick turned over by Qt itself, as a mouse click does it.
    box.events.clear();
    // Row 0 was the last one selected, yet the event must name row 1: a tick changed by Qt has to
    // move the selection as well.
    static_cast<QListWidget*>(box.list->Handle())->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(box.events, (std::vector<std::string>{"check 1 on"}));
}

TEST(CheckListBox, EveryRowShowsThePicture) {
    const std::string icon = ShippedIconPath("zone.png");
    TImageList images;
    TPicture picture;
    picture.IconFile = icon;
    images.Add(picture);
    CheckList box;
    // One row is added before the picture is set and one after, since both orders have to show it.
    box.list->AddItem("before");
    box.list->SetPicture(&images, 0);
    box.list->AddItem("after");
    auto* list = static_cast<QListWidget*>(box.list->Handle());
    EXPECT_FALSE(list->item(0)->icon().isNull());
    EXPECT_FALSE(list->item(1)->icon().isNull());
}

} // namespace
