// The application interface's zone operations of the control centre: the wizard starts,
// update and stop, delete, attach and detach, the schedule, the zone's folders and document
// types, package installation and document-type removal. All on the main thread.
#include "core/KyUInterface.h"

#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "core/KyOptions.h"
#include "core/KyUIForm.h"
#include "core/LanguageTexts.h"
#include "core/TFRenameDB.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyBusyScope.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KyPathCompare.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/Console.h"

#include <exception>

namespace {

bool ZoneExists(KyDataModule& module, const std::string& zone) {
    KyDataBaseInfo info;
    return module.Kernel->GetDataBaseInfo(zone, info);
}

// The program-wide document types read afresh from the registry: a change is made on this
// copy and then swapped in, so connection threads never read a set while it changes.
std::shared_ptr<KyDataSources> FreshProgramTypes() {
    auto types = std::make_shared<KyDataSources>();
    types->LoadFromRegistry(AppRootKey);
    return types;
}

} // namespace

void KyUInterface::ShowPlainMessage(const std::string& key) const {
    ShowMessage(GetLangString(key));
}

void KyUInterface::NewDataBaseWizard() {
    if (!dataModule_ || !CanPerform())
        return;
    if (!dataModule_->Kernel->GetDataBaseInfos().empty())
        WizardInclude->Clear();
    wizard_->Start("", *WizardInclude);
}

void KyUInterface::EditDataBaseWizard(const std::string& zone) {
    if (!dataModule_ || !ZoneExists(*dataModule_, zone) || !CanPerform())
        return;
    wizard_->Start(zone, *WizardInclude);
}

void KyUInterface::UpdateDataBase(const std::string& zone) {
    if (!dataModule_ || !CanPerform() || !ZoneExists(*dataModule_, zone))
        return;
    // Busy too: between the preview and the indexing the process state is 0 for a moment,
    // and the main window's events run then.
    KyBusyScope busy(Busy);
    ProcessStopFlag = false;
    dataModule_->Throttled = Scheduled;
    try {
        dataModule_->Update(zone);
    } catch (const std::exception& failure) {
        // Mended: a failed update (a full disk, a store that cannot be written) ends the run,
        // not the program; the data module has closed the zone and kept what was durable.
        dataModule_->ProcessState = PRC_STATE_NOTHING;
        const std::string text =
            GetLangString("MSG_UPDATE_FAILED") + " " + zone + ": " + failure.what();
        WriteAppLog(text);
        if (OffscreenPlatform())
            WriteErrorLine(text);
        Forms().ShowWarningForm(MainForm, text);
    }
}

void KyUInterface::Stop() {
    ProcessStopFlag = true;
    Application->ProcessMessages();
}

bool KyUInterface::DeleteDataBase(const std::string& zone) {
    if (!dataModule_)
        return false;
    bool inUse = false;
    {
        KyKernel& kernel = *dataModule_->Kernel;
        std::lock_guard<TCriticalSection> guard(kernel.Lock);
        const KyDataBase* database = kernel.DataBases->Find(zone);
        if (!database)
            return false;
        inUse = database->SourcesOpen;
    }
    if (inUse) {
        Forms().ShowWarningForm(MainForm, GetLangString("MSG_FMAREA_DELETE"));
        return false;
    }
    if (!Forms().ConfirmBox(MainForm,
                            GetLangString("MSG_FAREA_DELETE_CONFIRM") + " " + zone + " ?"))
        return false;
    Application->ProcessMessages();
    if (dataModule_->DropBase(zone))
        return true;
    // The kernel refuses a zone that a connection is reading at this moment; the question
    // cannot wait for that, so the refusal is told afterwards.
    if (ZoneExists(*dataModule_, zone))
        Forms().ShowWarningForm(MainForm, GetLangString("MSG_FMAREA_DELETE"));
    return false;
}

std::string KyUInterface::AttachDataBase(const std::string& folderText) {
    if (!dataModule_)
        return {};
    // Mended: a trailing backslash would make the folder differ from the one the catalogue
    // keeps, and an attached zone would be reported as not attached.
    const std::string folder = ExcludeTrailingBackslash(folderText);
    const std::string iniPath = folder + "\\database.ini";
    std::string name = ReadIniString(iniPath, "DataBase", "Name");
    KyDataBaseInfo taken;
    if (dataModule_->Kernel->GetDataBaseInfo(name, taken) &&
        SamePath(ExcludeTrailingBackslash(taken.Folder), folder)) {
        ShowPlainMessage("MSG_DB_EXISTS");
        return {};
    }
    // Mended: the name read from database.ini, and every name typed for it, must be one a
    // zone can be made with (refused with the wizard's message) and free. A database.ini
    // without a name is left to the kernel, which refuses it.
    while (!name.empty() &&
           (!IsUsableZoneName(name) || dataModule_->Kernel->GetDataBaseInfo(name, taken))) {
        if (!IsUsableZoneName(name))
            ShowPlainMessage("MSG_FWSELECT_BADNAME");
        TFRenameDB form(MainForm);
        form.ZoneName = name;
        if (form.ShowModal() != mrOk)
            return {};
        name = form.ZoneName;
        WriteIniString(iniPath, "DataBase", "Name", name);
    }
    if (dataModule_->AttachBase(folder) == 1)
        for (const KyDataBaseInfo& info : dataModule_->Kernel->GetDataBaseInfos())
            if (ExcludeTrailingBackslash(info.Folder) == folder)
                return info.Name;
    ShowPlainMessage("MSG_CANT_CONNECT_DB");
    return {};
}

bool KyUInterface::DetachDataBase(const std::string& zone) {
    if (!dataModule_)
        return false;
    const int result = dataModule_->DetachBase(zone);
    if (result == 1)
        return true;
    ShowPlainMessage(result == 262 ? "MSG_DISCONNECT_DB_BUSY" : "MSG_DISCONNECT_ERROR");
    return false;
}

bool KyUInterface::EditSchedule(const std::string& zone) {
    const std::optional<KyDbStat> stat = GetDataBaseInfo(zone);
    if (!stat)
        return false;
    if (!scheduleDialog_)
        scheduleDialog_ = parts_->MakeScheduleDialog();
    std::string schedule = stat->TimeShedule;
    return scheduleDialog_->Edit(MainForm, zone, schedule) && SetSchedule(zone, schedule);
}

bool KyUInterface::SetSchedule(const std::string& zone, const std::string& schedule) {
    // Into the zone's own record, not a copy: the schedule timer reads it from there.
    KyKernel& kernel = *dataModule_->Kernel;
    std::lock_guard<TCriticalSection> guard(kernel.Lock);
    KyDataBase* database = kernel.DataBases->Find(zone);
    if (!database)
        return false;
    database->Stat.TimeShedule = schedule;
    database->SaveIni();
    return true;
}

std::string KyUInterface::GetScheduleText(const std::string& schedule) {
    if (!scheduleDialog_)
        scheduleDialog_ = parts_->MakeScheduleDialog();
    return scheduleDialog_->ScheduleText(schedule);
}

void KyUInterface::ShowZoneFolders(const std::string& zone, int checkMode) {
    if (!dataModule_ || Busy)
        return;
    ProcessStopFlag = false;
    std::string folder;
    if (!dataModule_->GetBaseScope(zone, *ScopeInclude, *ScopeExclude, folder) || !FolderTree)
        return;
    KyBusyScope busy(Busy);
    FolderTree->Clear();
    FolderTree->Fill(zone, *ScopeInclude, Settings->GetHostIsComputerName(), checkMode,
                     *ScopeExclude);
}

void KyUInterface::ShowDataSources(const std::string& zone, int sourcesMode) {
    if (!dataModule_ || !TypeManager)
        return;
    std::string path;
    if (!zone.empty()) {
        KyDataBaseInfo info;
        path = dataModule_->Kernel->GetDataBaseInfo(zone, info) ? info.Folder : zone;
    }
    TypeManager->SetBasePath(path);
    TypeManager->SetSourcesMode(sourcesMode);
    TypeManager->SetLocked(true);
}

bool KyUInterface::InstallPack(const std::string& file) {
    if (!dataModule_ || !CanPerform())
        return false;
    KyBusyScope busy(Busy);
    const std::shared_ptr<KyDataSources> types = FreshProgramTypes();
    const bool installed = parts_->MakePackageInstaller()->Install(file, *types, CurrentArea);
    dataModule_->SetTypes(types);
    return installed;
}

bool KyUInterface::UnplugDataSource(const std::string& type) {
    if (!dataModule_)
        return false;
    std::string title = dataModule_->GetTypes()->GetInfoValue(type, "TITLE");
    if (title.empty())
        title = type;
    if (type == "KyFiles" || type == "KyNetwork") {
        Forms().ShowWarningForm(MainForm, GetLangString("MSG_UNPLUG_PROHIBITION"));
        return false;
    }
    if (!Forms().ConfirmBox(MainForm, GetLangString("MSG_UNPLUG_CONFIRM") + " " + title + " ?"))
        return false;
    if (!CanPerform())
        return false;
    KyBusyScope busy(Busy);
    const std::shared_ptr<KyDataSources> types = FreshProgramTypes();
    const bool removed = types->Unplug(type);
    dataModule_->SetTypes(types);
    return removed;
}
