/*
 * Edits one account group: its name, its title and its rights to each zone. The caller must set
 * Group and fill BaseNames before the form is shown, since FormShow reads both without a test. A
 * tick in the zone list or a click on a rights box writes to Group at once, and the marks are then
 * redrawn from it; the name and title are written only by OK. The boxes belong to the selected
 * zone, and showingRights_ keeps filling them from counting as an edit.
 */
#include "ui/TFormGroup.h"

#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "platform/vcl/Dialogs.h"
#include "ui/AccountDialogParts.h"

TFormGroup::TFormGroup(TComponent* owner) : TForm(owner) {
    Name = "FormGroup";
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    Position = poScreenCenter;
    SetClientWidth(360);
    SetClientHeight(330);

    lbName = PlaceControl<TLabel>(this, this, "lbName", 12, 16, 120, 16);
    edName = PlaceControl<TEdit>(this, this, "edName", 138, 12, 210, 24);
    lbTitle = PlaceControl<TLabel>(this, this, "lbTitle", 12, 48, 120, 16);
    edTitle = PlaceControl<TEdit>(this, this, "edTitle", 138, 44, 210, 24);
    lbBases = PlaceControl<TLabel>(this, this, "lbBases", 12, 80, 336, 16);
    clBasesList = PlaceControl<TCheckListBox>(this, this, "clBasesList", 12, 100, 336, 120);
    lbOperations = PlaceControl<TLabel>(this, this, "lbOperations", 12, 230, 336, 16);
    cbRead = PlaceControl<TCheckBox>(this, this, "cbRead", 20, 250, 150, 22);
    cbWrite = PlaceControl<TCheckBox>(this, this, "cbWrite", 176, 250, 172, 22);
    cbDelete = PlaceControl<TCheckBox>(this, this, "cbDelete", 20, 274, 150, 22);
    // Hidden and disabled, but still filled from the zone's rights and read back, so changing
    // another box does not drop a delete right the group already has.
    cbDelete->SetVisible(false);
    cbDelete->SetEnabled(false);
    btOk = PlaceControl<TButton>(this, this, "btOk", 178, 292, 82, 26);
    btOk->SetDefault(true);
    btCancel = PlaceControl<TButton>(this, this, "btCancel", 266, 292, 82, 26);
    btCancel->ModalResult = mrCancel;
    btCancel->Cancel = true;

    OnShow = [this](TObject* sender) { FormShow(sender); };
    btOk->OnClick = [this](TObject* sender) { btOkClick(sender); };
    clBasesList->OnClick = [this](TObject* sender) { clBasesListClick(sender); };
    clBasesList->OnClickCheck = [this](TObject* sender) { clBasesListClickCheck(sender); };
    cbRead->OnClick = [this](TObject* sender) { cbReadClick(sender); };
    cbWrite->OnClick = [this](TObject* sender) { cbReadClick(sender); };
    FormCreate();
}

void TFormGroup::FormCreate() {
    AddProgramIcon(Images, "zone.png");
    clBasesList->SetPicture(&Images, 0);
    ApplyLangToForm(this);
}

// The rights are separate bits, joined with OR; cbWrite stands for the download right.
int TFormGroup::GetRightsFromBoxes() const {
    return (cbRead->Checked() ? KY_RIGHT_SEARCH : 0) |
           (cbWrite->Checked() ? KY_RIGHT_DOWNLOAD : 0) |
           (cbDelete->Checked() ? KY_RIGHT_DELETE : 0);
}

// Needs a selected zone; callers test ItemIndex first.
std::string TFormGroup::SelectedZone() const {
    return clBasesList->Item(clBasesList->ItemIndex());
}

void TFormGroup::FormShow(TObject*) {
    clBasesList->SetEnabled(true);
    edName->SetText(Group->Name);
    edTitle->SetText(Group->Title);
    clBasesList->Clear();
    for (int i = 0; i < BaseNames.Count(); ++i)
        clBasesList->AddItem(BaseNames.Strings(i));
    RepaintMarks();
    // An empty name means a new group; an existing group's name is read-only, and the focus goes
    // to the title instead.
    SetNameBoxEditable(edName, Group->Name.empty());
    ActiveControl = Group->Name.empty() ? edName : edTitle;
    clBasesList->SetItemIndex(0);
    // The boxes show the first zone, not what the last showing left in them.
    clBasesListClick(clBasesList);
}

void TFormGroup::clBasesListDrawItem(int index) {
    // Any right at all ticks the zone, so a tick does not tell which rights it has.
    clBasesList->SetChecked(index, Group->GetRights(clBasesList->Item(index)) != 0);
}

void TFormGroup::RepaintMarks() {
    for (int i = 0; i < clBasesList->Count(); ++i)
        clBasesListDrawItem(i);
}

void TFormGroup::clBasesListClick(TObject*) {
    const int rights = clBasesList->ItemIndex() < 0 ? 0 : Group->GetRights(SelectedZone());
    // Setting a box can raise its OnClick. Without the flag, cbReadClick would save the first new
    // box together with the others' old states from the zone shown before.
    showingRights_ = true;
    cbRead->SetChecked(rights & KY_RIGHT_SEARCH);
    cbWrite->SetChecked(rights & KY_RIGHT_DOWNLOAD);
    cbDelete->SetChecked(rights & KY_RIGHT_DELETE);
    showingRights_ = false;
}

void TFormGroup::clBasesListClickCheck(TObject* sender) {
    const int index = clBasesList->ItemIndex();
    if (index < 0)
        return;
    // A tick grants search and download together; removing it clears every right, delete included.
    // The boxes are then refilled to match.
    Group->SetRights(SelectedZone(),
                     clBasesList->Checked(index) ? KY_RIGHT_SEARCH | KY_RIGHT_DOWNLOAD : 0);
    RepaintMarks();
    clBasesListClick(sender);
}

// Serves both visible boxes. Clearing the last right stores 0, and RepaintMarks then unticks the
// zone.
void TFormGroup::cbReadClick(TObject*) {
    if (showingRights_ || clBasesList->ItemIndex() < 0)
        return;
    Group->SetRights(SelectedZone(), GetRightsFromBoxes());
    RepaintMarks();
}

void TFormGroup::btOkClick(TObject*) {
    const std::string name = edName->Text();
    if (name.empty()) {
        ShowMessage(GetLangString("MSG_FGROUP_REQNAME"));
        edName->SetFocus();
        return;
    }
    // Only a new name is checked: an existing one was accepted when it was made.
    if (!edName->ReadOnly() && !IsValidAccountName(name)) {
        ShowMessage(GetLangString("MSG_FGROUP_BADNAME"));
        edName->SetFocus();
        return;
    }
    Group->Name = name;
    Group->Title = edTitle->Text();
    // Reached only with an accepted name; the earlier returns leave the dialog open with the focus
    // on the name.
    SetModalResult(mrOk);
}
