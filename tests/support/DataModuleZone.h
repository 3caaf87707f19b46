// Zones over real folders for the data module's tests: a program folder with the shipped
// subject area "Documents" and its dictionary, the document-source library and the test
// servers registered, the program-wide document types in the registry, and a data module
// with its kernel. Documents are the converter fixtures (FixtureBytes), copied into folders of
// the test.
#pragma once

#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/com/ComRuntime.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/WinPaths.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Builds a working zone environment for a test and offers the steps that drive it. SetUp lays out
// the temporary program folder, points the globals ProgramDir and DefaultDBPath into it, fills the
// registry and then creates the module, whose constructor is handed just kZoneInitText.
// CreateAndIndex takes folders through creation, type selection, scope, preview and indexing, in
// that order. The reading helpers afterwards query the same module by numbered commands on a zone
// connection, or read the files under zones.
inline const char* const kZoneInitText =
    "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM";
// Spells out the vendor, name and version of kZoneInitText in that order, so a change to one text
// needs the same change here.
inline const char* const kZoneProgramKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";

// Finds the source tree from this header's own compiled path, two folders up, so the tests need
// the sources in place when they run. A file that can't be opened gives an empty string, not an
// error.
inline std::string ShippedFile(const std::string& relative) {
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path() / ".." / "..";
    std::ifstream in(root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The list keeps the order of the items.
inline void WriteRegistryList(const std::string& key, const std::vector<std::string>& items) {
    TStringList list;
    for (const std::string& item : items)
        list.Add(item);
    RegWriteList(HKEY_LOCAL_MACHINE, key, list);
}

class DataModuleZoneTest : public ::testing::Test {
protected:
    // The module comes last because the folder, registry entries, registered libraries and globals
    // must be in place first. A failed ASSERT leaves SetUp early with module still null.
    void SetUp() override {
        for (const char* file : {"SubjectAreas/Documents.ini", "Dict/Dict.ini", "Dict/wrdend.wrd",
                                 "Dict/wrdexept.wrd", "Dict/wrdstop.wrd"})
            folder.WriteFile(file, ShippedFile(std::string("program/") + file));
        folder.MakeDir("zones");
        ProgramDir = folder.WinPath();
        DefaultDBPath = folder.WinPath("zones");
        const std::string key = kZoneProgramKey;
        RegWriteString(HKEY_LOCAL_MACHINE, key, "Path", ProgramDir);
        WriteRegistryList(key + "\\SubjectAreas", {"Documents"});
        ASSERT_EQ(RegisterServerLibrary(TestLibraryWinPath(KESTRO_COMDS4_LIBRARY)), S_OK);
        ASSERT_EQ(RegisterTestServer(), S_OK);
        WriteProgramTypes();
        // These flags are globals that outlive a test, so they get known values before the module
        // exists, whatever an earlier test left in them.
        ProcessStopFlag = false;
        DebugFailedFiles = true;
        DebugDescList = false;
        module = std::make_unique<KyDataModule>(kZoneInitText);
    }
    void TearDown() override {
        // The module goes before the flags are put back, and before the fixture's folder, which is
        // destroyed after TearDown.
        module.reset();
        ProcessStopFlag = false;
        DebugFailedFiles = false;
    }

    // The types an installer registers, and a container type of the test server whose
    // documents hold text documents.
    static void WriteProgramTypes() {
        // Two levels: the list at this key names the types, and a subkey called after a type lists
        // its extensions, one line for each. KyHtml therefore has two lines, one for .htm and one
        // for .html.
        const std::string key = std::string(kZoneProgramKey) + "\\DataSources";
        WriteRegistryList(key, {"KyFiles,18,File system", "KyNetwork,18,Network",
                                "KyMSWord,16,Word documents", "KyRTF,16,RTF documents",
                                "KyText,16,Text documents", "KyHtml,16,HTML documents",
                                "KyTestArchive,17,Archives"});
        WriteRegistryList(key + "\\KyMSWord", {"KyMSWord,16,.doc"});
        WriteRegistryList(key + "\\KyRTF", {"KyRTF,16,.rtf"});
        WriteRegistryList(key + "\\KyText", {"KyText,16,.txt"});
        WriteRegistryList(key + "\\KyHtml", {"KyHtml,16,.htm", "KyHtml,16,.html"});
        WriteRegistryList(key + "\\KyTestArchive", {"KyTestArchive,17,.arc"});
        WriteRegistryList(key + "\\KyTestArchive\\Inside", {"KyText,16,.txt"});
    }

    // A Windows path for the module's calls. It must stay under the same zones folder that SetUp
    // puts in DefaultDBPath.
    std::string ZoneFolder(const std::string& zone) const {
        return folder.WinPath("zones/" + zone);
    }
    std::string ZoneFile(const std::string& zone, const std::string& file) const {
        return folder.ReadFile("zones/" + zone + "/" + file);
    }

    // The zone's chosen lines, one per extension, written as the wizard writes them.
    void WriteZoneTypes(const std::string& zone, const std::vector<std::string>& extensions,
                        const std::map<std::string, std::string>& masksExclude = {}) const {
        // The choices and masks are collected in this local object, and the zone sees them through
        // the save at the end. A failed ASSERT returns before that save.
        KyDataSources program("");
        for (const std::string& extension : extensions) {
            KyObject* item = program.FindByExtension(extension);
            ASSERT_NE(item, nullptr) << extension;
            program.Active.AddCopy(item);
        }
        // The keys are type names such as KyText, not extensions, and the map allows one mask for
        // each type.
        for (const auto& [type, mask] : masksExclude) {
            KyDatasourceConfig* config = program.FindConfig(type);
            ASSERT_NE(config, nullptr) << type;
            KyObject masked(mask);
            config->MasksExclude.AddCopy(&masked);
        }
        program.SaveActiveToIni(ZoneFolder(zone));
    }

    // A path that begins with two backslashes, such as \\server\share, is entered under KyNetwork;
    // others, such as C:\docs, go under KyFiles. The path itself is stored as the entry's Title.
    static std::unique_ptr<KyRecBlock> Folders(const char* name,
                                               const std::vector<std::string>& paths) {
        auto block = std::make_unique<KyRecBlock>(name);
        for (const std::string& path : paths)
            block->AddValue(path.compare(0, 2, "\\\\") == 0 ? "KyNetwork" : "KyFiles", "")->Title =
                path;
        return block;
    }

    // Creates the zone over the folders and runs the wizard's preview and indexing.
    void CreateAndIndex(const std::string& zone, const std::vector<std::string>& include,
                        const std::vector<std::string>& exclude = {},
                        const std::map<std::string, std::string>& masksExclude = {}) {
        // The zone must exist before its types are saved into its folder.
        ASSERT_TRUE(module->CreateBase(zone, "", "Zone " + zone, "KyDataServer44", "Documents"))
            << zone;
        // An ASSERT inside a helper leaves just that helper; this wrapper makes a failure there
        // stop this method too.
        ASSERT_NO_FATAL_FAILURE(
            WriteZoneTypes(zone, {".doc", ".rtf", ".txt", ".htm", ".html", ".arc"}, masksExclude));
        const auto includeBlock = Folders("DescInclude", include);
        const auto excludeBlock = Folders("DescExclude", exclude);
        ASSERT_EQ(module->SetBaseScope(zone, *includeBlock, *excludeBlock), 1);
        // Constructed after WriteZoneTypes, so that the zone's saved types are there to be read.
        KyDataSources zoneTypes(ZoneFolder(zone));
        ASSERT_EQ(module->Preview(PRC_STATE_PREVIEW, zone, *includeBlock, *excludeBlock, zoneTypes),
                  1);
        ASSERT_EQ(module->Indexing(PRC_STATE_INDEX, zone, *includeBlock, *excludeBlock, zoneTypes),
                  1);
    }

    // The active records whose words hold the word, with their descriptor lines.
    std::map<int, std::string> Found(const std::string& zone, const std::string& word) {
        // EXPECT rather than ASSERT, since a method that returns a value can't use ASSERT; a
        // failed connection is reported and the query still runs.
        const int zc = module->Kernel->Connect(zone);
        EXPECT_GT(zc, 0) << zone;
        auto found = FoundOn(zc, word);
        module->Kernel->Disconnect(zc);
        return found;
    }
    // The same on an open zone connection.
    std::map<int, std::string> FoundOn(int zc, const std::string& word) {
        std::map<int, std::string> found;
        // Command 8 gives the candidate ids. Command 141 is then asked about one id at a time, and
        // an empty answer drops it; command 9 supplies the line of those that remain.
        const KyCommandResult ids = module->RunCommand(8, zc, "TXT:" + word);
        for (int i = 0; ids.Set && ids.Set->IDs && i < ids.Set->IDs->Count(); ++i) {
            const std::string id = std::to_string(ids.Set->IDs->Get(i));
            const KyCommandResult active = module->RunCommand(141, zc, id);
            // Worked out before the result is freed, because the set can't be read afterwards.
            const bool isActive = active.Set && active.Set->IDs && active.Set->IDs->Count() > 0;
            module->FreeResult(active.Set);
            if (!isActive)
                continue;
            const KyCommandResult dd = module->RunCommand(9, zc, id);
            // A record without a descriptor set stays in the map with an empty line.
            found[std::stoi(id)] = dd.Set ? dd.Set->FieldAsText("RData") : "";
            module->FreeResult(dd.Set);
        }
        module->FreeResult(ids.Set);
        return found;
    }

    // The file names of the records' stored lines, in the list's order.
    std::vector<std::string> FileNamesOf(const TIDList& ids, const std::string& zone = "zone") {
        std::vector<std::string> names;
        const int zc = module->Kernel->Connect(zone);
        // One name is added for each id, empty if no line came back, so positions in the result
        // match those in ids.
        for (int i = 0; i < ids.Count(); ++i) {
            const KyCommandResult dd = module->RunCommand(9, zc, std::to_string(ids.Get(i)));
            const std::string line = dd.Set ? dd.Set->FieldAsText("RData") : "";
            module->FreeResult(dd.Set);
            // The name lies between the last bar and the last backslash before it: in C:\d\a.txt|7
            // the bar is at 10 and the backslash at 4, so five characters from 5 give a.txt.
            // Without a bar the name runs to the end of the line; without a backslash the whole
            // line is returned.
            const size_t end = line.rfind('|');
            const size_t start = line.rfind('\\', end);
            names.push_back(start == std::string::npos ? line
                                                       : line.substr(start + 1, end - start - 1));
        }
        module->Kernel->Disconnect(zc);
        return names;
    }

    // The number of active records of the zone.
    int ActiveCount(const std::string& zone) {
        const int zc = module->Kernel->Connect(zone);
        const KyCommandResult count = module->RunCommand(13, zc);
        const int records = count.Set ? count.Set->ResultValue : 0;
        module->FreeResult(count.Set);
        int active = 0;
        // The value from command 13 serves as the highest id, and ids from 1 up to it are asked
        // one by one. With 3 records of which one is inactive, the result is 2; without a count
        // set it is 0.
        for (int id = 1; id <= records; ++id) {
            const KyCommandResult set = module->RunCommand(141, zc, std::to_string(id));
            active += set.Set && set.Set->IDs && set.Set->IDs->Count() > 0;
            module->FreeResult(set.Set);
        }
        module->Kernel->Disconnect(zc);
        return active;
    }

    // Copies the lines out, so the result stays valid when the module's list changes.
    std::vector<std::string> DescLines() const {
        std::vector<std::string> lines;
        for (int i = 0; i < module->DescList->Count(); ++i)
            lines.push_back(module->DescList->Strings(i));
        return lines;
    }

    // The [DataBase] section of the zone's database.ini.
    std::string StatisticsOf(const std::string& zone) const {
        const std::string ini = ZoneFile(zone, "database.ini");
        const size_t start = ini.find("[DataBase]");
        // The search starts at the section's own bracket, so the match is the next section's. The
        // text returned includes the heading but not the line break before that next section. The
        // section must be present, because substr throws when start is npos.
        const size_t end = ini.find("\n[", start);
        return ini.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

    // Declared before module so that it is destroyed after it, even when TearDown hasn't reset the
    // module.
    TempProgramFolder folder;
    std::unique_ptr<KyDataModule> module;
};
