/*
 * Moves a hand-set clock through the failure counts kept per name and reads each resulting wait
 * back. Failures and successes go in through the Record calls, and Delay reports what they add up
 * to at the clock's present time. No test sleeps.
 */
#include "server/KyLoginDelays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

class KyLoginDelaysTest : public testing::Test {
protected:
    // Declared before delays so that it is set before the lambda can read it; the lambda reads it
    // afresh on each call.
    std::chrono::steady_clock::time_point now{};
    KyLoginDelays delays{[this] { return now; }};
};

TEST_F(KyLoginDelaysTest, EachFailureDoublesTheWaitUpToTheCap) {
    // The sixth failure would double 4000 to 8000, so the cap of 5000 takes over.
    const std::vector<long> expected = {250, 500, 1000, 2000, 4000, 5000, 5000};
    EXPECT_EQ(delays.Delay("bob"), milliseconds{0});
    for (size_t i = 0; i < expected.size(); ++i) {
        delays.RecordFailure("bob");
        EXPECT_EQ(delays.Delay("bob").count(), expected[i]) << "failure " << i + 1;
    }
    for (int i = 0; i < 100; ++i)
        delays.RecordFailure("bob");
    EXPECT_EQ(delays.Delay("bob"), KyLoginDelays::kMaxDelay) << "no overflow past the cap";
}

TEST_F(KyLoginDelaysTest, NamesAreCountedApartAndASuccessForgets) {
    delays.RecordFailure("bob");
    delays.RecordFailure("bob");
    delays.RecordFailure("carol");
    EXPECT_EQ(delays.Delay("bob").count(), 500);
    EXPECT_EQ(delays.Delay("carol").count(), 250);
    EXPECT_EQ(delays.Delay("Bob").count(), 0) << "names count case, as logins do";
    delays.RecordSuccess("bob");
    EXPECT_EQ(delays.Delay("bob").count(), 0);
    EXPECT_EQ(delays.Delay("carol").count(), 250);
    delays.RecordFailure("bob");
    EXPECT_EQ(delays.Delay("bob").count(), 250) << "counting starts again";
}

TEST_F(KyLoginDelaysTest, AQuietSpellForgetsTheFailures) {
    for (int i = 0; i < 5; ++i)
        delays.RecordFailure("bob");
    // The limit is inclusive: exactly kQuietSpell after the last failure the count still stands,
    // and one millisecond more clears it.
    now += KyLoginDelays::kQuietSpell;
    EXPECT_EQ(delays.Delay("bob").count(), 4000) << "still within the spell";
    now += milliseconds{1};
    EXPECT_EQ(delays.Delay("bob").count(), 0);
    delays.RecordFailure("bob");
    EXPECT_EQ(delays.Delay("bob").count(), 250);
}

TEST_F(KyLoginDelaysTest, ManyNamesDropTheOneThatFailedLongestAgo) {
    delays.RecordFailure("first");
    // Starting at 1 leaves room for "first", so the loop ends with exactly kMaxNames names, each
    // with its own time.
    for (size_t i = 1; i < KyLoginDelays::kMaxNames; ++i) {
        now += milliseconds{1};
        delays.RecordFailure("name" + std::to_string(i));
    }
    now += milliseconds{1};
    delays.RecordFailure("one more");
    EXPECT_EQ(delays.Delay("first").count(), 0);
    EXPECT_EQ(delays.Delay("name1").count(), 250);
    EXPECT_EQ(delays.Delay("one more").count(), 250);
}

} // namespace
