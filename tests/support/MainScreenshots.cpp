// Draws the control centre's main window on its host, zone, users and option pages in each
// shipped language and writes their pictures for the documentation. The program folder is
// laid out by the installer step in a private folder, which also makes and indexes the demo
// zone; the zone shown is made with the wizard over the converter fixtures, as a newcomer
// makes a first zone. Then, in each language, an ordinary user's start on the installer's
// port 1010, which only root may take: the message box that says so after the last try. Run
// by scripts/screenshots.sh under a virtual display.
// Usage: MainScreenshots <program folder> <installer step> <output folder>
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBoxWindow.h"
#include "tests/support/HeldPort.h"
#include "tests/support/HttpClient.h"
#include "tests/support/InstallerStep.h"
#include "tests/support/TreeClicks.h"
#include "tests/support/Unprivileged.h"
#include "ui/KyWizControl.h"
#include "ui/TFMain.h"
#include "ui/TFWCreate.h"
#include "ui/TFWDir.h"
#include "ui/TFWSelect.h"
#include "ui/TFWType.h"
#include "ui/TFWarning.h"
#include "ui/TFWstat.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

const std::string kProgramKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";
const char* const kZone = "Reports";

// The converter fixtures in the personal folder's Reports, as a newcomer's documents.
void CopyFixtures(const TempProgramFolder& folder) {
    namespace fs = std::filesystem;
    const fs::path fixtures = fs::path(__FILE__).parent_path() / ".." / "fixtures" / "documents";
    fs::create_directories(folder.Path("Documents/Reports"));
    for (const char* name : {"text-english.txt", "note-english.html", "note-russian.rtf",
                             "word97-russian-two-paragraphs.doc", "english.rtf"})
        fs::copy_file(fixtures / name, folder.Path(std::string("Documents/Reports/") + name));
}

// The port the README's address names when nothing listens there, else one the system picks.
uint16_t PicturePort() {
    HeldPort free;
    const SOCKET probe = ConnectLoopback(8080, 1000);
    if (probe == INVALID_SOCKET)
        return 8080;
    closesocket(probe);
    free.Release();
    return free.port;
}

// New, the zone's name, Reports ticked below the personal folder, the default types, Create.
bool MakeZoneWithWizard(TFMain& main) {
    main.ToolButtonNew->Click();
    auto* wizard = static_cast<KyWizControl*>(WizControl);
    if (!wizard || !wizard->FWSelect->Visible())
        return false;
    wizard->FWSelect->cbTrains->Type(kZone);
    wizard->FWSelect->bbNext->Click();
    TTreeView& tree = *wizard->FWDir->tvDir;
    TTreeNode* documents = Child(tree.Items()->GetFirstNode(), "Documents");
    if (!documents)
        return false;
    documents->Expand(false);
    TTreeNode* reports = Child(documents, "Reports");
    if (!reports || !ClickTickBox(tree, reports))
        return false;
    wizard->FWDir->bbNext->Click();
    wizard->FWType->bbNext->Click();
    wizard->FWstat->bbNext->Click();
    wizard->FWCreate->bbCreate->Click();
    return main.FindZoneNode(kZone) != nullptr;
}

// The files of the folder become the "nobody" account's, as an ordinary user's own.
bool GiveToNobody(const TempProgramFolder& folder) {
    namespace fs = std::filesystem;
    if (geteuid() != 0)
        return true;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder.Root(), error))
        if (lchown(entry.path().c_str(), 65534, 65534) != 0)
            return false;
    return !error && chown(folder.Root().c_str(), 65534, 65534) == 0;
}

// Starts the control centre as "nobody" on port 1010 and keeps the picture of the message
// box that tells the server could not take it.
bool SavePortWarning(const TempProgramFolder& folder, const std::string& picture) {
    RegWriteInt(HKEY_LOCAL_MACHINE, kProgramKey, "Port", 1010);
    if (!GiveToNobody(folder))
        return false;
    // Taken into the user's own folder, copied out as root.
    const std::string taken = folder.Path("PortWarning.png");
    bool saved = false;
    SetMessageBoxAnswer([&](const SinkMessage& message) {
        std::fprintf(stderr, "MainScreenshots: %s\n", message.Text.c_str());
        if (message.Text.find(GetLangString("QKY_MSG_PortNeedsRoot")) != std::string::npos)
            saved = SaveMessageBoxImage(message, taken);
        return SafeMessageBoxAnswer(message.Type);
    });
    {
        const UnprivilegedScope unprivileged;
        UnloadLanguage();
        TFMain main(nullptr, TFMainWorld{});
        main.CloseWindow();
    }
    SetMessageBoxAnswer(nullptr);
    std::error_code error;
    std::filesystem::copy_file(taken, picture, std::filesystem::copy_options::overwrite_existing,
                               error);
    return saved && !error;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: MainScreenshots <program folder> <installer step> <output>\n");
        return 2;
    }
    const std::string output = argv[3];
    // The pictures name file types as this desktop's MIME database does; a test's own folder
    // would hide it.
    const char* hostData = std::getenv("XDG_DATA_DIRS");
    const std::string dataDirs = hostData ? hostData : "";
    TempProgramFolder folder;
    if (dataDirs.empty())
        unsetenv("XDG_DATA_DIRS");
    else
        setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    LayOutProgramFolder(folder, argv[1]);
    const SetupRun setup = RunInstallerStep(argv[2], folder);
    if (setup.ExitCode != 0) {
        std::fprintf(stderr, "MainScreenshots: the installer step failed\n%s",
                     setup.Output.c_str());
        return 1;
    }
    CopyFixtures(folder);
    RegWriteInt(HKEY_LOCAL_MACHINE, kProgramKey, "Port", PicturePort());
    ProgramDir = folder.WinPath("program");
    // A warning would wait for a person.
    SetModalAnswer([](TForm& shown) {
        if (auto* warning = dynamic_cast<TFWarning*>(&shown)) {
            std::fprintf(stderr, "MainScreenshots: %s\n", warning->lbText->Caption().c_str());
            warning->bbOk->Click();
        }
    });
    // The shell's icons of the tree come from the program folder's set.
    setenv("KESTRO_PROGRAM_DIR", folder.Path("program").c_str(), 1);
    bool done = true;
    for (const char* language : {"English", "Russian"}) {
        RegWriteString(HKEY_LOCAL_MACHINE, kProgramKey + "\\Config\\Common", "DefaultLanguage",
                       language);
        UnloadLanguage();
        TFMain main(nullptr, TFMainWorld{});
        main.SetBounds(40, 40, 860, 520);
        main.Show();
        if (!main.FindZoneNode(kZone) && !MakeZoneWithWizard(main)) {
            std::fprintf(stderr, "MainScreenshots: the wizard made no zone %s\n", kZone);
            done = false;
        }
        const std::string suffix = std::string("-") + language + ".png";
        const auto save = [&](TTreeNode* node, const char* name) {
            if (!node) {
                done = false;
                return;
            }
            main.SelectNode(node);
            done = SaveFormImage(&main, output + "/FMain-" + name + suffix) && done;
        };
        save(main.HostNode, "Host");
        save(main.FindZoneNode(kZone), "Zone");
        save(Child(main.HostNode, main.TN_Users), "Users");
        save(main.GeneralNode, "General");
        save(main.ResultsNode, "Results");
        save(main.PluginsNode, "Plugins");
        main.CloseWindow();
    }
    for (const char* language : {"English", "Russian"}) {
        RegWriteString(HKEY_LOCAL_MACHINE, kProgramKey + "\\Config\\Common", "DefaultLanguage",
                       language);
        if (!SavePortWarning(folder, output + "/PortWarning-" + language + ".png")) {
            std::fprintf(stderr, "MainScreenshots: no port warning in %s\n", language);
            done = false;
        }
    }
    SetModalAnswer(nullptr);
    if (!done)
        std::fprintf(stderr, "MainScreenshots: a picture could not be taken\n");
    return done ? 0 : 1;
}
