#include "service/KyChildProgram.h"

#include "platform/win/WinProcess.h"
#include "service/TService1.h"

#include <chrono>

HWND KyChildProgram::FindMainWindow(const std::string& className, const std::string& caption) {
    // An empty class or caption names no window, as it would among real windows.
    if (className.empty() || caption.empty() || child_ == 0)
        return nullptr;
    if (ReapProcess(child_, false)) {
        child_ = 0;
        return nullptr;
    }
    return reinterpret_cast<HWND>(static_cast<intptr_t>(child_));
}

bool KyChildProgram::Send(HWND window, UINT message) {
    if (message != MYWM_STOP || !window || child_ == 0)
        return false;
    return RequestProcessStop(child_) != FALSE;
}

bool KyChildProgram::Post(HWND, UINT) {
    return false;
}

void KyChildProgram::WaitUntilGone(HWND) {
    Reap(true);
}

int KyChildProgram::Launch(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& folder) {
    Reap(false);
    const pid_t started = StartProcess(program, arguments, folder);
    if (started == 0)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 2 : 5;
    child_ = started;
    return LAUNCH_STARTED;
}

void KyChildProgram::Reap(bool wait) {
    if (child_ != 0 && ReapProcess(child_, wait))
        child_ = 0;
}

int64_t KySystemClock::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ServiceControlCode KySystemClock::WaitForControl(int timeoutMs) {
    return WaitForServiceControl(timeoutMs);
}
