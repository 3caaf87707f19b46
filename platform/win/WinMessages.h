// Window messages inside this process: a window is a handle to a procedure. Until the message
// loop of the control centre exists, a posted message runs the window's procedure at once on
// the posting thread; the only poster so far is the socket watcher of WSAAsyncSelect, whose
// receivers set a flag.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;

inline constexpr UINT WM_USER = 0x400;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

using WindowProcedure = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

// A new window of this process; its handle is never reused while the process runs.
HWND CreateMessageWindow(WindowProcedure procedure);
// After it returns the window's procedure runs no more (a call in progress is waited for).
void DestroyMessageWindow(HWND window);
// FALSE with ERROR_INVALID_WINDOW_HANDLE when the window does not exist (any more).
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
