// The progress bar.
#pragma once

#include "platform/vcl/Controls.h"

// A bar whose range and position live in its widget; StepIt moves by Step through SetPosition, so
// it stops at either bound.
class TProgressBar : public TControl {
public:
    explicit TProgressBar(TComponent* owner);
    std::string ClassName() const override { return "TProgressBar"; }

    int Min() const;
    int Max() const;
    void SetMin(int min);
    void SetMax(int max);
    int Position() const;
    // Kept within Min..Max.
    void SetPosition(int position);
    int Step = 10;
    void StepIt() { SetPosition(Position() + Step); }
};
