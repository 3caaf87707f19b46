// Draws the progress form and the rename form in each shipped language and writes their
// pictures for the documentation. Run by scripts/screenshots.sh under a virtual display.
// Usage: FormScreenshots <program folder> <output folder>
#include "core/LanguageTexts.h"
#include "core/TFActionProcess.h"
#include "core/TFRenameDB.h"
#include "kernel/Appdef.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinPaths.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string programDir;
    if (argc != 3 || !LinuxPathToWin(argv[1], programDir)) {
        std::fprintf(stderr, "usage: FormScreenshots <program folder> <output folder>\n");
        return 2;
    }
    const std::string output = argv[2];
    bool done = true;
    for (const char* language : {"English", "Russian"}) {
        UnloadLanguage();
        ProgramDir = programDir;
        LanguageFile = ProgramDir + "\\Language\\" + language + ".lng";
        LoadLanguage();

        TFActionProcess progress(nullptr);
        progress.Show();
        progress.TimerProcess->SetEnabled(false);
        progress.pbProcess->SetPosition(60);
        done = SaveFormImage(&progress, output + "/FActionProcess-" + language + ".png") && done;
        progress.Hide();

        TFRenameDB rename(nullptr);
        rename.ZoneName = "Reports";
        rename.Show();
        done = SaveFormImage(&rename, output + "/FRenameDB-" + language + ".png") && done;
        rename.Hide();
    }
    UnloadLanguage();
    if (!done)
        std::fprintf(stderr, "FormScreenshots: a form could not be drawn (no display?)\n");
    return done ? 0 : 1;
}
