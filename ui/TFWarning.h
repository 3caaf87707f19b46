// The message form every warning of the control centre goes through, and the confirmation
// form every yes-or-no question goes through. Each is made on first use and kept; each fits
// its height to the text and centres itself on the window that asks, or on the screen.
#pragma once

#include "core/KyUIDialogs.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <string>

class TFWarning : public TForm {
public:
    explicit TFWarning(TComponent* owner);
    std::string ClassName() const override { return "TFWarning"; }

    TImage* ImageWarning;
    TLabel* lbText;
    TImage* ImageInfo;
    TBitBtn* bbOk;

    void FormShow(TObject* sender);
    void bbOkClick(TObject* sender);
};

class TFConfirm : public TForm {
public:
    explicit TFConfirm(TComponent* owner);
    std::string ClassName() const override { return "TFConfirm"; }

    TImage* Image1;
    TLabel* lbText;
    TBitBtn* bbOk;
    TBitBtn* bbCancel;

    void FormShow(TObject* sender);
};

// With an owner the message form is modal (a second call while it is open only replaces
// the text); without one it is modeless and the call returns at once.
void ShowWarningForm(TForm* owner, const std::string& text);
// True when OK was chosen; Enter and Esc both answer Cancel.
bool ConfirmBox(TControl* owner, const std::string& question);
// The kept forms, made on first use; for the documentation's pictures and for tests.
TFWarning& WarningForm();
TFConfirm& ConfirmForm();

// The two forms behind the application interface's warnings and questions.
class KyMessageForms : public IKyMessageForms {
public:
    void ShowWarningForm(KyUIForm* owner, const std::string& text) override;
    bool ConfirmBox(KyUIForm* owner, const std::string& text) override;
};
