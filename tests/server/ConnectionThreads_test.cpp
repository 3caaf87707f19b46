// The connection threads with real threads: work handed over one at a time runs on a few of
// them, a work that never finishes keeps every later one from waiting, a burst leaves at most
// MaxIdle threads behind and the next burst still gets a thread for each of its works, and a
// stop waits for the running work and refuses new work.
#include "server/ConnectionThreads.h"
#include "tests/support/ProcessThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Works that block until opened, each telling the system's id of the thread it ran on.
struct Gate {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Open = true;
    int Done = 0;
    std::vector<pid_t> Threads;

    // A work that may leave its thread to the next one or, with again false, ends it.
    std::function<bool()> Work(bool waits, bool again = true) {
        return [this, waits, again] {
            std::unique_lock<std::mutex> guard(Lock);
            Threads.push_back(gettid());
            Changed.notify_all();
            if (waits)
                Changed.wait(guard, [this] { return Open; });
            ++Done;
            Changed.notify_all();
            return again;
        };
    }
    void SetOpen(bool open) {
        std::lock_guard<std::mutex> guard(Lock);
        Open = open;
        Changed.notify_all();
    }
    void WaitStarted(size_t count) {
        std::unique_lock<std::mutex> guard(Lock);
        Changed.wait(guard, [&] { return Threads.size() >= count; });
    }
    void WaitDone(int count) {
        std::unique_lock<std::mutex> guard(Lock);
        Changed.wait(guard, [&] { return Done >= count; });
    }
    std::set<pid_t> ThreadsOf(size_t first, size_t end) {
        std::lock_guard<std::mutex> guard(Lock);
        return {Threads.begin() + static_cast<std::ptrdiff_t>(first),
                Threads.begin() + static_cast<std::ptrdiff_t>(end)};
    }
};

TEST(ConnectionThreads, WorkInTurnRunsOnAFewThreads) {
    constexpr int kWorks = 50;
    ConnectionThreads threads;
    Gate gate;
    for (int i = 0; i < kWorks; ++i) {
        ASSERT_TRUE(threads.Run(gate.Work(false))) << i;
        gate.WaitDone(i + 1);
    }
    // Only the thread of the last work may not be idle yet when the next one comes, so a new
    // thread is seldom made; never one per work.
    EXPECT_LE(gate.ThreadsOf(0, kWorks).size(), static_cast<size_t>(kWorks / 5));
}

TEST(ConnectionThreads, AWorkThatNeverEndsHoldsUpNoOther) {
    constexpr int kHeld = 3;
    constexpr int kOthers = 10;
    ConnectionThreads threads;
    Gate gate;
    gate.SetOpen(false);
    for (int i = 0; i < kHeld; ++i)
        ASSERT_TRUE(threads.Run(gate.Work(true)));
    gate.WaitStarted(kHeld);
    for (int i = 0; i < kOthers; ++i) {
        ASSERT_TRUE(threads.Run(gate.Work(false)));
        gate.WaitDone(i + 1);
    }
    const std::set<pid_t> held = gate.ThreadsOf(0, kHeld);
    EXPECT_EQ(held.size(), static_cast<size_t>(kHeld));
    for (const pid_t thread : gate.ThreadsOf(kHeld, kHeld + kOthers))
        EXPECT_EQ(held.count(thread), 0u);
    gate.SetOpen(true);
    gate.WaitDone(kHeld + kOthers);
}

TEST(ConnectionThreads, ABurstLeavesAtMostMaxIdleThreadsAndTheNextGetsAllItNeeds) {
    constexpr size_t kBurst = ConnectionThreads::MaxIdle + 8;
    const size_t before = ProcessThreadsBeforeWork();
    ConnectionThreads threads;
    Gate gate;
    for (size_t round = 0; round < 2; ++round) {
        gate.SetOpen(false);
        for (size_t i = 0; i < kBurst; ++i)
            ASSERT_TRUE(threads.Run(gate.Work(true))) << round << " " << i;
        gate.WaitStarted((round + 1) * kBurst);
        // Every work of a burst runs at once, each on a thread of its own.
        EXPECT_EQ(gate.ThreadsOf(round * kBurst, (round + 1) * kBurst).size(), kBurst) << round;
        gate.SetOpen(true);
        gate.WaitDone(static_cast<int>((round + 1) * kBurst));
        // The threads beyond the idle ones end once they are done, each in its own time.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ProcessThreads() > before + ConnectionThreads::MaxIdle &&
               std::chrono::steady_clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_LE(ProcessThreads(), before + ConnectionThreads::MaxIdle) << round;
    }
}

// A work whose thread must serve no other connection (it kept a user's identity) ends it,
// while the thread of a work that ended clean waits for the next.
TEST(ConnectionThreads, AWorkThatCannotLeaveItsThreadCleanEndsIt) {
    ConnectionThreads threads;
    Gate gate;
    gate.SetOpen(false);
    ASSERT_TRUE(threads.Run(gate.Work(true)));
    gate.WaitStarted(1);
    ASSERT_TRUE(threads.Run(gate.Work(true, false)));
    gate.WaitStarted(2);
    gate.SetOpen(true);
    gate.WaitDone(2);
    const pid_t clean = *gate.ThreadsOf(0, 1).begin();
    const pid_t kept = *gate.ThreadsOf(1, 2).begin();
    const auto alive = [](pid_t thread) {
        return std::filesystem::exists("/proc/self/task/" + std::to_string(thread));
    };
    for (int wait = 0; wait < 10000 && alive(kept); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(alive(kept));
    EXPECT_TRUE(alive(clean));
}

TEST(ConnectionThreads, StopWaitsForTheRunningWorkAndThenRefusesMore) {
    ConnectionThreads threads;
    Gate gate;
    gate.SetOpen(false);
    ASSERT_TRUE(threads.Run(gate.Work(true)));
    ASSERT_TRUE(threads.Run(gate.Work(false)));
    gate.WaitDone(1);
    std::atomic<bool> stopping{false};
    int doneAtStop = 0;
    std::thread stopper([&] {
        stopping = true;
        threads.Stop();
        std::lock_guard<std::mutex> guard(gate.Lock);
        doneAtStop = gate.Done;
    });
    while (!stopping)
        std::this_thread::yield();
    gate.SetOpen(true);
    stopper.join();
    EXPECT_EQ(doneAtStop, 2);
    EXPECT_FALSE(threads.Run(gate.Work(false)));
    threads.Stop();
    gate.WaitDone(2);
}

} // namespace
