/*
 * Post and Drain share the draining flag under the queue's lock, so a queue never has two threads
 * at once.
 */
#include "core/InOrderWorker.h"

#include <thread>

void InOrderWorker::Post(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(queue_->lock);
    queue_->jobs.push_back(std::move(job));
    if (queue_->draining)
        return;
    queue_->draining = true;
    // The thread holds its own reference, which keeps the queue alive without the worker.
    std::thread([queue = queue_] { Drain(queue); }).detach();
}

void InOrderWorker::Drain(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            if (queue->jobs.empty()) {
                queue->draining = false;
                return;
            }
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        // Runs outside the lock, so a job may itself call Post.
        job();
    }
}
