// The main program as the service's own child, until window messages cross processes: its
// window counts as present while the child runs, a stop is passed on as SIGTERM (which the
// main program takes as a close), and pause and continue have no way to it yet, so they are
// not sent. There is no system tray under systemd.
#pragma once

#include "service/KyServiceWindows.h"

#include <sys/types.h>

class KyChildProgram final : public KyMainWindowFinder, public KyProgramLauncher {
public:
    HWND FindMainWindow(const std::string& className, const std::string& caption) override;
    bool Send(HWND window, UINT message) override;
    bool Post(HWND window, UINT message) override;
    bool TrayAvailable() override { return false; }
    void WaitUntilGone(HWND window) override;

    int Launch(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder) override;
    void Reap(bool wait) override;

private:
    pid_t child_ = 0;
};

// The real clock and the control signals.
class KySystemClock final : public KyServiceClock {
public:
    int64_t NowMs() override;
    ServiceControlCode WaitForControl(int timeoutMs) override;
};
