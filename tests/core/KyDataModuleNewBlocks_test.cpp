// Updates that spill into new index blocks while a searcher of the zone keeps its connection:
// each search finds what the checkpoints made durable so far, and once the update has ended
// every new document, whether the update ran in the searcher's process or in another one.
#include "core/KyDataModule.h"

#include "core/KyQueryProxy.h"
#include "kernel/KyIniUtils.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/DocumentWords.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCheckpoint = 8;

class KyDataModuleNewBlocksTest : public DataModuleZoneTest {
protected:
    void SetUp() override {
        DataModuleZoneTest::SetUp();
        WriteDocuments(0, 5);
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex("zone", {folder.WinPath("docs")}));
        // From now on a block holds a hundred chunks: each update below fills several.
        const std::string key = std::string(kZoneProgramKey) + "\\DataSources\\KyDataServer44";
        RegWriteInt(HKEY_LOCAL_MACHINE, key, "Flags", 1);
        RegWriteInt(HKEY_LOCAL_MACHINE, key, "MaxChunkCacheSize", 64 + 40 * 100);
        module->CheckpointDocuments = kCheckpoint;
        module->CheckpointSeconds = 0;
    }

    void WriteDocuments(int first, int end) const {
        for (int d = first; d < end; ++d)
            folder.WriteFile("docs/d" + std::to_string(d) + ".txt",
                             "Zebra stock " + WordOf(d) + " report\r\n");
    }

    int ListedBlocks() const {
        return ReadIniInteger(ZoneFolder("zone") + "\\database.ini", "Server", "Count");
    }

    // The number of documents a search of the word finds; -1 when the search fails.
    int SearchCount(const std::string& word) {
        KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
        KyQueryProxy proxy("QueryProxy", area, word);
        proxy.ZoneName = "zone";
        const int status = module->Search(proxy);
        if (status == 148)
            return 0;
        return status == 1 ? proxy.Result.Count() : -1;
    }
};

TEST_F(KyDataModuleNewBlocksTest, ASearcherOfTheProcessFindsEveryDocumentOfNewBlocks) {
    ASSERT_EQ(SearchCount("zebra"), 5);
    const int blocksBefore = ListedBlocks();
    WriteDocuments(5, 125);
    // Searches between documents: each finds at least what the last checkpoint stored.
    int searches = 0;
    module->WizardHandler = [&](int code, const KyDbStat& stat) {
        if (code != 8 || stat.ProcessedCount % 5 != 0)
            return;
        const int durable = (stat.ProcessedCount - 1) / kCheckpoint * kCheckpoint;
        const int found = SearchCount("zebra");
        EXPECT_GE(found, 5 + durable) << "at document " << stat.ProcessedCount;
        ++searches;
    };
    ASSERT_TRUE(module->Update("zone"));
    module->WizardHandler = nullptr;
    EXPECT_EQ(searches, 24);
    ASSERT_GE(ListedBlocks(), blocksBefore + 3) << "the update filled no new blocks";
    EXPECT_EQ(SearchCount("zebra"), 125);
    for (int d = 0; d < 125; ++d)
        EXPECT_EQ(SearchCount(WordOf(d)), 1) << "document " << d;
}

TEST_F(KyDataModuleNewBlocksTest, ASearcherFindsEveryDocumentThatAnotherProcessIndexed) {
    ASSERT_EQ(SearchCount("zebra"), 5);
    const int blocksBefore = ListedBlocks();
    WriteDocuments(5, 125);
    const pid_t child = fork();
    if (child == 0)
        _exit(module->Update("zone") ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GE(ListedBlocks(), blocksBefore + 3) << "the update filled no new blocks";
    EXPECT_EQ(SearchCount("zebra"), 125);
    for (int d = 0; d < 125; ++d)
        EXPECT_EQ(SearchCount(WordOf(d)), 1) << "document " << d;
}

} // namespace
