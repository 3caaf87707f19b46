/*
 * Exercises window handles that stand for handlers: posting and sending messages, finding a window
 * by class and caption, and destroying it. The first two tests set no main loop; the third
 * installs one that queues tasks, and checks which thread runs each message and in what order.
 */
#include "platform/win/WinMessages.h"

#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

TEST(WinMessages, APostedMessageReachesItsWindowUntilItIsDestroyed) {
    UINT got = 0;
    LPARAM gotParam = 0;
    HWND window = CreateMessageWindow([&](UINT message, WPARAM, LPARAM lParam) {
        got = message;
        gotParam = lParam;
    });
    // A window without a handler is still valid: it gets a handle of its own and accepts posts.
    HWND other = CreateMessageWindow(nullptr);
    EXPECT_NE(window, nullptr);
    EXPECT_NE(window, other);
    EXPECT_EQ(PostMessageA(window, WM_USER + 0x10, 7, -3), TRUE);
    EXPECT_EQ(got, WM_USER + 0x10);
    EXPECT_EQ(gotParam, -3);
    EXPECT_EQ(PostMessageA(other, WM_USER, 0, 0), TRUE);
    DestroyMessageWindow(window);
    // Cleared so that a late delivery to the destroyed window would show up below.
    got = 0;
    EXPECT_EQ(PostMessageA(window, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(PostMessageA(nullptr, WM_USER, 0, 0), FALSE);
    DestroyMessageWindow(other);
    // Destroying a window twice must do no harm.
    DestroyMessageWindow(other);
}

TEST(WinMessages, ATopLevelWindowIsFoundByClassAndCaptionAndAnswersSends) {
    TempProgramFolder folder;
    HWND window = CreateTopLevelWindow("TFMain", "Kestrova", [](UINT message, WPARAM w, LPARAM l) {
        return static_cast<LRESULT>(message + w + l);
    });
    EXPECT_EQ(FindWindowA("TFMain", "Kestrova"), window);
    EXPECT_EQ(FindWindowA("TFMain", nullptr), window);
    EXPECT_EQ(FindWindowA("TFMain", "Other"), nullptr);
    EXPECT_EQ(SendMessageA(window, WM_USER, 1, 2), WM_USER + 3);
    EXPECT_TRUE(SetWindowTextA(window, "Other"));
    EXPECT_EQ(FindWindowA("TFMain", "Other"), window);
    EXPECT_EQ(FindWindowA("TFMain", "Kestrova"), nullptr);
    // The wait may begin before or after the window is destroyed; it has to return in both cases,
    // or join would hang.
    std::thread waiter([window] { WaitForWindowGone(window); });
    DestroyMessageWindow(window);
    waiter.join();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowA("TFMain", nullptr), nullptr);
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(SetWindowTextA(window, "again"));
}

TEST(WinMessages, ATopLevelWindowRunsItsMessagesOnTheMainLoop) {
    TempProgramFolder folder;
    std::mutex lock;
    std::condition_variable queued;
    std::deque<std::function<void()>> tasks;
    SetMainThreadLoop([&](std::function<void()> task) {
        std::lock_guard<std::mutex> guard(lock);
        tasks.push_back(std::move(task));
        queued.notify_one();
    });
    auto runNext = [&] {
        std::unique_lock<std::mutex> guard(lock);
        queued.wait(guard, [&] { return !tasks.empty(); });
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        // The task runs without the lock, because a task that posts again would lock the same
        // mutex.
        guard.unlock();
        task();
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::pair<UINT, bool>> ran;
    HWND window = CreateTopLevelWindow("TFMain", "Kestrova", [&](UINT message, WPARAM, LPARAM) {
        ran.push_back({message, std::this_thread::get_id() == mainThread});
        return static_cast<LRESULT>(message);
    });
    EXPECT_TRUE(PostMessageA(window, WM_USER + 1, 0, 0));
    EXPECT_TRUE(ran.empty()) << "a posted message waits for the loop";
    EXPECT_EQ(SendMessageA(window, WM_USER + 2, 0, 0), WM_USER + 2) << "the main thread's own";
    LRESULT sent = 0;
    std::thread sender([&] { sent = SendMessageA(window, WM_USER + 3, 0, 0); });
    // WM_USER + 1 was queued before the sender started, so it runs first. The second call waits
    // until the sender has queued WM_USER + 3.
    runNext();
    runNext();
    sender.join();
    EXPECT_EQ(sent, WM_USER + 3);
    const std::vector<std::pair<UINT, bool>> expected = {
        {WM_USER + 2, true}, {WM_USER + 1, true}, {WM_USER + 3, true}};
    EXPECT_EQ(ran, expected);
    // A message still queued when its window goes never runs.
    EXPECT_TRUE(PostMessageA(window, WM_USER + 4, 0, 0));
    DestroyMessageWindow(window);
    runNext();
    EXPECT_EQ(ran.size(), 3u);
    // The loop function refers to locals of this test, so it is removed before they go.
    SetMainThreadLoop(nullptr);
}

} // namespace
