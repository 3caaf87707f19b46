// The installer's registry step: after the program folder is laid out, it records that
// folder as the program key's Path and the machine's common files folder, as an installer
// of the product does.
// Usage: KySetup <program folder> <common files folder>
#include "core/KyInitText.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/Console.h"
#include "platform/win/WinPaths.h"

#include <exception>

namespace {

int Run(int argc, char** argv) {
    std::string winFolder, winCommon;
    if (argc != 3 || !LinuxPathToWin(argv[1], winFolder) || !LinuxPathToWin(argv[2], winCommon)) {
        WriteErrorLine("usage: KySetup <program folder> <common files folder> (folders with a "
                       "Windows form)");
        return 2;
    }
    ProgramDir = ExcludeTrailingBackslash(winFolder);
    if (!LoadProgramDefinition(MakeKernelInitText("Intranet Kestrova"))) {
        WriteErrorLine("KySetup: " + ProgramDir + "\\Language\\English.lng gives no VERSION");
        return 1;
    }
    ProgramDir = ExcludeTrailingBackslash(winFolder);
    if (!RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "Path", ProgramDir)) {
        WriteErrorLine("KySetup: cannot write the program key in " + RegistryFolder());
        return 1;
    }
    if (!RegWriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                        "CommonFilesDir", ExcludeTrailingBackslash(winCommon))) {
        WriteErrorLine("KySetup: cannot write the common files folder in " + RegistryFolder());
        return 1;
    }
    WriteConsoleLine("Registered " + ProgramDir + " as HKEY_LOCAL_MACHINE\\" + ProgramKey() +
                     "\\Path");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        WriteErrorLine(std::string("KySetup: ") + e.what());
        return 1;
    }
}
