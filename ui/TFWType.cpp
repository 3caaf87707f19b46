/*
 * Runs the wizard step where a zone's document types are ticked, through a type manager that
 * drives the list view. A showing reloads the ticks only when the zone path has changed or the
 * controller's statistics are stale: a new zone gets the defaults of its included folders, an
 * existing one its saved selection. Next gathers the ticked types and the unlisted defaults, and
 * goes on to the statistics page if there is at least one. A changed selection sets StatsStale, so
 * the documents are counted again.
 */
#include "ui/TFWType.h"

#include "core/KyDataSources.h"
#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyRecBlock.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/TListView.h"
#include "ui/KyDSListView.h"
#include "ui/KyDSManager.h"
#include "ui/KyWizControl.h"
#include "ui/TFDSProperties.h"
#include "ui/TFWarning.h"

namespace {

// Flag of a default type the wizard's extension list does not show.
constexpr int kHiddenDefault = 0x08;

bool HasItemNamed(const KyObjects& list, const std::string& name) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.Get(i)->Name == name)
            return true;
    return false;
}

} // namespace

// FormCreate goes last: it captions the controls made here and hands DSListView to the type
// manager.
TFWType::TFWType(KyWizControl& control) : KyWizPage(control, "FWType", 5005) {
    Label2 = MakeText(this, "Label2", ContentLeft, 12, ContentWidth, 32);
    DSListView = Make<TListView>(this, "DSListView", ContentLeft, 48, ContentWidth, 262);
    DSListView->SetViewStyle(vsReport);
    AddTickImages(ImageList1);
    DSListView->SetSmallImages(&ImageList1);
    pmTypes = new TPopupMenu(this);
    pmTypes->Name = "pmTypes";
    miInfo = new TMenuItem(this);
    miInfo->Name = "miInfo";
    miProperties = new TMenuItem(this);
    miProperties->Name = "miProperties";
    pmTypes->Items()->Add(miInfo);
    pmTypes->Items()->Add(miProperties);
    DSListView->SetPopupMenu(pmTypes);
    bbCancel->Cancel = true;

    OnShow = [this](TObject* sender) { FormShow(sender); };
    bbNext->OnClick = [this](TObject* sender) { bbNextClick(sender); };
    bbBack->OnClick = [this](TObject* sender) { bbBackClick(sender); };
    bbCancel->OnClick = [this](TObject* sender) { bbCancelClick(sender); };
    FormCreate();
}

TFWType::~TFWType() {
    // The list outlives the page's own members: it goes with the form's components.
    DSListView->SetSmallImages(nullptr);
}

void TFWType::FormCreate() {
    SetCaption(GetLangString("WIZT_Fcaption"));
    Label2->SetCaption(GetLangString("WIZT_Ftext1"));
    miInfo->SetCaption(GetLangString("OPTIONS_miInfo"));
    miProperties->SetCaption(GetLangString("OPTIONS_miProperties"));
    bbBack->SetCaption(GetLangString("WIZT_Bback"));
    bbNext->SetCaption(GetLangString("WIZT_Bnext"));
    bbCancel->SetCaption(GetLangString("WIZT_Bcancel"));
    ApplyCharsetToForm(this);
    DSManager = std::make_unique<KyDSManager>("", DSListView);
    // The properties dialog's edits during the wizard reach only the zone's own set.
    DSManager->SaveGlobal = false;
}

void TFWType::LoadProgramTypes() {
    DSManager->SetBasePath("");
}

void TFWType::CollectActive(KyDataSources& target) {
    DSManager->CollectActive(target);
}

// Given the same path FormShow would build, the next showing keeps the present ticks, unless
// StatsStale is set.
void TFWType::SetZonePath(const std::string& zonePath) {
    DSManager->ZonePath = zonePath;
}

bool TFWType::SaveTypes() {
    return DSManager->Save();
}

void TFWType::FormShow(TObject*) {
    control_.RestorePagePosition(this);
    const std::string zonePath = DefaultDBPath + "\\" + control_.ZoneName;
    // With DefaultDBPath "C:\Zones" and zone "Books" the path is "C:\Zones\Books". Coming back
    // with the same path and fresh statistics keeps the user's ticks.
    if (DSManager->ZonePath != zonePath || control_.StatsStale) {
        if (DSManager->Sources->Count() == 0)
            DSManager->SetBasePath("");
        DSManager->ZonePath = zonePath;
        DSManager->Reload();
        if (control_.IsNew)
            PreselectDefaults();
        else
            DSManager->LoadZoneSelection(control_.IndexFolder);
    }
    // CollectTypes adds to this list on Next, so each showing starts it empty.
    DSManager->GetActive().Clear();
    DSListView->SetFocus();
    Application->ProcessMessages();
}

// A default shared by two folders' sources is ticked once, through AddMissing; a source without a
// default list adds nothing.
void TFWType::PreselectDefaults() {
    KyObjects chosen;
    const KyRecBlock& include = *control_.DescInclude;
    for (int i = 0; i < include.Count(); ++i) {
        const KyObjects* defaults = DSManager->Sources->GetDefaults(include.Get(i)->Name);
        if (!defaults)
            continue;
        chosen.AddMissing(*defaults);
        // The list cannot give back a tick for a type it does not show, so hidden defaults are
        // also kept in AddedTypes for CollectTypes. Flags 0x0A contains the 0x08 bit and is kept;
        // 0x02 does not.
        for (int j = 0; j < defaults->Count(); ++j)
            if (defaults->Get(j)->Flags & kHiddenDefault)
                AddedTypes.AddCopy(defaults->Get(j));
    }
    DSManager->View->SetChecked(chosen);
}

void TFWType::CollectTypes() {
    KyObjects& active = DSManager->GetActive();
    active.AddMissing(AddedTypes);
    if (HasItemNamed(AddedTypes, "KyMime") || HasItemNamed(DSManager->View->GetChecked(), "KyMime"))
        SetMimeInside();
}

// Replaces KyMime's inside list with the ticked types; the hidden ones in AddedTypes are not part
// of it.
void TFWType::SetMimeInside() {
    KyObjects* inside = DSManager->Sources->GetInside("KyMime");
    if (!inside)
        return;
    // Copied first: the checked list is the view's own and is rebuilt by every call.
    KyObjects checked;
    checked.Assign(DSManager->View->GetChecked());
    inside->Assign(checked);
}

void TFWType::bbNextClick(TObject*) {
    control_.SavePagePosition(this);
    if (DSManager->IsChanged())
        control_.StatsStale = true;
    CollectTypes();
    // Hidden defaults are already in the active list here, so they let the page pass even with
    // nothing ticked. With neither, the warning shows and the page stays open.
    if (DSManager->GetActive().Count() > 0 || DSManager->HasChecked()) {
        Close();
        control_.ShowPage(WIZ_PAGE_STATISTICS);
        return;
    }
    ShowWarningForm(this, GetLangString("MSG_FWTYPE_DEF"));
}

void TFWType::bbBackClick(TObject*) {
    control_.ShowPage(WIZ_PAGE_FOLDERS);
    Close();
}

void TFWType::bbCancelClick(TObject*) {
    Close();
    control_.Finish();
}
