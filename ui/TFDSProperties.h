// The properties dialog of one document type: its description, the extensions it handles,
// the types it reads inside its documents, and its include and exclude masks. It works on a
// copy of the type's configuration; the caller takes the copy into its set on OK, so Cancel
// leaves the set as it was.
#pragma once

#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TImageList.h"

#include <functional>
#include <memory>
#include <string>

class KyDataSources;
class KyDatasourceConfig;
class KyDSListView;
class TListView;
class TMemo;
class TPageControl;
class TTabSheet;

class TFDSProperties : public TForm {
public:
    explicit TFDSProperties(TComponent* owner);
    ~TFDSProperties() override;

    // mode 1 opens on the information page, 0 on the properties.
    TModalResult Execute(KyDataSources& set, const std::string& type, int mode);
    void MarkChanged(TObject* sender);

    TPageControl* PC;
    TTabSheet* pInformation;
    TTabSheet* pAssociations;
    TTabSheet* pInside;
    TTabSheet* pMasks;
    TImage* Image;
    TLabel* lbTitle;
    TLabel* lbDescription;
    TLabel* lbHelp;
    TListView* DSListView;
    TLabel* lbExt;
    TEdit* edExt;
    TButton* sbAdd;
    TButton* sbDelete;
    TListView* DSListViewInside;
    TLabel* lbMasksInclude;
    TLabel* lbMasksExclude;
    TMemo* mMasksInclude;
    TMemo* mMasksExclude;
    TBitBtn* bbOk;
    TBitBtn* bbCancel;
    TButton* bbApply;
    TImage* Image1;
    TImage* Image2;
    // The tick images of the two lists' image lists.
    TImageList TreeViewStateImages;
    TImageList ImageList1;

    std::unique_ptr<KyDSListView> AssocView;
    std::unique_ptr<KyDSListView> InsideView;
    int Mode = 0;
    bool MasksEdited = false;
    bool NoIncludeMasks = false;
    std::string TypeName;
    int TypeState = 0;
    bool Changed = false;
    bool AssocChanged = false;
    bool Locked = false;
    KyDataSources* TypeSet = nullptr;
    std::unique_ptr<KyDatasourceConfig> Edited;
    // True when the inside page was filled during this opening.
    bool InsideShown = false;

    // Opens a help file; xdg-open by default.
    std::function<void(const std::string& file)> OpenHelp;

    void FormShow(TObject* sender);
    void pInformationShow(TObject* sender);
    void pAssociationsShow(TObject* sender);
    void pInsideShow(TObject* sender);
    void sbAddClick(TObject* sender);
    void sbDeleteClick(TObject* sender);
    void bbApplyClick(TObject* sender);
    void bbOkClick(TObject* sender);
    void bbCancelClick(TObject* sender);
    void lbHelpClick(TObject* sender);

private:
    std::string LocalText(const std::string& key) const;
    void FillMasks();
    void TakeMasks();
    void TakeInside();
    // Edited's extensions, in a set of their own for the associations list.
    std::unique_ptr<KyDataSources> shownAssociations_;
};

// The four pictures a form gives the image list of a document-type list: blank, an empty
// box, a ticked box, a ticked box of a locked list.
void AddTickImages(TImageList& images);
