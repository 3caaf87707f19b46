/*
 * Checks on the Qt widget itself that a combo box puts one picture from an image list on the items
 * it holds, and takes it off again when the list is null.
 */
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TImageList.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/ShippedIcons.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace {

TEST(ComboBoxPicture, EveryItemHeldShowsThePictureAndNoListClearsIt) {
    TImageList images;
    TPicture picture;
    picture.IconFile = ShippedIconPath("workgroup.png");
    images.Add(picture);
    TForm form(nullptr);
    auto* box = new TComboBox(&form);
    box->SetParent(&form);
    box->AddItem("Administrators");
    box->AddItem("Readers");
    // Set after both items are added, so rows already there have to be updated.
    box->SetPicture(&images, 0);
    auto* qt = static_cast<QComboBox*>(box->Handle());
    EXPECT_FALSE(qt->itemIcon(0).isNull());
    EXPECT_FALSE(qt->itemIcon(1).isNull());
    box->SetPicture(nullptr, 0);
    EXPECT_TRUE(qt->itemIcon(1).isNull());
}

} // namespace
