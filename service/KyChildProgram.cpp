#include "service/KyChildProgram.h"

#include "platform/win/WinProcess.h"
#include "service/TService1.h"

#include <chrono>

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

void KyChildProgram::Stop() {
    Reap(false);
    if (child_ == 0)
        return;
    RequestProcessStop(child_);
    Reap(true);
}

int64_t KySystemClock::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ServiceControlCode KySystemClock::WaitForControl(int timeoutMs) {
    return WaitForServiceControl(timeoutMs);
}
