/*
 * Carries the service's control requests to the main program's window: TService1 finds the window
 * anew for each request, then sends, posts or waits on the handle.
 */
#include "service/KyMainWindowMessages.h"

#include "platform/vcl/TTrayIcon.h"
#include "platform/win/WinMessages.h"

#include <cstdlib>

HWND KyMainWindowMessages::FindMainWindow(const std::string& className,
                                          const std::string& caption) {
    // The settings name both; an empty one would match any window.
    if (className.empty() || caption.empty())
        return nullptr;
    return FindWindowA(className.c_str(), caption.c_str());
}

bool KyMainWindowMessages::Send(HWND window, UINT message) {
    // SendMessageA returns the window's own answer, not whether it arrived, so the last error has
    // to tell. Without this reset, an invalid handle left by an earlier call would count as a
    // failure of this one.
    SetLastError(ERROR_SUCCESS);
    SendMessageA(window, message, 0, 0);
    return GetLastError() != ERROR_INVALID_WINDOW_HANDLE;
}

bool KyMainWindowMessages::Post(HWND window, UINT message) {
    return PostMessageA(window, message, 0, 0) != FALSE;
}

bool KyMainWindowMessages::TrayAvailable() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return false;
    return TTrayIcon::Available();
}

void KyMainWindowMessages::WaitUntilGone(HWND window) {
    WaitForWindowGone(window);
}
