/*
 * Runs small thread classes through start, pause, end and self-deletion. A thread starts suspended
 * and its body runs only after Resume; WaitFor then gives its return value. The pausable body
 * checks for a pause at the top of its loop and for termination while it sleeps, so both requests
 * take effect only at those points.
 */
#include "platform/vcl/TThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

class Counting : public TThread {
public:
    // The wait belongs here, while Runs and this Execute still exist; a base class destructor runs
    // after they are gone.
    ~Counting() override { WaitFor(); }
    std::atomic<int> Runs{0};

protected:
    void Execute() override {
        ++Runs;
        ReturnValue = 42;
    }
};

TEST(TThread, ASuspendedThreadRunsOnlyAfterResume) {
    Counting thread;
    EXPECT_TRUE(thread.Suspended());
    // Waiting for a thread that was never resumed returns 0 instead of blocking.
    EXPECT_EQ(thread.WaitFor(), 0u);
    EXPECT_EQ(thread.Runs, 0);
    thread.Resume();
    EXPECT_EQ(thread.WaitFor(), 42u);
    EXPECT_EQ(thread.Runs, 1);
}

class FreesItself : public TThread {
public:
    explicit FreesItself(std::promise<void>& freed) : freed_(freed) { FreeOnTerminate = true; }
    // The destructor is what fulfils the promise, so the test's wait ends only if the object is
    // really deleted, here after a body that threw.
    ~FreesItself() override { freed_.set_value(); }

protected:
    void Execute() override { throw std::runtime_error("an exception ends only the thread"); }

private:
    std::promise<void>& freed_;
};

TEST(TThread, AThreadThatFreesItselfIsDeletedWhenItEnds) {
    std::promise<void> freed;
    std::future<void> done = freed.get_future();
    (new FreesItself(freed))->Resume();
    done.wait();
}

// Accepts "work" while not paused, as the listener does.
class Pausable : public TThread {
public:
    Pausable() { Resume(); }
    ~Pausable() override {
        // The loop ends only on request, so Terminate has to come before the wait.
        Terminate();
        WaitFor();
    }
    std::atomic<int> Steps{0};

protected:
    void Execute() override {
        while (WaitWhileSuspended()) {
            ++Steps;
            if (!WaitUnlessTerminated(std::chrono::milliseconds(1)))
                break;
        }
    }
};

TEST(TThread, SuspendHoldsTheBodyAtItsPausePointAndTerminateEndsIt) {
    Pausable thread;
    while (thread.Steps < 3) {
    }
    thread.Suspend();
    EXPECT_TRUE(thread.Suspended());
    // The step under way may finish; no further one starts while the pause lasts (a
    // negative, so it is watched for a short while).
    const int held = thread.Steps + 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < until)
        ASSERT_LE(thread.Steps, held);
    thread.Resume();
    EXPECT_FALSE(thread.Suspended());
    // Steps never passed held during the pause, so going beyond it proves that the body runs
    // again.
    while (thread.Steps <= held) {
    }
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Terminated());
}

} // namespace
