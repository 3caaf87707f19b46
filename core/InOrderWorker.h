#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Runs posted jobs one after another in the order posted, on one background thread at a time:
// the thread ends when the queue runs dry and the next post starts another. Jobs already
// posted still run after the worker is gone.
class InOrderWorker {
public:
    void Post(std::function<void()> job);

private:
    struct Queue {
        std::mutex lock;
        std::deque<std::function<void()>> jobs;
        bool draining = false;
    };
    static void Drain(const std::shared_ptr<Queue>& queue);
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};
