// Kestro4's entry: the program folder from the program's own file, the application interface
// over the options and language, then, until the control centre exists, the HTTP server run
// headless in the foreground until SIGINT or SIGTERM, its commands answered by the command
// protocol over the accounts of KyUsers.ini.
#include "core/KyDataModule.h"
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/Console.h"
#include "platform/win/StopSignals.h"
#include "platform/win/WinFiles.h"
#include "server/ExecuteCommand.h"
#include "server/KyUserManager.h"
#include "server/ServerGlobals.h"
#include "server/ServiceAccount.h"
#include "server/TTCPServer.h"

#include <exception>
#include <string>
#include <vector>

namespace {

std::string Names(const KyObjAdapter& list) {
    std::string names;
    for (int i = 0; i < list.Count(); ++i)
        names += (i ? ", " : "") + list.Get(i)->Name;
    return names.empty() ? "none" : names;
}

int Run(const std::vector<std::string>& arguments) {
    ProgramDir = ExcludeTrailingBackslash(ExtractFilePath(GetModuleFileNameA()));
    KyUInterface ui(nullptr, 0, "Intranet Kestrova", arguments);
    UseAppLogForPlatformMessages();
    const KyOptions& options = *ui.Settings;
    WriteConsoleLine("Program key: HKEY_LOCAL_MACHINE\\" + ProgramKey());
    WriteConsoleLine("Program folder: " + ProgramDir);
    WriteConsoleLine("Subject areas: " + Names(*DataModule->Kernel->SubjectAreas));
    WriteConsoleLine("Search zones: " + Names(*DataModule->Kernel->DataBases));

    SetServerAccount({options.Domain, options.User, options.Password});
    IsWindowsNT = options.IsNT ? 1 : 0;
    RunAsServiceFlag = options.GetRunAsService() ? 1 : 0;
    if (options.Port < 0 || options.Port > 65535) {
        WriteErrorLine("Kestro4: the option Port holds " + std::to_string(options.Port) +
                       ", which is no TCP port");
        return 1;
    }
    // Before the server and ended after it; with no accounts, Admin gets no password.
    KyUserManager accounts(ProgramDir + "\\KyUsers.ini");
    TTCPServer server(options.Host, options.HtmlTemplatesDir, options.MaxTimeout, 10,
                      static_cast<uint16_t>(options.Port), [&ui, &accounts](TTCPClient& client) {
                          return ExecuteCommand(ui, accounts, client);
                      });
    if (server.NotListening) {
        WriteErrorLine("Kestro4: " + server.ErrorText + " (port " + std::to_string(server.Port) +
                       (server.Port < 1024 ? "; ports below 1024 need root" : "") + ")");
        WriteAppLog("Kestro4: the search server does not listen: " + server.ErrorText);
        return 1;
    }
    WriteConsoleLine("Search server: http://" + ServerHostPort + "/ (Ctrl+C stops it)");
    const std::string request = WaitForStopRequest();
    WriteConsoleLine("Kestro4: " + request + ", stopping");
    server.Stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so the stop requests reach only the waiting main thread.
    HoldStopRequests();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument;
        if (Utf8ToAnsi(argv[i], argument))
            arguments.push_back(argument);
    }
    try {
        return Run(arguments);
    } catch (const std::exception&) {
        // The class library's exceptions end the program quietly.
        return 1;
    }
}
