// The service's view of the main window: a real window of another process, found and sent to
// through the message layer.
#include "service/KyMainWindowMessages.h"

#include "service/TService1.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// The line the peer prints for a message it received, such as "got 1792 0 0 main" for 0x700.
std::string Got(UINT message) {
    return "got " + std::to_string(message) + " 0 0 main";
}

TEST(KyMainWindowMessages, FindsPostsSendsAndWaitsForTheMainWindowOfAnotherProcess) {
    TempProgramFolder folder;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The last argument is the message that makes the peer close its window and end, so MYWM_STOP
    // has to be the last one sent.
    PeerProcess program(
        {KESTRO_WINDOW_PEER, "window", "TFMain", "Kestrova", std::to_string(MYWM_STOP)});
    // The window can be found only once it is published, so the lookups wait for this line.
    ASSERT_EQ(program.ReadLine(), "ready");
    KyMainWindowMessages windows;
    EXPECT_EQ(windows.FindMainWindow("", "Kestrova"), nullptr) << "an empty class names none";
    EXPECT_EQ(windows.FindMainWindow("TFMain", ""), nullptr) << "an empty caption names none";
    EXPECT_EQ(windows.FindMainWindow("TFMain", "Other"), nullptr);
    HWND window = windows.FindMainWindow("TFMain", "Kestrova");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(windows.TrayAvailable()) << "no display, no tray";
    EXPECT_TRUE(windows.Post(window, MYWM_MINIMIZE));
    EXPECT_EQ(program.ReadLine(), Got(MYWM_MINIMIZE));
    for (const UINT message : {MYWM_PAUSE, MYWM_CONTINUE}) {
        EXPECT_TRUE(windows.Send(window, message));
        EXPECT_EQ(program.ReadLine(), Got(message));
    }
    EXPECT_TRUE(windows.Send(window, MYWM_STOP));
    EXPECT_EQ(program.ReadLine(), Got(MYWM_STOP));
    // The printed line proves only that the stop arrived. The checks below need the window to be
    // gone.
    windows.WaitUntilGone(window);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(windows.FindMainWindow("TFMain", "Kestrova"), nullptr);
    EXPECT_FALSE(windows.Send(window, MYWM_STOP)) << "a gone window takes no message";
    EXPECT_FALSE(windows.Post(window, MYWM_MINIMIZE));
}

} // namespace
