/*
 * Shows each panel as a label in one horizontal row, where the panel's index is also its label's
 * place in the layout. AddPanel appends to both the row and panels_, which must stay in step for
 * SetText to reach the right label.
 */
#include "platform/vcl/TStatusBar.h"

#include "platform/vcl/QtEdge.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

QWidget* NewBar() {
    EnsureQtApplication();
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(2);
    return bar;
}

QLabel* PanelLabel(QWidget* bar, int index) {
    return static_cast<QLabel*>(bar->layout()->itemAt(index)->widget());
}

} // namespace

TStatusBar::TStatusBar(TComponent* owner) : TControl(owner, NewBar()) {}

TStatusBar::~TStatusBar() = default;

TStatusPanel* TStatusBar::AddPanel(int width) {
    auto* row = static_cast<QHBoxLayout*>(Handle()->layout());
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    const int index = PanelCount();
    // The panel before the new one keeps its width; the new last one stretches.
    if (index > 0) {
        QLabel* before = PanelLabel(Handle(), index - 1);
        // After AddPanel(100) and AddPanel(50) the first label is fixed at 100 pixels with stretch
        // 0, and the second has a minimum of 50 and stretch 1.
        before->setFixedWidth(panels_.back()->Width());
        row->setStretch(index - 1, 0);
    }
    label->setMinimumWidth(width);
    row->addWidget(label, 1);
    panels_.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(*this, index, width)));
    return panels_.back().get();
}

TStatusPanel* TStatusBar::Panels(int index) const {
    return index >= 0 && index < PanelCount() ? panels_[static_cast<size_t>(index)].get() : nullptr;
}

void TStatusPanel::SetText(const std::string& text) {
    text_ = text;
    // The text is kept in the panel first, so Text() answers even without a widget.
    if (bar_.Handle())
        PanelLabel(bar_.Handle(), index_)->setText(ToQt(text));
}
