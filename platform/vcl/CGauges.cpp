#include "platform/vcl/CGauges.h"

#include "platform/vcl/QtEdge.h"

#include <QProgressBar>

#include <algorithm>

namespace {

// The bar keeps a fixed range of per-mille; the gauge's own 64-bit range is mapped onto it,
// so counts beyond what the bar's integers hold still fill it correctly.
constexpr int kSteps = 1000;

QProgressBar* NewGaugeBar() {
    EnsureQtApplication();
    auto* bar = new QProgressBar;
    bar->setRange(0, kSteps);
    bar->setValue(0);
    bar->setTextVisible(true);
    bar->setFormat("0 %");
    bar->setAlignment(Qt::AlignCenter);
    return bar;
}

} // namespace

TCGauge::TCGauge(TComponent* owner) : TControl(owner, NewGaugeBar()) {}

void TCGauge::SetMinValue(int64_t value) {
    min_ = value;
    SetProgress(progress_);
}

void TCGauge::SetMaxValue(int64_t value) {
    max_ = value;
    SetProgress(progress_);
}

void TCGauge::SetProgress(int64_t value) {
    progress_ = max_ > min_ ? std::clamp(value, min_, max_) : min_;
    Redraw();
}

int TCGauge::PercentDone() const {
    if (max_ <= min_)
        return 0;
    return static_cast<int>(Share() * 100);
}

// Taken in long double: a difference of two 64-bit values may not fit in one.
long double TCGauge::Share() const {
    return (static_cast<long double>(progress_) - static_cast<long double>(min_)) /
           (static_cast<long double>(max_) - static_cast<long double>(min_));
}

void TCGauge::Redraw() {
    auto* bar = static_cast<QProgressBar*>(Handle());
    bar->setValue(max_ > min_ ? static_cast<int>(Share() * kSteps) : 0);
    bar->setFormat(QString::number(PercentDone()) + " %");
}
