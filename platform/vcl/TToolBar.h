// The toolbar: a row of buttons with a text each, laid out left to right, and dividers.
#pragma once

#include "platform/vcl/Controls.h"

class TToolButton : public TControl {
public:
    explicit TToolButton(TComponent* owner);
    std::string ClassName() const override { return "TToolButton"; }
    // What a person's click does: OnClick, while enabled.
    void Click();
    TNotifyEvent OnClick;
};

class TToolBar : public TControl {
public:
    explicit TToolBar(TComponent* owner);
    std::string ClassName() const override { return "TToolBar"; }
    // The button becomes the bar's last; a null button adds a divider.
    void Add(TToolButton* button);
};
