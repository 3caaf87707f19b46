// The manager of a document-type list: it owns a set of document types and, over a list view,
// the list that shows them (the types themselves, or their extensions with tick marks for a
// zone's chosen ones), and opens the properties dialog of the selected row from the list's
// pop-up menu, writing the dialog's changes back into its set.
#pragma once

#include "core/KyUIDialogs.h"

#include <memory>
#include <string>

class KyDataSources;
class KyDSListView;
class KyObject;
class KyObjects;
class TFDSProperties;
class TListView;

class KyDSManager : public IKyDSManager {
public:
    // listView none: a manager of the set alone.
    KyDSManager(const std::string& zonePath, TListView* listView);
    ~KyDSManager() override;
    KyDSManager(const KyDSManager&) = delete;
    KyDSManager& operator=(const KyDSManager&) = delete;

    void SetBasePath(const std::string& zonePath) override;
    // Non-zero: the list shows the types, else the extensions.
    void SetSourcesMode(int mode) override;
    void SetLocked(bool locked) override;
    bool IsLocked() const { return Locked; }

    void Reload();
    void RefreshList() override;
    // Into the zone's database.ini, or the program-wide set into the registry; false when the
    // zone's file could not be written.
    bool Save();
    // mode 1 opens on the information page, 0 on the properties.
    void ShowProperties(int mode);
    KyObjects& GetActive();
    KyObjects& SetActive(const KyObjects& list);
    KyObject* SelectedItem() const override;
    void CollectActive(KyDataSources& target);
    void LoadZoneSelection(const std::string& zonePath);
    bool IsChanged() const;
    bool HasChecked();

    bool SourcesMode = false;
    bool Locked = false;
    bool SaveGlobal = true;
    // Made on the first opening and shown again for every later one.
    TFDSProperties* Dialog = nullptr;
    std::string ZonePath;
    std::unique_ptr<KyDataSources> Sources;
    std::unique_ptr<KyDSListView> View;

private:
    std::unique_ptr<TFDSProperties> dialog_;
};
