/*
 * Shows a summary of the zone, then drives the run that makes or extends it and indexes its
 * documents. FormShow fills the summary from the controller. bbCreateClick locks Back and Create
 * and calls CreateAndIndex, which has MakeZone make a new zone before it stores the types and
 * scope and starts the indexing. The data module reports through OnProgress, which moves the gauge
 * and pumps messages, so Stop and the hide box work while the run is still on the call stack.
 * ProcessStopFlag carries a stop from the buttons to the run.
 */
#include "ui/TFWCreate.h"

#include "core/KyDataModule.h"
#include "core/KyPathCaption.h"
#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyDataBase.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyPathCompare.h"
#include "kernel/KyRecBlock.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinFiles.h"
#include "ui/KyWizControl.h"
#include "ui/LangPlaces.h"
#include "ui/TFWarning.h"

#include <exception>

TFWCreate::TFWCreate(KyWizControl& control) : KyWizPage(control, "FWCreate", 5020) {
    const int left = ContentLeft;
    Label4 = Make<TLabel>(this, "Label4", left, 12, ContentWidth, 16);
    Label4->Font()->SetStyle(fsBold);
    Panel1 = Make<TPanel>(this, "Panel1", left, 32, ContentWidth, 128);
    Panel1->SetBevelOuter(bvLowered);
    Panel1->SetColor(clWhite);
    Label1 = Make<TLabel>(Panel1, "Label1", 8, 6, 110, 16);
    lbDBName = Make<TLabel>(Panel1, "lbDBName", 116, 6, 174, 16);
    Label2 = Make<TLabel>(Panel1, "Label2", 8, 28, 110, 16);
    lbFiles = Make<TLabel>(Panel1, "lbFiles", 116, 28, 174, 16);
    Label5 = Make<TLabel>(Panel1, "Label5", 8, 50, 110, 16);
    lbSize = Make<TLabel>(Panel1, "lbSize", 116, 50, 174, 16);
    Label8 = Make<TLabel>(Panel1, "Label8", 8, 72, 110, 16);
    lbIndexSize = Make<TLabel>(Panel1, "lbIndexSize", 116, 72, 174, 16);
    Label3 = Make<TLabel>(Panel1, "Label3", 8, 94, 110, 16);
    // FormShow fits the path to the same 174 by 30, so the two places must change together.
    lbPath = MakeText(Panel1, "lbPath", 116, 94, 174, 30);
    Label6 = Make<TLabel>(this, "Label6", left, 164, ContentWidth, 16);
    Label6->Font()->SetStyle(fsBold);
    Bevel2 = Make<TPanel>(this, "Bevel2", left, 182, ContentWidth, 70);
    Bevel2->SetBevelOuter(bvLowered);
    lbFile = MakeText(Bevel2, "lbFile", 6, 4, ContentWidth - 12, 41);
    CGauge1 = Make<TCGauge>(Bevel2, "CGauge1", 6, 47, ContentWidth - 12, 18);
    Label7 = MakeText(this, "Label7", left, 255, ContentWidth, 34);
    Label7->Font()->SetStyle(fsBold);
    cbHide = Make<TCheckBox>(this, "cbHide", left, 292, ContentWidth, 22);
    // An alias, not a second button: whatever is set through bbCreate changes the shared Next.
    bbCreate = bbNext;
    bbCreate->Name = "bbCreate";
    bbCancel->Cancel = true;

    OnShow = [this](TObject* sender) { FormShow(sender); };
    bbCreate->OnClick = [this](TObject* sender) { bbCreateClick(sender); };
    bbBack->OnClick = [this](TObject* sender) { bbBackClick(sender); };
    bbCancel->OnClick = [this](TObject* sender) { bbCancelClick(sender); };
    cbHide->OnClick = [this](TObject* sender) { cbHideClick(sender); };
    FormCreate();
}

void TFWCreate::FormCreate() {
    SetCaption(GetLangString("WIZCREATE_Fcaption"));
    Label4->SetCaption(GetLangString("WIZCREATE_Finfo"));
    Label6->SetCaption(GetLangString("WIZCREATE_Fstat"));
    Label7->SetCaption(GetLangString("WIZSTAT_Finfo"));
    Label1->SetCaption(GetLangString("WIZCREATE_Fsearchzone"));
    Label2->SetCaption(GetLangString("WIZSTAT_Ffiles"));
    Label5->SetCaption(GetLangString("WIZSTAT_Fsize"));
    Label8->SetCaption(GetLangString("WIZSTAT_Fneed"));
    Label3->SetCaption(GetLangString("WIZCREATE_Findexfolder"));
    lbFile->SetCaption(GetLangString("WIZCREATE_Ffile"));
    cbHide->SetCaption(GetLangString("WIZSTAT_CBhide"));
    bbBack->SetCaption(GetLangString("WIZSTAT_Bback"));
    bbCreate->SetCaption(GetLangString("WIZSTAT_BCreate"));
    bbCancel->SetCaption(GetLangString("WIZCREATE_Bstop"));
    ApplyCharsetToForm(this);
}

void TFWCreate::FormShow(TObject*) {
    control_.RestorePagePosition(this);
    bbCreate->SetEnabled(true);
    bbCancel->SetEnabled(true);
    bbBack->SetEnabled(true);
    bbCreate->SetDefault(false);
    // Cleared before the run binds anything: its click would close a page not running.
    cbHide->SetChecked(false);
    bbCreate->SetFocus();
    CGauge1->SetProgress(0);
    Application->ProcessMessages();
    lbDBName->SetCaption(control_.ZoneName);
    SetPathCaption(control_.IndexFolder, lbPath, 174, 30);
    lbIndexSize->SetCaption(FormatSizeMb(static_cast<int64_t>(control_.SpaceNeeded)));
    lbSize->SetCaption(FormatSizeMb(static_cast<int64_t>(control_.FoundSize)));
    lbFiles->SetCaption(std::to_string(control_.FoundCount));
    lbFile->SetWidth(Bevel2->Width() - 12);
    lbFile->SetCaption(GetLangString("WIZCREATE_Ffile"));
}

void TFWCreate::bbCreateClick(TObject*) {
    // An update or another run under way shares the process state with this one.
    if (!control_.MayRun())
        return;
    // Lives to the end of the function, so it also covers the return for another try and the
    // closing Finish.
    KyWizControl::WorkScope work(control_);
    SetCursor(crHourGlass);
    lbFile->SetCursor(crHourGlass);
    bbBack->SetEnabled(false);
    bbCreate->SetEnabled(false);
    Application->ProcessMessages();
    // Back and Stop leave the flag set, so it has to be cleared here or the new run would end at
    // its first test of it.
    ProcessStopFlag = false;
    CGauge1->SetMaxValue(control_.FoundCount);
    // Stays true when CreateAndIndex throws, so after the warning the page closes and the wizard
    // finishes; only a false return keeps the page open.
    bool ran = true;
    if (DataModule) {
        DataModule->WizardHandler = [this](int code, const KyDbStat& stat) {
            OnProgress(code, &stat);
        };
        try {
            ran = CreateAndIndex();
        } catch (const std::exception& failure) {
            // The data module has closed what it opened; the zone keeps what was stored.
            ShowWarningForm(this, failure.what());
        }
        // The handler holds this page's pointer, so it is taken off once the run is over, after a
        // caught failure too.
        DataModule->WizardHandler = nullptr;
    }
    SetCursor(crDefault);
    lbFile->SetCursor(crDefault);
    if (!ran) {
        // Nothing was made: the administrator goes back to another folder or name, or stops.
        bbBack->SetEnabled(true);
        bbCreate->SetEnabled(true);
        return;
    }
    CGauge1->SetProgress(control_.FoundCount);
    Close();
    control_.Finish();
}

// Needs a DataModule, which bbCreateClick has tested. The name is checked before any folder is
// made, so a taken name leaves nothing on the disk.
bool TFWCreate::MakeZone(const std::string& zone) {
    KyWizControl& c = control_;
    const std::string parent = ExcludeTrailingBackslash(c.IndexFolder);
    if (DataModule->FindBase(zone)) {
        ShowWarningForm(this, FillLangPlaces("MSG_FWCREATE_FAILED", {zone}) + " " +
                                  GetLangString("MSG_FWCREATE_NAME_TAKEN"));
        return false;
    }
    // Remembers whether this call made the folder, because a failed creation may remove only a
    // folder that was not there before.
    const bool madeParent = !DirectoryExists(parent) && CreateDirectoryA(parent);
    // Tests the disk again instead of madeParent, which is false both for a folder already there
    // and for one that could not be made.
    if (!DirectoryExists(parent)) {
        ShowWarningForm(this, FillLangPlaces("MSG_FWCREATE_FAILED", {zone}) + " " +
                                  FillLangPlaces("MSG_FWCREATE_NO_FOLDER", {parent}));
        return false;
    }
    if (DataModule->CreateBase(zone, parent, "", c.ServerProgID, c.SubjectAreaName)) {
        // The folder typed on the statistics page serves later zones only now that it holds
        // one.
        if (!SamePath(parent, DefaultDBPath)) {
            DefaultDBPath = parent;
            RegWriteString(AppRootKey, ProgramKey(), "DBPath", parent);
        }
        return true;
    }
    const std::string folder = KyDataBase::FolderFor(zone, parent);
    const std::string reason = DirectoryExists(folder)
                                   ? FillLangPlaces("MSG_FWCREATE_FOLDER_TAKEN", {folder})
                                   : FillLangPlaces("MSG_FWCREATE_NOT_MADE", {folder});
    if (madeParent)
        RemoveDirectoryA(parent);
    WriteAppLog("TFWCreate::MakeZone : the zone " + zone + " was not made in " + parent);
    ShowWarningForm(this, FillLangPlaces("MSG_FWCREATE_FAILED", {zone}) + " " + reason);
    return false;
}

// Returns false only where the page should stay for another try. A new zone whose types were not
// saved returns true: it exists already, so Create cannot make it again under the same name.
bool TFWCreate::CreateAndIndex() {
    KyWizControl& c = control_;
    // A copy: Stop ends the wizard, which empties the controller's name, while the run that
    // was handed it goes on to its next test of the stop flag.
    const std::string zone = c.ZoneName;
    int mode = PRC_STATE_EXTEND;
    if (c.IsNew) {
        if (!MakeZone(zone))
            return false;
        mode = PRC_STATE_INDEX;
    }
    // Documents of types the zone does not record would go at its next update: without the
    // types saved nothing is indexed.
    if (!c.SaveSources(zone)) {
        KyDataBaseInfo info;
        DataModule->Kernel->GetDataBaseInfo(zone, info);
        ShowWarningForm(this, GetLangString("MSG_TYPES_NOT_SAVED") + " " + info.IniPath);
        // An existing zone's page stays for another try; a new zone is made already, and
        // its run ends.
        return c.IsNew;
    }
    // Reached only after SaveSources has succeeded, so a zone whose types were not saved does not
    // get the new scope either.
    DataModule->SetBaseScope(zone, *c.DescInclude, *c.DescExclude);
    DataModule->Indexing(mode, zone, *c.DescInclude, *c.DescExclude, *c.GetSources());
    return true;
}

// Runs inside the indexing call. Code 6 restarts the gauge with the number of changed documents as
// its maximum, in place of the number found, and each code 8 adds one step. With 500 documents
// found and 40 changed, the maximum drops from 500 to 40 and 40 reports of code 8 fill the gauge.
// A null record moves nothing.
void TFWCreate::OnProgress(int code, const KyDbStat* record) {
    if (cbHide->Checked())
        Close();
    if (code == 6 && record) {
        CGauge1->SetProgress(0);
        CGauge1->SetMaxValue(record->ChangedDocsCount);
    }
    if (code == 8 && record) {
        CGauge1->AddProgress(1);
        SetPathCaption(record->CurrentDocument, lbFile, Bevel2->Width() - 12, 41);
    }
    // Lets clicks on Stop and the hide box through during the run; without it the page would not
    // react until the end.
    Application->ProcessMessages();
}

// A disabled Back marks a run under way. Hiding only closes the page: the stop flag is untouched,
// so the indexing goes on.
void TFWCreate::cbHideClick(TObject*) {
    if (cbHide->Checked() && !bbBack->Enabled())
        Close();
}

void TFWCreate::bbBackClick(TObject*) {
    ProcessStopFlag = true;
    Close();
    control_.ShowPage(WIZ_PAGE_STATISTICS);
}

// Can execute inside OnProgress, since this button stays enabled during a run. The run then still
// has to unwind through bbCreateClick, so the page object must outlive this Finish.
void TFWCreate::bbCancelClick(TObject*) {
    ProcessStopFlag = true;
    Close();
    control_.Finish();
}
