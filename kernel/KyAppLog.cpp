#include "kernel/KyAppLog.h"

#include "kernel/Appdef.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"

#include <ctime>
#include <mutex>

namespace {

std::mutex logLock;

// One fixed form, whatever the machine's locale: 2026-12-15 19:21:12.
std::string LocalDateTime() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

std::string AppLogFile() {
    return ProgramDir + "\\" + AppName + ".log";
}

void WriteAppLog(const std::string& text) {
    std::string line = LocalDateTime() + "  ";
    for (const char c : text)
        line += c == '\r' ? ' ' : (c == '\n' ? ';' : c);
    line += "\r\n";
    std::string linuxPath;
    if (!WinPathToLinux(AppLogFile(), linuxPath))
        return;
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
