#include "server/KyDigestTurns.h"

#include <algorithm>

bool KyDigestTurns::Take(std::chrono::milliseconds wait, bool afterFailures) {
    std::unique_lock<std::mutex> guard(lock_);
    Waiter me;
    me.AfterFailures = afterFailures;
    // The end of its rank: a clean address goes before the first that has failures.
    auto end = waiting_.end();
    if (!afterFailures)
        end = std::find_if(waiting_.begin(), waiting_.end(),
                           [](const Waiter* waiter) { return waiter->AfterFailures; });
    const auto place = waiting_.insert(end, &me);
    const bool taken =
        me.Turn.wait_for(guard, wait, [&] { return waiting_.front() == &me && free_ > 0; });
    waiting_.erase(place);
    if (taken)
        --free_;
    // The next in line may be at the front now, with a turn still free.
    WakeFirst();
    return taken;
}

void KyDigestTurns::Give() {
    const std::lock_guard<std::mutex> guard(lock_);
    ++free_;
    WakeFirst();
}

void KyDigestTurns::WakeFirst() {
    if (!waiting_.empty() && free_ > 0)
        waiting_.front()->Turn.notify_one();
}
