/*
 * Keeps a process-wide table from numeric handles to windows and runs a window's procedure for
 * each message sent to it. A lookup copies the window's shared_ptr out under windowsLock, and the
 * procedure then runs with that lock released, either on the calling thread or as a task on the
 * main loop's queue. Handles to windows of other processes sit in the same table but carry just an
 * identity, and calls on them are passed to the published-window functions. Destruction first
 * removes the handle, then waits for a running procedure, then wakes the waiters.
 */
#include "platform/win/WinMessages.h"

#include "platform/win/WindowEndpoints.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Held by shared_ptr: a queued message or a waiter keeps the window valid after its handle has
// left the table, and Destroyed then tells it that the procedure must not run.
struct MessageWindow {
    std::recursive_mutex Running; // held while the procedure runs, and by the destroyer
    WindowFunction Procedure;
    // Set with Running held, so no call can start after it. Atomic because lookups and waiters
    // read it without that lock.
    std::atomic<bool> Destroyed{false};
    bool TopLevel = false;
    std::string ClassName; // the names are guarded by windowsLock
    std::string Caption;
    // Null until publication has finished; guarded by windowsLock, like the names.
    std::shared_ptr<WindowEndpoint> Endpoint;
    std::string Remote; // the identity of a window of another process
};

std::mutex windowsLock;
std::condition_variable windowGone;
// Allocated once and never freed, so threads or static destructors still active at exit find a
// valid map. Callers hold windowsLock.
std::map<uintptr_t, std::shared_ptr<MessageWindow>>& Windows() {
    static auto* windows = new std::map<uintptr_t, std::shared_ptr<MessageWindow>>;
    return *windows;
}
// One handle per window of another process, however often it is found.
std::map<std::string, uintptr_t>& RemoteHandles() {
    static auto* handles = new std::map<std::string, uintptr_t>;
    return *handles;
}
uintptr_t lastHandle = 0;

// Guards the two values below. It is separate from windowsLock, and the queue is copied out before
// it is called.
std::mutex loopLock;
std::function<void(std::function<void()>)> mainLoop;
std::thread::id mainThread;

// The caller holds windowsLock, which also guards lastHandle. The first handle is 16, the next 32.
HWND AddWindow(std::shared_ptr<MessageWindow> window) {
    // Handles count in steps of 16 so none is null or looks like a small number.
    lastHandle += 16;
    Windows()[lastHandle] = std::move(window);
    return reinterpret_cast<HWND>(lastHandle);
}

std::shared_ptr<MessageWindow> Take(HWND window, bool remove) {
    std::lock_guard<std::mutex> guard(windowsLock);
    auto found = Windows().find(reinterpret_cast<uintptr_t>(window));
    if (found == Windows().end())
        return nullptr;
    std::shared_ptr<MessageWindow> taken = found->second;
    if (remove) {
        // Both maps change under one lock, so FindWindowA cannot hand out a handle that was just
        // removed. Finding the same remote window later makes a new one.
        Windows().erase(found);
        if (!taken->Remote.empty())
            RemoteHandles().erase(taken->Remote);
    }
    return taken;
}

// Returns false, with result untouched, once the window is destroyed. The mutex is recursive so
// that a procedure may send to its own window or destroy it. A window with no procedure answers 0.
bool Run(MessageWindow& window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    std::lock_guard<std::recursive_mutex> running(window.Running);
    if (window.Destroyed)
        return false;
    result = window.Procedure ? window.Procedure(message, wParam, lParam) : 0;
    return true;
}

// The main loop's queue, when a top-level window's message goes through it.
std::function<void(std::function<void()>)> LoopFor(const MessageWindow& window) {
    if (!window.TopLevel)
        return nullptr;
    std::lock_guard<std::mutex> guard(loopLock);
    return mainLoop;
}

bool OnMainThread() {
    std::lock_guard<std::mutex> guard(loopLock);
    return mainLoop && std::this_thread::get_id() == mainThread;
}

// Calls done on the thread that ran the procedure, with false when the window was destroyed before
// its turn came. The task holds its own reference to the window.
void Deliver(const std::shared_ptr<MessageWindow>& window, UINT message, WPARAM wParam,
             LPARAM lParam, std::function<void(bool, LRESULT)> done) {
    if (auto queue = LoopFor(*window)) {
        queue([window, message, wParam, lParam, done = std::move(done)] {
            LRESULT result = 0;
            const bool ran = Run(*window, message, wParam, lParam, result);
            done(ran, result);
        });
        return;
    }
    LRESULT result = 0;
    const bool ran = Run(*window, message, wParam, lParam, result);
    done(ran, result);
}

// Message windows and remote entries never match, as TopLevel is false for both. The caller holds
// windowsLock for the names.
bool Matches(const MessageWindow& window, const char* className, const char* caption) {
    return window.TopLevel && !window.Destroyed && (!className || window.ClassName == className) &&
           (!caption || window.Caption == caption);
}

BOOL NoWindow() {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

} // namespace

HWND CreateMessageWindow(WindowProcedure procedure) {
    auto window = std::make_shared<MessageWindow>();
    // An empty procedure is not wrapped: the wrapper itself would pass the null test in Run and
    // then throw when it called the empty function.
    if (procedure)
        window->Procedure = [procedure = std::move(procedure)](UINT message, WPARAM wParam,
                                                               LPARAM lParam) -> LRESULT {
            procedure(message, wParam, lParam);
            return 0;
        };
    std::lock_guard<std::mutex> guard(windowsLock);
    return AddWindow(std::move(window));
}

HWND CreateTopLevelWindow(const std::string& className, const std::string& caption,
                          WindowFunction procedure) {
    auto window = std::make_shared<MessageWindow>();
    window->Procedure = std::move(procedure);
    window->TopLevel = true;
    window->ClassName = className;
    window->Caption = caption;
    HWND handle;
    {
        // The handle must be in the table before it is published, since a message from another
        // process may arrive at once.
        std::lock_guard<std::mutex> guard(windowsLock);
        handle = AddWindow(window);
    }
    std::shared_ptr<WindowEndpoint> endpoint = PublishWindow(handle, className, caption);
    std::lock_guard<std::mutex> guard(windowsLock);
    window->Endpoint = std::move(endpoint);
    return handle;
}

BOOL SetWindowTextA(HWND window, const std::string& caption) {
    std::shared_ptr<MessageWindow> taken = Take(window, false);
    // TopLevel is also false for a handle to another process's window, so its caption cannot be
    // changed from here.
    if (!taken || !taken->TopLevel || taken->Destroyed)
        return NoWindow();
    std::string className;
    {
        std::lock_guard<std::mutex> guard(windowsLock);
        if (taken->Caption == caption)
            return TRUE;
        taken->Caption = caption;
        className = taken->ClassName;
    }
    // The new socket comes before the old one goes, so a waiter never sees the window gone.
    std::shared_ptr<WindowEndpoint> endpoint = PublishWindow(window, className, caption);
    {
        std::lock_guard<std::mutex> guard(windowsLock);
        // After the swap the local variable holds the former endpoint, or null if there was none.
        std::swap(endpoint, taken->Endpoint);
    }
    if (endpoint)
        UnpublishWindow(*endpoint);
    return TRUE;
}

void DestroyMessageWindow(HWND window) {
    std::shared_ptr<MessageWindow> taken = Take(window, true);
    if (!taken)
        return;
    std::shared_ptr<WindowEndpoint> endpoint;
    {
        std::lock_guard<std::mutex> guard(windowsLock);
        endpoint = std::move(taken->Endpoint);
    }
    if (endpoint)
        UnpublishWindow(*endpoint);
    {
        // Waits for a call in progress on another thread. Called from inside the window's own
        // procedure, it passes at once because the mutex is recursive.
        std::lock_guard<std::recursive_mutex> running(taken->Running);
        taken->Destroyed = true;
    }
    // Waiters test Destroyed under this lock. Without it the notification could fall between a
    // waiter's test and its sleep, and be lost.
    std::lock_guard<std::mutex> guard(windowsLock);
    windowGone.notify_all();
}

HWND FindWindowA(const char* className, const char* caption) {
    {
        std::lock_guard<std::mutex> guard(windowsLock);
        // The map is ordered by handle, so the earliest created match wins.
        for (const auto& [handle, window] : Windows())
            if (Matches(*window, className, caption))
                return reinterpret_cast<HWND>(handle);
    }
    const std::string identity = FindPublishedWindow(className, caption);
    if (identity.empty())
        return nullptr;
    // Held from the lookup to the insertion, so two threads that find the same window get the same
    // handle.
    std::lock_guard<std::mutex> guard(windowsLock);
    if (auto known = RemoteHandles().find(identity); known != RemoteHandles().end())
        return reinterpret_cast<HWND>(known->second);
    auto window = std::make_shared<MessageWindow>();
    window->Remote = identity;
    HWND handle = AddWindow(std::move(window));
    RemoteHandles()[identity] = reinterpret_cast<uintptr_t>(handle);
    return handle;
}

BOOL IsWindow(HWND window) {
    std::shared_ptr<MessageWindow> taken = Take(window, false);
    if (!taken)
        return FALSE;
    if (!taken->Remote.empty())
        return PublishedWindowAlive(taken->Remote) ? TRUE : FALSE;
    return taken->Destroyed ? FALSE : TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<MessageWindow> taken = Take(window, false);
    if (!taken || taken->Destroyed)
        return NoWindow();
    if (!taken->Remote.empty()) {
        LRESULT ignored = 0;
        return DeliverToPublished(taken->Remote, message, wParam, lParam, false, ignored)
                   ? TRUE
                   : NoWindow();
    }
    // TRUE here means queued. If the window is destroyed before the loop reaches the task, the
    // message is dropped without notice.
    if (LoopFor(*taken)) {
        Deliver(taken, message, wParam, lParam, [](bool, LRESULT) {});
        return TRUE;
    }
    LRESULT ignored = 0;
    return Run(*taken, message, wParam, lParam, ignored) ? TRUE : NoWindow();
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<MessageWindow> taken = Take(window, false);
    if (!taken || taken->Destroyed)
        return NoWindow();
    LRESULT result = 0;
    if (!taken->Remote.empty())
        return DeliverToPublished(taken->Remote, message, wParam, lParam, true, result)
                   ? result
                   : NoWindow();
    // On the main thread the message must run directly: waiting for a queued task would block the
    // very loop that has to run it.
    if (!LoopFor(*taken) || OnMainThread())
        return Run(*taken, message, wParam, lParam, result) ? result : NoWindow();
    // A promise can only be moved, while std::function needs a callable it can copy, hence the
    // shared_ptr.
    auto answer = std::make_shared<std::promise<std::pair<bool, LRESULT>>>();
    std::future<std::pair<bool, LRESULT>> answered = answer->get_future();
    Deliver(taken, message, wParam, lParam, [answer](bool ran, LRESULT value) {
        answer->set_value({ran, value});
    });
    const auto [ran, value] = answered.get();
    return ran ? value : NoWindow();
}

void WaitForWindowGone(HWND window) {
    std::shared_ptr<MessageWindow> taken = Take(window, false);
    if (!taken)
        return;
    if (!taken->Remote.empty()) {
        WaitForPublishedGone(taken->Remote);
        return;
    }
    std::unique_lock<std::mutex> guard(windowsLock);
    // The reference in taken keeps the flag readable although the handle has already left the
    // table.
    windowGone.wait(guard, [&] { return taken->Destroyed.load(); });
}

void SetMainThreadLoop(std::function<void(std::function<void()> task)> queue) {
    std::lock_guard<std::mutex> guard(loopLock);
    mainLoop = std::move(queue);
    mainThread = std::this_thread::get_id();
}

void DeliverFromOtherProcess(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             std::function<void(bool delivered, LRESULT result)> done) {
    std::shared_ptr<MessageWindow> taken = Take(window, false);
    // Message windows and handles to remote windows are refused, so another process reaches only
    // top-level windows.
    if (!taken || !taken->TopLevel) {
        done(false, 0);
        return;
    }
    Deliver(taken, message, wParam, lParam, std::move(done));
}
