// A searcher that searches the zone Docs (documents doc<n>.txt holding word<n>, n below 40)
// one search after another beside a load, and what it saw: the time of each search, the
// answers that were no result page of their document.
#pragma once

#include "tests/support/SearchServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// The value below which the share of the values lies (0.5: the median).
inline double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(share * values.size()))];
}

// Searches the zone Docs from its own thread, one search after another, until stopped: the
// seconds each took and the answers that were no result page.
class SteadySearcher {
public:
    SteadySearcher(uint16_t port, std::string session, uint32_t from = INADDR_ANY)
        : port_(port), session_(std::move(session)), from_(from), thread_([this] { Search(); }) {}
    ~SteadySearcher() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // After Stop.
    const std::vector<double>& Seconds() const { return seconds_; }
    int Failed() const { return failed_; }
    // Of those, the answers of no byte at all (the connection closed unanswered).
    int Empty() const { return empty_; }
    const std::string& FirstFailure() const { return firstFailure_; }
    std::string Figures() const {
        char text[160];
        std::snprintf(text, sizeof text, "%zu searches, p50 %.1f ms, p99 %.1f ms, worst %.1f ms",
                      seconds_.size(), Percentile(seconds_, 0.5) * 1000,
                      Percentile(seconds_, 0.99) * 1000, Percentile(seconds_, 1) * 1000);
        return text;
    }

private:
    void Search() {
        for (int i = 0; !stop_; ++i) {
            const int word = i % 40;
            const auto start = std::chrono::steady_clock::now();
            const std::string page =
                FindPage(port_, "Docs", session_, "word" + std::to_string(word), from_);
            seconds_.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (page.empty())
                ++empty_;
            if (page.find("doc" + std::to_string(word) + ".txt") == std::string::npos &&
                failed_++ == 0)
                firstFailure_ = page.substr(0, 400);
        }
    }

    uint16_t port_;
    std::string session_;
    uint32_t from_;
    std::atomic<bool> stop_{false};
    std::vector<double> seconds_;
    int failed_ = 0;
    int empty_ = 0;
    std::string firstFailure_;
    std::thread thread_;
};
