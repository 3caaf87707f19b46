// Kestro4's entry: one copy per user and program key, the control centre's main window, which
// starts the application interface, the accounts and the HTTP server, and the event loop until
// the window closes. With no display the window is never shown and the server serves; SIGINT
// and SIGTERM close the window as the system's close does.
#include "core/KyDataModule.h"
#include "core/KyInitText.h"
#include "core/KyUInterface.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/NestedLoops.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/Console.h"
#include "platform/win/ShellOpen.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/StopSignals.h"
#include "platform/win/WinFiles.h"
#include "ui/TFMain.h"

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

// A zone whose database.ini gave no name is in no list; the start names its folder apart.
std::string Names(const KyObjAdapter& list) {
    std::string names;
    for (int i = 0; i < list.Count(); ++i)
        if (!list.Get(i)->Name.empty())
            names += (names.empty() ? "" : ", ") + list.Get(i)->Name;
    return names.empty() ? "none" : names;
}

void ReportStart(TFMain& main) {
    WriteConsoleLine("Program key: HKEY_LOCAL_MACHINE\\" + ProgramKey());
    WriteConsoleLine("Program folder: " + ProgramDir);
    WriteConsoleLine("Subject areas: " + Names(*DataModule->Kernel->SubjectAreas));
    WriteConsoleLine("Search zones: " + Names(*DataModule->Kernel->DataBases));
    main.ReportServer(" (Ctrl+C stops it)");
}

// The main window once it is made. Only the main thread touches these.
TFMain* mainWindow = nullptr;
bool stopBeforeWindow = false;

void Stop(const std::string& request) {
    if (mainWindow) {
        if (!mainWindow->Closed())
            WriteConsoleLine("Kestro4: " + request + ", stopping");
        mainWindow->CloseWindow();
        return;
    }
    // While the window is made: its forms are ended and the window closes once it stands.
    WriteConsoleLine("Kestro4: " + request + ", stopping");
    ProcessStopFlag = true;
    RequestClose([] {
        if (mainWindow)
            mainWindow->CloseWindow();
        else
            stopBeforeWindow = true;
        return true;
    });
}

// Each stop request is taken on the main thread; the waiting thread waits for the next one
// for as long as the process lives.
void WatchStopRequests() {
    std::thread([] {
        for (;;) {
            const std::string request = WaitForStopRequest();
            QueueOnMainThread([request] { Stop(request); });
        }
    }).detach();
}

int WinMain(const std::vector<std::string>& arguments) {
    ProgramDir = ExcludeTrailingBackslash(ExtractFilePath(GetModuleFileNameA()));
    // One copy per program key, whatever language either copy runs in.
    LoadProgramDefinition(MakeKernelInitText("Intranet Kestrova"));
    if (TakeSingleInstanceLock(ProgramKey()) == InstanceLock::HeldElsewhere) {
        // Nothing else is begun, not even a program log; but whoever started it learns why.
        const std::string where = SingleInstanceDescription(ProgramKey());
        WriteErrorLine("Kestro4: Intranet Kestrova is already running for this user and the key " +
                       ProgramKey() + (where.empty() ? "" : " (" + where + ")"));
        // A script that started it learns from the status too that this copy did not start.
        return 1;
    }

    // Before any form is made: stop requests and the service's messages then reach the main
    // thread whatever it is showing.
    TakeWindowMessagesOnMessageLoop();
    WatchStopRequests();

    TFMainWorld world;
    world.Arguments = arguments;
    world.Sleep = [](int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
    world.Open = [](const std::string& target) { OpenWithDesktop(DesktopAddress(target)); };
    TFMain main(nullptr, world);
    mainWindow = &main;
    ReportStart(main);
    main.OnClosed = [](TObject*) { QuitMessageLoop(); };
    if (stopBeforeWindow)
        main.CloseWindow();
    if (!main.Closed()) {
        // Hidden only in the notification area: without one, a hidden start leaves the window
        // minimised on the taskbar, the way back in.
        if (!OffscreenPlatform() && !main.RxTrayIcon->Active())
            main.Show();
        RunMessageLoop();
    }
    mainWindow = nullptr;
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
