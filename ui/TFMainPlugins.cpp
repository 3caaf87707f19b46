// The Plugins option page of the main window: the program-wide document types, a package
// plugged in from a file and a type unplugged from the list.
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "kernel/KyObject.h"
#include "ui/TFMain.h"

#include <algorithm>

namespace {

constexpr int kButtonsHeight = 36;

} // namespace

void TFMain::BuildPluginsPage() {
    pPluginButtons = new TPanel(this);
    pPluginButtons->Name = "pPluginButtons";
    pPluginButtons->Tag = -1;
    pPluginButtons->SetBevelOuter(bvNone);
    pPluginButtons->SetParent(tsPlugins);
    auto button = [this](const char* name, const char* key, void (TFMain::*click)(TObject*)) {
        auto* made = new TButton(this);
        made->Name = name;
        made->Tag = -1;
        made->SetParent(pPluginButtons);
        made->SetCaption(GetLangString(key));
        made->OnClick = [this, click](TObject* s) { (this->*click)(s); };
        return made;
    };
    bbPlug = button("bbPlug", "OPTIONS_bbPlug", &TFMain::bbPlugClick);
    bbUnplug = button("bbUnplug", "OPTIONS_bbUnplug", &TFMain::bbUnplugClick);
    odPlugin.Filter = "Intranet Kestrova Plug-In|*.qkyp";
}

void TFMain::LayOutPluginsPage(int width, int height) {
    if (lvDataSources->Parent() != tsPlugins)
        return;
    lvDataSources->SetBounds(0, 0, width, height - kButtonsHeight);
    pPluginButtons->SetBounds(0, height - kButtonsHeight, width, kButtonsHeight);
    // Both buttons as wide as the wider caption needs, at least as wide as Apply and Cancel.
    const int button = std::max({80, bbPlug->Canvas()->TextWidth(bbPlug->Caption()) + 24,
                                 bbUnplug->Canvas()->TextWidth(bbUnplug->Caption()) + 24});
    bbPlug->SetBounds(width - 2 * button - 10, 6, button, 25);
    bbUnplug->SetBounds(width - button - 5, 6, button, 25);
}

void TFMain::ShowPluginsPage() {
    EnableZoneCommands(1);
    lvDataSources->SetParent(tsPlugins);
    FormResize();
    if (UI)
        UI->ShowDataSources("", 1);
}

void TFMain::ReloadProgramTypes() {
    UI->TypeManager->SetBasePath("");
    UI->TypeManager->RefreshList();
}

void TFMain::bbPlugClick(TObject*) {
    if (!UI || !UI->TypeManager || !odPlugin.Execute(this))
        return;
    // The installer tells of its own outcome; a refused package leaves the types as they were.
    UI->InstallPack(odPlugin.FileName);
    ReloadProgramTypes();
}

void TFMain::bbUnplugClick(TObject*) {
    if (!UI || !UI->TypeManager)
        return;
    const KyObject* selected = UI->TypeManager->SelectedItem();
    if (!selected)
        return;
    const std::string type = selected->Name; // the row goes with the list's next fill
    if (UI->UnplugDataSource(type))
        ReloadProgramTypes();
}
