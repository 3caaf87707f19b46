/*
 * Builds a toolbar and its buttons from Qt widgets. Add puts a button in the bar's row and gives
 * it a link back to the bar; through that link the button fetches its picture from the bar's image
 * list, and setting a list makes the bar redraw its buttons. A click reported by Qt ends in Click.
 */
#include "platform/vcl/TToolBar.h"

#include "platform/vcl/PicturePixmap.h"
#include "platform/vcl/QtEdge.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>

namespace {

QWidget* NewBar() {
    EnsureQtApplication();
    auto* bar = new QFrame;
    bar->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    // Add counts on the stretch being the row's last item: with two buttons the count is 3 and the
    // next goes in at 2.
    row->addStretch(1);
    return bar;
}

QWidget* NewButton() {
    EnsureQtApplication();
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

TToolButton::TToolButton(TComponent* owner) : TControl(owner, NewButton()) {
    QObject::connect(static_cast<QToolButton*>(Handle()), &QToolButton::clicked,
                     [this] { Click(); });
}

void TToolButton::Click() {
    if (Clickable() && OnClick)
        OnClick(this);
}

void TToolButton::SetImageIndex(int index) {
    imageIndex_ = index;
    ShowPicture();
}

// The wanted index stays in imageIndex_ even without a picture, so a later Add or SetImages can
// still show it.
void TToolButton::ShowPicture() {
    const QPixmap picture = ImageListPixmap(bar_ ? bar_->Images() : nullptr, imageIndex_);
    shownImage_ = picture.isNull() ? -1 : imageIndex_;
    auto* button = static_cast<QToolButton*>(Handle());
    button->setIcon(picture.isNull() ? QIcon() : QIcon(picture));
    // Qt shrinks a picture larger than the icon size, so the size follows the picture.
    if (!picture.isNull())
        button->setIconSize(picture.size());
    button->setToolButtonStyle(picture.isNull() ? Qt::ToolButtonTextOnly
                                                : Qt::ToolButtonTextUnderIcon);
}

TToolBar::TToolBar(TComponent* owner) : TControl(owner, NewBar()) {}

void TToolBar::SetImages(TImageList* images) {
    images_ = images;
    for (TToolButton* button : buttons_)
        button->ShowPicture();
}

void TToolBar::Add(TToolButton* button) {
    auto* row = static_cast<QHBoxLayout*>(Handle()->layout());
    // Before the stretch that keeps the buttons at the left.
    const int at = row->count() - 1;
    if (!button) {
        auto* divider = new QFrame;
        divider->setFrameStyle(QFrame::VLine | QFrame::Sunken);
        row->insertWidget(at, divider);
        return;
    }
    button->SetParent(this);
    row->insertWidget(at, button->Handle());
    // Set before ShowPicture, which finds the image list through it.
    button->bar_ = this;
    buttons_.push_back(button);
    button->ShowPicture();
}

int TToolBar::FittingHeight() const {
    return Handle()->sizeHint().height();
}
