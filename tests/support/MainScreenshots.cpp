// Draws the control centre's main window on its host, zone, users, General, Results and
// plug-ins pages in each shipped language and writes their pictures for the documentation. The
// program folder is laid out by the installer step in a private folder, which also makes and
// indexes the demo zone. Run by scripts/screenshots.sh under a virtual display.
// Usage: MainScreenshots <program folder> <installer step> <output folder>
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/Forms.h"
#include "tests/support/HeldPort.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/TFMain.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kProgramKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";

int RunSetup(const std::string& setup, const std::string& program, const std::string& common) {
    const pid_t child = fork();
    if (child == 0) {
        execl(setup.c_str(), setup.c_str(), program.c_str(), common.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
               ? WEXITSTATUS(status)
               : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: MainScreenshots <program folder> <installer step> <output>\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const std::string output = argv[3];
    TempProgramFolder folder;
    const std::string program = folder.Path("program");
    fs::copy(argv[1], program, fs::copy_options::recursive);
    fs::create_directories(folder.Path("common/Ombrelux Shared"));
    if (RunSetup(argv[2], program, folder.Path("common")) != 0) {
        std::fprintf(stderr, "MainScreenshots: the installer step failed\n");
        return 1;
    }
    HeldPort free;
    free.Release();
    RegWriteInt(HKEY_LOCAL_MACHINE, kProgramKey, "Port", free.port);
    ProgramDir = folder.WinPath("program");
    bool done = true;
    for (const char* language : {"English", "Russian"}) {
        RegWriteString(HKEY_LOCAL_MACHINE, kProgramKey + "\\Config\\Common", "DefaultLanguage",
                       language);
        UnloadLanguage();
        TFMain main(nullptr, TFMainWorld{});
        main.SetBounds(40, 40, 760, 480);
        main.Show();
        const auto picture = [&output, language](const char* page) {
            std::string path = output;
            path += "/FMain-";
            path += page;
            path += "-";
            path += language;
            path += ".png";
            return path;
        };
        main.SelectNode(main.HostNode);
        done = SaveFormImage(&main, picture("Host")) && done;
        if (main.SearchZonesNode->Count() > 0) {
            main.SelectNode(main.SearchZonesNode->Item(0));
            done = SaveFormImage(&main, picture("Zone")) && done;
        }
        for (int i = 0; i < main.HostNode->Count(); ++i)
            if (main.HostNode->Item(i)->Text() == main.TN_Users)
                main.SelectNode(main.HostNode->Item(i));
        done = SaveFormImage(&main, picture("Users")) && done;
        main.SelectNode(main.GeneralNode);
        done = SaveFormImage(&main, picture("General")) && done;
        main.SelectNode(main.ResultsNode);
        done = SaveFormImage(&main, picture("Results")) && done;
        main.SelectNode(main.PluginsNode);
        done = SaveFormImage(&main, picture("Plugins")) && done;
        main.CloseWindow();
    }
    if (!done)
        std::fprintf(stderr, "MainScreenshots: a picture could not be taken\n");
    return done ? 0 : 1;
}
