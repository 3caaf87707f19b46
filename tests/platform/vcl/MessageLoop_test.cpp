/*
 * Checks the main thread's message loop: work handed over by other threads, window messages
 * brought to the main thread, and the minimise and resize watches of a form. In the first two
 * tests a worker posts while the main thread runs the loop, and the last thing it posts quits the
 * loop. The worker is joined before its results are read.
 */
#include "platform/vcl/MessageLoop.h"

#include "platform/vcl/Forms.h"
#include "platform/win/WinMessages.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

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
        // Queued after the message, so quitting here ends the loop with the message already
        // handled.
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

TEST(MessageLoop, TakenOnTheLoopAWindowsMessagesOfOtherThreadsRunOnTheMainThread) {
    TakeWindowMessagesOnMessageLoop();
    // Needs no lock, because the messages are expected to run on the main thread, which also reads
    // it.
    std::vector<std::pair<UINT, bool>> ran; // the message, and whether on the main thread
    const std::thread::id mainThread = std::this_thread::get_id();
    HWND window = CreateTopLevelWindow("TLoopTest", "taken", [&](UINT message, WPARAM, LPARAM) {
        ran.push_back({message, std::this_thread::get_id() == mainThread});
        if (message == WM_USER + 3)
            QuitMessageLoop();
        // Returning the message number gives the sender an answer it can recognise.
        return static_cast<LRESULT>(message);
    });
    LRESULT sent = 0;
    std::thread watcher([&] {
        PostMessageA(window, WM_USER + 1, 0, 0);
        // Waits for the main thread's answer.
        sent = SendMessageA(window, WM_USER + 2, 0, 0);
        PostMessageA(window, WM_USER + 3, 0, 0);
    });
    RunMessageLoop();
    watcher.join();
    EXPECT_EQ(sent, static_cast<LRESULT>(WM_USER + 2));
    EXPECT_EQ(ran, (std::vector<std::pair<UINT, bool>>{
                       {WM_USER + 1, true}, {WM_USER + 2, true}, {WM_USER + 3, true}}));
    DestroyMessageWindow(window);
    // Undoes the setting made at the start, so that later tests do not inherit it.
    SetMainThreadLoop(nullptr);
}

TEST(MessageLoop, AWatchedFormReportsEachMinimiseUntilTheWatchEnds) {
    TForm form(nullptr);
    form.Show();
    int minimised = 0;
    SetOnMinimize(form, [&](TObject* sender) {
        EXPECT_EQ(sender, &form);
        ++minimised;
    });
    // Of the two times the form is minimised, the second comes after the watch has ended, so the
    // count stays at 1.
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
    // Restoring and resizing may each raise the event, so the number is not fixed.
    EXPECT_GE(resized, 1);
    // The handler refers to a local that is destroyed before the form, so the watch ends first.
    SetOnResize(form, nullptr);
}

} // namespace
