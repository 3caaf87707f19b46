// The notification-area icon: while active it shows in the desktop's tray with a hint and a
// pop-up menu; a click on it runs OnClick. Available tells whether the desktop has a tray.
#pragma once

#include "platform/vcl/Classes.h"

#include <functional>
#include <memory>
#include <string>

class TPopupMenu;

class TTrayIcon : public TComponent {
public:
    explicit TTrayIcon(TComponent* owner);
    ~TTrayIcon() override;
    std::string ClassName() const override { return "TTrayIcon"; }

    static bool Available();

    bool Active() const { return active_; }
    // On again keeps the one icon there is.
    void SetActive(bool active);
    // A disabled icon takes no clicks.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    std::string Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    void SetPopupMenu(TPopupMenu* menu);

    // What a person's click on the icon does, while it is active and enabled.
    void Click();
    TNotifyEvent OnClick;

private:
    struct Icon;
    std::unique_ptr<Icon> icon_;
    bool active_ = false;
    bool enabled_ = true;
    std::string hint_;
};
