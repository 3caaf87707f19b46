// The group dialog of the control centre's Users page: name, description and the group's
// rights on each zone. A ticked zone row has rights; its Search and Download documents boxes
// say which. The manager sets the group (a copy it owns) and the zone names first.
#pragma once

#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TCheckListBox.h"
#include "platform/vcl/TImageList.h"
#include "platform/vcl/TStringList.h"
#include "server/KyAccounts.h"

#include <string>

class TFormGroup : public TForm {
public:
    explicit TFormGroup(TComponent* owner);
    std::string ClassName() const override { return "TFormGroup"; }

    TLabel* lbName;
    TEdit* edName;
    TLabel* lbTitle;
    TEdit* edTitle;
    TLabel* lbBases;
    TCheckListBox* clBasesList;
    TLabel* lbOperations;
    TCheckBox* cbRead;
    TCheckBox* cbWrite;
    // Bit 4, kept as stored; hidden and disabled.
    TCheckBox* cbDelete;
    TButton* btOk;
    TButton* btCancel;
    // Its first image marks each zone.
    TImageList Images;

    // Not owned; none before the manager sets it. The dialog changes it as a person edits.
    KyGroup* Group = nullptr;
    TStringList BaseNames;

    // Search 1, Download documents 2, the hidden box 4, added.
    int GetRightsFromBoxes() const;

    void FormShow(TObject* sender);
    void btOkClick(TObject* sender);
    void clBasesListClick(TObject* sender);
    void clBasesListClickCheck(TObject* sender);
    void cbReadClick(TObject* sender);
    // The row's tick mark: on when the group has rights on that zone.
    void clBasesListDrawItem(int index);

private:
    void FormCreate();
    void RepaintMarks();
    std::string SelectedZone() const;
    // While the boxes show a zone's rights, their clicks change nothing.
    bool showingRights_ = false;
};
