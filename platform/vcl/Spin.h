// The spin edit: a whole number between a least and a largest value, typed or stepped.
#pragma once

#include "platform/vcl/Controls.h"

class TSpinEdit : public TControl {
public:
    explicit TSpinEdit(TComponent* owner);
    std::string ClassName() const override { return "TSpinEdit"; }

    int MinValue() const;
    void SetMinValue(int value);
    int MaxValue() const;
    // A value above the new largest one comes down to it.
    void SetMaxValue(int value);
    int Value() const;
    // Held between the least and the largest value.
    void SetValue(int value);
    // How many characters a person may type.
    void SetMaxLength(int length);

    std::string Text() const override;
    // A number is held as SetValue holds it; any other text leaves the value.
    void SetText(const std::string& text) override;

    // Each new value, stepped, typed or set by code.
    TNotifyEvent OnChange;
};
