// The threads that answer the HTTP server's connections once their requests are read. A
// connection goes to a thread that waits idle, or to a new thread when none does, never into a
// line: a client that reads its answer slowly holds its own thread and nobody else's. A thread
// done with its connection waits for the next one, unless MaxIdle threads wait already: then it
// ends, so that a burst leaves no more than MaxIdle threads behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class ConnectionThreads {
public:
    static constexpr size_t MaxIdle = 32;

    ConnectionThreads() = default;
    // Stops, when Stop was not called.
    ~ConnectionThreads();
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Runs work on an idle thread or a new one; false, with work not run, when no thread could
    // be started or the threads are stopping. A work answers whether its thread may serve
    // another: one that leaves the thread in a state no other connection may inherit (the
    // identity of a user it could not give back) ends it.
    bool Run(std::function<bool()> work);
    // Waits for every thread to end: a running work first finishes (the caller makes it end
    // soon), an idle thread ends at once. Later calls of Run refuse.
    void Stop();

private:
    struct Worker {
        std::thread Thread;
        std::function<bool()> Work; // handed over, not yet taken
        std::condition_variable Wake;
        // Hand-overs still waking it after leaving the lock: it does not end before they are
        // done.
        std::atomic<int> Waking{0};
    };

    void Serve(Worker& worker);
    void JoinEnded(std::unique_lock<std::mutex>& guard);

    std::mutex lock_;
    std::condition_variable workerEnded_;
    std::list<Worker> workers_;
    std::vector<Worker*> idle_;      // the last to go idle is the first taken
    std::vector<std::thread> ended_; // of workers that ended themselves, to be joined
    bool stopping_ = false;
};
