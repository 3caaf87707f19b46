// The main window while the control-centre login guards it: every part of the window is
// hidden and only the way to the login shows, so no page can be used before the login
// succeeded, whether the desktop hides or minimises the window or, with no window manager,
// leaves it on the screen.
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "ui/TFMain.h"

void TFMain::BuildLoginPanel() {
    pLogin = new TPanel(this);
    pLogin->Name = "pLogin";
    pLogin->Tag = -1;
    pLogin->SetBevelOuter(bvNone);
    pLogin->SetParent(this);
    lbLogin = new TLabel(this);
    lbLogin->Name = "lbLogin";
    lbLogin->SetCaption("Log in as an administrator to use the control centre.");
    lbLogin->SetWordWrap(true);
    lbLogin->SetAlignment(taCenter);
    lbLogin->SetParent(pLogin);
    bbLogin = new TButton(this);
    bbLogin->Name = "bbLogin";
    bbLogin->SetCaption("Log In...");
    bbLogin->SetParent(pLogin);
    bbLogin->OnClick = [this](TObject* s) { bbLoginClick(s); };
    pLogin->Hide();
}

void TFMain::LayOutLoginPanel() {
    pLogin->SetBounds(0, 0, Width(), Height());
    const int width = std::min(Width() - 40, 420);
    const int left = (Width() - width) / 2;
    const int top = std::max(Height() / 2 - 50, 10);
    lbLogin->SetBounds(left, top, width, 40);
    bbLogin->SetBounds((Width() - 120) / 2, top + 50, 120, 28);
}

bool TFMain::NeedsLogin() const {
    return UI && UI->Settings->GetNeedLogin() && !loggedOn_;
}

void TFMain::GuardWindow() {
    const bool guarded = NeedsLogin();
    if (guarded == guarded_)
        return;
    guarded_ = guarded;
    for (TMenuItem* item : {File1, SearchZones1, Options1, Users1, Help1}) {
        item->SetVisible(!guarded);
        item->SetEnabled(!guarded);
    }
    MainMenu->Resize();
    for (TControl* part : std::initializer_list<TControl*>{ToolBar, tvMain, PC, StatusBar})
        part->SetVisible(!guarded);
    pLogin->SetVisible(guarded);
    if (guarded)
        bbLogin->SetFocus();
    else
        tvMain->SetFocus();
    FormResize();
}

void TFMain::bbLoginClick(TObject*) {
    if (RequireLogin())
        SetWindowState(wsNormal);
}
