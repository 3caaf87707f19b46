// The most threads and resident memory of this process while a load runs, for the figures a
// load test prints.
#pragma once

#include "tests/support/ProcessMemory.h"
#include "tests/support/ProcessThreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

// The most threads and resident memory of the process while it watches, every 10 ms.
class LoadWatch {
public:
    LoadWatch() : startKiB_(ResidentKiB()), thread_([this] { Watch(); }) {}
    ~LoadWatch() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    size_t MostThreads() const { return mostThreads_; }
    // Above what the process held when the watch began.
    long MostKiB() const { return mostKiB_ - startKiB_; }

private:
    void Watch() {
        while (!stop_) {
            mostThreads_ = std::max(mostThreads_.load(), ProcessThreads());
            mostKiB_ = std::max(mostKiB_.load(), ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<size_t> mostThreads_{0};
    long startKiB_;
    std::atomic<long> mostKiB_{0};
    std::thread thread_;
};
