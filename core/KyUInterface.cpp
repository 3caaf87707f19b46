// The application interface's construction, its gate, the zone information and the search
// operations that the HTTP server's connection threads call.
#include "core/KyUInterface.h"

#include "core/KyDataModule.h"
#include "core/KyOptions.h"
#include "core/KyQueryProxy.h"
#include "core/KyUIForm.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyDataBases.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/Console.h"

#include <algorithm>
#include <iterator>

double ProgramStartTime = 0;
IKyWizControl* WizControl = nullptr;

namespace {

// Language keys of the data module's process states, by state.
const char* const kProcessStateKeys[] = {"PRC_NOTHING", "PRC_PREVIEW", "PRC_INDEX", "PRC_UPDATE",
                                         "PRC_QUERY",   "PRC_BUSY",    "PRC_EXTEND"};

// The class library's switch test with "/" as the only switch character, case ignored.
bool HasSwitch(const std::vector<std::string>& arguments, const std::string& name) {
    // The whole name must match: "/service" finds "Service", while "-Service" and "Service" do
    // not. A lone "/" gives an empty name, which is still a valid substr.
    for (const std::string& argument : arguments)
        if (!argument.empty() && argument[0] == '/' &&
            AnsiSameText(std::string_view(argument).substr(1), name))
            return true;
    return false;
}

} // namespace

// parts_ is filled even when the caller passes none, so Forms() and the code below use it without
// a null test.
KyUInterface::KyUInterface(KyUIForm* mainForm, int mode, const std::string& appName,
                           const std::vector<std::string>& arguments,
                           std::unique_ptr<IKyUIParts> parts)
    : Mode(mode), MainForm(mainForm), parts_(parts ? std::move(parts) : MakeUnavailableParts()) {
    // Both globals stay null until their objects exist, so code that runs in between can test
    // them.
    WizControl = nullptr;
    DataModule = nullptr;
    Status = 1;
    // Held until the last line, so that CanPerform refuses while the object is half built.
    Busy = true;

    // Taken before a language is chosen, so from English.lng. Without it the settings would
    // silently move to another program key: the built-in version keeps them where they are.
    std::string version = GetLangString("VERSION");
    // Remembered because the log is only begun further down; the notice about it is written there.
    const bool builtInVersion = version.empty();
    if (builtInVersion)
        version = kBuiltInVersion;
    InitText = "Vendor=Ombrelux\nName=" + appName + "\nVersion=" + version + "\nUserRegKey=HKLM";

    dataModule_ = std::make_unique<KyDataModule>(InitText);
    DataModule = dataModule_.get();
    wizard_ = parts_->MakeWizard();
    WizControl = wizard_.get();
    ScopeInclude = std::make_unique<KyRecBlock>("DescInclude");
    ScopeExclude = std::make_unique<KyRecBlock>("DescExclude");
    WizardInclude = std::make_unique<KyRecBlock>("DescInclude");
    if (MainForm)
        dataModule_->MainHandler = [form = MainForm](int code, const KyDbStat& stat) {
            // OnUINotify takes a record it may change, while the sender's is const: the form gets
            // a copy that ends with the call.
            KyDbStat record = stat;
            form->OnUINotify(code, &record);
        };

    Settings = std::make_unique<KyOptions>(Mode);
    // Loaded here, on the main thread, before any connection thread asks for a text.
    LanguageFile = ProgramDir + "\\Language\\" + Settings->DefaultLanguage + ".lng";
    // Has to follow the options, which name the language, and come before LocaliseFieldTitles,
    // which reads the titles from it.
    LoadLanguage();
    wizard_->SetNetworkOnly(Settings->GetHostIsComputerName());
    CurrentArea = dataModule_->Kernel->FindSubjectArea(Settings->CurrentSA());
    LocaliseFieldTitles();
    ConfigFailed = Settings->NoSettings;
    // A failed configuration does not stop the construction. The flag stays set, and CanPerform
    // refuses on it from then on.
    if (ConfigFailed) {
        const std::string text = "Configuration failed !";
        SetError(0, &text);
    }
    wizard_->SetDefaults(Settings->CurrentDataServer, Settings->CurrentSA());
    // The gate holds a bare pointer to this object; the destructor frees the wizard while the
    // object still exists.
    wizard_->SetGate([this] { return CanPerform(); });
    ReadSwitches(arguments);

    // Has to come before the log writes below, or their lines would go with the old log.
    DeleteAppLog();
    // The catalogue was read before the log was begun: what it could not read is told now.
    for (const std::string& line : dataModule_->Kernel->DataBases->UnreadZones()) {
        WriteAppLog(line);
        WriteErrorLine(line);
    }
    if (builtInVersion)
        WriteAppLog(ProgramDir +
                    "\\Language\\English.lng gives no VERSION: the settings are "
                    "those of version " +
                    version);
    ProgramStartTime = Now();
    Scheduled = false;
    Busy = false;
}

KyUInterface::~KyUInterface() {
    // Closes the gate again while the parts are taken down.
    Busy = true;
    // The options go first, while the data module and its kernel still exist.
    Settings.reset();
    WizControl = nullptr;
    wizard_.reset();
    // The forms may hold the data module: they go first.
    FolderTree.reset();
    TypeManager.reset();
    scheduleDialog_.reset();
    // Cleared before the object is freed, as with WizControl above, so the global never points to
    // a freed data module.
    DataModule = nullptr;
    dataModule_.reset();
    ScopeInclude.reset();
    ScopeExclude.reset();
    WizardInclude.reset();
    Busy = false;
}

void KyUInterface::ReadSwitches(const std::vector<std::string>& arguments) {
    // Each flag is assigned, not just raised, so a missing switch sets it to false. The three
    // debug flags are process-wide; UnderService belongs to this object.
    DebugFailedFiles = HasSwitch(arguments, "DEBUG_FAILED_FILES");
    DebugDescList = HasSwitch(arguments, "DEBUG_DESCLIST");
    DebugRequests = HasSwitch(arguments, "DEBUG_1");
    UnderService = HasSwitch(arguments, "Service");
}

void KyUInterface::LocaliseFieldTitles() {
    if (!CurrentArea || !CurrentArea->Recs)
        return;
    KyRecBlock& recs = *CurrentArea->Recs;
    for (int i = 0; i < recs.Count(); ++i) {
        KyRecString* field = recs.Get(i);
        // A field named AUTHOR looks up "AUTHOR_TITLE"; when the language has no such text, the
        // field keeps the title it had.
        const std::string title = GetLangString(field->Name + "_TITLE");
        if (!title.empty())
            field->Title = title;
    }
}

void KyUInterface::SetTreeView(TControl* treeView) {
    // The new tree is made before the assignment frees an earlier one, so for a moment both exist.
    FolderTree = parts_->MakeFolderTree(treeView, *dataModule_);
}

void KyUInterface::SetListView(TControl* listView) {
    TypeManager = parts_->MakeTypeManager(listView, "");
}

// The tests run from the lasting cause to the passing one and stop at the first that fails, so the
// user sees one warning at most. Passing reserves nothing: Busy is not set here.
bool KyUInterface::CanPerform() {
    if (ConfigFailed) {
        Forms().ShowWarningForm(nullptr, GetLangString("MSG_ERR_CONFIG"));
        return false;
    }
    if (GetProcessState() != PRC_STATE_NOTHING) {
        Forms().ShowWarningForm(MainForm, GetLangString("MSG_FMAREA_PROCESS"));
        return false;
    }
    if (Busy) {
        Forms().ShowWarningForm(MainForm, GetLangString("MSG_CANT_PERFORM_OP"));
        return false;
    }
    return true;
}

void KyUInterface::GetDataBaseNames(TStringList& names) const {
    // Without a data module names keeps its old content; otherwise it is replaced, and catalogue
    // entries without a name are left out.
    if (!dataModule_)
        return;
    names.Clear();
    for (const KyDataBaseInfo& info : dataModule_->Kernel->GetDataBaseInfos())
        if (!info.Name.empty())
            names.Add(info.Name);
}

std::optional<KyDbStat> KyUInterface::GetDataBaseInfo(const std::string& zone) const {
    if (!dataModule_)
        return std::nullopt;
    return dataModule_->FindBase(zone);
}

bool KyUInterface::ZoneIsDamaged(const std::string& zone) const {
    // False also when there is no data module, and then no check was made.
    return dataModule_ && IsZoneDamage(dataModule_->CheckStore(zone));
}

int KyUInterface::GetProcessState() const {
    return dataModule_ ? dataModule_->ProcessState : PRC_STATE_NOTHING;
}

void KyUInterface::GetProcessStateName(std::string& text) const {
    const int state = GetProcessState();
    // The key table is indexed by the state's number, so its order must follow the PRC_STATE
    // values. It covers 0 to 6; a state of 7 or -1 leaves text alone.
    if (state >= 0 && state < static_cast<int>(std::size(kProcessStateKeys)))
        text = GetLangString(kProcessStateKeys[state]);
}

void KyUInterface::GetProgressText(std::string& text) const {
    text.clear();
    if (!dataModule_ || GetProcessState() != PRC_STATE_INDEX)
        return;
    // Mended: the total is the preview's list, which a new zone has while its document count
    // is still 0; and the document being read counts as not yet done.
    const int processed = dataModule_->Stat->ProcessedCount;
    // Never below the processed count, so the share cannot pass 100 when the list is shorter; the
    // 1 set below avoids a division by zero.
    int total = std::max(dataModule_->DescList->Count(), processed);
    if (total == 0)
        total = 1;
    // With 200 listed and the 51st being read, 50 * 100 / 200 gives "25%"; at the 200th it is
    // "99%", so 100 is never shown. The wide type keeps the product from overflowing an int.
    const long long done = std::max(processed - 1, 0);
    text = std::to_string(done * 100 / total) + "%";
}

KySubjectArea* KyUInterface::GetSubjectArea() const {
    if (!dataModule_)
        return nullptr;
    // Follows a later change of the option, unlike the pointer stored in CurrentArea at
    // construction.
    return dataModule_->Kernel->FindSubjectArea(Settings->CurrentSA());
}

int KyUInterface::ExecQuery(KyQueryProxy& query) {
    // The 0 for a missing data module is the same status as for an unknown zone, so callers cannot
    // tell the two apart.
    return dataModule_ ? dataModule_->Search(query) : 0;
}

void KyUInterface::SortResults(const std::string& zone, TIDList& ids, bool descending,
                               const std::string& key) {
    // The data module takes key before descending, the reverse of this method's order. Without a
    // data module ids is left as it is.
    if (dataModule_)
        dataModule_->SortResults(zone, ids, key, descending);
}

std::string KyUInterface::ZoneIniPath(const std::string& zone) const {
    KyDataBaseInfo info;
    // The tests run in this order so that the kernel is reached only through an existing data
    // module, and info is read only after the lookup has filled it.
    if (!dataModule_ || !dataModule_->Kernel->GetDataBaseInfo(zone, info))
        return {};
    return info.IniPath;
}
