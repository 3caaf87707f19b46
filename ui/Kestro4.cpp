// Kestro4's entry: the program folder from the program's own file, then the kernel start-up
// steps that exist so far (the init text and the program definition it fills).
#include "core/KyInitText.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/Console.h"
#include "platform/win/WinFiles.h"

#include <exception>

namespace {

int Run() {
    ProgramDir = ExcludeTrailingBackslash(ExtractFilePath(GetModuleFileNameA()));
    const std::string initText = MakeKernelInitText("Intranet Kestrova");
    if (!LoadProgramDefinition(initText)) {
        WriteErrorLine("Kestro4: " + ProgramDir +
                       "\\Language\\English.lng gives no VERSION; the program key is unknown");
        return 1;
    }
    // The log holds the current run only, and takes the platform's messages from now on.
    DeleteAppLog();
    UseAppLogForPlatformMessages();
    WriteConsoleLine("Program key: HKEY_LOCAL_MACHINE\\" + ProgramKey());
    WriteConsoleLine("Program folder: " + ProgramDir);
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
