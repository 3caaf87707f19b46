/*
 * Edits one string, ZoneName, in a modal dialog. Showing the form copies it into the edit box, OK
 * copies the box back, and Cancel leaves it as it was; the modal result tells the caller which
 * button ended the dialog.
 */
#include "core/TFRenameDB.h"

#include "core/LanguageForms.h"

TFRenameDB::TFRenameDB(TComponent* owner) : TForm(owner) {
    Name = "FRenameDB";
    SetCaption("Set new name for Search Zone");
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    Position = poScreenCenter;
    SetClientWidth(340);
    SetClientHeight(132);

    lbText = new TLabel(this);
    lbText->Name = "lbText";
    lbText->SetParent(this);
    lbText->SetBounds(12, 12, 316, 16);
    lbText->SetCaption("Set new name for Search Zone:");

    lbName = new TLabel(this);
    lbName->Name = "lbName";
    lbName->SetParent(this);
    lbName->SetBounds(12, 44, 120, 16);
    lbName->SetCaption("Search Zone name");

    edName = new TEdit(this);
    edName->Name = "edName";
    edName->SetParent(this);
    edName->SetBounds(12, 62, 316, 24);

    bbOk = new TBitBtn(this);
    bbOk->Name = "bbOk";
    bbOk->SetParent(this);
    bbOk->SetBounds(156, 98, 84, 26);
    bbOk->SetKind(bkOK);
    bbOk->SetDefault(true);
    bbOk->OnClick = [this](TObject* sender) { bbOkClick(sender); };

    bbCancel = new TBitBtn(this);
    bbCancel->Name = "bbCancel";
    bbCancel->SetParent(this);
    bbCancel->SetBounds(244, 98, 84, 26);
    bbCancel->SetKind(bkCancel);
    bbCancel->OnClick = [this](TObject* sender) { bbCancelClick(sender); };

    OnShow = [this](TObject* sender) { FormShow(sender); };
}

void TFRenameDB::FormShow(TObject*) {
    ApplyLangToForm(this);
    // Filled after the language pass, so the box ends up with ZoneName whatever that pass sets,
    // and text left from an earlier showing is replaced.
    edName->SetText(ZoneName);
}

void TFRenameDB::bbOkClick(TObject*) {
    // The name is taken as typed, an empty or unchanged one included.
    ZoneName = edName->Text();
    SetModalResult(mrOk);
}

void TFRenameDB::bbCancelClick(TObject*) {
    SetModalResult(mrCancel);
}
