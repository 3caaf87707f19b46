// Guesses of passwords spread over many client addresses of 127/8, each address within its
// own guessing limit, with the real password digest, while the right password signs in from
// 127.0.0.2 to 127.0.0.5: the sign-in waits for its digest ahead of the guesses, whose
// addresses have failed, and is answered within the wait a command has for its place, signed
// in or told the server is busy, never held without end.
#include "server/KyPasswordDigest.h"
#include "server/ServerAnswers.h"
#include "tests/support/SearchServerZone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// 127.0.0.2 to 127.0.0.5 sign in with the right password; 127.0.0.10 on guess.
const std::vector<uint32_t> kSignInAddresses = {0x7F000002, 0x7F000003, 0x7F000004, 0x7F000005};
constexpr uint32_t kFirstGuessAddress = 0x7F00000A;
constexpr int kGuessAddresses = 20;
constexpr int kGuessersPerAddress = 6;
// How long the right passwords sign in beside the guesses.
constexpr auto kFlood = std::chrono::seconds(12);
// A command's wait for its place, and more than a digest takes on a loaded machine.
constexpr double kBoundSeconds = 5.0 + 5.0;

class SignInTurnsTest : public SearchServerZoneTest {
protected:
    void SetUp() override {
        SearchServerZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {TextFolder("docs", 4)}));
        // The digest a sign-in pays here is the one an installation stores.
        ASSERT_NO_FATAL_FAILURE(search.Start(*ui, folder, kPasswordIterations));
        ASSERT_TRUE(search.users->SetPassword("reader", "secret"));
    }

    // The sign-in's answer and its wait in seconds, on a connection that waits for it longer
    // than the guesses last.
    std::string TimedSignIn(uint32_t from, double& seconds) const {
        const auto start = std::chrono::steady_clock::now();
        const SOCKET s = ConnectLoopback(search.server->Port, 120000, INADDR_LOOPBACK, from);
        std::string answer;
        if (s != INVALID_SOCKET && SendAll(s, SignInRequest("reader", "secret")) &&
            !ReadAll(s, answer))
            answer.clear();
        if (s != INVALID_SOCKET)
            closesocket(s);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return answer;
    }
};

TEST_F(SignInTurnsTest, RightPasswordsBesideGuessesFromManyAddressesAreAnsweredInBoundedTime) {
    double alone = 0;
    ASSERT_FALSE(SessionOf(TimedSignIn(kSignInAddresses[0], alone)).empty());

    std::mutex lock;
    std::condition_variable stopped;
    bool stop = false;
    const auto stopping = [&](std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> guard(lock);
        return stopped.wait_for(guard, wait, [&] { return stop; });
    };
    std::atomic<int> guesses{0}, refused{0}, other{0};
    std::vector<std::thread> guessers;
    for (int a = 0; a < kGuessAddresses; ++a)
        for (int g = 0; g < kGuessersPerAddress; ++g)
            guessers.emplace_back([&, a, g] {
                const uint32_t from = kFirstGuessAddress + static_cast<uint32_t>(a);
                for (int i = 0; !stopping(std::chrono::milliseconds(0)); ++i) {
                    // A name of its own each time: only the address's budget holds it back.
                    const std::string user =
                        "ghost" + std::to_string((a * kGuessersPerAddress + g) * 100000 + i);
                    const auto start = std::chrono::steady_clock::now();
                    const std::string answer = Fetch(
                        search.server->Port, SignInRequest(user, "wrong"), INADDR_LOOPBACK, from);
                    ++guesses;
                    ++(IsErrorPage(answer, 13) || IsErrorPage(answer, 12) ? refused : other);
                    // A guess refused at once by the limit is sent again a little later, as a
                    // guesser over its budget would, rather than in a tight loop.
                    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50))
                        stopping(std::chrono::milliseconds(200));
                }
            });
    // The line of digests fills first; then each right password signs in again and again
    // while the guesses go on.
    stopping(std::chrono::seconds(3));
    const auto floodEnd = std::chrono::steady_clock::now() + kFlood;
    std::mutex waitsLock;
    std::vector<double> waits;
    int signedIn = 0, busy = 0, wrong = 0;
    std::vector<std::thread> signers;
    for (const uint32_t from : kSignInAddresses)
        signers.emplace_back([&, from] {
            while (std::chrono::steady_clock::now() < floodEnd) {
                double waited = 0;
                const std::string answer = TimedSignIn(from, waited);
                std::lock_guard<std::mutex> guard(waitsLock);
                waits.push_back(waited);
                ++(!SessionOf(answer).empty() ? signedIn : IsErrorPage(answer, 12) ? busy : wrong);
            }
        });
    for (std::thread& signer : signers)
        signer.join();
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
        stopped.notify_all();
    }
    for (std::thread& guesser : guessers)
        guesser.join();

    std::sort(waits.begin(), waits.end());
    const double worst = waits.empty() ? 0 : waits.back();
    std::printf("a sign-in alone %.0f ms; beside %d guesses from %d addresses, %zu sign-ins: "
                "median %.0f ms, worst %.0f ms; %d signed in, %d busy; %d guesses unanswered\n",
                alone * 1000, guesses.load(), kGuessAddresses, waits.size(),
                waits.empty() ? 0 : waits[waits.size() / 2] * 1000, worst * 1000, signedIn, busy,
                other.load());
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(signedIn, 0);
    EXPECT_LT(worst, kBoundSeconds);
    EXPECT_EQ(other, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
