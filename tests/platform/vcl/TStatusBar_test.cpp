/*
 * Covers the status bar and the tool bar of a form: the panels' widths and texts, clicks on
 * enabled and disabled buttons, and the pictures buttons take from the bar's image list. A
 * button's picture depends on its own index, the bar it is on and that bar's list, so the last
 * test supplies these in different orders and then takes the list away.
 */
#include "platform/vcl/TStatusBar.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/TImageList.h"
#include "platform/vcl/TToolBar.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/ShippedIcons.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusBar, PanelsKeepTheirWidthsAndTexts) {
    TForm form(nullptr);
    auto* bar = new TStatusBar(&form);
    bar->SetParent(&form);
    for (int width : {90, 150, 50, 70, 50})
        bar->AddPanel(width);
    ASSERT_EQ(bar->PanelCount(), 5);
    EXPECT_EQ(bar->Panels(1)->Width(), 150);
    // Five panels have indexes 0 to 4, so 5 gives null.
    EXPECT_EQ(bar->Panels(5), nullptr);
    bar->Panels(0)->SetText("Ready");
    bar->Panels(4)->SetText("C:\\docs\\a.doc");
    EXPECT_EQ(bar->Panels(0)->Text(), "Ready");
    EXPECT_EQ(bar->Panels(4)->Text(), "C:\\docs\\a.doc");
}

TEST(ToolBar, ADisabledButtonTakesNoClick) {
    TForm form(nullptr);
    auto* bar = new TToolBar(&form);
    bar->SetParent(&form);
    auto* button = new TToolButton(&form);
    button->SetCaption("Update");
    bar->Add(button);
    // Nothing checks this call by itself; the button added before it must simply go on working.
    bar->Add(nullptr);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    // One click before disabling and one after: a count of 1 means that only the second was
    // ignored.
    button->Click();
    button->SetEnabled(false);
    button->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->Caption(), "Update");
}

TEST(ToolBar, ButtonsShowThePicturesOfTheBarsImageList) {
    TForm form(nullptr);
    auto* bar = new TToolBar(&form);
    bar->SetParent(&form);
    TImageList images;
    for (const char* file : {"zone-new.png", "stop.png"}) {
        TPicture picture;
        picture.IconFile = ShippedIconPath(file);
        images.Add(picture);
    }
    auto button = [&](int image) {
        auto* made = new TToolButton(&form);
        made->SetCaption("Stop");
        // The index is set before the button is on any bar, so it has to be kept until a list is
        // there to use it.
        made->SetImageIndex(image);
        return made;
    };
    TToolButton* early = button(1);
    EXPECT_EQ(early->ShownImage(), -1) << "no bar yet";
    bar->Add(early);
    EXPECT_EQ(early->ShownImage(), -1) << "a bar without an image list";
    // Measured before the bar has images, so the extra height checked below can come only from the
    // picture.
    const int textOnly = bar->FittingHeight();
    bar->SetImages(&images);
    EXPECT_EQ(early->ShownImage(), 1) << "the list set after the button came";
    EXPECT_GT(bar->FittingHeight(), textOnly + 8) << "room for the text below the picture";
    TToolButton* late = button(0);
    bar->Add(late);
    EXPECT_EQ(late->ShownImage(), 0) << "the button added to a bar with a list";
    // The list holds indexes 0 and 1. Index 2 shows nothing, reported as -1, and going back to 0
    // brings the picture back.
    late->SetImageIndex(2);
    EXPECT_EQ(late->ShownImage(), -1) << "no such image";
    late->SetImageIndex(0);
    EXPECT_EQ(late->ShownImage(), 0);
    bar->SetImages(nullptr);
    EXPECT_EQ(early->ShownImage(), -1);
    EXPECT_EQ(late->ShownImage(), -1);
    EXPECT_EQ(early->Caption(), "Stop") << "the text stays with or without a picture";
}

} // namespace
