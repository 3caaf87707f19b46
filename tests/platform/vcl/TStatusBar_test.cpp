#include "platform/vcl/TStatusBar.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/TToolBar.h"
#include "tests/support/OffscreenForms.h"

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
    bar->Add(nullptr);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    button->Click();
    button->SetEnabled(false);
    button->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->Caption(), "Update");
}

} // namespace
