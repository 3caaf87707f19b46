// Queries crafted to make the phrase check read a text for every document, repeated by three
// clients over real sockets on 127.0.0.1 beside a searcher from its own connection: each is
// refused as too complex (error page 5 with its reason) and the searcher gets every page in
// bounded time. The times are printed, and held to a bound far above any answer.
#include "server/PageText.h"
#include "server/ServerAnswers.h"
#include "tests/support/SearchServerZone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDocuments = 1600;
constexpr int kCrafters = 3;
constexpr int kSearches = 40;
const std::vector<std::string> kRow = {"apple", "banana", "cherry", "grape",  "lemon",
                                       "mango", "melon",  "olive",  "peach",  "pear",
                                       "plum",  "quince", "raisin", "walnut", "cat"};

// 13 phrases, ORed, each of a word every document holds and a one-letter prefix.
std::string CraftedQuery() {
    std::string query;
    for (size_t i = 0; i < 13; ++i)
        query += (query.empty() ? "\"" : " OR \"") + kRow[i] + " d*\"";
    return query;
}

class CraftedPhrasesTest : public SearchServerZoneTest {
protected:
    void SetUp() override {
        SearchServerZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        for (int i = 0; i < kDocuments; ++i) {
            std::string text;
            for (const std::string& word : kRow)
                text += word + " ";
            folder.WriteFile("docs/f" + std::to_string(i / 400) + "/doc" + std::to_string(i) +
                                 ".txt",
                             text + "word" + std::to_string(i) + " daily.\r\n");
        }
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {folder.WinPath("docs")}));
        ASSERT_NO_FATAL_FAILURE(StartAndSignIn());
    }
};

TEST_F(CraftedPhrasesTest, ASearcherBesideClientsRepeatingThemIsAnsweredInBoundedTime) {
    const uint16_t port = search.server->Port;
    const std::string crafted = CraftedQuery();
    const std::string sent = PercentEncode(crafted);
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, other{0};
    std::vector<std::thread> crafters;
    for (int c = 0; c < kCrafters; ++c)
        crafters.emplace_back([&] {
            // Bounded even should the searcher's loop end early.
            for (int i = 0; i < 1000 && !stop; ++i) {
                const std::string page = FindPage(port, "Docs", session, sent);
                ++(IsErrorPage(page, 5) && page.find("too many words") != std::string::npos
                       ? refused
                       : other);
            }
        });
    std::vector<double> seconds;
    int missing = 0;
    for (int i = 0; i < kSearches; ++i) {
        const int word = i * 37 % kDocuments;
        const auto start = std::chrono::steady_clock::now();
        const std::string page = FindPage(port, "Docs", session, "word" + std::to_string(word));
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        missing += page.find("doc" + std::to_string(word) + ".txt") == std::string::npos;
    }
    stop = true;
    for (std::thread& crafter : crafters)
        crafter.join();
    std::sort(seconds.begin(), seconds.end());
    const double p50 = seconds[seconds.size() / 2];
    const double p99 = seconds[seconds.size() * 99 / 100];
    std::printf("searcher beside %d clients repeating %zu bytes: p50 %.1f ms, p99 %.1f ms, "
                "worst %.1f ms; %d crafted queries refused\n",
                kCrafters, crafted.size(), p50 * 1000, p99 * 1000, seconds.back() * 1000,
                refused.load());
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(other, 0);
    EXPECT_GT(refused, 0);
    EXPECT_LT(seconds.back(), 1.0) << "p50 " << p50 << " s, p99 " << p99 << " s";
}

} // namespace
