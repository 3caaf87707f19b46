// A searcher that searches without pause on a thread of its own, as a connection thread does,
// while the main thread runs updates that spill into new index blocks: every search answers
// the untouched documents whole, never the damage status.
#include "core/KyDataModule.h"

#include "core/KyQueryProxy.h"
#include "kernel/KyIniUtils.h"
#include "platform/com/ComRuntime.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/DocumentWords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kUntouched = 60;
constexpr int kRounds = 16;
constexpr int kAddedPerRound = 40;

class KyDataModuleSearchBesideUpdatesTest : public DataModuleZoneTest {
protected:
    void SetUp() override {
        DataModuleZoneTest::SetUp();
        for (int d = 0; d < kUntouched; ++d)
            folder.WriteFile("docs/old/h" + std::to_string(d) + ".txt",
                             "The harbour lantern burns copper " + WordOf(d) + "\r\n");
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex("zone", {folder.WinPath("docs")}));
        // From now on a block holds fifty chunks: each update fills several new ones.
        const std::string key = std::string(kZoneProgramKey) + "\\DataSources\\KyDataServer44";
        RegWriteInt(HKEY_LOCAL_MACHINE, key, "Flags", 1);
        RegWriteInt(HKEY_LOCAL_MACHINE, key, "MaxChunkCacheSize", 64 + 40 * 50);
        module->CheckpointDocuments = 8;
        module->CheckpointSeconds = 0;
    }

    int ListedBlocks() const {
        return ReadIniInteger(ZoneFolder("zone") + "\\database.ini", "Server", "Count");
    }
};

struct Outcome {
    int searches = 0;
    std::map<std::string, int> wrong; // "query: status n, found m" and how often
};

TEST_F(KyDataModuleSearchBesideUpdatesTest, NoSearchBesideAnUpdateThatAddsBlocksFindsDamage) {
    const std::vector<std::string> queries = {"harbour", "\"harbour lantern\"", "harbour copper"};
    std::atomic<bool> updating{true};
    std::mutex outcomeLock;
    Outcome outcome;
    std::thread searcher([&] {
        OleInitialize(nullptr);
        KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
        // Bounded: the updates end, and with them the loop.
        while (updating) {
            for (const std::string& query : queries) {
                KyQueryProxy proxy("QueryProxy", area, query);
                proxy.ZoneName = "zone";
                const int status = module->Search(proxy);
                const int found = status == 1 ? proxy.Result.Count() : 0;
                std::lock_guard<std::mutex> guard(outcomeLock);
                ++outcome.searches;
                if (status != 1 || found != kUntouched)
                    ++outcome.wrong[query + ": status " + std::to_string(status) + ", found " +
                                    std::to_string(found)];
            }
        }
        OleUninitialize();
    });
    const int blocksBefore = ListedBlocks();
    // Nothing leaves this loop but its end: the searcher is joined on every path.
    std::string failure;
    for (int round = 0; round < kRounds && failure.empty(); ++round) {
        for (int d = 0; d < kAddedPerRound; ++d) {
            const int document = kUntouched + round * kAddedPerRound + d;
            folder.WriteFile("docs/new/n" + std::to_string(document) + ".txt",
                             "Zebra stock " + WordOf(document) + " report\r\n");
        }
        try {
            if (!module->Update("zone"))
                failure = "round " + std::to_string(round) + ": the update did not run";
        } catch (const std::exception& error) {
            failure = "round " + std::to_string(round) + ": " + error.what();
        }
    }
    updating = false;
    searcher.join();
    ASSERT_EQ(failure, "");
    ASSERT_GE(ListedBlocks(), blocksBefore + kRounds) << "the updates filled too few new blocks";
    EXPECT_GT(outcome.searches, 100);
    std::string wrong;
    for (const auto& [what, count] : outcome.wrong)
        wrong += "\n  " + what + " (" + std::to_string(count) + " times)";
    EXPECT_TRUE(outcome.wrong.empty()) << "of " << outcome.searches << " searches:" << wrong;
}

} // namespace
