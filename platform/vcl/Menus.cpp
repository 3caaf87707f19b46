/*
 * Builds nested menus out of Qt actions. Each TMenuItem holds an action and, once it needs one, a
 * sub-menu; its setters keep its own fields and the action in step, and a triggered action ends in
 * Click. TMainMenu and TPopupMenu each own a root item that is not drawn itself: the first lays
 * the root's children on a bar, the second opens the root's sub-menu. Top items added to a main
 * menu reach the bar only at the next Resize.
 */
#include "platform/vcl/Menus.h"

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/QtEdge.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <algorithm>

struct TMenuItem::Parts {
    // QPointer turns null when Qt deletes the object, so the destructor cannot delete it twice.
    QPointer<QAction> action;
    QPointer<QMenu> menu;
};

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), parts_(std::make_unique<Parts>()) {
    EnsureQtApplication();
    parts_->action = new QAction;
    QObject::connect(parts_->action.data(), &QAction::triggered, [this] { Click(); });
}

TMenuItem::~TMenuItem() {
    // Children can outlive this item, so they forget it here; otherwise their Click or destructor
    // would follow a dangling parent_.
    for (TMenuItem* item : items_)
        item->parent_ = nullptr;
    if (parent_)
        parent_->Detach(this);
    delete parts_->menu.data();
    delete parts_->action.data();
}

QAction* TMenuItem::Action() const {
    return parts_->action.data();
}

QMenu* TMenuItem::SubMenu() const {
    return parts_->menu.data();
}

void TMenuItem::SetCaption(const std::string& caption) {
    caption_ = caption;
    // A separator's text would be drawn as a section heading: the "-" itself.
    const bool separator = caption == "-";
    Action()->setSeparator(separator);
    Action()->setText(separator ? QString() : ToQt(caption));
    if (SubMenu())
        SubMenu()->setTitle(ToQt(caption));
}

void TMenuItem::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Action()->setEnabled(enabled);
}

void TMenuItem::SetVisible(bool visible) {
    visible_ = visible;
    Action()->setVisible(visible);
}

void TMenuItem::SetDefault(bool isDefault) {
    default_ = isDefault;
    QFont font = Action()->font();
    font.setBold(isDefault);
    Action()->setFont(font);
}

void TMenuItem::Add(TMenuItem* item) {
    // An item has one parent at a time. Adding it again, even to the same menu, moves it to the
    // end.
    if (item->parent_)
        item->parent_->Detach(item);
    MakeSubMenu();
    items_.push_back(item);
    item->parent_ = this;
    SubMenu()->addAction(item->Action());
}

void TMenuItem::MakeSubMenu() {
    if (SubMenu())
        return;
    // Takes the caption set so far as the title; later changes arrive through SetCaption.
    parts_->menu = new QMenu(ToQt(caption_));
    Action()->setMenu(SubMenu());
}

void TMenuItem::Detach(TMenuItem* item) {
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    if (SubMenu() && item->Action())
        SubMenu()->removeAction(item->Action());
}

TMenuItem* TMenuItem::Items(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
}

void TMenuItem::Click() {
    // Checks the item and each ancestor up to the root, so a Click from the program does nothing
    // either while a parent is disabled or hidden.
    for (const TMenuItem* item = this; item; item = item->parent_)
        if (!item->enabled_ || !item->visible_)
            return;
    if (caption_ != "-" && OnClick)
        OnClick(this);
}

TMainMenu::TMainMenu(TForm* form)
    : TComponent(form), form_(form), root_(new TMenuItem(this)),
      bar_(new QMenuBar(form->Handle())) {
    root_->MakeSubMenu();
    bar_->show();
    Resize();
}

TMainMenu::~TMainMenu() = default;

int TMainMenu::MenuHeight() const {
    return bar_->sizeHint().height();
}

void TMainMenu::Resize() {
    // The top items sit on the bar itself, not in a menu of the root.
    bar_->clear();
    for (int i = 0; i < root_->Count(); ++i)
        bar_->addAction(root_->Items(i)->Action());
    bar_->setGeometry(0, 0, form_->Width(), MenuHeight());
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), root_(new TMenuItem(this)) {
    // Made at once, so Menu() has a menu to give before the first item is added.
    root_->MakeSubMenu();
}

TPopupMenu::~TPopupMenu() = default;

QMenu* TPopupMenu::Menu() const {
    return root_->SubMenu();
}

void TPopupMenu::AttachTo(TControl* control) {
    QWidget* widget = control->Handle();
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // With the menu as context object, Qt drops the connection when the menu is destroyed, so the
    // captured pointer to this is not used after that.
    QObject::connect(widget, &QWidget::customContextMenuRequested, Menu(),
                     [this, widget](const QPoint& at) {
                         // The request comes in the widget's own coordinates, while Popup expects
                         // a point of the screen.
                         const QPoint screen = widget->mapToGlobal(at);
                         Popup(screen.x(), screen.y());
                     });
}

void TPopupMenu::Popup(int x, int y) {
    // Runs before the menu opens, so the handler can still enable, hide or add items for this
    // showing.
    if (OnPopup)
        OnPopup(this);
    Menu()->popup(QPoint(x, y));
}
