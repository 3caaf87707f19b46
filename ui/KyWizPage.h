// The layout the five wizard pages share: a fixed window of 492 x 353 that stays on top, a
// picture column on the left, the page's content on the right, a line above the buttons and
// the buttons Back, Next (or Create) and Cancel (or Stop) at the bottom right. F1 opens the
// help page at the page's topic.
#pragma once

#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <functional>
#include <string>

class KyWizControl;

class KyWizPage : public TForm {
public:
    // The content column starts at ContentLeft and is ContentWidth wide.
    static constexpr int ContentLeft = 184;
    static constexpr int ContentWidth = 296;

    KyWizPage(KyWizControl& control, const std::string& name, int helpContext);

    // The help page's topic of this page.
    int HelpContext;
    // Opens the help page at the topic; the desktop's opener by default.
    std::function<void(const std::string& target)> OpenHelp;
    void ShowHelp();

    TPanel* ScrollBox1;
    TImage* Image1;
    TPanel* Bevel1;
    TBitBtn* bbBack;
    TBitBtn* bbNext;
    TBitBtn* bbCancel;

protected:
    // Makes a control of the page's own content.
    template <typename T>
    T* Make(TControl* parent, const char* name, int left, int top, int width, int height) {
        auto* control = new T(this);
        control->Name = name;
        control->SetParent(parent);
        control->SetBounds(left, top, width, height);
        return control;
    }
    // A label that keeps its width and wraps its text.
    TLabel* MakeText(TControl* parent, const char* name, int left, int top, int width, int height);

    KyWizControl& control_;
};
