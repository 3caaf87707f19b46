/*
 * Keeps a radio group's state in its Qt widgets alone: the items are the radio buttons directly
 * under the group box, and their order there is the item index. A person's click goes through the
 * connection made in AddItem to Click, which sets the choice and then runs OnClick.
 */
#include "platform/vcl/TRadioGroup.h"

#include "platform/vcl/QtEdge.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QGroupBox* NewGroupBox() {
    EnsureQtApplication();
    auto* box = new QGroupBox;
    new QVBoxLayout(box);
    return box;
}

QList<QRadioButton*> Buttons(QWidget* box) {
    return box->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

TRadioGroup::TRadioGroup(TComponent* owner) : TControl(owner, NewGroupBox()) {}

std::string TRadioGroup::Text() const {
    return FromQt(static_cast<QGroupBox*>(Handle())->title());
}

void TRadioGroup::SetText(const std::string& text) {
    static_cast<QGroupBox*>(Handle())->setTitle(ToQt(text));
}

void TRadioGroup::AddItem(const std::string& text) {
    auto* button = new QRadioButton(ToQt(text), Handle());
    // Exclusive by hand: Qt's own exclusiveness would not let SetItemIndex(-1) clear the choice.
    button->setAutoExclusive(false);
    // The new button is already a child of the box and is counted: for the third item ItemCount()
    // gives 3, so its index is 2.
    const int index = ItemCount() - 1;
    // Qt emits clicked for a person's click but not for setChecked, so SetItemIndex does not lead
    // to OnClick.
    QObject::connect(button, &QRadioButton::clicked, [this, index] { Click(index); });
    Handle()->layout()->addWidget(button);
}

int TRadioGroup::ItemCount() const {
    return static_cast<int>(Buttons(Handle()).size());
}

std::string TRadioGroup::Item(int index) const {
    const auto buttons = Buttons(Handle());
    return index >= 0 && index < buttons.size() ? FromQt(buttons[index]->text()) : std::string();
}

void TRadioGroup::SetItem(int index, const std::string& text) {
    const auto buttons = Buttons(Handle());
    if (index >= 0 && index < buttons.size())
        buttons[index]->setText(ToQt(text));
}

int TRadioGroup::ItemIndex() const {
    const auto buttons = Buttons(Handle());
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index) {
    const auto buttons = Buttons(Handle());
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setChecked(i == index);
}

void TRadioGroup::Click(int index) {
    if (index < 0 || index >= ItemCount())
        return;
    // Without Qt's exclusiveness a click on the chosen button has just unchecked it; this checks
    // it again and clears the others.
    SetItemIndex(index);
    if (OnClick)
        OnClick(this);
}
