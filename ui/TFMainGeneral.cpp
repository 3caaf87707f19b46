// The General option page of the main window: the host mode, how the program starts, its
// language and result-page charset, the control-centre login, the service and its account,
// with the rules that tie the boxes together and the Apply that writes them in order.
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyFileUtils.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TIniFile.h"
#include "platform/vcl/TStringList.h"
#include "server/PageCharsets.h"
#include "server/ServiceAccount.h"
#include "ui/LabelColumn.h"
#include "ui/LangPlaces.h"
#include "ui/OptionTexts.h"
#include "ui/TFMain.h"
#include "ui/TFWarning.h"

#include <algorithm>

namespace {

// The service host finds the main window by its caption, which is the chosen language's:
// its settings follow a change of language, and leave every other line as it was.
void WriteServiceWindowTitle(const std::string& language) {
    const std::string settings = ProgramDir + "\\qkyservice.ini";
    if (!FileExists(settings))
        return;
    const TIniFile texts(ProgramDir + "\\Language\\" + language + ".lng");
    const std::string caption = texts.ReadString(language, "MAIN_Fcaption", "");
    TIniFile service(settings);
    if (!caption.empty() && service.ReadString("SERVICE", "ApplTitle", "") != caption)
        service.WriteString("SERVICE", "ApplTitle", caption);
}

} // namespace

void TFMain::BuildGeneralPage() {
    tsGeneral->OnShow = [this](TObject*) { GeneralShow(); };
    auto label = [this](TControl* parent, const char* name, int left, int top) {
        auto* made = new TLabel(this);
        made->Name = name;
        made->Tag = -1;
        made->SetParent(parent);
        made->SetLeft(left);
        made->SetTop(top);
        return made;
    };
    auto edit = [this](TControl* parent, const char* name, int top, int width) {
        auto* made = new TEdit(this);
        made->Name = name;
        made->Tag = -1;
        made->SetParent(parent);
        made->SetBounds(0, top, width, 21);
        made->OnChange = [this](TObject* s) { rgServerModeClick(s); };
        return made;
    };
    auto box = [this](const char* name, int top, void (TFMain::*reaction)(TObject*)) {
        auto* made = new TCheckBox(this);
        made->Name = name;
        made->Tag = -1;
        made->SetParent(tsGeneral);
        made->SetBounds(20, top, 250, 21);
        made->OnClick = [this, reaction](TObject* s) { (this->*reaction)(s); };
        return made;
    };
    rgServerMode = new TRadioGroup(this);
    rgServerMode->Name = "rgServerMode";
    rgServerMode->Tag = -1;
    rgServerMode->SetParent(tsGeneral);
    rgServerMode->SetBounds(10, 6, 500, 76);
    rgServerMode->AddItem("");
    rgServerMode->AddItem("");
    rgServerMode->OnClick = [this](TObject* s) { rgServerModeClick(s); };

    // Left: how the program starts and the login; right: the service; below: language and
    // charset. The right column and the edits move with the texts when the page is shown.
    label(tsGeneral, "lProgram", 10, 92);
    cbRunAtStartup = box("cbRunAtStartup", 112, &TFMain::cbRunAtStartupClick);
    cbStartMinimized = box("cbStartMinimized", 134, &TFMain::rgServerModeClick);
    cbMinimizeToTray = box("cbMinimizeToTray", 156, &TFMain::rgServerModeClick);
    label(tsGeneral, "lSecurity", 10, 186);
    cbNeedLogin = box("cbNeedLogin", 206, &TFMain::cbNeedLoginClick);

    lService = label(tsGeneral, "lService", 290, 92);
    cbRunAsService = box("cbRunAsService", 112, &TFMain::cbRunAsServiceClick);
    pServiceLogin = new TPanel(this);
    pServiceLogin->Name = "pServiceLogin";
    pServiceLogin->Tag = -1;
    pServiceLogin->SetBevelOuter(bvNone);
    pServiceLogin->SetParent(tsGeneral);
    pServiceLogin->SetBounds(300, 136, 270, 84);
    lUser = label(pServiceLogin, "lUser", 10, 4);
    lPassword = label(pServiceLogin, "lPassword", 10, 32);
    lDomain = label(pServiceLogin, "lDomain", 10, 60);
    edUser = edit(pServiceLogin, "edUser", 2, 150);
    edPassword = edit(pServiceLogin, "edPassword", 30, 150);
    edDomain = edit(pServiceLogin, "edDomain", 58, 150);
    edPassword->SetPasswordChar('*');

    lLanguage = label(tsGeneral, "lLanguage", 20, 244);
    cbLanguage = new TComboBox(this);
    cbLanguage->Name = "cbLanguage";
    cbLanguage->Tag = -1;
    cbLanguage->SetParent(tsGeneral);
    cbLanguage->SetBounds(0, 242, 200, 21);
    cbLanguage->OnChange = [this](TObject* s) { rgServerModeClick(s); };
    lMetaContent = label(tsGeneral, "lMetaContent", 20, 272);
    edMetaContent = edit(tsGeneral, "edMetaContent", 270, 200);
}

void TFMain::GeneralShow() {
    ApplyOptionTexts(*this, tsGeneral);
    rgServerMode->SetItem(0, GetLangString("rgServerMode_1"));
    rgServerMode->SetItem(1, GetLangString("rgServerMode_2"));
    // Each box as wide as its text, and the service column right of the widest.
    int columnRight = 0;
    for (TCheckBox* each :
         {cbRunAtStartup, cbStartMinimized, cbMinimizeToTray, cbNeedLogin, cbRunAsService}) {
        each->SetWidth(each->Canvas()->TextWidth(each->Caption()) + 30);
        if (each != cbRunAsService)
            columnRight = std::max(columnRight, each->Left() + each->Width());
    }
    const int serviceLeft = std::max(columnRight + 20, 290);
    lService->SetLeft(serviceLeft);
    cbRunAsService->SetLeft(serviceLeft + 10);
    pServiceLogin->SetLeft(serviceLeft + 10);
    PlaceBesideLabels({lUser, lPassword, lDomain}, {edDomain, edUser, edPassword});
    // The account edits take what the page leaves them, up to 150 pixels.
    const int room = tsGeneral->Width() - pServiceLogin->Left() - edUser->Left() - 10;
    for (TEdit* each : {edDomain, edUser, edPassword})
        each->SetWidth(std::clamp(room, 80, 150));
    pServiceLogin->SetWidth(edUser->Left() + edUser->Width() + 10);
    PlaceBesideLabels({lLanguage, lMetaContent}, {cbLanguage, edMetaContent});
    cbLanguage->ClearItems();
    TStringList languages;
    ListFiles(ProgramDir + "\\Language", ".LNG|", languages);
    languages.Sort();
    for (int i = 0; i < languages.Count(); ++i)
        cbLanguage->AddItem(languages.Strings(i));
    cbLanguage->SetText(UI ? UI->Settings->DefaultLanguage : std::string());
}

void TFMain::ShowGeneralPage() {
    EnableZoneCommands(1);
    const KyOptions& options = *UI->Settings;
    cbRunAtStartup->SetChecked(options.GetAutoStart());
    cbRunAsService->SetChecked(options.GetRunAsService());
    cbStartMinimized->SetChecked(options.GetStartHidden());
    cbMinimizeToTray->SetChecked(options.GetMinimizeToTray());
    cbNeedLogin->SetChecked(options.GetNeedLogin());
    edDomain->SetText(options.Domain);
    edUser->SetText(options.User);
    edPassword->SetText(options.Password);
    rgServerMode->SetItemIndex(options.GetHostIsComputerName() ? 1 : 0);
    // Mended: Cancel shows the stored language again, not the one last picked.
    cbLanguage->SetText(options.DefaultLanguage);
    edMetaContent->SetText(options.MetaContentCharset());
    pInfoButtons->SetParent(tsGeneral);
    pInfoButtons->Show();
    Application->ProcessMessages();
    FormResize();
    // A box runs its reaction only when its state changes: the locks are set here, for boxes
    // that already showed the stored state too.
    cbRunAtStartupClick(cbRunAtStartup);
    cbRunAsServiceClick(cbRunAsService);
    cbNeedLoginClick(cbNeedLogin);
    // Last, since setting the boxes and edits ran their reactions.
    SetApply(false);
    pServiceLoginClick(nullptr);
}

bool TFMain::GeneralChanged() const {
    const KyOptions& options = *UI->Settings;
    // A stored language without its file in the list is no change of the page's own.
    const bool languageChanged =
        cbLanguage->ItemIndex() >= 0 && cbLanguage->Text() != options.DefaultLanguage;
    return cbRunAtStartup->Checked() != options.GetAutoStart() ||
           cbRunAsService->Checked() != options.GetRunAsService() ||
           cbMinimizeToTray->Checked() != options.GetMinimizeToTray() ||
           cbStartMinimized->Checked() != options.GetStartHidden() ||
           cbNeedLogin->Checked() != options.GetNeedLogin() || edDomain->Text() != options.Domain ||
           edUser->Text() != options.User || edPassword->Text() != options.Password ||
           (rgServerMode->ItemIndex() == 1) != options.GetHostIsComputerName() ||
           edMetaContent->Text() != options.MetaContentCharset() || languageChanged;
}

void TFMain::ApplyGeneral() {
    if (!GeneralChanged())
        return;
    // Checked before any option changes: pages the browser could not read, and searches the
    // server would misread, are worse than a charset left as it was.
    Charset charset = Charset::Windows1251;
    if (!PageCharsetOf(edMetaContent->Text(), charset)) {
        ShowWarningForm(this, FillLangPlaces("QKY_MSG_UNUSABLE_CHARSET", {edMetaContent->Text()}));
        edMetaContent->SetFocus();
        return;
    }
    KyOptions& options = *UI->Settings;
    options.OnServiceCommandEnd = [this](bool done, const std::string& failure) {
        ServiceCommandEnd(done, failure);
    };
    options.SetAutoStart(cbRunAtStartup->Checked());
    options.SetRunAsService(cbRunAsService->Checked());
    options.SetStartHidden(cbStartMinimized->Checked());
    options.SetMinimizeToTray(cbMinimizeToTray->Checked());
    options.SetNeedLogin(cbNeedLogin->Checked());
    options.Domain = edDomain->Text();
    options.User = edUser->Text();
    options.Password = edPassword->Text();
    options.SetMetaContentCharset(edMetaContent->Text());
    options.Saved = false;

    // Both changes take effect at the next start; one message says so.
    bool restart = false;
    if (cbLanguage->ItemIndex() >= 0 && cbLanguage->Text() != options.DefaultLanguage) {
        options.DefaultLanguage = cbLanguage->Text();
        restart = true;
    }
    const bool network = rgServerMode->ItemIndex() == 1;
    if (network != options.GetHostIsComputerName()) {
        options.SetHostIsComputerName(network);
        // The options' host rule makes it the computer's name at the next start.
        options.Host = "localhost";
        restart = true;
    }
    if (options.GetRunAsService())
        WriteServiceWindowTitle(options.DefaultLanguage);
    if (restart)
        WarningForm("QKY_MSG_NEED_RESTART");

    SetApply(false);
    RouteMinimize(options.GetMinimizeToTray());
    LogOff1->SetEnabled(options.GetNeedLogin());
    options.Save();
    RunAsServiceFlag = options.GetRunAsService() ? 1 : 0;
    SetServerAccount({options.Domain, options.User, options.Password});
    // Mended: an autostart entry that could not be written left its box ticked over a clear
    // bit, and a page that differs with Apply disabled could be neither applied nor left.
    if (GeneralChanged())
        ShowGeneralPage();
}

void TFMain::ServiceCommandEnd(bool done, const std::string& failure) {
    if (!UI)
        return;
    RunAsServiceFlag = UI->Settings->GetRunAsService() ? 1 : 0;
    if (done)
        return;
    WarningForm("QKY_MSG_SERVICE_COMMAND_FAILED", failure);
    // The box follows the bit that went back, unless the page holds other changes.
    if (PC->ActivePage() == tsGeneral && !bbApply->Enabled())
        ShowGeneralPage();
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
    SetApply(true);
}
