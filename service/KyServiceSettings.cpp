/*
 * Reads the service's settings from its ini file and keeps its text log. Both file names are
 * appended straight to the folder, so the folder must end in a backslash. Log failures are
 * swallowed, so the service runs on without a log.
 */
#include "service/KyServiceSettings.h"

#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TIniFile.h"
#include "platform/win/WinFileIO.h"

namespace {

const char* const kSection = "SERVICE";

std::string LogPath(const std::string& folder) {
    return folder + "QkyService.log";
}

} // namespace

KyServiceSettings ReadServiceSettings(const std::string& folder) {
    KyServiceSettings settings;
    settings.Folder = folder;
    const TIniFile ini(folder + "qkyservice.ini");
    // The struct's own name is the fallback here; the next three fall back to empty, and with an
    // empty class or title no window is found.
    settings.DisplayName = ini.ReadString(kSection, "DisplayName", settings.DisplayName);
    settings.ApplName = ini.ReadString(kSection, "ApplName", "");
    settings.ClassName = ini.ReadString(kSection, "ClassName", "");
    settings.ApplTitle = ini.ReadString(kSection, "ApplTitle", "");
    const std::string timeout = ini.ReadString(kSection, "Timeout", "5");
    // Mended: a value that is no number ended the program; one below a second would make the
    // watch spin, and one past a day's worth overflows the timer's milliseconds.
    const int seconds = StrToIntDef(timeout, -1);
    // Text such as "abc" becomes -1 and fails the test like 0 does, so the struct's 5 stays. The
    // top value, 86400, gives 86400000 milliseconds, which still fits an int.
    if (seconds >= 1 && seconds <= 86400)
        settings.Timeout = seconds;
    else
        WriteServiceLog(folder, "Timeout \"" + timeout + "\" is not a number of seconds, 5 taken");
    return settings;
}

void WriteServiceLog(const std::string& folder, const std::string& text) {
    HANDLE file = CreateFileA(LogPath(folder), GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string line = text + "\n";
    DWORD written = 0;
    // The file opens with its old content and the position at 0; without this move each line would
    // overwrite the start of the log.
    if (SetFilePointerEx(file, 0, nullptr, FILE_END))
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written);
    CloseHandle(file);
}

void ResetServiceLog(const std::string& folder) {
    HANDLE file = CreateFileA(LogPath(folder), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}
