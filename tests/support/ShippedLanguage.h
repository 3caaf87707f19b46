// Chooses and loads one of the shipped language files of the source tree, for form tests.
#pragma once

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "platform/win/WinPaths.h"

#include <filesystem>
#include <string>

inline std::string ShippedProgramFolder() {
    std::string path;
    LinuxPathToWin(std::filesystem::canonical(std::filesystem::path(__FILE__).parent_path() / ".." /
                                              ".." / "program")
                       .string(),
                   path);
    return path;
}

inline void LoadShippedLanguage(const std::string& language) {
    UnloadLanguage();
    ProgramDir = ShippedProgramFolder();
    LanguageFile = ProgramDir + "\\Language\\" + language + ".lng";
    LoadLanguage();
}
