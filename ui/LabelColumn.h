// Places the controls beside a column of labels: their left edge follows the widest label,
// so a longer translation never runs under its control.
#pragma once

#include "platform/vcl/StdCtrls.h"

#include <algorithm>
#include <initializer_list>

// The first label's left edge plus the widest label plus 10 pixels.
inline int LeftBesideLabels(std::initializer_list<const TLabel*> labels) {
    int widest = 0;
    for (const TLabel* each : labels)
        widest = std::max(widest, each->Width());
    return (*labels.begin())->Left() + widest + 10;
}

inline void PlaceBesideLabels(std::initializer_list<const TLabel*> labels,
                              std::initializer_list<TControl*> controls) {
    const int left = LeftBesideLabels(labels);
    for (TControl* each : controls)
        each->SetLeft(left);
}
