// The installed program's names, with its settings under the user's key and its program
// folder "program" inside a test's own folder.
#pragma once

#include "kernel/Appdef.h"
#include "tests/support/TempProgramFolder.h"

inline void SetUpUserProgram(const TempProgramFolder& folder) {
    AppVendor = "Ombrelux";
    AppName = "Intranet Kestrova";
    AppVersion = "4.5.0";
    AppRootKey = HKEY_CURRENT_USER;
    ProgramDir = folder.WinPath("program");
    folder.MakeDir("program");
}
