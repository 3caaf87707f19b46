/*
 * Creates the zone "Samples" and indexes the documents of the program folder's Samples into it;
 * ProgramDir must be set before the call. The order of the steps is fixed because each uses what
 * an earlier one left: the registered types are collected, a folder for zones is settled, the zone
 * is created, and the type list is saved in the zone's own folder, from which listing and indexing
 * then work. A step that fails ends the run through Report.
 */
#include "setup/KyDemoZone.h"

#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/Console.h"
#include "platform/win/WinFiles.h"

#include <exception>
#include <memory>

namespace {

const char* const kDemoZone = "Samples";

// Hands result back unchanged, so a caller can log and return in one statement; true goes to the
// console, false to the error output.
bool Report(const std::string& text, bool result) {
    (result ? WriteConsoleLine : WriteErrorLine)(text);
    WriteAppLog(text);
    return result;
}

// The folder new zones are made in: DBPath, or a folder DB of the program folder made now.
bool PrepareZoneFolder() {
    // A recorded path whose folder is gone is not used: the code falls through, and the new folder
    // replaces it in DefaultDBPath and in the registry.
    DefaultDBPath = RegReadString(AppRootKey, ProgramKey(), "DBPath");
    if (!DefaultDBPath.empty() && DirectoryExists(DefaultDBPath))
        return true;
    TStringList folders;
    ListFiles(ProgramDir, "DIRECTORY", folders);
    DefaultDBPath = ProgramDir + "\\" + MakeUniqueName(folders, "DB");
    if (!CreateDirectoryA(DefaultDBPath) ||
        !RegWriteString(AppRootKey, ProgramKey(), "DBPath", DefaultDBPath))
        return Report("KySetup: cannot make the zone folder " + DefaultDBPath, false);
    WriteConsoleLine("Zones are made in " + DefaultDBPath);
    return true;
}

} // namespace

bool CreateDemoZone() {
    const std::string samples = ProgramDir + "\\Samples";
    if (!DirectoryExists(samples))
        return Report("KySetup: no demo zone: " + samples + " is missing", false);
    KyDataModule module(KernelInitText);
    // A later run of the setup ends here, without creating or indexing the zone again.
    if (module.FindBase(kDemoZone))
        return true;
    // Every type and extension of the program-wide list, as the wizard offers them.
    KyDataSources types("");
    for (int i = 0; i < types.Count(); ++i) {
        const KyDatasourceConfig* config = types.Get(i);
        for (int j = 0; j < config->Associations.Count(); ++j)
            types.Active.AddCopy(config->Associations.Get(j));
    }
    // Tested before PrepareZoneFolder, so a run without types leaves no new folder or registry
    // value behind.
    if (types.Active.Count() == 0)
        return Report("KySetup: no demo zone: no document types are registered", false);
    if (!PrepareZoneFolder())
        return false;
    const std::string server = RegReadString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentDataServer");
    const std::string area = RegReadString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentSA");
    if (!module.CreateBase(kDemoZone, "", "Sample documents", server, area))
        return Report("KySetup: cannot create the demo zone " + std::string(kDemoZone), false);
    KyDataBaseInfo info;
    module.Kernel->GetDataBaseInfo(kDemoZone, info);
    types.SaveActiveToIni(info.Folder);
    KyRecBlock include("DescInclude");
    include.AddValue("KyFiles", "")->Title = samples;
    const KyRecBlock exclude("DescExclude");
    module.SetBaseScope(kDemoZone, include, exclude);
    KyDataSources zoneTypes(info.Folder);
    ProcessStopFlag = false;
    if (!module.Preview(PRC_STATE_PREVIEW, kDemoZone, include, exclude, zoneTypes))
        return Report("KySetup: the demo zone's folder could not be listed", false);
    try {
        module.Indexing(PRC_STATE_INDEX, kDemoZone, include, exclude, zoneTypes);
    } catch (const std::exception& e) {
        return Report("KySetup: indexing the demo zone failed: " + std::string(e.what()), false);
    }
    // Looked up again because the count is wanted as it stands after indexing; a missing entry is
    // reported as 0 documents.
    const auto stat = module.FindBase(kDemoZone);
    return Report("Demo zone " + std::string(kDemoZone) + ": " +
                      std::to_string(stat ? stat->DocsCount : 0) + " documents of " + samples,
                  true);
}
