#include "server/KyDigestTurns.h"

bool KyDigestTurns::Take(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> guard(lock_);
    Waiter me;
    const auto place = waiting_.insert(waiting_.end(), &me);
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
