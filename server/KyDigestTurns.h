// Turns at the password digest, a few at once, handed out in the order they were asked for,
// as a command's place is: a sign-in that has not had its turn within its wait leaves the
// line without one. So guesses spread over many addresses, each within its own limit, can
// make a right password wait at most that long, never without end. A sign-in from an address
// with failures not yet given back queues behind every one from an address without: guesses
// fail, so they stand behind the people who type their passwords right.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

class KyDigestTurns {
public:
    explicit KyDigestTurns(int atOnce) : free_(atOnce) {}
    KyDigestTurns(const KyDigestTurns&) = delete;
    KyDigestTurns& operator=(const KyDigestTurns&) = delete;

    // False when no turn came within the wait; true, and Give must follow.
    bool Take(std::chrono::milliseconds wait, bool afterFailures);
    void Give();

private:
    struct Waiter {
        std::condition_variable Turn;
        bool AfterFailures = false;
    };
    // Under lock_.
    void WakeFirst();

    std::mutex lock_;
    int free_;
    std::list<Waiter*> waiting_;
};
