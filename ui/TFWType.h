// The wizard's document-types page: the program's document types with the zone's chosen
// ones ticked (a new zone's defaults follow its folders' sources), edited in the page's own
// type manager; the properties dialog's changes reach only the zone's set.
#pragma once

#include "kernel/KyObjects.h"
#include "platform/vcl/TImageList.h"
#include "ui/KyWizPage.h"

#include <memory>

class KyDataSources;
class KyDSManager;
class TListView;
class TMenuItem;
class TPopupMenu;

class TFWType : public KyWizPage {
public:
    explicit TFWType(KyWizControl& control);
    ~TFWType() override;
    std::string ClassName() const override { return "TFWType"; }

    TLabel* Label2;
    TListView* DSListView;
    TPopupMenu* pmTypes;
    TMenuItem* miInfo;
    TMenuItem* miProperties;
    TImageList ImageList1; // the list's tick boxes
    std::unique_ptr<KyDSManager> DSManager;
    // Types a default list names that the list does not show; added to the chosen ones.
    KyObjects AddedTypes;

    // The program-wide set, reloaded from the registry.
    void LoadProgramTypes();
    // The ticked types, rebuilt into target.
    void CollectActive(KyDataSources& target);
    // The zone the types are saved into, without reloading the set.
    void SetZonePath(const std::string& zonePath);
    // False when the zone's file could not be written.
    bool SaveTypes();

    void PreselectDefaults();
    void CollectTypes();
    void SetMimeInside();

    void FormShow(TObject* sender);
    void bbNextClick(TObject* sender);
    void bbBackClick(TObject* sender);
    void bbCancelClick(TObject* sender);

private:
    void FormCreate();
};
