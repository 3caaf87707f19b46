// The indexing process killed dead (SIGKILL) at points drawn from a fixed seed: afterwards the
// zone opens, every document whose "[+]" line reached the zone log is found by its word and
// its record, and the next update completes the zone with every document once.
#include "core/KyDataModule.h"

#include "tests/support/DataModuleZone.h"
#include "tests/support/DocumentWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kDocuments = 60;
constexpr int kKillPoints = 20;
constexpr unsigned kSeed = 20261216;

class KyDataModuleCrashTest : public DataModuleZoneTest {
protected:
    std::string DocumentPath(int document) const {
        return "docs/f" + std::to_string(document / 20) + "/d" + std::to_string(document) + ".txt";
    }
    void WriteDocuments() const {
        for (int d = 0; d < kDocuments; ++d)
            folder.WriteFile(DocumentPath(d), "Stock " + WordOf(d) + " report\r\n");
    }

    // The documents whose "[+]" lines are in the zone log.
    std::vector<int> LoggedDocuments(const std::string& zone) const {
        std::vector<int> documents;
        std::istringstream log(ZoneFile(zone, "database.log"));
        std::string line;
        while (std::getline(log, line)) {
            if (line.compare(0, 4, "[+] ") != 0)
                continue;
            const size_t at = line.rfind("\\d");
            documents.push_back(std::stoi(line.substr(at + 2)));
        }
        return documents;
    }
};

TEST_F(KyDataModuleCrashTest, KilledIndexingNeverLosesALoggedDocument) {
    WriteDocuments();
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> draw(1, kDocuments + 5);
    for (int k = 0; k < kKillPoints; ++k) {
        const int point = draw(random);
        const std::string zone = "Crash" + std::to_string(k);
        const std::string where = "seed " + std::to_string(kSeed) + ", kill point " +
                                  std::to_string(k) + " at document " + std::to_string(point);
        const pid_t child = fork();
        if (child == 0) {
            module->CheckpointDocuments = 8;
            module->WizardHandler = [point](int code, const KyDbStat& stat) {
                if (code == 8 && stat.ProcessedCount == point)
                    raise(SIGKILL);
            };
            CreateAndIndex(zone, {folder.WinPath("docs")});
            _exit(HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child) << where;
        if (point <= kDocuments)
            ASSERT_TRUE(WIFSIGNALED(status)) << where;
        else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;

        // A new process state: the catalogue as the killed run left it.
        module = std::make_unique<KyDataModule>(kZoneInitText);
        int zc = module->Kernel->Connect(zone);
        ASSERT_GT(zc, 0) << where;
        const std::vector<int> logged = LoggedDocuments(zone);
        EXPECT_GE(static_cast<int>(logged.size()), std::min(point, kDocuments + 1) - 1 - 8)
            << where;
        for (const int d : logged) {
            const auto found = FoundOn(zc, WordOf(d));
            ASSERT_EQ(found.size(), 1u) << where << ", document " << d;
            EXPECT_EQ(found.begin()->second, "KyText|" + folder.WinPath(DocumentPath(d)) + "|")
                << where;
        }
        module->Kernel->Disconnect(zc);
        ASSERT_TRUE(module->Update(zone)) << where;
        EXPECT_EQ(ActiveCount(zone), kDocuments) << where;
        zc = module->Kernel->Connect(zone);
        for (int d = 0; d < kDocuments; d += 3)
            EXPECT_EQ(FoundOn(zc, WordOf(d)).size(), 1u) << where << ", document " << d;
        module->Kernel->Disconnect(zc);
    }
}

} // namespace
