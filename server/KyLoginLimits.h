// The limit on password guessing over the network, per (user name, client address) and per
// address: each key has a budget of checks; a failure spends one, time gives them back, and a
// check in flight holds its place until it ends, so guesses sent in parallel count as well. A
// check over either budget is refused at once, with no digest computed: the guesser waits for
// nothing and costs the server next to nothing. Another address is never held up by it: an
// address with no recent failure and no check in flight always gets its check. Kept in memory
// only; a success forgets the failures of its name from its address.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class KyLoginLimits {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // A person who mistypes a few times never meets the limit; a guesser gets one try per
    // refill time once the budget is spent.
    static constexpr int kNameBudget = 5;
    static constexpr std::chrono::seconds kNameRefill{12};
    static constexpr int kAddressBudget = 20;
    static constexpr std::chrono::seconds kAddressRefill{3};
    // Keys kept at most; past it the one idle longest goes, so sprayed names or addresses
    // cannot grow the table without bound.
    static constexpr size_t kMaxKeys = 8192;

    explicit KyLoginLimits(Clock clock = std::chrono::steady_clock::now)
        : clock_(std::move(clock)) {}

    // True: the check may run, and Finish must follow; false: refused, nothing to finish.
    bool Begin(const std::string& user, const std::string& address);
    void Finish(const std::string& user, const std::string& address, bool passed);
    // A check that never ran leaves its place: nothing spent, nothing forgiven.
    void Withdraw(const std::string& user, const std::string& address);
    // Failures of the address that time has not given back yet.
    bool HasFailures(const std::string& address);

private:
    struct Budget {
        double Spent = 0; // failures not yet given back, as they stood at Last
        int InFlight = 0;
        std::chrono::steady_clock::time_point Last;
    };

    enum class Outcome { Passed, Failed, NotChecked };
    void End(const std::string& user, const std::string& address, Outcome outcome);
    double SpentNow(const Budget& budget, std::chrono::steady_clock::duration refill,
                    std::chrono::steady_clock::time_point now) const;
    Budget& Take(const std::string& key, std::chrono::steady_clock::time_point now);
    void Forget(const std::string& key, std::chrono::steady_clock::duration refill,
                std::chrono::steady_clock::time_point now);

    Clock clock_;
    std::mutex lock_;
    std::map<std::string, Budget> budgets_;
};
