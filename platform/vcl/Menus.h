// Menus: the main menu along a form's top, and pop-up menus a right click or the program
// opens. Items nest; an item captioned "-" is a separator. Hidden or disabled items cannot be
// clicked.
#pragma once

#include "platform/vcl/Classes.h"

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class TControl;
class TForm;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;
    std::string ClassName() const override { return "TMenuItem"; }

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    // The item a double click on a tray icon or Enter in the menu chooses; drawn bold.
    bool Default() const { return default_; }
    void SetDefault(bool isDefault);
    int HelpContext = 0;

    // Appends item as the last child; this item opens a sub-menu from then on.
    void Add(TMenuItem* item);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const;
    TMenuItem* Parent() const { return parent_; }

    // What a person's click does: OnClick, while the item and its parents are enabled and
    // shown.
    void Click();
    TNotifyEvent OnClick;

    // For the layer: the item's action, and its sub-menu once it has children.
    QAction* Action() const;
    QMenu* SubMenu() const;

private:
    friend class TMainMenu;
    friend class TPopupMenu;
    void MakeSubMenu();
    void Detach(TMenuItem* item);
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::string caption_;
    bool enabled_ = true;
    bool visible_ = true;
    bool default_ = false;
    TMenuItem* parent_ = nullptr;
    std::vector<TMenuItem*> items_;
};

// A form's menu bar: each top item of Items opens its menu. Placed at the form's top, as
// high as MenuHeight.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TForm* form);
    ~TMainMenu() override;
    std::string ClassName() const override { return "TMainMenu"; }
    TMenuItem* Items() const { return root_; }
    int MenuHeight() const;
    // Puts the top items, as they are now, on the bar laid over the form's width.
    void Resize();

private:
    TForm* form_;
    TMenuItem* root_;
    QMenuBar* bar_; // a child of the form's window
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    std::string ClassName() const override { return "TPopupMenu"; }
    TMenuItem* Items() const { return root_; }
    // A right click on the control opens the menu there, after OnPopup.
    void AttachTo(TControl* control);
    // Opens at a point of the screen; returns at once.
    void Popup(int x, int y);
    TNotifyEvent OnPopup;
    // For the layer.
    QMenu* Menu() const;

private:
    TMenuItem* root_;
};
