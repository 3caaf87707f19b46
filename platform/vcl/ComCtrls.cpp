/*
 * Leaves the range and position to the Qt widget: the getters read them back from it, and no
 * second copy has to be kept in step.
 */
#include "platform/vcl/ComCtrls.h"

#include "platform/vcl/QtEdge.h"

#include <QProgressBar>

#include <algorithm>

namespace {

QProgressBar* NewProgressBar() {
    EnsureQtApplication();
    auto* bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QProgressBar* Bar(QWidget* widget) {
    return static_cast<QProgressBar*>(widget);
}

} // namespace

TProgressBar::TProgressBar(TComponent* owner) : TControl(owner, NewProgressBar()) {}

int TProgressBar::Min() const {
    return Bar(Handle())->minimum();
}

int TProgressBar::Max() const {
    return Bar(Handle())->maximum();
}

void TProgressBar::SetMin(int min) {
    Bar(Handle())->setMinimum(min);
}

void TProgressBar::SetMax(int max) {
    Bar(Handle())->setMaximum(max);
}

int TProgressBar::Position() const {
    return Bar(Handle())->value();
}

void TProgressBar::SetPosition(int position) {
    // QProgressBar ignores a value outside its range, so without the clamp a step of 10 from 95
    // would stay at 95 instead of reaching 100.
    Bar(Handle())->setValue(std::clamp(position, Min(), Max()));
}
