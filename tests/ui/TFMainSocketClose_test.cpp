// Browsers that reset their connection a moment after asking for a search, beside searchers
// that read every answer, with the main window taking the socket-closed messages on its loop as
// the program does: idle, and while an update runs inside it for seconds, so that a message
// is taken long after the command it was posted for has ended. A reset drops the page of its
// own command only: no searcher ever gets an empty answer.
#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageLoop.h"
#include "server/TTCPServer.h"
#include "tests/support/LoadWatch.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/SteadySearcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDocuments = 40; // the steady searchers' zone
constexpr int kDroppers = 2;
constexpr int kSearchers = 2;
constexpr auto kSpell = std::chrono::seconds(3);
constexpr auto kDropPause = std::chrono::milliseconds(10);

class SocketCloseTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        TakeWindowMessagesOnMessageLoop();
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {TextFolder("docs", kDocuments)}));
        ASSERT_NO_FATAL_FAILURE(MakeServingMain());
        session = LoginSession(servedPort, "Admin", "secret");
        ASSERT_FALSE(session.empty());
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        SetMainThreadLoop(nullptr);
    }

    std::string FindRequest(int word) const {
        return "GET /?;Docs|FIND||" + session + "$word" + std::to_string(word) +
               "$1|0||NAME,0| HTTP/1.0\r\n\r\n";
    }

    std::string session;
};

TEST_F(SocketCloseTest, AResetDropsThePageOfItsOwnCommandOnly) {
    struct Case {
        const char* name;
        bool updating; // the main thread runs updates of the zone, else only its loop
    };
    const std::vector<Case> cases = {{"beside the idle main loop", false},
                                     {"while an update runs on the main thread", true}};
    for (const Case& c : cases) {
        std::atomic<bool> stop{false};
        std::atomic<int> drops{0};
        LoadWatch watch;
        std::vector<std::unique_ptr<SteadySearcher>> searchers;
        for (int s = 0; s < kSearchers; ++s)
            searchers.push_back(std::make_unique<SteadySearcher>(servedPort, session));
        std::vector<std::thread> clients;
        for (int d = 0; d < kDroppers; ++d)
            clients.emplace_back([&, d] {
                std::mt19937 random(d);
                for (int i = 0; !stop; ++i) {
                    const SOCKET s = ConnectLoopback(servedPort);
                    if (s == INVALID_SOCKET)
                        continue;
                    SendAll(s, FindRequest(i % kDocuments));
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                    const linger reset{1, 0};
                    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                               sizeof reset);
                    closesocket(s);
                    ++drops;
                    // A pause between drops leaves the searchers most of the commands.
                    std::this_thread::sleep_for(kDropPause);
                }
            });
        const auto end = std::chrono::steady_clock::now() + kSpell;
        int updates = 0;
        for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
            if (c.updating) {
                // Every document changed, so the update reads them all again.
                for (int i = 0; i < kDocuments; ++i)
                    folder.WriteFile("docs/doc" + std::to_string(i) + ".txt",
                                     "shared word" + std::to_string(i) + " round" +
                                         std::to_string(round) + "\r\n");
                main->UI->UpdateDataBase("Docs");
                ++updates;
            } else {
                Application->ProcessMessages();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        stop = true;
        for (std::thread& client : clients)
            client.join();
        for (const auto& searcher : searchers) {
            searcher->Stop();
            std::printf("[ figures  ] %s: searcher %s, %d empty, %d other answers beside %d "
                        "resets, %d updates\n",
                        c.name, searcher->Figures().c_str(), searcher->Empty(),
                        searcher->Failed() - searcher->Empty(), drops.load(), updates);
            // A page whose document the update replaced between the search and the page's
            // read leaves it out, so it names no document: counted in the figures, not judged.
            EXPECT_EQ(searcher->Empty(), 0) << c.name;
            EXPECT_FALSE(searcher->Seconds().empty()) << c.name;
        }
        watch.Stop();
        Application->ProcessMessages();
        std::printf("[ figures  ] %s: most threads %zu, most memory %ld KiB more\n", c.name,
                    watch.MostThreads(), watch.MostKiB());
        EXPECT_GT(drops, 0) << c.name;
    }
}

} // namespace
