/*
 * Drives one gauge through a table of ranges and then through single steps, checking the progress
 * it keeps and the percentage it shows. The limits are set before the progress in each case, since
 * the progress is held to the range in force.
 */
#include "platform/vcl/CGauges.h"

#include "platform/vcl/Forms.h"
#include "tests/support/OffscreenForms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(CGauge, ProgressStaysInsideItsRangeAndAnEmptyRangeShowsNothingDone) {
    TForm form(nullptr);
    auto* gauge = new TCGauge(&form);
    gauge->SetParent(&form);
    struct Case {
        const char* name;
        int64_t min, max, progress;
        int64_t kept;
        int percent;
    };
    // An empty or reversed range keeps the minimum and shows 0 percent. The widest range spans
    // more than int64_t can hold, so a plain signed subtraction of its limits would overflow.
    const std::vector<Case> cases = {
        {"half way", 0, 10, 5, 5, 50},
        {"past the end", 0, 10, 12, 10, 100},
        {"below the start", 5, 10, 1, 5, 0},
        {"an empty range", 0, 0, 3, 0, 0},
        {"a range turned over", 10, 0, 3, 10, 0},
        {"counts beyond 32 bits", 0, int64_t{6} << 32, int64_t{3} << 32, int64_t{3} << 32, 50},
        {"the widest range", std::numeric_limits<int64_t>::min(),
         std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(),
         std::numeric_limits<int64_t>::max(), 100},
    };
    for (const Case& c : cases) {
        gauge->SetMinValue(c.min);
        gauge->SetMaxValue(c.max);
        gauge->SetProgress(c.progress);
        EXPECT_EQ(gauge->Progress(), c.kept) << c.name;
        EXPECT_EQ(gauge->PercentDone(), c.percent) << c.name;
    }
    gauge->SetMinValue(0);
    gauge->SetMaxValue(4);
    gauge->SetProgress(0);
    // Six steps of 1 against a maximum of 4 stop at 4.
    for (int i = 0; i < 6; ++i)
        gauge->AddProgress(1);
    EXPECT_EQ(gauge->Progress(), 4);
    gauge->SetMaxValue(2);
    EXPECT_EQ(gauge->Progress(), 2) << "a smaller maximum pulls the progress back";
}

} // namespace
