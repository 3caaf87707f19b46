/*
 * Runs the search-zone wizard from Start to Finish and keeps the state its pages share. Start
 * resets that state, makes the pages on the first run and shows the select page; SetZoneName then
 * fills the folder lists and the index folder, and ShowPage moves between pages. Running marks an
 * open run, while Working reports page code still on the stack, which can outlast it. Start checks
 * both before it touches anything.
 */
#include "ui/KyWizControl.h"

#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyRecBlock.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/TStringList.h"
#include "ui/KyDirTreeView.h"
#include "ui/TFWCreate.h"
#include "ui/TFWDir.h"
#include "ui/TFWSelect.h"
#include "ui/TFWType.h"
#include "ui/TFWstat.h"

KyWizControl::KyWizControl()
    : Sources(std::make_unique<KyDataSources>("")),
      DescInclude(std::make_unique<KyRecBlock>("DescInclude")),
      DescExclude(std::make_unique<KyRecBlock>("DescExclude")) {}

// The pages were made with a reference to this controller, so they are deleted here, while its
// members still exist.
KyWizControl::~KyWizControl() {
    if (!PagesCreated)
        return;
    delete FWCreate;
    delete FWType;
    delete FWDir;
    delete FWSelect;
    delete FWstat;
}

void KyWizControl::SetDefaults(const std::string& dataServer, const std::string& subjectArea) {
    ServerProgID = dataServer;
    SubjectAreaName = subjectArea;
}

// Without a data module or a main handler the event is dropped.
void KyWizControl::Notify(int code) const {
    if (DataModule && DataModule->MainHandler)
        DataModule->MainHandler(code, KyDbStat());
}

void KyWizControl::Start(const std::string& zone, KyRecBlock& include) {
    if (Running)
        return;
    // Finish clears Running at once, even when called from messages processed inside ShowPage, so
    // Running alone would let a new run start beneath the old one's calls.
    if (Working()) {
        WriteAppLog("KyWizControl::Start : the wizard's last run is still returning; not started");
        return;
    }
    ProcessStopFlag = false;
    StatsStale = true;
    ZoneName = zone;
    IsNew = zone.empty();
    BaseInclude = &include;
    if (!PagesCreated) {
        FWCreate = new TFWCreate(*this);
        FWType = new TFWType(*this);
        FWDir = new TFWDir(*this);
        FWSelect = new TFWSelect(*this);
        FWstat = new TFWstat(*this);
        PagesCreated = true;
    }
    Notify(12);
    DescInclude->Clear();
    DescExclude->Clear();
    IndexFolder = DefaultDBPath;
    FoundSize = 0;
    FoundCount = 0;
    SpaceNeeded = 0;
    FWDir->ClearTree();
    FWType->LoadProgramTypes();
    // Set before ShowPage, which processes messages: a Start arriving from there returns at the
    // first check.
    Running = true;
    ShowPage(WIZ_PAGE_SELECT);
}

void KyWizControl::Finish() {
    // Sent first, so the handler still finds ZoneName filled and a Start from within it is
    // ignored.
    Notify(13);
    ZoneName.clear();
    Running = false;
}

void KyWizControl::ShowPage(int page) {
    // Lives until the function returns, so ProcessMessages counts as work too. A nested ShowPage
    // raises the depth to 2, and it falls back to 0 only when the outer call ends.
    WorkScope work(*this);
    switch (page) {
    case WIZ_PAGE_SELECT:
        FWSelect->Show();
        break;
    case WIZ_PAGE_TYPES:
        FWType->Show();
        break;
    case WIZ_PAGE_FOLDERS:
        FWDir->Show();
        break;
    case WIZ_PAGE_STATISTICS:
        FWstat->Show();
        FWstat->Recalculate();
        break;
    case WIZ_PAGE_CREATE:
        FWCreate->Show();
        break;
    default:
        break;
    }
    Application->ProcessMessages();
}

// Needs the pages, so Start must have run. A new zone begins with a copy of the caller's include
// list, no exclusions and the default folder; an existing one takes all three from the data
// module.
bool KyWizControl::SetZoneName(const std::string& name) {
    if (IsNew) {
        DescInclude->Clear();
        DescExclude->Clear();
        if (BaseInclude)
            DescInclude->Assign(*BaseInclude);
        IndexFolder = DefaultDBPath;
    } else {
        LoadZoneScope(name);
    }
    ZoneName = name;
    // The lists were just reloaded: a tree or a preview of the earlier ones would show, and
    // store, another zone's folders.
    FWDir->ClearTree();
    StatsStale = true;
    return true;
}

// Without a data module both lists stay empty and IndexFolder keeps its earlier value.
void KyWizControl::LoadZoneScope(const std::string& name) {
    DescInclude->Clear();
    DescExclude->Clear();
    if (DataModule)
        DataModule->GetBaseScope(name, *DescInclude, *DescExclude, IndexFolder);
}

// Appends to the list without clearing it.
void KyWizControl::GetZoneNames(TStringList& names) const {
    if (!DataModule)
        return;
    for (const KyDataBaseInfo& info : DataModule->Kernel->GetDataBaseInfos())
        if (!info.Name.empty())
            names.Add(info.Name);
}

void KyWizControl::SavePagePosition(const TForm* form) {
    PageTop = form->Top();
    PageLeft = form->Left();
}

// Moves the form to the stored place and hands its own width and height back unchanged.
void KyWizControl::RestorePagePosition(TForm* form) const {
    form->SetBounds(PageLeft, PageTop, form->Width(), form->Height());
}

// The controller keeps ownership of the result. Before the first Start the sources are returned as
// they stand.
KyDataSources* KyWizControl::GetSources() {
    if (PagesCreated)
        FWType->CollectActive(*Sources);
    return Sources.get();
}

bool KyWizControl::SaveSources(const std::string& zone) {
    if (!PagesCreated)
        return true;
    // The zone's own folder as the catalogue has it, in every mode: the types page holds
    // <DefaultDBPath>\<name>, which an attached zone, or one made before the statistics page
    // moved the default, does not share.
    const std::string name = zone.empty() ? ZoneName : zone;
    if (!name.empty()) {
        KyDataBaseInfo info;
        const bool known = DataModule && DataModule->Kernel->GetDataBaseInfo(name, info);
        // For a zone "Docs" that the catalogue lacks and a default path of C:\Zones, the types go
        // to C:\Zones\Docs. With no name at all, the types page keeps the path it had.
        FWType->SetZonePath(known ? info.Folder : DefaultDBPath + "\\" + name);
    }
    return FWType->SaveTypes();
}

// With no gate set, running is allowed.
bool KyWizControl::MayRun() const {
    return !gate_ || gate_();
}

bool KyWizControl::Working() const {
    return workDepth_ > 0 || (FWDir && FWDir->DirTree && FWDir->DirTree->Working());
}
