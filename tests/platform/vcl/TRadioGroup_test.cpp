/*
 * Takes one radio group through adding, choosing and renaming items, where an index of -1 means
 * that nothing is chosen.
 */
#include "platform/vcl/TRadioGroup.h"

#include "platform/vcl/Forms.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TRadioGroup, OneItemAtMostIsChosenAndOnlyAPersonsClickRunsOnClick) {
    TForm form(nullptr);
    auto* group = new TRadioGroup(&form);
    group->SetParent(&form);
    group->SetCaption("Zone");
    group->AddItem("New");
    group->AddItem("Existing");
    EXPECT_EQ(group->Caption(), "Zone");
    EXPECT_EQ(group->ItemCount(), 2);
    EXPECT_EQ(group->Item(1), "Existing");
    EXPECT_EQ(group->Item(2), "");
    EXPECT_EQ(group->ItemIndex(), -1);
    std::vector<int> clicks;
    // Records the index as seen inside the handler, so a result of {1} shows that the choice is
    // made before OnClick runs. SetItemIndex(0) adds no entry, and neither does the click on item
    // 5, which doesn't exist.
    group->OnClick = [&](TObject*) { clicks.push_back(group->ItemIndex()); };
    group->SetItemIndex(0);
    EXPECT_EQ(group->ItemIndex(), 0);
    group->Click(1);
    EXPECT_EQ(group->ItemIndex(), 1);
    group->Click(5);
    EXPECT_EQ(clicks, std::vector<int>{1}) << "none for code, none past the items";
    group->SetItemIndex(-1);
    EXPECT_EQ(group->ItemIndex(), -1);
    group->SetItem(0, "Fresh");
    EXPECT_EQ(group->Item(0), "Fresh");
}

} // namespace
