// The other process of the window-message and single-instance tests, driven by its arguments
// and its standard input:
//   window <class> <caption> [stop]
//                              shows a top-level window run by its own main loop, prints
//                              "ready", then one line per message and per log line; ends
//                              when its input ends or on WM_USER+0x7F, or, with a stop
//                              message given, only on that message, as the main program does
//   lock <program key>         prints "taken", "held" or "unavailable"; holds a taken lock
//                              until its input ends
#include "platform/win/MessageSink.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/WinMessages.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr UINT kQuit = WM_USER + 0x7F;
constexpr UINT kRename = WM_USER + 0x7E;

// Set before the input thread starts, which reads it.
HWND shownWindow = nullptr;

std::mutex lineLock;
void Say(const std::string& line) {
    std::lock_guard<std::mutex> guard(lineLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void WaitForEndOfInput() {
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
}

class MainLoop {
public:
    void Queue(std::function<void()> task) {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
        ready_.notify_one();
    }
    void Run() {
        while (!stopped_) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> guard(lock_);
                ready_.wait(guard, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    void Stop() { stopped_ = true; }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopped_ = false; // only the loop's own thread touches it
};

int ShowWindow(const std::string& className, const std::string& caption, UINT quit) {
    SetPlatformLogTarget([](const std::string& line) { Say("log: " + line); });
    MainLoop loop;
    SetMainThreadLoop([&loop](std::function<void()> task) { loop.Queue(std::move(task)); });
    const std::thread::id mainThread = std::this_thread::get_id();
    shownWindow = CreateTopLevelWindow(
        className, caption, [&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            const bool onMain = std::this_thread::get_id() == mainThread;
            Say("got " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                std::to_string(lParam) + (onMain ? " main" : " other"));
            if (message == kRename) {
                SetWindowTextA(shownWindow, "renamed");
                Say("renamed");
            }
            if (message == quit) {
                DestroyMessageWindow(shownWindow);
                loop.Stop();
            }
            return static_cast<LRESULT>(message) * 2;
        });
    Say("ready");
    if (quit == kQuit) {
        std::thread input([] {
            WaitForEndOfInput();
            PostMessageA(shownWindow, kQuit, 0, 0);
        });
        input.detach();
    }
    loop.Run();
    return 0;
}

int HoldLock(const std::string& programKey) {
    switch (TakeSingleInstanceLock(programKey)) {
    case InstanceLock::Taken:
        Say("taken");
        WaitForEndOfInput();
        return 0;
    case InstanceLock::HeldElsewhere:
        Say("held");
        return 3;
    case InstanceLock::Unavailable:
        Say("unavailable");
        return 4;
    }
    return 5;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "window" && (argc == 4 || argc == 5))
        return ShowWindow(argv[2], argv[3],
                          argc == 5 ? static_cast<UINT>(std::stoul(argv[4], nullptr, 0)) : kQuit);
    if (command == "lock" && argc == 3)
        return HoldLock(argv[2]);
    std::fprintf(stderr,
                 "usage: WindowPeer window <class> <caption> [stop] | lock <program key>\n");
    return 2;
}
