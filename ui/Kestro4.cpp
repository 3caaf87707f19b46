// Kestro4's entry: the program folder from the program's own file, then the start-up steps
// that exist so far: the kernel started on the kernel init text, with its catalogue.
#include "core/KyInitText.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyKernel.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/Console.h"
#include "platform/win/WinFiles.h"

#include <exception>

namespace {

std::string Names(const KyObjAdapter& list) {
    std::string names;
    for (int i = 0; i < list.Count(); ++i)
        names += (i ? ", " : "") + list.Get(i)->Name;
    return names.empty() ? "none" : names;
}

int Run() {
    ProgramDir = ExcludeTrailingBackslash(ExtractFilePath(GetModuleFileNameA()));
    const std::string initText = MakeKernelInitText("Intranet Kestrova");
    if (InitTextValue(initText, "Version").empty()) {
        WriteErrorLine("Kestro4: " + ProgramDir +
                       "\\Language\\English.lng gives no VERSION; the program key is unknown");
        return 1;
    }
    KyKernel kernel(initText);
    // The log holds the current run only, and takes the platform's messages from now on.
    DeleteAppLog();
    UseAppLogForPlatformMessages();
    WriteConsoleLine("Program key: HKEY_LOCAL_MACHINE\\" + ProgramKey());
    WriteConsoleLine("Program folder: " + ProgramDir);
    WriteConsoleLine("Subject areas: " + Names(*kernel.SubjectAreas));
    WriteConsoleLine("Search zones: " + Names(*kernel.DataBases));
    return 0;
}

} // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception&) {
        // The class library's exceptions end the program quietly.
        return 1;
    }
}
