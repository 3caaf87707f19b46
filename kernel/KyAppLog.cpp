/*
 * Turns each message into one dated line and appends it to the log file under ProgramDir, also
 * serving as the platform's log target.
 */
#include "kernel/KyAppLog.h"

#include "kernel/Appdef.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"

#include "platform/vcl/DateTime.h"

#include <mutex>

namespace {
std::mutex logLock;
} // namespace

std::string AppLogFile() {
    return ProgramDir + "\\" + AppName + ".log";
}

void WriteAppLog(const std::string& text) {
    std::string line = DateTimeToStr(Now()) + "  ";
    // For example, "a", CR, LF, "b" is written as "a ;b".
    for (const char c : text)
        line += c == '\r' ? ' ' : (c == '\n' ? ';' : c);
    line += "\r\n";
    std::string linuxPath;
    if (!WinPathToLinux(AppLogFile(), linuxPath))
        return;
    // The line is complete by now, so the lock covers just the append.
    std::lock_guard<std::mutex> guard(logLock);
    DWORD error = 0;
    AppendToFile(linuxPath, line, error);
}

void DeleteAppLog() {
    DeleteFileA(AppLogFile());
}

void UseAppLogForPlatformMessages() {
    SetPlatformLogTarget(WriteAppLog);
}
