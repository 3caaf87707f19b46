/*
 * Appends time-stamped lines to a log file; each object has its own switch, but the deletion flag
 * and the lock serve the whole process.
 */
#include "DataSources/KyDataServerLog.h"

#include "kernel/Appdef.h"
#include "platform/vcl/DateTime.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> deletedThisProcess{false};
// Lines of several server objects never mix.
std::mutex writeLock;

std::string LogFileName() {
    return ProgramDir + "\\KyDataServer.log";
}

} // namespace

void KyDataServerLog::SetOn(bool on) {
    on_ = on;
    // exchange returns the old value, so a second object switching on keeps the lines already
    // written.
    if (on && !deletedThisProcess.exchange(true))
        DeleteFileA(LogFileName());
}

void KyDataServerLog::Write(const std::string& text) const {
    if (!on_)
        return;
    std::string line = DateTimeToStr(Now()) + "  KyDataServer: ";
    // Keeps an entry on one line: "a\r\nb" becomes "a ;b".
    for (const char c : text)
        line += c == '\r' ? ' ' : (c == '\n' ? ';' : c);
    line += "\r\n";
    std::string linuxPath;
    if (!WinPathToLinux(LogFileName(), linuxPath))
        return;
    std::lock_guard<std::mutex> guard(writeLock);
    DWORD error = 0;
    AppendToFile(linuxPath, line, error);
}
