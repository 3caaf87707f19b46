/*
 * Shows an account in a modal dialog and hands the edited values back through the form's public
 * fields. FormShow copies those fields into the controls each time the dialog appears, so the
 * caller fills them first. btOkClick checks the controls and stops at the first problem through
 * Refuse. The fields are written only once every check has passed, so a cancelled or refused
 * dialog leaves them as they were.
 */
#include "ui/TFormUser.h"

#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "platform/vcl/Dialogs.h"
#include "server/KyAccounts.h"
#include "ui/AccountDialogParts.h"

TFormUser::TFormUser(TComponent* owner) : TForm(owner) {
    Name = "FormUser";
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    Position = poScreenCenter;
    SetClientWidth(330);
    SetClientHeight(246);
    GroupNames.SetSorted(true);

    lbName = PlaceControl<TLabel>(this, this, "lbName", 12, 16, 122, 16);
    edName = PlaceControl<TEdit>(this, this, "edName", 138, 12, 180, 24);
    lbTitle = PlaceControl<TLabel>(this, this, "lbTitle", 12, 48, 122, 16);
    edTitle = PlaceControl<TEdit>(this, this, "edTitle", 138, 44, 180, 24);
    lbPassword = PlaceControl<TLabel>(this, this, "lbPassword", 12, 80, 122, 16);
    edPassword = PlaceControl<TEdit>(this, this, "edPassword", 138, 76, 180, 24);
    edPassword->SetPasswordChar('*');
    lbConfirm = PlaceControl<TLabel>(this, this, "lbConfirm", 12, 112, 122, 16);
    edConfirm = PlaceControl<TEdit>(this, this, "edConfirm", 138, 108, 180, 24);
    edConfirm->SetPasswordChar('*');
    lbGroups = PlaceControl<TLabel>(this, this, "lbGroups", 12, 144, 122, 16);
    GroupsBox = PlaceControl<TComboBox>(this, this, "GroupsBox", 138, 140, 180, 24);
    cbEnabled = PlaceControl<TCheckBox>(this, this, "cbEnabled", 138, 174, 180, 22);
    btOk = PlaceControl<TButton>(this, this, "btOk", 148, 208, 82, 26);
    btOk->SetDefault(true);
    btCancel = PlaceControl<TButton>(this, this, "btCancel", 236, 208, 82, 26);
    btCancel->ModalResult = mrCancel;
    btCancel->Cancel = true;

    OnShow = [this](TObject* sender) { FormShow(sender); };
    btOk->OnClick = [this](TObject* sender) { btOkClick(sender); };
    // FormCreate comes last because ApplyLangToForm is given the whole form, so its labels, boxes
    // and buttons must already exist.
    FormCreate();
}

void TFormUser::FormCreate() {
    AddProgramIcon(Images, "workgroup.png");
    ApplyLangToForm(this);
}

void TFormUser::FormShow(TObject*) {
    edName->SetText(UserName);
    edTitle->SetText(Title);
    edPassword->SetText(Password);
    edConfirm->SetText(Password);
    cbEnabled->SetChecked(UserEnabled);
    GroupsBox->ClearItems();
    for (int i = 0; i < GroupNames.Count(); ++i)
        GroupsBox->AddItem(GroupNames.Strings(i));
    GroupsBox->SetPicture(&Images, 0);
    // An empty UserName means a new account: the name can be typed and has the focus. With a name
    // given, the name box is locked and the focus starts on the description.
    const bool named = !UserName.empty();
    SetNameBoxEditable(edName, !named);
    ActiveControl = named ? static_cast<TControl*>(edTitle) : edName;
    // A GroupName missing from the list gives -1, so nothing is selected and OK is refused until a
    // group is chosen.
    GroupsBox->SetItemIndex(GroupNames.IndexOf(GroupName));
}

void TFormUser::Refuse(const char* key, TControl* control) {
    ShowMessage(GetLangString(key));
    control->SetFocus();
}

void TFormUser::btOkClick(TObject*) {
    const std::string name = edName->Text();
    const std::string password = edPassword->Text();
    // With KeepEmptyPassword set, both boxes must be empty to count as unchanged. An empty
    // password with "abc" as its confirmation is still refused as missing.
    const bool unchanged = KeepEmptyPassword && password.empty() && edConfirm->Text().empty();
    if (name.empty())
        return Refuse("MSG_FUSER_REQNAME", edName);
    // Only a new name is checked: an existing one was accepted when it was made.
    if (!edName->ReadOnly() && !IsValidAccountName(name))
        return Refuse("MSG_FUSER_BADNAME", edName);
    if (password.empty() && !unchanged)
        return Refuse("MSG_FUSER_REQPASSWORD", edPassword);
    if (!IsValidPassword(password))
        return Refuse("MSG_FUSER_CTRLPASSWORD", edPassword);
    if (password != edConfirm->Text())
        return Refuse("MSG_FUSER_BADPASSWORD", edPassword);
    if (GroupsBox->ItemIndex() < 0)
        return Refuse("MSG_FUSER_ONE_GROUP", GroupsBox);
    UserName = name;
    Title = edTitle->Text();
    Password = password;
    GroupName = GroupsBox->Text();
    UserEnabled = cbEnabled->Checked();
    SetModalResult(mrOk);
}
