#include "platform/vcl/MessageLoop.h"

#include "platform/vcl/Forms.h"
#include "platform/win/WinMessages.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MessageLoop, TasksOfOtherThreadsAndPostedMessagesRunOnTheLoopUntilQuit) {
    std::thread::id ranOn;
    int messages = 0;
    HWND window = CreateTopLevelWindow("TLoopTest", "loop test",
                                       [&](UINT message, WPARAM, LPARAM) -> LRESULT {
                                           if (message == WM_USER + 1)
                                               ++messages;
                                           return 0;
                                       });
    QueueOnMainThread([] {}); // the loop exists before the worker posts
    std::thread worker([&] {
        PostMessageA(window, WM_USER + 1, 0, 0);
        QueueOnMainThread([&] {
            ranOn = std::this_thread::get_id();
            QuitMessageLoop();
        });
    });
    RunMessageLoop();
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(messages, 1) << "the posted message ran before the task queued after it";
    DestroyMessageWindow(window);
    EXPECT_TRUE(OffscreenPlatform());
}

TEST(MessageLoop, AWatchedFormReportsEachMinimiseUntilTheWatchEnds) {
    TForm form(nullptr);
    form.Show();
    int minimised = 0;
    SetOnMinimize(form, [&](TObject* sender) {
        EXPECT_EQ(sender, &form);
        ++minimised;
    });
    form.SetWindowState(wsMinimized);
    Application->ProcessMessages();
    form.SetWindowState(wsNormal);
    Application->ProcessMessages();
    SetOnMinimize(form, nullptr);
    form.SetWindowState(wsMinimized);
    Application->ProcessMessages();
    EXPECT_EQ(minimised, 1);

    int resized = 0;
    SetOnResize(form, [&](TObject*) { ++resized; });
    form.SetWindowState(wsNormal);
    form.SetBounds(10, 10, 300, 200);
    Application->ProcessMessages();
    EXPECT_GE(resized, 1);
    SetOnResize(form, nullptr);
}

} // namespace
