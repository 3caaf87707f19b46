// Asks for a new zone name when a zone folder is attached whose name is already taken. The
// caller sets ZoneName before showing the form and reads it after OK.
#pragma once

#include "platform/vcl/Buttons.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <string>

class TFRenameDB : public TForm {
public:
    explicit TFRenameDB(TComponent* owner);
    std::string ClassName() const override { return "TFRenameDB"; }

    TLabel* lbText;
    TLabel* lbName;
    TEdit* edName;
    TBitBtn* bbOk;
    TBitBtn* bbCancel;

    std::string ZoneName;

    void FormShow(TObject* sender);
    void bbOkClick(TObject* sender);
    void bbCancelClick(TObject* sender);
};
