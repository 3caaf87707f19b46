// Window messages. A window is a handle to a procedure. A message window runs its procedure
// at once on the posting thread (the socket watcher of WSAAsyncSelect posts there). A
// top-level window has a class name and a caption; its messages run on the main thread's
// event loop once one is set, and it is published in the runtime folder, so FindWindowA,
// PostMessageA and SendMessageA reach it from the other processes of its user. Messages from
// another process are taken only in the range WM_USER to 0x7FFF (the system's own), and only
// from a process of the same user.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

inline constexpr UINT WM_USER = 0x400;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

using WindowProcedure = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;
using WindowFunction = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// A new window of this process; its handle is never reused while the process runs.
HWND CreateMessageWindow(WindowProcedure procedure);
// A failed publication leaves the window to this process only, with a program-log line.
HWND CreateTopLevelWindow(const std::string& className, const std::string& caption,
                          WindowFunction procedure);
// A top-level window is published again under its new caption.
BOOL SetWindowTextA(HWND window, const std::string& caption);
// After it returns the window's procedure runs no more (a call in progress on another thread
// is waited for) and other processes no longer find it.
void DestroyMessageWindow(HWND window);

// The first top-level window with that class and caption (null: any), of this process first,
// then of the other processes of this user; null when there is none.
HWND FindWindowA(const char* className, const char* caption);
BOOL IsWindow(HWND window);
// FALSE with ERROR_INVALID_WINDOW_HANDLE when the window does not exist (any more).
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Waits for the procedure's result; 0 with ERROR_INVALID_WINDOW_HANDLE when the window does not
// exist or went away before it answered. Sent from the main thread to its own window, the
// procedure runs at once.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns once the window no longer exists: destroyed, or its process ended.
void WaitForWindowGone(HWND window);

// Called on the main thread by the event loop's owner: queue puts a task on that loop. Until
// then (a program with no loop) top-level windows run their messages on the delivering thread.
void SetMainThreadLoop(std::function<void(std::function<void()> task)> queue);
