#include "platform/win/WinMessages.h"

#include <gtest/gtest.h>

namespace {

TEST(WinMessages, APostedMessageReachesItsWindowUntilItIsDestroyed) {
    UINT got = 0;
    LPARAM gotParam = 0;
    HWND window = CreateMessageWindow([&](UINT message, WPARAM, LPARAM lParam) {
        got = message;
        gotParam = lParam;
    });
    HWND other = CreateMessageWindow(nullptr);
    EXPECT_NE(window, nullptr);
    EXPECT_NE(window, other);
    EXPECT_EQ(PostMessageA(window, WM_USER + 0x10, 7, -3), TRUE);
    EXPECT_EQ(got, WM_USER + 0x10);
    EXPECT_EQ(gotParam, -3);
    EXPECT_EQ(PostMessageA(other, WM_USER, 0, 0), TRUE);
    DestroyMessageWindow(window);
    got = 0;
    EXPECT_EQ(PostMessageA(window, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(PostMessageA(nullptr, WM_USER, 0, 0), FALSE);
    DestroyMessageWindow(other);
    DestroyMessageWindow(other);
}

} // namespace
