// QkyService's entry: the service host under systemd that starts Kestro4 and passes service
// control to it. /INSTALL and /UNINSTALL write or remove its systemd unit (/SILENT: no
// message about the result); /PAUSE, /CONTINUE and /STOP send the running service that
// request; without them it runs as the service.
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/MessageSink.h"
#include "platform/win/ServiceControl.h"
#include "platform/win/WinFiles.h"
#include "service/KyChildProgram.h"
#include "service/KyMainWindowMessages.h"
#include "service/TService1.h"

#include <string>
#include <utility>

namespace {

const char* const kServiceName = "QkyService";

// Takes either lead character and ignores case, so "-silent" matches SILENT. The search starts at
// 1 because argv[0] is the program itself.
bool HasSwitch(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if ((argv[i][0] == '/' || argv[i][0] == '-') && AnsiSameText(argv[i] + 1, name))
            return true;
    return false;
}

// Silence covers success only: a failure is shown even with /SILENT. The result is the process's
// exit code, 0 or 1.
int Report(bool silent, bool done, const std::string& text) {
    if (!silent || !done)
        MessageBoxA(nullptr, text, kServiceName, done ? MB_ICONINFORMATION : MB_ICONERROR);
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    HoldServiceControls();
    // The path keeps its trailing backslash, which the settings and the log rely on.
    const std::string folder = ExtractFilePath(GetModuleFileNameA());
    KySystemClock clock;
    KyMainWindowMessages windows;
    KyChildProgram program;
    // The service keeps references to the three objects above, so they are declared first and
    // destroyed after it. Settings are read for every switch, so a bad Timeout is logged even on
    // /STOP.
    TService1 service(ReadServiceSettings(folder), clock, windows, program);
    const bool silent = HasSwitch(argc, argv, "SILENT");
    std::string error;
    if (HasSwitch(argc, argv, "INSTALL")) {
        const ServiceUnit unit = {kServiceName, service.Settings().DisplayName,
                                  GetModuleFileNameA()};
        if (!InstallServiceUnit(unit, error))
            return Report(silent, false, "The service was not installed: " + error);
        // Runs only once the unit is in place; it empties the log, including a Timeout line
        // written just above.
        service.ServiceAfterInstall();
        return Report(silent, true, "The service was installed");
    }
    if (HasSwitch(argc, argv, "UNINSTALL")) {
        if (!UninstallServiceUnit(kServiceName, error))
            return Report(silent, false, "The service was not removed: " + error);
        return Report(silent, true, "The service was removed");
    }
    const std::pair<const char*, ServiceControlCode> requests[] = {
        {"PAUSE", ServiceControlCode::Pause},
        {"CONTINUE", ServiceControlCode::Continue},
        {"STOP", ServiceControlCode::Stop}};
    // Array order decides, not the command line's: with both /STOP and /PAUSE given, only Pause is
    // sent. Success ends without a message.
    for (const auto& [name, code] : requests)
        if (HasSwitch(argc, argv, name)) {
            if (!SendServiceControl(kServiceName, code, error))
                return Report(silent, false,
                              std::string("The service got no ") + name + ": " + error);
            return 0;
        }
    // Must come before the execute call, whose loop reads the interval and stop flag set here. It
    // launches nothing itself: with Timeout 5 the first tick, 5000 ms into the loop, starts the
    // main program.
    service.ServiceStart();
    service.ServiceExecute();
    return 0;
}
