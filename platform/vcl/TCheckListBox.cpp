/*
 * Drives a Qt list widget whose rows carry a check state, an icon and a caller's pointer, and
 * turns the widget's signals into the control's two events. The rows live in the widget alone; the
 * control remembers the picture, so that rows added later get it too. Qt reports a change made in
 * code just as it does a person's tick, so code that alters rows raises settingChecks_ around the
 * change and the itemChanged handler stays silent.
 */
#include "platform/vcl/TCheckListBox.h"

#include "platform/vcl/PicturePixmap.h"
#include "platform/vcl/QtEdge.h"

#include <QListWidget>

namespace {

QListWidget* NewCheckList() {
    // Qt needs its application object before any widget is made.
    EnsureQtApplication();
    auto* list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    return list;
}

QListWidget* List(QWidget* widget) {
    return static_cast<QListWidget*>(widget);
}

// Null for an index out of range, which callers turn into an empty text, null, false or no action.
QListWidgetItem* Row(QWidget* widget, int index) {
    return index >= 0 && index < List(widget)->count() ? List(widget)->item(index) : nullptr;
}

constexpr int kObjectRole = Qt::UserRole;

} // namespace

TCheckListBox::TCheckListBox(TComponent* owner) : TControl(owner, NewCheckList()) {
    QListWidget* list = List(Handle());
    QObject::connect(list, &QListWidget::itemChanged, [this, list](QListWidgetItem* item) {
        if (settingChecks_)
            return;
        // Selected before the event, so that OnClickCheck finds the ticked row through ItemIndex.
        list->setCurrentItem(item);
        if (OnClickCheck)
            OnClickCheck(this);
    });
    QObject::connect(list, &QListWidget::itemClicked, [this] {
        if (OnClick)
            OnClick(this);
    });
}

void TCheckListBox::AddItem(const std::string& text, void* object) {
    settingChecks_ = true;
    auto* item = new QListWidgetItem(ToQt(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(kObjectRole, QVariant::fromValue(object));
    const QPixmap picture = ImageListPixmap(pictureImages_, pictureIndex_);
    if (!picture.isNull())
        item->setIcon(QIcon(picture));
    List(Handle())->addItem(item);
    settingChecks_ = false;
}

void TCheckListBox::Clear() {
    List(Handle())->clear();
}

int TCheckListBox::Count() const {
    return List(Handle())->count();
}

std::string TCheckListBox::Item(int index) const {
    const QListWidgetItem* row = Row(Handle(), index);
    return row ? FromQt(row->text()) : std::string();
}

void* TCheckListBox::Objects(int index) const {
    const QListWidgetItem* row = Row(Handle(), index);
    return row ? row->data(kObjectRole).value<void*>() : nullptr;
}

bool TCheckListBox::Checked(int index) const {
    const QListWidgetItem* row = Row(Handle(), index);
    return row && row->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool checked) {
    QListWidgetItem* row = Row(Handle(), index);
    if (!row)
        return;
    settingChecks_ = true;
    row->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    settingChecks_ = false;
}

int TCheckListBox::ItemIndex() const {
    return List(Handle())->currentRow();
}

void TCheckListBox::SetItemIndex(int index) {
    // Row -1 leaves the list with no current row.
    List(Handle())->setCurrentRow(index >= 0 && index < Count() ? index : -1);
}

void TCheckListBox::SetPicture(TImageList* images, int index) {
    pictureImages_ = images;
    pictureIndex_ = index;
    const QPixmap pixmap = ImageListPixmap(images, index);
    const QIcon icon = pixmap.isNull() ? QIcon() : QIcon(pixmap);
    QListWidget* list = List(Handle());
    if (!pixmap.isNull())
        list->setIconSize(pixmap.size());
    // setIcon raises itemChanged for a row just as a tick does; without the flag a new picture
    // would run OnClickCheck.
    settingChecks_ = true;
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setIcon(icon);
    settingChecks_ = false;
}

void TCheckListBox::Click(int index) {
    SetItemIndex(index);
    if (OnClick)
        OnClick(this);
}

void TCheckListBox::ClickCheck(int index) {
    if (!Row(Handle(), index))
        return;
    SetItemIndex(index);
    // SetChecked silences the itemChanged handler, so the event below is the only one for this
    // click.
    SetChecked(index, !Checked(index));
    if (OnClickCheck)
        OnClickCheck(this);
}
