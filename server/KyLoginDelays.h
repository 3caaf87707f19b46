// The wait after a failed login, per user name: it doubles with each failure up to a cap, so
// guessing one account's password gets slow while other commands and users are not held up.
// Kept in memory only; a success or a quiet spell forgets the failures.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class KyLoginDelays {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kFirstDelay{250};
    static constexpr std::chrono::milliseconds kMaxDelay{5000};
    // Failures older than this are forgotten.
    static constexpr std::chrono::minutes kQuietSpell{15};
    // Names kept at most; past it the name failed longest ago goes, so random names cannot
    // grow the table without bound.
    static constexpr size_t kMaxNames = 4096;

    explicit KyLoginDelays(Clock clock = std::chrono::steady_clock::now)
        : clock_(std::move(clock)) {}

    void RecordFailure(const std::string& user);
    void RecordSuccess(const std::string& user);
    // How long to wait before answering the user's last failed login; 0 with no failure.
    std::chrono::milliseconds Delay(const std::string& user) const;

private:
    struct Failures {
        int Count = 0;
        std::chrono::steady_clock::time_point Last;
    };

    Clock clock_;
    mutable std::mutex lock_;
    std::map<std::string, Failures> failures_;
};
