// When an indexing run closes its zone cleanly, seen in the zone log while the run goes on: the
// "[+]" lines of stored documents reach the log with the close that made them durable, so they
// arrive in one batch per close. A close waits for its count of documents and for its seconds
// since the last one.
#include "core/KyDataModule.h"

#include "tests/support/DataModuleZone.h"
#include "tests/support/DocumentWords.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDocuments = 40;
constexpr int kCheckpoint = 4;

class KyDataModuleCheckpointsTest : public DataModuleZoneTest {
protected:
    int LoggedDocuments(const std::string& zone) const {
        std::istringstream log(ZoneFile(zone, "database.log"));
        int logged = 0;
        for (std::string line; std::getline(log, line);)
            logged += line.compare(0, 4, "[+] ") == 0 ? 1 : 0;
        return logged;
    }
};

TEST_F(KyDataModuleCheckpointsTest, ARunClosesAfterItsDocumentsOnlyOnceItsSecondsHavePassed) {
    for (int d = 0; d < kDocuments; ++d)
        folder.WriteFile("docs/d" + std::to_string(d) + ".txt", "Stock " + WordOf(d) + "\r\n");
    std::vector<int> everyCount;
    for (int count = kCheckpoint; count < kDocuments; count += kCheckpoint)
        everyCount.push_back(count);
    struct Case {
        const char* name;
        int seconds;
        int slowDocument;         // the source takes a second and more over this one; 0: none
        std::vector<int> batches; // "[+]" lines in the log each time it grew during the run
    };
    const std::vector<Case> cases = {
        {"no floor: a close every count of documents", 0, 0, everyCount},
        {"an hour's floor: the run's final close alone", 3600, 0, {}},
        {"a second's floor: the close after a slow document", 1, 10, {10}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& test = cases[c];
        const std::string zone = "zone" + std::to_string(c);
        module->CheckpointDocuments = kCheckpoint;
        module->CheckpointSeconds = test.seconds;
        std::vector<int> batches;
        module->WizardHandler = [&](int code, const KyDbStat& stat) {
            if (code != 8)
                return;
            if (stat.ProcessedCount == test.slowDocument)
                std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            const int logged = LoggedDocuments(zone);
            if (logged != (batches.empty() ? 0 : batches.back()))
                batches.push_back(logged);
        };
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex(zone, {folder.WinPath("docs")})) << test.name;
        module->WizardHandler = nullptr;
        if (test.slowDocument == 0) {
            EXPECT_EQ(batches, test.batches) << test.name;
        } else {
            // The documents before the slow one may have taken a second on a loaded machine
            // too: each close still waited for its count.
            ASSERT_FALSE(batches.empty()) << test.name;
            EXPECT_GE(batches.back(), test.batches.back()) << test.name;
            for (size_t b = 0; b < batches.size(); ++b)
                EXPECT_GE(batches[b] - (b == 0 ? 0 : batches[b - 1]), kCheckpoint)
                    << test.name << ", batch " << b;
        }
        EXPECT_EQ(LoggedDocuments(zone), kDocuments) << test.name;
    }
}

} // namespace
