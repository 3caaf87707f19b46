#include "server/ConnectionThreads.h"

#include <algorithm>
#include <system_error>

ConnectionThreads::~ConnectionThreads() {
    Stop();
}

bool ConnectionThreads::Run(std::function<bool()> work) {
    std::unique_lock<std::mutex> guard(lock_);
    JoinEnded(guard);
    if (stopping_)
        return false;
    if (!idle_.empty()) {
        Worker* worker = idle_.back();
        idle_.pop_back();
        worker->Work = std::move(work);
        worker->Waking.fetch_add(1, std::memory_order_relaxed);
        guard.unlock();
        // Woken with the lock free, so it does not wake only to wait for the lock.
        worker->Wake.notify_one();
        worker->Waking.fetch_sub(1, std::memory_order_release);
        return true;
    }
    Worker& worker = workers_.emplace_back();
    worker.Work = std::move(work);
    try {
        worker.Thread = std::thread([this, &worker] { Serve(worker); });
    } catch (const std::system_error&) {
        workers_.pop_back();
        return false;
    }
    return true;
}

void ConnectionThreads::Serve(Worker& worker) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        worker.Wake.wait(guard, [&] { return worker.Work || stopping_; });
        if (!worker.Work)
            break;
        std::function<bool()> work = std::move(worker.Work);
        worker.Work = nullptr;
        guard.unlock();
        bool again = true;
        try {
            again = work();
        } catch (...) {
            // The work reports its own failures; the thread serves the next one.
        }
        // What the work holds goes before the thread waits again.
        work = nullptr;
        guard.lock();
        if (!again || stopping_ || idle_.size() >= MaxIdle)
            break;
        idle_.push_back(&worker);
    }
    idle_.erase(std::remove(idle_.begin(), idle_.end(), &worker), idle_.end());
    // Out of the idle list no hand-over can come any more; one still waking it ends first.
    while (worker.Waking.load(std::memory_order_acquire) != 0) {
        guard.unlock();
        std::this_thread::yield();
        guard.lock();
    }
    // The thread cannot join itself: whoever comes next does.
    ended_.push_back(std::move(worker.Thread));
    workers_.remove_if([&worker](const Worker& each) { return &each == &worker; });
    workerEnded_.notify_all();
}

void ConnectionThreads::JoinEnded(std::unique_lock<std::mutex>& guard) {
    if (ended_.empty())
        return;
    std::vector<std::thread> ended = std::move(ended_);
    ended_.clear();
    guard.unlock();
    for (std::thread& thread : ended)
        thread.join();
    guard.lock();
}

void ConnectionThreads::Stop() {
    std::unique_lock<std::mutex> guard(lock_);
    stopping_ = true;
    for (Worker& worker : workers_)
        worker.Wake.notify_one();
    workerEnded_.wait(guard, [this] { return workers_.empty(); });
    JoinEnded(guard);
}
