// An update whose zone lies on a small real file system that fills up during the run: the run
// ends with an error and the connections closed, every document whose "[+]" line reached the
// zone log is found after a restart, and once there is room again the next update completes
// the zone with every document once.
#include "core/KyDataModule.h"

#include "tests/support/DataModuleZone.h"
#include "tests/support/DocumentWords.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

constexpr int kFirstDocuments = 10;
constexpr int kDocuments = 400;

class KyDataModuleFullDiskTest : public DataModuleZoneTest {
protected:
    void TearDown() override {
        // The zones' files go before the file systems that hold them.
        module.reset();
        disks.clear();
        DataModuleZoneTest::TearDown();
    }

    std::string DocumentPath(int document) const {
        return docs + "/f" + std::to_string(document / 50) + "/d" + std::to_string(document) +
               ".txt";
    }
    // Each document several kilobytes of words, one of them its own.
    void WriteDocuments(int from, int to) const {
        std::string filler;
        for (int w = 0; w < 400; ++w)
            filler += "report" + WordOf(w + 1000) + " ";
        for (int d = from; d < to; ++d)
            folder.WriteFile(DocumentPath(d), "Stock " + WordOf(d) + " " + filler + "\r\n");
    }

    // The documents whose "[+]" lines are in the zone log.
    std::vector<int> LoggedDocuments(const std::string& disk, const std::string& zone) const {
        std::vector<int> documents;
        std::istringstream log(folder.ReadFile(disk + "/" + zone + "/database.log"));
        std::string line;
        while (std::getline(log, line)) {
            if (line.compare(0, 4, "[+] ") != 0)
                continue;
            const size_t at = line.rfind("\\d");
            documents.push_back(std::stoi(line.substr(at + 2)));
        }
        return documents;
    }

    std::vector<std::unique_ptr<SmallDisk>> disks;
    std::string docs; // the folder of the case's documents
};

TEST_F(KyDataModuleFullDiskTest, ADiskFillingDuringAnUpdateLosesNoLoggedDocument) {
    // A store that cannot grow on the full disk may say so in a message box, which a person closes.
    AnswerMessageBoxes(IDOK);
    // The smaller disk fills while the record store writes, the larger while the index is
    // closed at a checkpoint.
    const uint64_t sizes[] = {1500 * 1000, 2500 * 1000};
    for (const uint64_t size : sizes) {
        const std::string where = "a disk of " + std::to_string(size) + " bytes";
        const std::string disk = "disk" + std::to_string(size);
        docs = "docs" + std::to_string(size);
        WriteDocuments(0, kFirstDocuments);
        disks.push_back(std::make_unique<SmallDisk>(folder.Path(disk)));
        if (const std::string why = disks.back()->Mount(size); !why.empty())
            GTEST_SKIP() << why;
        const std::string zone = "Full";
        const std::string zoneFolder = folder.WinPath(disk + "/" + zone);
        ASSERT_TRUE(
            module->CreateBase(zone, folder.WinPath(disk), "t", "KyDataServer44", "Documents"))
            << where;
        KyDataSources chosen("");
        chosen.Active.AddCopy(chosen.FindByExtension(".txt"));
        chosen.SaveActiveToIni(zoneFolder);
        const auto include = Folders("DescInclude", {folder.WinPath(docs)});
        const KyRecBlock exclude("DescExclude");
        ASSERT_EQ(module->SetBaseScope(zone, *include, exclude), 1) << where;
        {
            KyDataSources zoneTypes(zoneFolder);
            ASSERT_EQ(module->Preview(PRC_STATE_PREVIEW, zone, *include, exclude, zoneTypes), 1);
            ASSERT_EQ(module->Indexing(PRC_STATE_INDEX, zone, *include, exclude, zoneTypes), 1);
        }
        WriteDocuments(kFirstDocuments, kDocuments);
        module->CheckpointDocuments = 8;
        module->CheckpointSeconds = 0;
        std::string failure;
        try {
            module->Update(zone);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        ASSERT_FALSE(failure.empty())
            << where << ": the disk never filled, " << disks.back()->FreeBytes() << " bytes free";
        EXPECT_EQ(module->ProcessState, PRC_STATE_NOTHING) << where;
        EXPECT_EQ(module->Kernel->Connections->Count(), 0) << where;
        const std::vector<int> logged = LoggedDocuments(disk, zone);
        EXPECT_GT(logged.size(), 8u) << where << ": filled too early";
        EXPECT_LT(logged.size(), static_cast<size_t>(kDocuments - kFirstDocuments))
            << where << ": filled too late";

        // A restart: every logged document is there, once.
        module = std::make_unique<KyDataModule>(kZoneInitText);
        int zc = module->Kernel->Connect(zone);
        ASSERT_GT(zc, 0) << where;
        for (const int d : logged) {
            const auto found = FoundOn(zc, WordOf(d));
            ASSERT_EQ(found.size(), 1u) << where << ": document " << d << " was logged stored";
            EXPECT_EQ(found.begin()->second, "KyText|" + folder.WinPath(DocumentPath(d)) + "|");
        }
        module->Kernel->Disconnect(zc);

        // With room again the next update stores the rest.
        ASSERT_TRUE(disks.back()->Resize(64 * 1024 * 1024)) << where;
        ASSERT_TRUE(module->Update(zone)) << where;
        EXPECT_EQ(ActiveCount(zone), kDocuments) << where;
        zc = module->Kernel->Connect(zone);
        for (int d = 0; d < kDocuments; d += 7)
            EXPECT_EQ(FoundOn(zc, WordOf(d)).size(), 1u) << where << ": document " << d;
        module->Kernel->Disconnect(zc);
        ASSERT_TRUE(module->DropBase(zone)) << where;
    }
}

} // namespace
