// The search server among many clients and hostile ones, over real sockets on 127.0.0.1: a
// flood of failed sign-ins beside a searcher, with the real password digest; guesses of one
// name sent in parallel, while the right password from another address (127.0.0.2) signs in;
// a thousand silent connections and 600 sending a byte now and then beside a search from a
// new connection; clients that never read the documents they asked for; fifty searchers at
// once; thousands of request heads that never end, held past their deadline; one address
// asking for documents and leaving at once, over and over, beside a searcher from another. Timings
// are compared with one another within a run, as medians, or with a bound far above any answer,
// never with a goal; each load test prints the figures it saw.
#include "server/KyLoginLimits.h"
#include "server/KyPasswordDigest.h"
#include "server/ServerAnswers.h"
#include "tests/support/LoadWatch.h"
#include "tests/support/SearchServerZone.h"
#include "tests/support/SteadySearcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSecondLoopback = 0x7F000002; // 127.0.0.2

double Median(std::vector<double> values) {
    return Percentile(std::move(values), 0.5);
}

// Raises the descriptor limit towards wanted; false when the system allows fewer.
bool AllowDescriptors(rlim_t wanted) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, std::max(files.rlim_cur, wanted));
    return setrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= wanted;
}

class ManyClientsTest : public SearchServerZoneTest {
protected:
    void SetUp() override {
        SearchServerZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {TextFolder("docs", 40)}));
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }
    // The digest a sign-in pays here is the one an installation stores.
    void StartServer(const TTCPServerLimits& limits = {}) {
        search.Stop();
        ASSERT_NO_FATAL_FAILURE(search.Start(*ui, folder, kPasswordIterations, limits));
        for (const char* user : {"Admin", "reader"})
            ASSERT_TRUE(search.users->SetPassword(user, "secret")) << user;
        port = search.server->Port;
    }
    std::string SignIn(const std::string& user, const std::string& password,
                       uint32_t from = INADDR_ANY) const {
        return Fetch(port, SignInRequest(user, password), INADDR_LOOPBACK, from);
    }
    // Seconds the search took; its page must list the documents.
    double TimedSearch(const std::string& session, int word) const {
        const auto start = std::chrono::steady_clock::now();
        const std::string page = FindPage(port, "Docs", session, "word" + std::to_string(word));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(page.find("doc" + std::to_string(word) + ".txt"), std::string::npos)
            << page.substr(0, 300);
        return seconds;
    }

    // The id of the first document a search finds, from its link; empty when it finds none.
    std::string FirstDocumentId(const std::string& zone, const std::string& session,
                                const std::string& query) const {
        const std::string page = FindPage(port, zone, session, query);
        const std::string marker = "?GETSTREAM?";
        const size_t at = page.find(marker);
        if (at == std::string::npos)
            return "";
        const size_t from = at + marker.size();
        return page.substr(from, page.find('?', from) - from);
    }
    // The documents the server has opened for document requests, as its log says.
    size_t FilesOpened() const {
        const std::string log = folder.ReadFile("Intranet Kestrova.log");
        size_t count = 0;
        for (size_t at = log.find("FileOpen "); at != std::string::npos;
             at = log.find("FileOpen ", at + 1))
            ++count;
        return count;
    }

    uint16_t port = 0;
};

TEST_F(ManyClientsTest, AFloodOfFailedSignInsLeavesASearchersMedianWithinTwiceItsBaseline) {
    // Spells alone and beside the flood take turns, so a machine busy with other work weighs
    // on both alike; the first spell of the flood pays the digests before the limit holds.
    constexpr int kSpells = 3;
    constexpr int kSearchesPerSpell = 40;
    constexpr int kFlooders = 8;
    const std::string session = SessionOf(SignIn("reader", "secret"));
    ASSERT_FALSE(session.empty());

    std::mutex lock;
    std::condition_variable changed;
    bool flooding = false, ended = false;
    std::atomic<int> refused{0}, other{0};
    std::vector<std::thread> flooders;
    for (int f = 0; f < kFlooders; ++f)
        flooders.emplace_back([&, f] {
            for (int i = 0;; ++i) {
                {
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait(guard, [&] { return flooding || ended; });
                    if (ended)
                        return;
                }
                // Wrong passwords of a real account and names that do not exist.
                const std::string user =
                    i % 2 ? "reader" : "ghost" + std::to_string(f * 100000 + i);
                ++(IsErrorPage(SignIn(user, "wrong" + std::to_string(i)), 13) ? refused : other);
            }
        });
    const auto setFlooding = [&](bool on) {
        std::lock_guard<std::mutex> guard(lock);
        flooding = on;
        changed.notify_all();
    };
    std::vector<double> alone, flooded;
    for (int spell = 0; spell < kSpells; ++spell) {
        for (int i = 0; i < kSearchesPerSpell; ++i)
            alone.push_back(TimedSearch(session, i));
        setFlooding(true);
        for (int i = 0; i < kSearchesPerSpell; ++i)
            flooded.push_back(TimedSearch(session, i));
        setFlooding(false);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        ended = true;
        changed.notify_all();
    }
    for (std::thread& flooder : flooders)
        flooder.join();

    EXPECT_EQ(other, 0);
    EXPECT_GT(refused, 0);
    EXPECT_LE(Median(flooded), 2 * Median(alone))
        << "alone " << Median(alone) * 1000 << " ms, beside the flood " << Median(flooded) * 1000
        << " ms, " << refused << " sign-ins refused";
}

TEST_F(ManyClientsTest, ParallelGuessesOfOneNameAreLimitedAndTheRightPasswordElsewhereSignsIn) {
    constexpr int kGuesses = 20;
    std::mutex lock;
    std::condition_variable changed;
    int answered = 0;
    std::vector<std::future<std::string>> guesses;
    for (int i = 0; i < kGuesses; ++i)
        guesses.push_back(std::async(std::launch::async, [&, i] {
            std::string answer = SignIn("Admin", "guess" + std::to_string(i));
            std::lock_guard<std::mutex> guard(lock);
            ++answered;
            changed.notify_all();
            return answer;
        }));
    // Every guess past the budget is answered at once: the budget is spent, or held by the
    // checks still in flight, however slow the machine makes their digests.
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return answered >= kGuesses - KyLoginLimits::kNameBudget; });
    }
    EXPECT_TRUE(IsErrorPage(SignIn("Admin", "secret"), 13))
        << "the guessing address is held off even with the right password";
    for (auto& guess : guesses)
        EXPECT_TRUE(IsErrorPage(guess.get(), 13));
    EXPECT_FALSE(SessionOf(SignIn("Admin", "secret", kSecondLoopback)).empty())
        << "another address signs in";
    EXPECT_FALSE(SessionOf(SignIn("reader", "secret")).empty())
        << "the guessing address still signs in to a name it did not guess";
}

TEST_F(ManyClientsTest, IdleAndSlowClientsHeldByTheThousandHoldUpNoSearch) {
    constexpr int kIdle = 1000;
    constexpr int kSlow = 600;
    if (!AllowDescriptors(3 * (kIdle + kSlow)))
        GTEST_SKIP() << "the descriptor limit is too low for the run";
    const std::string session = SessionOf(SignIn("reader", "secret"));
    ASSERT_FALSE(session.empty());

    std::vector<SOCKET> idle, slow;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(ConnectLoopback(port, 20000, INADDR_LOOPBACK, CrowdAddress(i)));
        ASSERT_NE(idle.back(), INVALID_SOCKET) << i;
    }
    // Each sends its head a byte at a time, all of them once every 100 ms.
    const std::string head = "GET /?;Docs|FIND||" + session + "$word1$1|0||NAME,0| HTTP/1.0\r\n";
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(ConnectLoopback(port, 20000, INADDR_LOOPBACK, CrowdAddress(kIdle + i)));
        ASSERT_NE(slow.back(), INVALID_SOCKET) << i;
    }
    std::mutex dribbleLock;
    std::condition_variable dribbled;
    std::atomic<bool> stop{false};
    std::thread dribbler([&] {
        for (size_t at = 0; !stop && at < head.size(); ++at) {
            for (const SOCKET s : slow)
                SendAll(s, head.substr(at, 1));
            std::unique_lock<std::mutex> guard(dribbleLock);
            dribbled.wait_for(guard, std::chrono::milliseconds(100), [&] { return stop.load(); });
        }
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_LT(TimedSearch(session, i), 1.0) << "search " << i << " from a new connection";
    }
    {
        std::lock_guard<std::mutex> guard(dribbleLock);
        stop = true;
        dribbled.notify_all();
    }
    dribbler.join();
    for (const SOCKET s : idle)
        closesocket(s);
    for (const SOCKET s : slow)
        closesocket(s);
}

TEST_F(ManyClientsTest, ClientsThatNeverReadTheirDocumentsHoldUpNoSearch) {
    // More clients than places, each asking for a document larger than every buffer between
    // it and the server and reading only its first bytes.
    constexpr int kReaders = 12;
    folder.WriteFile("big/large.txt", "sizable\r\n" + std::string(8 << 20, ' ') + "\r\n");
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Big", {folder.WinPath("big")}));
    const std::string session = SessionOf(SignIn("Admin", "secret"));
    ASSERT_FALSE(session.empty());
    const std::string id = FirstDocumentId("Big", session, "sizable");
    ASSERT_FALSE(id.empty());

    std::vector<SOCKET> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(ConnectLoopback(port));
        ASSERT_NE(readers.back(), INVALID_SOCKET) << i;
        ASSERT_TRUE(SendAll(readers.back(),
                            "GET /?;Big?GETSTREAM?" + id + "?" + session + " HTTP/1.0\r\n\r\n"));
    }
    for (int i = 0; i < kReaders; ++i) {
        char first[16];
        EXPECT_EQ(recv(readers[i], first, sizeof first, 0), static_cast<int>(sizeof first))
            << "the document's answer began for reader " << i;
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_LT(TimedSearch(session, i), 1.0) << "search " << i << " beside the readers";
    }
    for (const SOCKET s : readers)
        closesocket(s);
}

TEST_F(ManyClientsTest, FiftySearchersAtOnceGetTheirPagesAndNoErrorTwelve) {
    constexpr int kSearchers = 50;
    constexpr int kSearchesEach = 3;
    const std::string session = SessionOf(SignIn("reader", "secret"));
    ASSERT_FALSE(session.empty());
    std::mutex lock;
    std::condition_variable changed;
    bool go = false;
    std::atomic<int> pages{0}, tooMany{0}, other{0};
    std::vector<std::thread> searchers;
    for (int s = 0; s < kSearchers; ++s)
        searchers.emplace_back([&, s] {
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return go; });
            }
            for (int i = 0; i < kSearchesEach; ++i) {
                const int word = (s + i) % 40;
                // Fifty people, each from a computer of their own.
                const std::string page =
                    FindPage(port, "Docs", session, "word" + std::to_string(word), 0x7F020001 + s);
                if (page.find("doc" + std::to_string(word) + ".txt") != std::string::npos)
                    ++pages;
                else
                    ++(IsErrorPage(page, 12) ? tooMany : other);
            }
        });
    {
        std::lock_guard<std::mutex> guard(lock);
        go = true;
        changed.notify_all();
    }
    for (std::thread& searcher : searchers)
        searcher.join();
    EXPECT_EQ(pages, kSearchers * kSearchesEach);
    EXPECT_EQ(tooMany, 0);
    EXPECT_EQ(other, 0);
}

// Heads that never end, each from one of many addresses as a crowd of clients would come,
// held open past their deadline: every one is answered with error page 1 by the reader itself,
// no command of them runs, no thread is made for them, and a searcher beside them is answered
// at once throughout.
TEST_F(ManyClientsTest, UnendedHeadsHeldPastTheirDeadlineRunNothingAndHoldUpNoSearch) {
    if (!AllowDescriptors(2 * 4000 + 1000))
        GTEST_SKIP() << "the descriptor limit is too low for the run";
    for (const int heads : {600, 4000}) {
        TTCPServerLimits limits;
        limits.HeadTimeout = std::chrono::seconds(1);
        ASSERT_NO_FATAL_FAILURE(StartServer(limits));
        const std::string session = SessionOf(SignIn("reader", "secret"));
        ASSERT_FALSE(session.empty());
        const std::string head = "GET /?;Docs|FIND||" + session + "$word1";
        LoadWatch watch;
        SteadySearcher searcher(port, session);
        std::vector<SOCKET> held;
        for (int i = 0; i < heads; ++i) {
            held.push_back(ConnectLoopback(port, 20000, INADDR_LOOPBACK, CrowdAddress(i)));
            ASSERT_NE(held.back(), INVALID_SOCKET) << i;
            ASSERT_TRUE(SendAll(held.back(), head)) << i;
        }
        int refused = 0, closed = 0, ran = 0;
        for (const SOCKET s : held) {
            std::string answer;
            ReadAll(s, answer);
            ++(IsErrorPage(answer, 1) ? refused : answer.empty() ? closed : ran);
            closesocket(s);
        }
        searcher.Stop();
        watch.Stop();
        std::printf("[ figures  ] %d unended heads: %d answered error 1, %d closed, %d ran; "
                    "searcher %s, %d failed; most threads %zu, most memory %ld KiB more\n",
                    heads, refused, closed, ran, searcher.Figures().c_str(), searcher.Failed(),
                    watch.MostThreads(), watch.MostKiB());
        EXPECT_EQ(ran, 0) << heads;
        EXPECT_EQ(searcher.Failed(), 0) << heads << ": " << searcher.FirstFailure();
        EXPECT_LT(Percentile(searcher.Seconds(), 1), 1.0) << heads << ": " << searcher.Figures();
        EXPECT_LT(watch.MostThreads(), 100u) << heads;
    }
}

// Four clients of one address ask for a document and close 2 ms later, again and again, as
// fast as they can, beside a searcher from another address (127.0.0.2): the commands of the
// clients that left are not carried out, the address holds no more than its share of
// connections and places in the line, and waiting costs no thread, so the searcher is
// answered at once throughout and never with an error page.
TEST_F(ManyClientsTest, AnAddressThatAsksAndLeavesOverAndOverHoldsUpNoSearcherElsewhere) {
    constexpr int kFlooders = 4;
    constexpr auto kFlood = std::chrono::seconds(4);
    const std::string session = SessionOf(SignIn("Admin", "secret"));
    ASSERT_FALSE(session.empty());
    const std::string id = FirstDocumentId("Docs", session, "word1");
    ASSERT_FALSE(id.empty());
    const std::string request = "GET /?;Docs?GETFILE?" + id + "?" + session + " HTTP/1.0\r\n\r\n";
    const size_t openedBefore = FilesOpened();

    LoadWatch watch;
    SteadySearcher searcher(port, session, kSecondLoopback);
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::vector<std::thread> flooders;
    for (int f = 0; f < kFlooders; ++f)
        flooders.emplace_back([&] {
            while (!stop) {
                const SOCKET s = ConnectLoopback(port);
                if (s == INVALID_SOCKET)
                    continue;
                SendAll(s, request);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                closesocket(s);
                ++asked;
            }
        });
    std::this_thread::sleep_for(kFlood);
    stop = true;
    for (std::thread& flooder : flooders)
        flooder.join();
    searcher.Stop();
    watch.Stop();
    const size_t carriedOut = FilesOpened() - openedBefore;
    std::printf("[ figures  ] %d document requests from one address, %zu carried out; searcher "
                "from another %s, %d failed; most threads %zu, most memory %ld KiB more\n",
                asked.load(), carriedOut, searcher.Figures().c_str(), searcher.Failed(),
                watch.MostThreads(), watch.MostKiB());
    EXPECT_EQ(searcher.Failed(), 0) << searcher.FirstFailure();
    EXPECT_LT(Percentile(searcher.Seconds(), 0.99), 1.0) << searcher.Figures();
    EXPECT_LT(watch.MostThreads(), 150u);
}

} // namespace
