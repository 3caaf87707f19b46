// The control centre's login: a user of the Administrators group (the control right) and
// the password. The dialog closes with OK after every try; LoggedOn says whether it held, and
// the main window shows the dialog again while nobody is logged on.
#pragma once

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <string>

class KyUserManager;

class TFPassword : public TForm {
public:
    // The accounts are not owned.
    TFPassword(TComponent* owner, KyUserManager& users);
    std::string ClassName() const override { return "TFPassword"; }

    TLabel* lbText;
    TLabel* lbUser;
    TEdit* E_User;
    TLabel* lbPassword;
    TEdit* E_Password;
    TButton* bbOk;
    TButton* bbCancel;

    bool LoggedOn = false;

    void FormShow(TObject* sender);
    void bbOkClick(TObject* sender);
    void bbCancelClick(TObject* sender);

private:
    KyUserManager& users_;
};
