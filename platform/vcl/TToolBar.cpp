#include "platform/vcl/TToolBar.h"

#include "platform/vcl/QtEdge.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

QWidget* NewBar() {
    EnsureQtApplication();
    auto* bar = new QFrame;
    bar->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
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
    if (Enabled() && OnClick)
        OnClick(this);
}

TToolBar::TToolBar(TComponent* owner) : TControl(owner, NewBar()) {}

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
}
