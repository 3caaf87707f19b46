/*
 * Charges each password check to two entries of one map: the address, and the name at that
 * address. Begin reserves a place in both, and End, reached through Finish or Withdraw, releases
 * both and records the outcome. No timer runs: the refill is worked out from Last when an entry is
 * read. Begin, HasFailures and End take the lock; SpentNow, Take and Forget need it held.
 */
#include "server/KyLoginLimits.h"

#include <algorithm>

namespace {

// The key of a name under its address; the address alone is the address's key. An address
// holds no zero byte, so the two never meet.
std::string NameKey(const std::string& user, const std::string& address) {
    return address + '\0' + user;
}

} // namespace

double KyLoginLimits::SpentNow(const Budget& budget, std::chrono::steady_clock::duration refill,
                               std::chrono::steady_clock::time_point now) const {
    const double given =
        std::chrono::duration<double>(now - budget.Last) / std::chrono::duration<double>(refill);
    // With a refill of 12 s, 3 spent and 18 s gone by, 1.5 are given back and 1.5 remain.
    return std::max(0.0, budget.Spent - std::max(0.0, given));
}

KyLoginLimits::Budget& KyLoginLimits::Take(const std::string& key,
                                           std::chrono::steady_clock::time_point now) {
    auto found = budgets_.find(key);
    // An existing entry keeps its Last: moving it without recomputing Spent would lose the refill
    // earned since.
    if (found != budgets_.end())
        return found->second;
    if (budgets_.size() >= kMaxKeys) {
        auto idlest = budgets_.end();
        // Keys in flight are passed over, since erasing one would lose its reserved place; if all
        // are in flight, the table grows past kMaxKeys.
        for (auto it = budgets_.begin(); it != budgets_.end(); ++it)
            if (it->second.InFlight == 0 &&
                (idlest == budgets_.end() || it->second.Last < idlest->second.Last))
                idlest = it;
        if (idlest != budgets_.end())
            budgets_.erase(idlest);
    }
    Budget& budget = budgets_[key];
    budget.Last = now;
    return budget;
}

void KyLoginLimits::Forget(const std::string& key, std::chrono::steady_clock::duration refill,
                           std::chrono::steady_clock::time_point now) {
    const auto found = budgets_.find(key);
    if (found != budgets_.end() && found->second.InFlight == 0 &&
        SpentNow(found->second, refill, now) == 0)
        budgets_.erase(found);
}

bool KyLoginLimits::Begin(const std::string& user, const std::string& address) {
    const auto now = clock_();
    std::lock_guard<std::mutex> guard(lock_);
    const std::string nameKey = NameKey(user, address);
    const auto byAddress = budgets_.find(address);
    const auto byName = budgets_.find(nameKey);
    const bool addressFull =
        byAddress != budgets_.end() &&
        SpentNow(byAddress->second, kAddressRefill, now) + byAddress->second.InFlight + 1 >
            kAddressBudget;
    // The 1 is the check being asked for: with 4 spent and none in flight it passes (5), with 4.5
    // spent it is refused (5.5).
    const bool nameFull =
        byName != budgets_.end() &&
        SpentNow(byName->second, kNameRefill, now) + byName->second.InFlight + 1 > kNameBudget;
    if (addressFull || nameFull)
        return false;
    // Marked in flight before the second Take, which may drop an idle key to make room and so
    // cannot pick this one.
    ++Take(address, now).InFlight;
    ++Take(nameKey, now).InFlight;
    return true;
}

void KyLoginLimits::Finish(const std::string& user, const std::string& address, bool passed) {
    End(user, address, passed ? Outcome::Passed : Outcome::Failed);
}

void KyLoginLimits::Withdraw(const std::string& user, const std::string& address) {
    End(user, address, Outcome::NotChecked);
}

bool KyLoginLimits::HasFailures(const std::string& address) {
    const auto now = clock_();
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = budgets_.find(address);
    return found != budgets_.end() && SpentNow(found->second, kAddressRefill, now) > 0;
}

void KyLoginLimits::End(const std::string& user, const std::string& address, Outcome outcome) {
    const auto now = clock_();
    std::lock_guard<std::mutex> guard(lock_);
    const std::string nameKey = NameKey(user, address);
    // Both are in flight, so neither was dropped for room.
    Budget& byAddress = Take(address, now);
    // Adding to a std::map leaves references to its other entries valid, so byAddress still holds.
    Budget& byName = Take(nameKey, now);
    const double failed = outcome == Outcome::Failed ? 1 : 0;
    byAddress.Spent = SpentNow(byAddress, kAddressRefill, now) + failed;
    // A success clears the name only; the address keeps its failures, so one right password does
    // not pay for guesses at other names.
    byName.Spent = outcome == Outcome::Passed ? 0 : SpentNow(byName, kNameRefill, now) + failed;
    for (Budget* budget : {&byAddress, &byName}) {
        budget->InFlight = std::max(0, budget->InFlight - 1);
        budget->Last = now;
    }
    Forget(address, kAddressRefill, now);
    Forget(nameKey, kNameRefill, now);
}
