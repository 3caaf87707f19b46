/*
 * Starts the main program as child processes and holds their pids in children_ until they are
 * collected. The second class gives TService1's loop its time and its control requests.
 */
#include "service/KyChildProgram.h"

#include "platform/win/WinProcess.h"
#include "service/TService1.h"

#include <chrono>
#include <vector>

int KyChildProgram::Launch(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& folder) {
    Reap(false);
    const pid_t started = StartProcess(program, arguments, folder);
    // The reason must be read before any other call can replace the last error; TService1 logs
    // results below 32 as a failed start.
    if (started == 0)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 2 : 5;
    children_.push_back(started);
    return LAUNCH_STARTED;
}

void KyChildProgram::Reap(bool wait) {
    std::erase_if(children_, [wait](pid_t child) { return ReapProcess(child, wait); });
}

void KyChildProgram::Stop() {
    Reap(false);
    for (const pid_t child : children_)
        RequestProcessStop(child);
    // All children have been asked by now, so they close side by side and the wait lasts only as
    // long as the slowest.
    Reap(true);
}

// Steady time: setting the system's date neither hastens nor delays the next tick.
int64_t KySystemClock::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ServiceControlCode KySystemClock::WaitForControl(int timeoutMs) {
    return WaitForServiceControl(timeoutMs);
}
