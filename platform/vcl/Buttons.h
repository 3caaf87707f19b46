// The button with a kind: OK and Cancel buttons bring their modal result with them.
#pragma once

#include "platform/vcl/StdCtrls.h"

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry };

class TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* owner) : TButton(owner) {}
    std::string ClassName() const override { return "TBitBtn"; }

    TBitBtnKind Kind() const { return kind_; }
    // Sets the kind's modal result (OK: mrOk, Cancel: mrCancel ...), and its cancel role.
    void SetKind(TBitBtnKind kind);

private:
    TBitBtnKind kind_ = bkCustom;
};
