/*
 * Runs a modal login whose outcome is read from LoggedOn after the dialog has closed. The
 * constructor builds the controls, hooks up the handlers and then applies the language texts. Each
 * showing starts with the user name preset and the password empty. The OK handler asks the account
 * store for both a valid login and the control right, and Cancel just clears the flag.
 */
#include "ui/TFPassword.h"

#include "core/LanguageForms.h"
#include "core/LanguageTexts.h"
#include "platform/vcl/Dialogs.h"
#include "server/KyAccounts.h"
#include "server/KyUserManager.h"
#include "ui/AccountDialogParts.h"

TFPassword::TFPassword(TComponent* owner, KyUserManager& users) : TForm(owner), users_(users) {
    Name = "FPassword";
    SetBorderStyle(bsDialog);
    SetBorderIcons(0);
    Position = poScreenCenter;
    SetClientWidth(330);
    SetClientHeight(164);

    lbText = PlaceControl<TLabel>(this, this, "lbText", 12, 12, 306, 32);
    lbText->SetAutoSize(false);
    lbText->SetWordWrap(true);
    lbText->SetBounds(12, 12, 306, 32);
    lbUser = PlaceControl<TLabel>(this, this, "lbUser", 12, 60, 104, 16);
    E_User = PlaceControl<TEdit>(this, this, "E_User", 122, 56, 196, 24);
    lbPassword = PlaceControl<TLabel>(this, this, "lbPassword", 12, 92, 104, 16);
    E_Password = PlaceControl<TEdit>(this, this, "E_Password", 122, 88, 196, 24);
    E_Password->SetPasswordChar('*');
    bbOk = PlaceControl<TButton>(this, this, "bbOk", 148, 126, 82, 26);
    // Both buttons carry a modal result, so a failed check closes the dialog as well; mrOk alone
    // does not mean a login.
    bbOk->ModalResult = mrOk;
    bbOk->SetDefault(true);
    bbCancel = PlaceControl<TButton>(this, this, "bbCancel", 236, 126, 82, 26);
    bbCancel->ModalResult = mrCancel;
    bbCancel->Cancel = true;

    OnShow = [this](TObject* sender) { FormShow(sender); };
    bbOk->OnClick = [this](TObject* sender) { bbOkClick(sender); };
    bbCancel->OnClick = [this](TObject* sender) { bbCancelClick(sender); };
    ApplyLangToForm(this);
    // The wrapped text keeps its box; the language file gave it its words.
    lbText->SetBounds(12, 12, 306, 32);
}

void TFPassword::FormShow(TObject*) {
    SetFormStyle(fsStayOnTop);
    E_Password->SetText("");
    E_User->SetText(kAdminUser);
    ActiveControl = E_Password;
}

void TFPassword::bbOkClick(TObject*) {
    // Cleared first, so an earlier success cannot survive a failed try.
    LoggedOn = false;
    const std::string user = E_User->Text();
    // No wait after a failure here: the growing delay belongs to the server's logins, and
    // this runs on the main thread.
    if (users_.CheckLogin(user, E_Password->Text()) &&
        users_.CheckRight(user, "", KY_RIGHT_CONTROL)) {
        // The right is queried only once the password has matched; either failure ends in the same
        // message below.
        LoggedOn = true;
        E_Password->SetText("");
        return;
    }
    // The password is wiped on both paths, so the reusable form does not keep it.
    E_Password->SetText("");
    ShowMessage(GetLangString("QKY_MSG_MissingUserName"));
    E_Password->SetFocus();
}

void TFPassword::bbCancelClick(TObject*) {
    LoggedOn = false;
}
