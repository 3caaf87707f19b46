// The progress gauge: a horizontal bar filled by the share of Progress between MinValue and
// MaxValue, with the percentage written on it. Any range is accepted; an empty one (maximum
// not above minimum) shows 0 %, and Progress always stays inside the range.
#pragma once

#include "platform/vcl/Controls.h"

#include <cstdint>

class TCGauge : public TControl {
public:
    explicit TCGauge(TComponent* owner);
    std::string ClassName() const override { return "TCGauge"; }

    int64_t MinValue() const { return min_; }
    int64_t MaxValue() const { return max_; }
    // Each pulls Progress back inside the new range.
    void SetMinValue(int64_t value);
    void SetMaxValue(int64_t value);
    int64_t Progress() const { return progress_; }
    void SetProgress(int64_t value);
    void AddProgress(int64_t value) { SetProgress(progress_ + value); }
    // 0 to 100.
    int PercentDone() const;

private:
    // Of a range that is not empty.
    long double Share() const;
    void Redraw();
    int64_t min_ = 0;
    int64_t max_ = 100;
    int64_t progress_ = 0;
};
