// The user dialog of the control centre's Users page: name, description, password twice, the
// group and whether the account is enabled. The manager fills the public fields before it
// shows the dialog and reads them after OK; the form never sees a stored digest.
#pragma once

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TImageList.h"
#include "platform/vcl/TStringList.h"

#include <string>

class TFormUser : public TForm {
public:
    explicit TFormUser(TComponent* owner);
    std::string ClassName() const override { return "TFormUser"; }

    TLabel* lbName;
    TEdit* edName;
    TLabel* lbTitle;
    TEdit* edTitle;
    TLabel* lbPassword;
    TEdit* edPassword;
    TLabel* lbConfirm;
    TEdit* edConfirm;
    TLabel* lbGroups;
    TComboBox* GroupsBox;
    TCheckBox* cbEnabled;
    TButton* btOk;
    TButton* btCancel;
    // Its first image marks each group.
    TImageList Images;

    // In before showing; out after OK only. Name and Enabled of the account: the form's own
    // Name and Enabled are those of the component and the window.
    std::string UserName;
    std::string Title;
    // The text of the password boxes.
    std::string Password;
    std::string GroupName;
    bool UserEnabled = true;
    // The groups offered, shown sorted.
    TStringList GroupNames;
    // Both password boxes left empty mean "unchanged" rather than a refusal.
    bool KeepEmptyPassword = false;

    void FormShow(TObject* sender);
    void btOkClick(TObject* sender);

private:
    void FormCreate();
    // Shows the message and gives the control the focus; the dialog stays open.
    void Refuse(const char* key, TControl* control);
};
