// The General option page of the main window: the start-up, tray, login and service boxes
// and the service account, with the rules that tie the boxes together.
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "ui/TFMain.h"

namespace {

constexpr int kHelpGeneral = 4420;

} // namespace

void TFMain::BuildGeneralPage() {
    int top = 10;
    auto box = [this, &top](const char* name, const char* key, void (TFMain::*reaction)(TObject*)) {
        auto* made = new TCheckBox(this);
        made->Name = name;
        made->SetParent(tsGeneral);
        made->SetCaption(GetLangString(key));
        made->SetBounds(10, top, 300, 21);
        made->OnClick = [this, reaction](TObject* s) { (this->*reaction)(s); };
        top += 26;
        return made;
    };
    cbRunAtStartup = box("cbRunAtStartup", "OPTIONS_cbRunAtStartup", &TFMain::cbRunAtStartupClick);
    cbStartMinimized =
        box("cbStartMinimized", "OPTIONS_cbStartMinimized", &TFMain::rgServerModeClick);
    cbMinimizeToTray =
        box("cbMinimizeToTray", "OPTIONS_cbMinimizeToTray", &TFMain::rgServerModeClick);
    cbNeedLogin = box("cbNeedLogin", "OPTIONS_cbNeedLogin", &TFMain::cbNeedLoginClick);
    cbRunAsService = box("cbRunAsService", "OPTIONS_cbRunAsService", &TFMain::cbRunAsServiceClick);
    auto edit = [this, &top](const char* name) {
        auto* made = new TEdit(this);
        made->Name = name;
        made->Tag = -1;
        made->SetParent(tsGeneral);
        made->SetBounds(30, top, 200, 21);
        made->OnChange = [this](TObject* s) { rgServerModeClick(s); };
        top += 26;
        return made;
    };
    edDomain = edit("edDomain");
    edUser = edit("edUser");
    edPassword = edit("edPassword");
    edPassword->SetPasswordChar('*');
}

void TFMain::ShowGeneralPage() {
    EnableZoneCommands(1);
    PC->HelpContext = kHelpGeneral;
    const KyOptions& options = *UI->Settings;
    // Each box's reaction runs as it is set, so the locks follow the options.
    cbRunAtStartup->SetChecked(options.GetAutoStart());
    cbRunAsService->SetChecked(options.GetRunAsService());
    cbStartMinimized->SetChecked(options.GetStartHidden());
    cbMinimizeToTray->SetChecked(options.GetMinimizeToTray());
    cbNeedLogin->SetChecked(options.GetNeedLogin());
    edDomain->SetText(options.Domain);
    edUser->SetText(options.User);
    edPassword->SetText(options.Password);
    pServiceLoginClick(nullptr);
}

void TFMain::cbRunAtStartupClick(TObject* sender) {
    cbRunAsService->SetEnabled(!cbRunAtStartup->Checked() && UI && UI->Settings->IsNT);
    rgServerModeClick(sender);
}

void TFMain::cbRunAsServiceClick(TObject* sender) {
    cbRunAtStartup->SetEnabled(!cbRunAsService->Checked());
    pServiceLoginClick(sender);
    rgServerModeClick(sender);
}

void TFMain::cbNeedLoginClick(TObject* sender) {
    // Someone who must log on may not leave the window on the task bar for anyone to open.
    if (cbNeedLogin->Checked())
        cbMinimizeToTray->SetChecked(true);
    cbMinimizeToTray->SetEnabled(!cbNeedLogin->Checked());
    rgServerModeClick(sender);
}

void TFMain::pServiceLoginClick(TObject*) {
    const bool service = cbRunAsService->Checked();
    for (TEdit* each : {edDomain, edUser, edPassword}) {
        each->SetEnabled(service);
        each->SetColor(service ? clWindow : clSilver);
    }
}

void TFMain::rgServerModeClick(TObject*) {
    bbApply->SetEnabled(true);
    bbCancel->SetEnabled(true);
}
