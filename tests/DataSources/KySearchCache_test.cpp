// What searchers keep of a block's files between lookups: a settled block is read once for
// every searcher of the process, and a change by a writer of this process or of another one
// is found by the next lookup.
#include "DataSources/KyIndexFile.h"
#include "DataSources/KyPostingBuilder.h"
#include "DataSources/KySearchCache.h"
#include "tests/support/KyIndexZone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// No look at the files again for longer than any machine has been up, so that a look counted
// from the clock's start cannot pass for a recent one.
constexpr hours kNoLookAgain(24 * 365 * 100);

bool IsBlockFile(const std::string& path) {
    const std::string extension = path.size() > 4 ? path.substr(path.size() - 4) : "";
    return extension == ".IND" || extension == ".CNK";
}

class KySearchCacheTest : public KyIndexTest {
protected:
    void SetUp() override {
        KyIndexTest::SetUp();
        auto writer = Server();
        ASSERT_EQ(InsertDocument(*writer, 1, {{"NAME", "apple"}}), 1);
        ASSERT_EQ(InsertDocument(*writer, 2, {{"NAME", "pear"}}), 1);
        // The lookups here walk the block: the build the close starts is let finish and its
        // file removed, so no build reads the block while a test counts its reads.
        SetSearchCacheTimes({milliseconds(0), milliseconds(0)});
        ASSERT_EQ(writer->Close(), 1);
        KyPostingBuilder::WaitAll();
        std::remove((ZonePath() + "/Postings.KYP").c_str());
        SetSearchCacheTimes({hours(1), milliseconds(20)});
        SetIndexReadHook([this](const std::string& path, int64_t) {
            if (IsBlockFile(path))
                ++reads;
            return true;
        });
    }
    void TearDown() override {
        SetIndexReadHook(nullptr);
        SetSearchCacheTimes();
    }

    // The reads of the block's files one lookup makes.
    int ReadsOf(KyDataServerImpl& searcher, const std::string& fieldText, const Ids& expected) {
        reads = 0;
        EXPECT_EQ(Found(searcher, fieldText), expected) << fieldText;
        return reads;
    }

    std::atomic<int> reads{0};
};

TEST_F(KySearchCacheTest, ASettledBlockIsReadOnceForEverySearcherOfTheProcess) {
    SetSearchCacheTimes({milliseconds(0), kNoLookAgain});
    auto first = Server();
    EXPECT_GT(ReadsOf(*first, "NAME:apple", {1}), 0);
    EXPECT_EQ(ReadsOf(*first, "NAME:apple", {1}), 0) << "the same searcher again";
    auto second = Server();
    EXPECT_EQ(ReadsOf(*second, "NAME:apple", {1}), 2)
        << "another searcher of the process reads only the headers of the files it opens";
}

TEST_F(KySearchCacheTest, AFreshlyWrittenBlockIsReadFromItsFilesEachTime) {
    SetSearchCacheTimes({hours(1), milliseconds(0)});
    auto searcher = Server();
    EXPECT_GT(ReadsOf(*searcher, "NAME:apple", {1}), 0);
    EXPECT_GT(ReadsOf(*searcher, "NAME:apple", {1}), 0) << "written a moment ago";
}

TEST_F(KySearchCacheTest, AWriterOfTheProcessIsSeenByTheNextLookup) {
    // Without another look at the files, only the writer's own word can tell.
    SetSearchCacheTimes({milliseconds(0), kNoLookAgain});
    auto searcher = Server();
    EXPECT_EQ(Found(*searcher, "NAME:apple"), Ids{1});
    EXPECT_EQ(ReadsOf(*searcher, "NAME:apple", {1}), 0);
    {
        auto writer = Server();
        ASSERT_EQ(InsertDocument(*writer, 3, {{"NAME", "apple"}}), 1);
        ASSERT_EQ(writer->Close(), 1);
    }
    EXPECT_EQ(Found(*searcher, "NAME:apple"), (Ids{1, 3}));
}

TEST_F(KySearchCacheTest, AWriterOfAnotherProcessIsSeenByTheNextLook) {
    SetSearchCacheTimes({milliseconds(0), milliseconds(0)});
    auto searcher = Server();
    EXPECT_EQ(Found(*searcher, "NAME:apple"), Ids{1});
    EXPECT_EQ(ReadsOf(*searcher, "NAME:apple", {1}), 0);
    const pid_t child = fork();
    if (child == 0) {
        auto writer = Server();
        const bool indexed = InsertDocument(*writer, 4, {{"NAME", "apple quince"}}) == 1;
        _exit(indexed && writer->Close() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Found(*searcher, "NAME:apple"), (Ids{1, 4}));
    EXPECT_EQ(Found(*searcher, "NAME:quince"), Ids{4});
}

// A lookup that read a window before a write and keeps it only once the next lookup has
// begun must not leave the old bytes to that lookup.
TEST_F(KySearchCacheTest, AWindowReadBeforeAWriteIsNotKeptAfterIt) {
    SetSearchCacheTimes({milliseconds(0), kNoLookAgain});
    KyIndexFile file;
    ASSERT_TRUE(file.Open(ZonePath() + "/Block_0.CNK", false, false));
    const auto cache = KySearchCache::Of(file, 40, 1 << 20);
    ASSERT_TRUE(cache);
    const uint64_t before = cache->StartLookup(file);
    ASSERT_NE(before, 0u);
    const size_t length = 40;
    auto window = std::make_unique<uint8_t[]>(length);
    window[0] = 'o';
    KySearchCache::Changed(file.Key());
    const uint64_t after = cache->StartLookup(file);
    EXPECT_NE(after, before);
    cache->Put(before, 64, std::move(window), length);
    int64_t start = 0;
    size_t kept = 0;
    EXPECT_FALSE(cache->KeptWindow(after, 64, start, kept))
        << "kept under the generation before the write";
    EXPECT_FALSE(cache->KeptWindow(before, 64, start, kept));
}

} // namespace
