/*
 * Keeps a failure count and the time of the last failure per user name, under one lock. Delay only
 * works out the wait and leaves the waiting to its caller. An outdated entry counts as no failure
 * but stays in the table until a new failure restarts it, a success erases it or room is needed.
 */
#include "server/KyLoginDelays.h"

#include <algorithm>

void KyLoginDelays::RecordFailure(const std::string& user) {
    const auto now = clock_();
    std::lock_guard<std::mutex> guard(lock_);
    auto found = failures_.find(user);
    if (found != failures_.end() && now - found->second.Last > kQuietSpell)
        found->second.Count = 0;
    if (found == failures_.end()) {
        if (failures_.size() >= kMaxNames) {
            const auto oldest = std::min_element(
                failures_.begin(), failures_.end(),
                [](const auto& a, const auto& b) { return a.second.Last < b.second.Last; });
            failures_.erase(oldest);
        }
        found = failures_.emplace(user, Failures{}).first;
    }
    // Counted no further than the cap needs, so the shift below never overflows.
    found->second.Count = std::min(found->second.Count + 1, 16);
    found->second.Last = now;
}

void KyLoginDelays::RecordSuccess(const std::string& user) {
    std::lock_guard<std::mutex> guard(lock_);
    failures_.erase(user);
}

std::chrono::milliseconds KyLoginDelays::Delay(const std::string& user) const {
    const auto now = clock_();
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = failures_.find(user);
    if (found == failures_.end() || found->second.Count == 0 ||
        now - found->second.Last > kQuietSpell)
        return std::chrono::milliseconds{0};
    // Counts 1, 2 and 3 give 250, 500 and 1000 ms; 5 gives 4000, and 6 would give 8000, cut to
    // 5000.
    return std::min(kMaxDelay, kFirstDelay * (1 << (found->second.Count - 1)));
}
