/*
 * Checks how failed sign-ins use up two budgets, one for a name from an address and one for the
 * address as a whole. A check opens with Begin, which may refuse it, and closes with Finish, which
 * says whether it succeeded. Between the two it holds a place in the budget. The tests share a
 * clock moved by hand, so budgets refill only when a test lets time pass.
 */
#include "server/KyLoginLimits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::seconds;

class KyLoginLimitsTest : public testing::Test {
protected:
    // n failed checks of the name from the address; false when one was refused.
    bool Fail(const std::string& user, const std::string& address, int n = 1) {
        // Finish is called only after a Begin that returned true. A refusal ends the run at once,
        // and the failures already recorded stay counted.
        for (int i = 0; i < n; ++i) {
            if (!limits.Begin(user, address))
                return false;
            limits.Finish(user, address, false);
        }
        return true;
    }

    std::chrono::steady_clock::time_point now{};
    KyLoginLimits limits{[this] { return now; }};
};

TEST_F(KyLoginLimitsTest, ANameFromAnAddressIsRefusedOnceItsFailuresSpendItsBudget) {
    ASSERT_TRUE(Fail("Admin", "10.0.0.9", KyLoginLimits::kNameBudget));
    struct Case {
        const char* name;
        std::string user, address;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"the same name and address", "Admin", "10.0.0.9", false},
        {"the same name from another address", "Admin", "10.0.0.2", true},
        {"another name from the same address", "bob", "10.0.0.9", true},
        {"names count case, as logins do", "admin", "10.0.0.9", true},
    };
    for (const Case& c : cases) {
        // Reaching the third case shows that the address can take more failures than one name: it
        // has kNameBudget of them behind it and still lets "bob" in. Allowed checks are closed as
        // successes, so none stays in flight into the next case.
        const bool allowed = limits.Begin(c.user, c.address);
        EXPECT_EQ(allowed, c.allowed) << c.name;
        if (allowed)
            limits.Finish(c.user, c.address, true);
    }
}

TEST_F(KyLoginLimitsTest, ChecksInFlightHoldTheirPlacesSoParallelGuessesCount) {
    for (int i = 0; i < KyLoginLimits::kNameBudget; ++i)
        ASSERT_TRUE(limits.Begin("Admin", "10.0.0.9")) << i;
    EXPECT_FALSE(limits.Begin("Admin", "10.0.0.9")) << "every place is in flight";
    EXPECT_TRUE(limits.Begin("Admin", "10.0.0.2")) << "an address with nothing in flight";
    limits.Finish("Admin", "10.0.0.2", true);
    // Only one of the kNameBudget open checks is closed here, which leaves exactly one place for
    // the Begin that follows.
    limits.Finish("Admin", "10.0.0.9", true);
    EXPECT_TRUE(limits.Begin("Admin", "10.0.0.9")) << "a success gives its place back";
}

TEST_F(KyLoginLimitsTest, TimeGivesBackOneCheckPerRefill) {
    ASSERT_TRUE(Fail("Admin", "10.0.0.9", KyLoginLimits::kNameBudget));
    // Stopping one second short and then adding that second pins the refill to exactly
    // kNameRefill.
    now += KyLoginLimits::kNameRefill - seconds{1};
    EXPECT_FALSE(limits.Begin("Admin", "10.0.0.9")) << "not yet";
    now += seconds{1};
    EXPECT_TRUE(Fail("Admin", "10.0.0.9")) << "one check is back";
    EXPECT_FALSE(limits.Begin("Admin", "10.0.0.9")) << "and spent again";
    now += KyLoginLimits::kNameRefill * KyLoginLimits::kNameBudget;
    EXPECT_TRUE(Fail("Admin", "10.0.0.9", KyLoginLimits::kNameBudget)) << "the whole budget";
}

TEST_F(KyLoginLimitsTest, AnAddressHasFailuresUntilTimeGivesThemAllBack) {
    EXPECT_FALSE(limits.HasFailures("10.0.0.9")) << "never seen";
    ASSERT_TRUE(limits.Begin("Admin", "10.0.0.9"));
    EXPECT_FALSE(limits.HasFailures("10.0.0.9")) << "a check in flight is no failure";
    limits.Finish("Admin", "10.0.0.9", true);
    EXPECT_FALSE(limits.HasFailures("10.0.0.9")) << "after a success";
    ASSERT_TRUE(Fail("Admin", "10.0.0.9", 2));
    EXPECT_TRUE(limits.HasFailures("10.0.0.9"));
    EXPECT_FALSE(limits.HasFailures("10.0.0.2")) << "another address";
    // This success clears the count for "Admin" from this address, yet both failures stay on the
    // address, so it takes two refills to clear them.
    ASSERT_TRUE(limits.Begin("Admin", "10.0.0.9"));
    limits.Finish("Admin", "10.0.0.9", true);
    EXPECT_TRUE(limits.HasFailures("10.0.0.9")) << "a success forgives the name, not the address";
    now += KyLoginLimits::kAddressRefill;
    EXPECT_TRUE(limits.HasFailures("10.0.0.9")) << "one of two given back";
    now += KyLoginLimits::kAddressRefill;
    EXPECT_FALSE(limits.HasFailures("10.0.0.9")) << "both given back";
}

TEST_F(KyLoginLimitsTest, ASuccessForgetsTheNamesFailuresButNotTheAddresss) {
    // One failure short of the budget. Had the success not cleared these, the second of the
    // kNameBudget failures that follow would be refused.
    ASSERT_TRUE(Fail("Admin", "10.0.0.9", KyLoginLimits::kNameBudget - 1));
    ASSERT_TRUE(limits.Begin("Admin", "10.0.0.9"));
    limits.Finish("Admin", "10.0.0.9", true);
    EXPECT_TRUE(Fail("Admin", "10.0.0.9", KyLoginLimits::kNameBudget)) << "counting starts again";

    // The address has spent twice the name's budget minus one; what is left of its own
    // budget goes on names it has not tried.
    const int left = KyLoginLimits::kAddressBudget - (2 * KyLoginLimits::kNameBudget - 1);
    // Each name fails just once, so no name budget can run out here, and the clock stands still,
    // so nothing is given back. Only the address budget can cause the refusal after the loop.
    for (int i = 0; i < left; ++i)
        ASSERT_TRUE(Fail("user" + std::to_string(i), "10.0.0.9")) << i;
    EXPECT_FALSE(limits.Begin("fresh", "10.0.0.9")) << "the address is over its budget";
    EXPECT_TRUE(limits.Begin("fresh", "10.0.0.2"));
}

TEST_F(KyLoginLimitsTest, SprayedNamesDropTheKeyIdleLongestAndNeverOneInFlight) {
    // Begun before all other keys and never finished, so these would be the first to go if age
    // alone decided.
    for (int i = 0; i < KyLoginLimits::kNameBudget; ++i)
        ASSERT_TRUE(limits.Begin("held", "10.0.0.1"));
    ASSERT_TRUE(Fail("first", "10.0.0.9", KyLoginLimits::kNameBudget));
    // Each failure keeps two keys, its address's and its name's.
    for (size_t i = 0; i < KyLoginLimits::kMaxKeys / 2 + 10; ++i) {
        now += std::chrono::milliseconds{1};
        ASSERT_TRUE(
            Fail("name", "10.1." + std::to_string(i % 250) + "." + std::to_string(i / 250)));
    }
    EXPECT_TRUE(limits.Begin("first", "10.0.0.9")) << "its failures were dropped for room";
    EXPECT_FALSE(limits.Begin("held", "10.0.0.1")) << "checks in flight are kept";
}

} // namespace
