#include "platform/win/WinMessages.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

struct MessageWindow {
    std::mutex Running; // held while the procedure runs, and by the destroyer
    WindowProcedure Procedure;
    bool Destroyed = false;
};

std::mutex windowsLock;
std::map<uintptr_t, std::shared_ptr<MessageWindow>>& Windows() {
    static auto* windows = new std::map<uintptr_t, std::shared_ptr<MessageWindow>>;
    return *windows;
}
uintptr_t lastHandle = 0;

std::shared_ptr<MessageWindow> Take(HWND window, bool remove) {
    std::lock_guard<std::mutex> guard(windowsLock);
    auto found = Windows().find(reinterpret_cast<uintptr_t>(window));
    if (found == Windows().end())
        return nullptr;
    std::shared_ptr<MessageWindow> taken = found->second;
    if (remove)
        Windows().erase(found);
    return taken;
}

} // namespace

HWND CreateMessageWindow(WindowProcedure procedure) {
    auto window = std::make_shared<MessageWindow>();
    window->Procedure = std::move(procedure);
    std::lock_guard<std::mutex> guard(windowsLock);
    // Handles count in steps of 16 so none is null or looks like a small number.
    lastHandle += 16;
    Windows()[lastHandle] = window;
    return reinterpret_cast<HWND>(lastHandle);
}

void DestroyMessageWindow(HWND window) {
    std::shared_ptr<MessageWindow> taken = Take(window, true);
    if (!taken)
        return;
    std::lock_guard<std::mutex> running(taken->Running);
    taken->Destroyed = true;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<MessageWindow> taken = Take(window, false);
    if (taken) {
        std::lock_guard<std::mutex> running(taken->Running);
        if (!taken->Destroyed) {
            if (taken->Procedure)
                taken->Procedure(message, wParam, lParam);
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}
