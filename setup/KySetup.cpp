// The installer's registry step: once the program folder is laid out, it records what an
// installer of the product records: the program folder (Path), the machine's common files
// folder, the shipped subject areas with the current one, the index server of new zones,
// the COM classes of the document-source library, the document types, the options' start
// values, the accounts file when it is missing, and once the demo zone "Samples".
// Usage: KySetup <program folder> <common files folder>
#include "core/KyInitText.h"
#include "core/KyOptions.h"
#include "kernel/Appdef.h"
#include "kernel/KyCatalogueItems.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/com/ComRuntime.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/Console.h"
#include "platform/win/WinPaths.h"
#include "setup/KyDemoZone.h"
#include "setup/KyInstallAccounts.h"
#include "setup/KyInstallTypes.h"

#include <exception>

namespace {

const char* const kDefaultSubjectArea = "Documents";
const char* const kIndexServer = "KyDataServer44";

bool Fail(const std::string& what) {
    WriteErrorLine("KySetup: cannot " + what + " (registry folder " + RegistryFolder() + ")");
    return false;
}

bool WriteValue(const std::string& key, const std::string& value, const std::string& text) {
    if (!RegWriteString(HKEY_LOCAL_MACHINE, key, value, text))
        return Fail("write " + key + "\\" + value);
    WriteConsoleLine("HKEY_LOCAL_MACHINE\\" + key + "\\" + value + " = " + text);
    return true;
}

// Adds every shipped subject area the list does not name yet; the current one defaults to
// the shipped default.
bool RegisterSubjectAreas() {
    const std::string key = ProgramKey() + "\\SubjectAreas";
    TStringList listed;
    RegReadList(HKEY_LOCAL_MACHINE, key, listed);
    TStringList shipped;
    ListFiles(ProgramDir + "\\SubjectAreas", ".INI|", shipped);
    bool added = false;
    for (int i = 0; i < shipped.Count(); ++i) {
        bool known = false;
        for (int j = 0; j < listed.Count() && !known; ++j)
            known = ParseCatalogueItem(listed.Strings(j)).Name == shipped.Strings(i);
        if (!known) {
            listed.Add(shipped.Strings(i));
            added = true;
        }
    }
    if (added && !RegWriteList(HKEY_LOCAL_MACHINE, key, listed))
        return Fail("write the list " + key);
    std::string names;
    for (int i = 0; i < listed.Count(); ++i)
        names += (i ? ", " : "") + ParseCatalogueItem(listed.Strings(i)).Name;
    WriteConsoleLine("Subject areas: " + names);
    if (RegReadString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentSA").empty())
        return WriteValue(ProgramKey(), "CurrentSA", kDefaultSubjectArea);
    return true;
}

bool RegisterSourceLibrary() {
    const std::string library = ProgramDir + "\\libKyComDS4.so";
    const HRESULT result = RegisterServerLibrary(library);
    if (FAILED(result)) {
        WriteErrorLine("KySetup: cannot register " + library + " (" + std::to_string(result) + ")");
        return false;
    }
    WriteConsoleLine("Registered the COM classes of " + library);
    return true;
}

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
    const bool done =
        WriteValue(ProgramKey(), "Path", ProgramDir) &&
        WriteValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir",
                   ExcludeTrailingBackslash(winCommon)) &&
        RegisterSubjectAreas() &&
        (!RegReadString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentDataServer").empty() ||
         WriteValue(ProgramKey(), "CurrentDataServer", kIndexServer)) &&
        RegisterSourceLibrary() && InstallDocumentTypes() && InstallAccounts();
    if (done)
        InstallOptions();
    // The demo zone comes last: it needs the document types and the library's classes. Not
    // having it is no reason to stop the program from starting.
    if (done)
        CreateDemoZone();
    return done ? 0 : 1;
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
