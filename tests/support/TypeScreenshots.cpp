// Draws the folder tree of a zone (one of its folders away, shown as a marked entry), the
// document-type lists and the pages of the type properties dialog, in each shipped language,
// and writes their pictures for the documentation. The tree's folders come from the test
// server's listing sources over rows written here, the types from a private registry. Run by
// scripts/screenshots.sh under a virtual display.
// Usage: TypeScreenshots <program folder> <output folder>
#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyRecBlock.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/TListView.h"
#include "platform/vcl/TPageControl.h"
#include "platform/vcl/TTreeView.h"
#include "platform/win/WinPaths.h"
#include "tests/support/ListingSources.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/KyDSListView.h"
#include "ui/KyDSManager.h"
#include "ui/KyDirTreeView.h"
#include "ui/TFDSProperties.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kInitText =
    "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM";
// Repeats the vendor, name and version given in kInitText, so a change to one of them has to be
// made in both.
const std::string kProgramKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";

// "<source>\t<type asked>\t<name asked>\tDesc\tType\tData1\tData2" lines of the listing sources.
const char* const kListing = "KyTestFolders\tROOT\t\t(C:) System\tDIRECTORY\t\t\n"
                             "KyTestFolders\tROOT\t\tDocuments\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\tDocs\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\tProjects\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\tTemp\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\\Docs\tLetters\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\\Docs\tReports\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\\Docs\tScans\tDIRECTORY\t\t\n"
                             "KyTestFolders\tDIRECTORY\tC:\\Docs\\Reports\t2025\tDIRECTORY\t\t\n"
                             "KyTestNetwork\tROOT\t\\\\archive\tpublic\tDIRECTORY\t\t\n"
                             "KyTestNetwork\tROOT\t\\\\archive\tteam\tDIRECTORY\t\t\n";

// "<output>/<name>-<language>.png".
std::string PicturePath(const std::string& output, const std::string& name,
                        const std::string& language) {
    // "out", "FolderTree" and "English" give "out/FolderTree-English.png".
    std::string path = output;
    path.append("/").append(name).append("-").append(language).append(".png");
    return path;
}

std::unique_ptr<KyRecBlock> Entries(const char* name, const std::string& source,
                                    const std::vector<std::string>& paths) {
    // The paths share one source and keep their order. An entry from another source needs its own
    // AddField, as main does for the network folder.
    auto block = std::make_unique<KyRecBlock>(name);
    for (const std::string& path : paths)
        block->AddField(0, 0, 0, source, path);
    return block;
}

} // namespace

int main(int argc, char** argv) {
    std::string programDir;
    // The argument count is tested first, so argv[1] is not read unless it was given. The call
    // also fills programDir with the Windows form of the path.
    if (argc != 3 || !LinuxPathToWin(argv[1], programDir)) {
        std::fprintf(stderr, "usage: TypeScreenshots <program folder> <output folder>\n");
        return 2;
    }
    const std::string output = argv[2];
    // The environment variable takes the Linux path as typed, while ProgramDir below takes the
    // converted one.
    setenv("KESTRO_PROGRAM_DIR", argv[1], 1);
    // The pictures name file types as this desktop's MIME database does; a test's own folder
    // would hide it.
    const char* hostData = std::getenv("XDG_DATA_DIRS");
    // A copy is needed because a later setenv or unsetenv may invalidate the pointer that getenv
    // returned. A variable that is unset and one that is empty both become an empty string.
    const std::string dataDirs = hostData ? hostData : "";
    TempProgramFolder folder;
    // Has to come after the folder is made, since making it replaces the variable; put earlier,
    // the desktop's value would be lost again.
    if (dataDirs.empty())
        unsetenv("XDG_DATA_DIRS");
    else
        setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    // Makes "common" as well, and must run before the loop, because copy_file does not create the
    // target's folder.
    std::filesystem::create_directories(folder.Path("common/Ombrelux Shared"));
    // Takes the direct entries of Shared without going into subfolders. A missing Shared folder,
    // or a subfolder among its entries, throws and ends the program, as nothing here catches it.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(argv[1]) + "/Shared"))
        std::filesystem::copy_file(entry.path(), folder.Path("common/Ombrelux Shared/") +
                                                     entry.path().filename().string());

    ProgramDir = programDir;
    RegWriteString(HKEY_LOCAL_MACHINE, kProgramKey, "Path", ProgramDir);
    // Names the parent of the "Ombrelux Shared" folder filled above, not that folder itself.
    RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                   "CommonFilesDir", folder.WinPath("common"));
    const std::string types = kProgramKey + "\\DataSources";
    // The types numbered 16 or 17 here get a subkey of the same name below with their extensions;
    // KyFiles and KyNetwork get none.
    WriteMachineList(types, {"KyFiles,18,File system", "KyNetwork,18,Network",
                             "KyText,16,Text documents", "KyHtml,16,HTML documents",
                             "KyRTF,16,RTF documents", "KyUniConv,17,Any documents"});
    WriteMachineList(types + "\\KyText", {"KyText,16,.txt", "KyText,16,.log", "KyText,16,.csv"});
    WriteMachineList(types + "\\KyHtml", {"KyHtml,16,.htm", "KyHtml,16,.html", "KyHtml,16,.shtml"});
    // KyHtml is the type opened on the page pMasks further down, so this list belongs to that
    // picture.
    WriteMachineList(types + "\\KyHtml\\MasksExclude", {"~*,0,"});
    WriteMachineList(types + "\\KyRTF", {"KyRTF,16,.rtf"});
    WriteMachineList(types + "\\KyUniConv", {"KyUniConv,17,.zip"});
    // Supplies the entries for the page pInside, which is drawn for KyUniConv.
    WriteMachineList(types + "\\KyUniConv\\Inside", {"KyText,16,.txt", "KyHtml,16,.htm"});
    // The names the desktop gives these file types.
    for (const auto& [extension, name] :
         {std::pair{".txt", "Text document"}, std::pair{".log", "Log file"},
          std::pair{".csv", "Comma-separated values"}, std::pair{".htm", "Web page"},
          std::pair{".html", "Web page"}, std::pair{".shtml", "Web page with includes"},
          std::pair{".rtf", "Rich text document"}, std::pair{".zip", "Zip archive"}}) {
        // Adding 1 to the pointer skips the dot, so ".txt" gives the class "txtfile".
        const std::string className = std::string(extension + 1) + "file";
        // The name is reached in two steps: the key ".txt" holds "txtfile", and the key "txtfile"
        // holds "Text document". Both writes are needed for the lookup to end at the name.
        RegWriteString(HKEY_CLASSES_ROOT, extension, "", className);
        RegWriteString(HKEY_CLASSES_ROOT, className, "", name);
    }
    if (!UseListingSources(folder, kListing)) {
        std::fprintf(stderr, "TypeScreenshots: the test server cannot be registered\n");
        return 1;
    }
    // Count has to agree with the number of Data lines, which are numbered from 0. The zone
    // manager below is pointed at this folder to get the zone's two types.
    folder.WriteFile("zone/database.ini", "[DataSources]\r\nCount=2\r\nData0=KyText,16,.txt\r\n"
                                          "Data1=KyHtml,16,.htm\r\n");
    KyDataModule module(kInitText);

    bool done = true;
    for (const char* language : {"English", "Russian"}) {
        // The language is switched before any form of this round is made, and the forms are local
        // to the loop, so none carries texts over from the round before.
        UnloadLanguage();
        LanguageFile = ProgramDir + "\\Language\\" + language + ".lng";
        LoadLanguage();

        TForm treeForm(nullptr);
        treeForm.SetCaption("Reports");
        treeForm.SetBounds(100, 100, 340, 420);
        // The form passed to the constructor owns the view and deletes it, so there is no delete
        // here.
        auto* tree = new TTreeView(&treeForm);
        tree->SetParent(&treeForm);
        tree->SetBounds(0, 0, 340, 420);
        // Declared after the form, so it is destroyed first, while the tree it works on still
        // exists.
        KyDirTreeView folders(tree, module);
        // The listing rows have no Z: drive, which makes Z:\Archive the folder that is away.
        auto include = Entries("DescInclude", "KyFiles", {"C:\\Docs", "Z:\\Archive"});
        include->AddField(0, 0, 0, "KyNetwork", "\\\\archive\\team");
        // Scans lies inside the included C:\Docs, so the picture shows an exclusion within a
        // chosen folder.
        auto exclude = Entries("DescExclude", "KyFiles", {"C:\\Docs\\Scans"});
        treeForm.Show();
        folders.Fill("Reports", *include, false, 2, *exclude);
        // Opens the first entry under the root by one level, as false means that deeper levels are
        // not expanded too. It has to follow Fill, which makes the nodes.
        tree->Items()->GetFirstNode()->Item(0)->Expand(false);
        // The call stands to the left of && so that it runs even after an earlier failure. One
        // failed picture makes the exit code 1, but the remaining ones are still tried.
        done = SaveFormImage(&treeForm, PicturePath(output, "FolderTree", language)) && done;
        treeForm.Hide();

        TForm listForm(nullptr);
        listForm.SetCaption("Reports");
        listForm.SetBounds(100, 100, 420, 260);
        auto* list = new TListView(&listForm);
        list->SetParent(&listForm);
        list->SetBounds(0, 0, 420, 260);
        list->SetViewStyle(vsReport);
        TImageList images;
        AddTickImages(images);
        list->SetSmallImages(&images);
        listForm.Show();
        {
            // This manager has no list view and serves to read the zone's types, which are then
            // handed to the other one. The enclosing block ends both managers while the list and
            // its images are still alive.
            KyDSManager zone("", nullptr);
            zone.SetBasePath(folder.WinPath("zone"));
            KyDSManager all("", list);
            all.SetSourcesMode(0);
            all.SetActive(zone.GetActive());
            done = SaveFormImage(&listForm, PicturePath(output, "TypeList-Zone", language)) && done;
            // The same list is used again for the second picture, so the mode must change after
            // the first one has been saved.
            all.SetSourcesMode(1);
            done =
                SaveFormImage(&listForm, PicturePath(output, "TypeList-Types", language)) && done;
        }
        listForm.Hide();

        KyDataSources set(std::string{});
        // Pairs the type that the dialog opens with the Name of the page to bring to the front.
        struct Shot {
            const char* type;
            const char* page;
        };
        for (const Shot& shot : {Shot{"KyHtml", "pInformation"}, Shot{"KyHtml", "pAssociations"},
                                 Shot{"KyHtml", "pMasks"}, Shot{"KyUniConv", "pInside"}}) {
            TFDSProperties dialog(nullptr);
            // Set before Execute, which does not return until the dialog closes. The function
            // holds references to shot, language and done, so it must not stay installed after
            // this round.
            SetModalAnswer([&](TForm& shown) {
                // The cast is unchecked and relies on the properties dialog being the form shown
                // while this answer is installed.
                auto& properties = static_cast<TFDSProperties&>(shown);
                // Pages are found by Name because their captions change with the language. If no
                // name matches, no tab is clicked and the picture shows the page already in front.
                for (int i = 0; i < properties.PC->PageCount(); ++i)
                    if (properties.PC->Pages(i)->Name == shot.page)
                        properties.PC->ClickTab(properties.PC->Pages(i));
                // Dropping the first letter of the page name turns "pMasks" into
                // "FDSProperties-Masks-English.png".
                done = SaveFormImage(&properties,
                                     PicturePath(output,
                                                 std::string("FDSProperties-") + (shot.page + 1),
                                                 language)) &&
                       done;
                // Closes the dialog so that Execute returns; without it the run would hang here.
                properties.bbCancel->Click();
            });
            dialog.Execute(set, shot.type, 0);
            SetModalAnswer({});
        }
    }
    UnloadLanguage();
    if (!done)
        std::fprintf(stderr, "TypeScreenshots: a form could not be drawn (no display?)\n");
    // 0 means that the pictures were saved and 1 that a picture or the test server failed; wrong
    // arguments have already returned 2.
    return done ? 0 : 1;
}
