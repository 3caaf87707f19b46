// Kestro4's entry: one copy per user and program key, the control centre's main window, which
// starts the application interface, the accounts and the HTTP server, and the event loop until
// the window closes. With no display the window is never shown and the server serves; SIGINT
// and SIGTERM close the window as the system's close does.
#include "core/KyDataModule.h"
#include "core/KyInitText.h"
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/Console.h"
#include "platform/win/ShellOpen.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/StopSignals.h"
#include "platform/win/WinFiles.h"
#include "server/ServerGlobals.h"
#include "server/TTCPServer.h"
#include "ui/TFMain.h"

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Names(const KyObjAdapter& list) {
    std::string names;
    for (int i = 0; i < list.Count(); ++i)
        names += (i ? ", " : "") + list.Get(i)->Name;
    return names.empty() ? "none" : names;
}

void ReportStart(const TFMain& main) {
    WriteConsoleLine("Program key: HKEY_LOCAL_MACHINE\\" + ProgramKey());
    WriteConsoleLine("Program folder: " + ProgramDir);
    WriteConsoleLine("Subject areas: " + Names(*DataModule->Kernel->SubjectAreas));
    WriteConsoleLine("Search zones: " + Names(*DataModule->Kernel->DataBases));
    if (main.Server) {
        WriteConsoleLine("Search server: http://" + ServerHostPort + "/ (Ctrl+C stops it)");
        return;
    }
    const int port = main.UI->Settings->Port;
    WriteErrorLine("Kestro4: the search server does not listen on port " + std::to_string(port) +
                   (port > 0 && port < 1024 ? "; ports below 1024 need root" : "") +
                   "; the control centre runs without it");
}

// Each stop request closes the main window on the main thread; the thread waits for the
// next one for as long as the process lives.
void WatchStopRequests(TFMain& main) {
    std::thread([&main] {
        for (;;) {
            const std::string request = WaitForStopRequest();
            QueueOnMainThread([&main, request] {
                if (!main.Closed())
                    WriteConsoleLine("Kestro4: " + request + ", stopping");
                main.CloseWindow();
            });
        }
    }).detach();
}

int WinMain(const std::vector<std::string>& arguments) {
    ProgramDir = ExcludeTrailingBackslash(ExtractFilePath(GetModuleFileNameA()));
    // One copy per program key, whatever language either copy runs in.
    LoadProgramDefinition(MakeKernelInitText("Intranet Kestrova"));
    if (TakeSingleInstanceLock(ProgramKey()) == InstanceLock::HeldElsewhere)
        return 0;

    TFMainWorld world;
    world.Arguments = arguments;
    world.Sleep = [](int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
    world.Open = [](const std::string& target) { OpenWithDesktop(DesktopAddress(target)); };
    TFMain main(nullptr, world);
    ReportStart(main);
    main.OnClosed = [](TObject*) { QuitMessageLoop(); };
    WatchStopRequests(main);
    const KyOptions& options = *main.UI->Settings;
    const bool hidden = main.RxTrayIcon->Active() || options.GetStartHidden();
    if (!OffscreenPlatform() && !hidden)
        main.Show();
    if (!main.Closed())
        RunMessageLoop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so the stop requests reach only the waiting thread.
    HoldStopRequests();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument;
        if (Utf8ToAnsi(argv[i], argument))
            arguments.push_back(argument);
    }
    try {
        return WinMain(arguments);
    } catch (const std::exception&) {
        // An exception that leaves the loop ends the program without a message.
        return 1;
    }
}
