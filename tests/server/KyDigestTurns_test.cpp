#include "server/KyDigestTurns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// One turn, held; sign-ins line up in the order given, each waiting until it has been in line
// a while before the next comes; then the turn is given back and each one, once it has its
// turn, gives it on. The order in which they got their turns is the answer.
std::string OrderOfTurns(const std::vector<std::pair<char, bool>>& line) {
    KyDigestTurns turns(1);
    EXPECT_TRUE(turns.Take(milliseconds(0), false));
    std::mutex lock;
    std::string order;
    std::vector<std::thread> waiters;
    for (const auto& [name, afterFailures] : line) {
        waiters.emplace_back([&, name = name, afterFailures = afterFailures] {
            if (!turns.Take(milliseconds(10000), afterFailures))
                return;
            {
                const std::lock_guard<std::mutex> guard(lock);
                order += name;
            }
            turns.Give();
        });
        // Each stands in line before the next comes.
        std::this_thread::sleep_for(milliseconds(50));
    }
    turns.Give();
    for (std::thread& waiter : waiters)
        waiter.join();
    return order;
}

TEST(KyDigestTurns, SignInsFromAddressesWithoutFailuresGoAheadOfTheRestEachInArrivalOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<char, bool>> line; // name, from an address with failures
        std::string order;
    };
    const std::vector<Case> cases = {
        {"all clean, in arrival order", {{'a', false}, {'b', false}, {'c', false}}, "abc"},
        {"all after failures, in arrival order", {{'a', true}, {'b', true}, {'c', true}}, "abc"},
        {"a clean one passes the guesses before it",
         {{'g', true}, {'h', true}, {'a', false}, {'i', true}, {'b', false}},
         "abghi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrderOfTurns(c.line), c.order) << c.name;
}

TEST(KyDigestTurns, ASignInWithNoTurnWithinItsWaitLeavesTheLine) {
    KyDigestTurns turns(1);
    ASSERT_TRUE(turns.Take(milliseconds(0), true));
    EXPECT_FALSE(turns.Take(milliseconds(30), false)) << "the one turn is held";
    turns.Give();
    EXPECT_TRUE(turns.Take(milliseconds(0), true)) << "nobody is left in the line";
    turns.Give();
}

} // namespace
