/*
 * Appends text lines to the log file in Name. Every line goes through Write, which drops it
 * silently when Name is empty or has no Linux form. KyDBLog settles Name once, in its constructor,
 * from the kernel's zone information, and looks the zone up again by Title when it is destroyed.
 * The kernel must therefore outlive the log, and Title must stay the zone name.
 */
#include "kernel/KyLog.h"

#include "kernel/KyFileUtils.h"
#include "kernel/KyKernel.h"
#include "platform/vcl/DateTime.h"
#include "platform/win/WholeFiles.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"

namespace {
// The parentheses matter: braces would build a string of two characters instead of a rule of 61.
const std::string kRule(61, '=');
}

void KyLog::Write(const std::string& text) const {
    std::string linuxPath;
    if (Name.empty() || !WinPathToLinux(Name, linuxPath))
        return;
    DWORD error = 0;
    AppendToFile(linuxPath, text + "\r\n", error);
}

void KyLog::LogStarted(const std::string& name) const {
    Write("");
    Write(">>> " + name + " Started at " + DateTimeToStr(Now()));
}

void KyLog::LogEnded(const std::string& name) const {
    Write("<<< " + name + " Ended at " + DateTimeToStr(Now()));
}

KyDBLog::KyDBLog(KyKernel* kernel, const std::string& zoneName) : kernel_(kernel) {
    Title = zoneName;
    KyDataBaseInfo zone;
    if (kernel_ && kernel_->GetDataBaseInfo(zoneName, zone)) {
        Name = zone.Folder + "\\database.log";
    } else if (!zoneName.empty()) {
        // Reached for a null kernel as well as for an unknown zone. With an empty zone name Name
        // stays empty, so nothing is written.
        Name = GetTempFolder() + "database.log";
        temporary_ = true;
    }
}

KyDBLog::~KyDBLog() {
    KyDataBaseInfo zone;
    // FALSE lets the copy replace a database.log already in the zone folder. If the zone is still
    // unknown here, nothing is copied.
    if (temporary_ && kernel_ && kernel_->GetDataBaseInfo(Title, zone))
        CopyFileA(Name, zone.Folder + "\\database.log", FALSE);
}

void KyDBLog::DeleteFile() const {
    if (!Name.empty())
        DeleteFileA(Name);
}

void KyDBLog::WriteInfo() const {
    Write("");
    Write("");
    Write(kRule);
    Write("DataBase information");
    Write(DateTimeToStr(Now()));
    Write(kRule);
    Write("Search Zone            : " + Title);
    KyDataBaseInfo zone;
    if (kernel_ && kernel_->GetDataBaseInfo(Title, zone)) {
        const KyDbStat& stat = zone.Stat;
        Write("Path                   : " + stat.Path);
        Write("IndexSize              : " + FormatSizeMb(stat.FolderSize));
        Write("Documents Count        : " + std::to_string(stat.DocsCount));
        Write("Documents Size         : " + FormatSizeMb(stat.DocsSize));
        Write("Changed Documents Count: " + std::to_string(stat.ChangedDocsCount));
        Write("Changed Documents Size : " + FormatSizeMb(stat.ChangedDocsSize));
        Write("Last Update            : " + DateTimeToStr(stat.TimeLastUpdate));
        Write("Schedule               : " + stat.TimeShedule);
    }
    Write(kRule);
}
