/*
 * Checks that a tray icon runs its click handler only while it is both active and enabled, and
 * that it keeps its hint where no tray exists.
 */
#include "platform/vcl/TTrayIcon.h"

#include "platform/vcl/Menus.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

namespace {

TEST(TrayIcon, ClicksReachOnlyAnActiveEnabledIcon) {
    TComponent owner(nullptr);
    TTrayIcon icon(&owner);
    TPopupMenu menu(&owner);
    icon.SetPopupMenu(&menu);
    int clicks = 0;
    icon.OnClick = [&](TObject*) { ++clicks; };
    // Not active yet, so this click is dropped; only the last of three counts.
    icon.Click();
    icon.SetActive(true);
    icon.SetActive(true);
    EXPECT_TRUE(icon.Active());
    icon.SetEnabled(false);
    icon.Click();
    icon.SetEnabled(true);
    icon.Click();
    EXPECT_EQ(clicks, 1);
    icon.SetHint("Intranet Kestrova - Ready");
    EXPECT_EQ(icon.Hint(), "Intranet Kestrova - Ready");
    EXPECT_FALSE(TTrayIcon::Available()) << "the offscreen platform has no tray";
}

} // namespace
