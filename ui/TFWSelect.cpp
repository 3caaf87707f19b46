/*
 * Asks whether to make a new zone or change an existing one, and under which name. Both modes
 * share one combo box: UpdateMode refills it with the zone names and turns it into a free text
 * field with a suggested name, or into a pick list. The radio group sets the controller's IsNew,
 * which the other methods read. Next checks the name against the same list and hands it to the
 * controller before the folders page opens.
 */
#include "ui/TFWSelect.h"

#include "core/KyDataModule.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyDataBase.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"
#include "ui/KyWizControl.h"
#include "ui/TFWarning.h"

namespace {

// Ignores case, so "Archive" and "archive" count as the same zone.
bool InList(const TComboBox& box, const std::string& name) {
    for (int i = 0; i < box.ItemCount(); ++i)
        if (AnsiSameText(box.Item(i), name))
            return true;
    return false;
}

} // namespace

// Adds four characters to what IsPlainZoneName refuses: "Docs[1]" or "A,B" fails here even if it
// is a plain name.
bool IsWizardZoneName(const std::string& name) {
    return IsPlainZoneName(name) && name.find_first_of("[],$") == std::string::npos;
}

TFWSelect::TFWSelect(KyWizControl& control) : KyWizPage(control, "FWSelect", 5000) {
    Position = poScreenCenter;
    Label1 = MakeText(this, "Label1", ContentLeft, 12, ContentWidth, 48);
    Label2 = MakeText(this, "Label2", ContentLeft, 66, ContentWidth, 34);
    rgArea = Make<TRadioGroup>(this, "rgArea", ContentLeft, 108, ContentWidth, 84);
    // Two empty items hold the places that FormCreate names by index; item 0 must remain the new
    // zone, since rgAreaClick reads it so.
    rgArea->AddItem("");
    rgArea->AddItem("");
    lbTextName = Make<TLabel>(this, "lbTextName", ContentLeft, 204, ContentWidth, 16);
    cbTrains = Make<TComboBox>(this, "cbTrains", ContentLeft, 224, ContentWidth, 24);
    bbNext->SetDefault(true);
    bbCancel->Cancel = true;

    OnShow = [this](TObject* sender) { FormShow(sender); };
    rgArea->OnClick = [this](TObject* sender) { rgAreaClick(sender); };
    cbTrains->OnChange = [this](TObject* sender) { cbTrainsChange(sender); };
    bbNext->OnClick = [this](TObject* sender) { bbNextClick(sender); };
    bbBack->OnClick = [this](TObject* sender) { bbBackClick(sender); };
    bbCancel->OnClick = [this](TObject* sender) { bbCancelClick(sender); };
    FormCreate();
}

void TFWSelect::FormCreate() {
    Font()->SetCharset(LanguageCharset);
    SetCaption(GetLangString("WIZS_Fcaption"));
    Label1->SetCaption(GetLangString("WIZS_Ftext1"));
    Label2->SetCaption(GetLangString("WIZS_Ftext2"));
    rgArea->SetCaption(GetLangString("WIZS_Fgroup"));
    rgArea->SetItem(0, GetLangString("WIZS_Fnew"));
    rgArea->SetItem(1, GetLangString("WIZS_Fchange"));
    lbTextName->SetCaption(GetLangString("WIZS_Ftext3"));
    bbBack->SetCaption(GetLangString("WIZS_Bback"));
    bbNext->SetCaption(GetLangString("WIZS_Bnext"));
    bbCancel->SetCaption(GetLangString("WIZS_Bcancel"));
}

void TFWSelect::FormShow(TObject* sender) {
    rgArea->SetEnabled(true);
    UpdateMode();
    if (control_.IsNew)
        cbTrains->SetFocus();
    else
        bbNext->SetFocus();
    cbTrainsChange(sender);
    Application->ProcessMessages();
}

// The items are loaded in new mode too, because the suggestion and the check in Next look for
// taken names among them.
void TFWSelect::UpdateMode() {
    cbTrains->ClearItems();
    TStringList names;
    control_.GetZoneNames(names);
    names.Sort();
    for (int i = 0; i < names.Count(); ++i)
        cbTrains->AddItem(names.Strings(i));
    if (control_.IsNew) {
        rgArea->SetItemIndex(0);
        cbTrains->SetStyle(csSimple);
        const std::string base = GetLangString("NEW_SEARCH_ZONE_NAME");
        std::string candidate = base;
        // Counts up until the name is free. With "Zone" and "Zone 1" taken, the candidates are
        // "Zone", "Zone 1" and then "Zone 2", which is kept.
        for (int n = 1; InList(*cbTrains, candidate); ++n)
            candidate = base + " " + std::to_string(n);
        control_.ZoneName = candidate;
        cbTrains->SetText(candidate);
    } else {
        rgArea->SetItemIndex(1);
        cbTrains->SetStyle(csDropDownList);
        // Stays -1, meaning no choice, when the controller's name is not a listed zone. That
        // happens on switching over from new mode, where ZoneName holds a suggestion chosen
        // because it was not listed.
        int chosen = -1;
        for (int i = 0; i < cbTrains->ItemCount(); ++i)
            if (cbTrains->Item(i) == control_.ZoneName)
                chosen = i;
        cbTrains->SetItemIndex(chosen);
    }
}

void TFWSelect::rgAreaClick(TObject*) {
    control_.IsNew = rgArea->ItemIndex() == 0;
    UpdateMode();
}

void TFWSelect::cbTrainsChange(TObject*) {
    // The hint shows only in extend mode, where it describes the picked zone.
    if (control_.IsNew || !DataModule)
        cbTrains->SetHint("");
    else
        cbTrains->SetHint(
            DataModule->FormatBaseInfo(cbTrains->Text(), GetLangString("MAIN_HintSearchZone")));
}

void TFWSelect::bbNextClick(TObject*) {
    // Outer blanks are dropped first, so the checks and the controller all get the same name.
    const std::string name = Trim(cbTrains->Text());
    control_.SavePagePosition(this);
    // The pick list of extend mode holds only zones: without a choice there is no name to
    // judge, only a zone to choose.
    if (!control_.IsNew && !InList(*cbTrains, name)) {
        ShowWarningForm(this, GetLangString("MSG_FWSELECT_CHOOSEZONE"));
        return;
    }
    if (!IsWizardZoneName(name)) {
        ShowMessage(GetLangString("MSG_FWSELECT_BADNAME"));
        return;
    }
    if (control_.IsNew && InList(*cbTrains, name)) {
        ShowWarningForm(this, GetLangString("MSG_FWSELECT_BADNEWNAME"));
        return;
    }
    // A refusal by the controller leaves this page open.
    if (control_.SetZoneName(name)) {
        Close();
        control_.ShowPage(WIZ_PAGE_FOLDERS);
    }
}

// This is the wizard's first page, so going back means leaving the wizard.
void TFWSelect::bbBackClick(TObject* sender) {
    bbCancelClick(sender);
}

void TFWSelect::bbCancelClick(TObject*) {
    ProcessStopFlag = true;
    Close();
    control_.Finish();
}
