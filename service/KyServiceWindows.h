// What the service host needs of the world around it, so its logic runs the same under
// systemd and in a test: the clock, the control requests, the main program's window and the
// start of the main program.
#pragma once

#include "platform/win/ServiceControl.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class KyServiceClock {
public:
    virtual ~KyServiceClock() = default;
    virtual int64_t NowMs() = 0;
    // The next control request or child's end, or None when none came within timeoutMs
    // (negative: no limit).
    virtual ServiceControlCode WaitForControl(int timeoutMs) = 0;
};

class KyMainWindowFinder {
public:
    virtual ~KyMainWindowFinder() = default;
    // The top-level window of that class and caption, or null.
    virtual HWND FindMainWindow(const std::string& className, const std::string& caption) = 0;
    // Sends the message (both parameters 0) and waits until it was handled; true when sent.
    virtual bool Send(HWND window, UINT message) = 0;
    // Queues the message (both parameters 0) without waiting.
    virtual bool Post(HWND window, UINT message) = 0;
    // Whether a system tray exists on the service's display.
    virtual bool TrayAvailable() = 0;
    // Waits until the window no longer exists.
    virtual void WaitUntilGone(HWND window) = 0;
};

class KyProgramLauncher {
public:
    virtual ~KyProgramLauncher() = default;
    // Starts the program (Windows-form path) in the folder: 33 when started, 2 when the file is
    // missing, 5 when it cannot be run.
    virtual int Launch(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder) = 0;
    // Collects every started program that has ended; with wait, waits for each to end.
    virtual void Reap(bool wait) = 0;
    // Asks every started program that still runs to end (the main program takes it as a
    // close) and waits until they all have.
    virtual void Stop() = 0;
};
