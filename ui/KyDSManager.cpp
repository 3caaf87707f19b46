/*
 * Joins a set of document types to the list that shows it and to the properties dialog. Reload
 * pushes the lock, the set and the display mode into the view; ticks come back through GetChecked,
 * and dialog edits are written into the set after OK. Without a list view the set can still be
 * saved and its active list read, while reloading and refreshing do nothing.
 */
#include "ui/KyDSManager.h"

#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyObjects.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/TListView.h"
#include "ui/KyDSListView.h"
#include "ui/TFDSProperties.h"

KyDSManager::KyDSManager(const std::string& zonePath, TListView* listView)
    : ZonePath(zonePath), Sources(std::make_unique<KyDataSources>(std::string())) {
    if (!listView)
        return;
    View = std::make_unique<KyDSListView>(listView);
    // The first two menu items are bound by position, so their order in the form's menu matters.
    if (TPopupMenu* menu = listView->PopupMenu()) {
        if (menu->Items()->Count() > 0)
            menu->Items()->Items(0)->OnClick = [this](TObject*) { ShowProperties(1); };
        if (menu->Items()->Count() > 1)
            menu->Items()->Items(1)->OnClick = [this](TObject*) { ShowProperties(0); };
    }
}

// The menu handlers capture this and are reached through the view, so they are cleared before it
// goes.
KyDSManager::~KyDSManager() {
    if (View)
        if (TPopupMenu* menu = View->ListView->PopupMenu())
            for (int i = 0; i < menu->Items()->Count() && i < 2; ++i)
                menu->Items()->Items(i)->OnClick = nullptr;
    View.reset();
    dialog_.reset();
}

// The view takes the new set only in Fill, so a reload has to follow before the list is used.
void KyDSManager::SetBasePath(const std::string& zonePath) {
    ZonePath = zonePath;
    Sources = std::make_unique<KyDataSources>(zonePath);
}

void KyDSManager::SetSourcesMode(int mode) {
    SourcesMode = mode != 0;
    Reload();
}

void KyDSManager::SetLocked(bool locked) {
    Locked = locked;
    Reload();
}

void KyDSManager::Reload() {
    if (!View)
        return;
    // SetChecked picks the locked or the plain ticked box by this flag, so it is set first.
    View->Locked = Locked;
    View->Fill("", Sources.get(), SourcesMode ? kDisplayAllTypes : kDisplayTickedExtensions);
    if (!ZonePath.empty())
        View->SetChecked(Sources->Active);
}

void KyDSManager::RefreshList() {
    if (!View)
        return;
    // Reload makes fresh rows, so the user's ticks are copied out first and put back after it.
    KyObjects ticked;
    ticked.Assign(View->GetChecked());
    Reload();
    View->SetChecked(ticked);
}

KyObject* KyDSManager::SelectedItem() const {
    return View ? View->Selected() : nullptr;
}

bool KyDSManager::Save() {
    if (!ZonePath.empty() && View) {
        View->GetChecked();
        return Sources->SaveActiveToIni(ZonePath);
    }
    Sources->SaveToRegistry(AppRootKey);
    return true;
}

void KyDSManager::ShowProperties(int mode) {
    if (!dialog_) {
        dialog_ = std::make_unique<TFDSProperties>(nullptr);
        Dialog = dialog_.get();
    }
    // Each opening reports its own change, or none when nothing is selected to open.
    Dialog->Changed = false;
    const KyObject* item = SelectedItem();
    if (!item)
        return;
    const std::string type = item->Name;
    Dialog->Locked = Locked;
    if (Dialog->Execute(*Sources, type, mode) != mrOk)
        return;
    if (KyDatasourceConfig* config = Sources->FindConfig(type))
        config->Assign(Dialog->Edited.get());
    // The extensions the dialog added or deleted reach the set only now, on OK.
    Sources->BuildAllExtensions();
    if (SaveGlobal)
        Sources->SaveToRegistry(AppRootKey);
    if (Dialog->AssocChanged)
        RefreshList();
}

KyObjects& KyDSManager::GetActive() {
    return Sources->Active;
}

KyObjects& KyDSManager::SetActive(const KyObjects& list) {
    if (View) {
        // The copy lets a caller pass the set's own Active, as GetActive returns it.
        KyObjects copy;
        copy.Assign(list);
        Sources->Active.Assign(copy);
        View->SetChecked(Sources->Active);
    }
    return Sources->Active;
}

void KyDSManager::CollectActive(KyDataSources& target) {
    if (ZonePath.empty() || !View)
        return;
    Sources->Active.AddMissing(View->GetChecked());
    target.AssignActive(*Sources);
}

void KyDSManager::LoadZoneSelection(const std::string& zonePath) {
    if (zonePath.empty())
        return;
    KyDataSources zone(zonePath);
    SetActive(zone.Active);
    Sources->AssignMatching(zone);
}

bool KyDSManager::IsChanged() const {
    return View && (View->Changed || (Dialog && Dialog->Changed));
}

// Counting goes through GetChecked, which clears the view's Changed, so ask IsChanged first.
bool KyDSManager::HasChecked() {
    return View && View->GetChecked().Count() > 0;
}
