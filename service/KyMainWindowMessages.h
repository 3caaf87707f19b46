// The main program's window as the message layer finds it among this user's processes: the
// service's control requests reach it as window messages, whoever started the program, and
// a window of another user's process is never found. The tray is asked for only when the
// service has a display; a service under systemd has none.
#pragma once

#include "service/KyServiceWindows.h"

class KyMainWindowMessages final : public KyMainWindowFinder {
public:
    HWND FindMainWindow(const std::string& className, const std::string& caption) override;
    bool Send(HWND window, UINT message) override;
    bool Post(HWND window, UINT message) override;
    bool TrayAvailable() override;
    void WaitUntilGone(HWND window) override;
};
