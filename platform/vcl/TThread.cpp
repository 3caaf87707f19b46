/*
 * Runs Execute on its own thread, with the state flags guarded by one mutex and their changes
 * announced through one condition variable. Resume starts the thread the first time and afterwards
 * only lifts a pause. Suspend and Terminate merely set flags, which take effect where Execute
 * checks or waits on them.
 */
#include "platform/vcl/TThread.h"

#include <exception>

TThread::~TThread() {
    if (thread_.joinable()) {
        // True when Run deletes its own object: a thread cannot join itself.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            // Comes before the join, to wake a thread waiting in WaitWhileSuspended.
            Terminate();
            thread_.join();
        }
    }
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        // No exception leaves a thread; Execute reports its own failures.
    }
    bool freeSelf = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
        freeSelf = FreeOnTerminate;
    }
    changed_.notify_all();
    if (freeSelf)
        delete this;
}

void TThread::Resume() {
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = false;
    if (!started_) {
        started_ = true;
        thread_ = std::thread(&TThread::Run, this);
    }
    changed_.notify_all();
}

void TThread::Suspend() {
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = true;
}

bool TThread::Suspended() const {
    std::lock_guard<std::mutex> guard(lock_);
    return paused_ || !started_;
}

void TThread::Terminate() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        terminated_ = true;
    }
    changed_.notify_all();
}

bool TThread::Terminated() const {
    std::lock_guard<std::mutex> guard(lock_);
    return terminated_;
}

DWORD TThread::WaitFor() {
    std::unique_lock<std::mutex> guard(lock_);
    // Without a started thread nothing would set finished_.
    if (!started_)
        return ReturnValue;
    changed_.wait(guard, [this] { return finished_; });
    return ReturnValue;
}

bool TThread::WaitWhileSuspended() {
    std::unique_lock<std::mutex> guard(lock_);
    // Terminate ends this wait even during a pause, and the result is then false.
    changed_.wait(guard, [this] { return !paused_ || terminated_; });
    return !terminated_;
}

bool TThread::WaitUnlessTerminated(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, time, [this] { return terminated_; });
    return !terminated_;
}
