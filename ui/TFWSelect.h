// The wizard's first page: a new zone with a name not yet taken, or an existing zone to
// extend. The name must be one plain folder name the kernel and the data module accept.
#pragma once

#include "platform/vcl/TRadioGroup.h"
#include "ui/KyWizPage.h"

class TFWSelect : public KyWizPage {
public:
    explicit TFWSelect(KyWizControl& control);
    std::string ClassName() const override { return "TFWSelect"; }

    TLabel* Label1;
    TLabel* Label2;
    TRadioGroup* rgArea;
    TLabel* lbTextName;
    TComboBox* cbTrains;

    // Fills the name box and sets the page for the controller's mode.
    void UpdateMode();

    void FormShow(TObject* sender);
    void rgAreaClick(TObject* sender);
    void cbTrainsChange(TObject* sender);
    void bbNextClick(TObject* sender);
    void bbBackClick(TObject* sender);
    void bbCancelClick(TObject* sender);

private:
    void FormCreate();
};

// One plain folder name without the characters the zone list, the accounts file and the
// command protocol use as separators; what the select page accepts.
bool IsWizardZoneName(const std::string& name);
