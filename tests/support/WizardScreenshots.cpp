// Draws the five pages of the search-zone wizard in each shipped language and writes their
// pictures for the documentation. The folder tree's folders come from the test server's
// listing sources over rows written here, the types from a private registry; the statistics
// are set, not walked. Run by scripts/screenshots.sh under a virtual display.
// Usage: WizardScreenshots <program folder> <output folder>
#include "core/KyDataModule.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyRecBlock.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinPaths.h"
#include "tests/support/ListingSources.h"
#include "ui/KyWizControl.h"
#include "ui/TFWCreate.h"
#include "ui/TFWDir.h"
#include "ui/TFWSelect.h"
#include "ui/TFWType.h"
#include "ui/TFWarning.h"
#include "ui/TFWstat.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kInitText =
    "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM";
const std::string kProgramKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";

// "<source>\t<type asked>\t<name asked>\tDesc\tType\tData1\tData2" lines of the listing sources.
const char* const kListing = "KyTestFolders\tROOT\t\t(C:) System\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\tDocs\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\tProjects\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\\Docs\tLetters\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\\Docs\tReports\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\\Docs\tScans\tDIRECTORY\t\t\n";

} // namespace

int main(int argc, char** argv) {
    std::string programDir;
    if (argc != 3 || !LinuxPathToWin(argv[1], programDir)) {
        std::fprintf(stderr, "usage: WizardScreenshots <program folder> <output folder>\n");
        return 2;
    }
    const std::string output = argv[2];
    setenv("KESTRO_PROGRAM_DIR", argv[1], 1);
    // The pictures name file types as this desktop's MIME database does; a test's own folder
    // would hide it.
    const char* hostData = std::getenv("XDG_DATA_DIRS");
    const std::string dataDirs = hostData ? hostData : "";
    TempProgramFolder folder;
    if (dataDirs.empty())
        unsetenv("XDG_DATA_DIRS");
    else
        setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    folder.MakeDir("zones");

    ProgramDir = programDir;
    DefaultDBPath = folder.WinPath("zones");
    RegWriteString(HKEY_LOCAL_MACHINE, kProgramKey, "Path", ProgramDir);
    const std::string types = kProgramKey + "\\DataSources";
    WriteMachineList(types,
                     {"KyFiles,18,File system", "KyNetwork,18,Network", "KyText,16,Text documents",
                      "KyHtml,16,HTML documents", "KyRTF,16,RTF documents"});
    WriteMachineList(types + "\\KyFiles\\Default", {"KyText,16,.txt", "KyHtml,16,.htm"});
    WriteMachineList(types + "\\KyText", {"KyText,16,.txt", "KyText,16,.log"});
    WriteMachineList(types + "\\KyHtml", {"KyHtml,16,.htm", "KyHtml,16,.html"});
    WriteMachineList(types + "\\KyRTF", {"KyRTF,16,.rtf"});
    if (!UseListingSources(folder, kListing)) {
        std::fprintf(stderr, "WizardScreenshots: the test server cannot be registered\n");
        return 1;
    }
    KyDataModule module(kInitText);
    DataModule = &module;
    // A warning of the statistics page's folder check would wait for a person.
    SetModalAnswer([](TForm& shown) {
        if (auto* warning = dynamic_cast<TFWarning*>(&shown))
            warning->bbOk->Click();
    });

    bool done = true;
    for (const char* language : {"English", "Russian"}) {
        UnloadLanguage();
        LanguageFile = ProgramDir + "\\Language\\" + language + ".lng";
        LoadLanguage();
        const std::string suffix = std::string("-") + language + ".png";
        const auto save = [&](TForm* page, const char* name) {
            std::string path = output;
            path += "/";
            path += name;
            path += suffix;
            done = SaveFormImage(page, path) && done;
        };
        // Fresh pages, so each takes this language's texts.
        KyWizControl wizard;
        KyRecBlock include("DescInclude");
        include.AddField(0, 0, 0, "KyFiles", "C:\\Docs\\Reports");
        wizard.Start("", include);
        save(wizard.FWSelect, "FWSelect");
        wizard.FWSelect->bbNext->Click();
        save(wizard.FWDir, "FWDir");
        wizard.FWDir->bbNext->Click();
        save(wizard.FWType, "FWType");
        wizard.FWType->Close();

        wizard.StatsStale = false;
        wizard.ShowPage(WIZ_PAGE_STATISTICS);
        TFWstat& stat = *wizard.FWstat;
        stat.lbTrain->SetCaption(wizard.ZoneName);
        stat.lbTypes->SetCaption("Text documents;\r\nHTML documents;");
        stat.ShowStatistics(1234, 56789012, true);
        stat.edDir->SetText(DefaultDBPath);
        stat.CheckIndexFolder(DefaultDBPath);
        save(&stat, "FWstat");
        stat.bbNext->Click();

        TFWCreate& create = *wizard.FWCreate;
        create.CGauge1->SetMaxValue(1234);
        create.CGauge1->SetProgress(505);
        create.lbFile->SetCaption("C:\\Docs\\Reports\\2025\\Quarterly report.htm");
        save(&create, "FWCreate");
        create.bbCancel->Click();
    }
    SetModalAnswer({});
    DataModule = nullptr;
    UnloadLanguage();
    if (!done)
        std::fprintf(stderr, "WizardScreenshots: a form could not be drawn (no display?)\n");
    return done ? 0 : 1;
}
