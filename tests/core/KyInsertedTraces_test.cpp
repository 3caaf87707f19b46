// The traces an indexing run makes of the documents it stores, as they reach Positions.KYP:
// the file is the one the record store's texts give, whatever the texts hold and however the
// run goes, and no stored text is read back to make it.
#include "core/KyDataModule.h"

#include "kernel/KyKernel.h"
#include "kernel/KySubjectArea.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/Repeated.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Words with stop words, numbers and sentence ends; a zero byte, which the store keeps a text
// up to; no text at all; a text longer than any trace; letters of code page 1251.
const std::vector<std::pair<std::string, std::string>> kDocuments = {
    {"a.txt", "The red car stops near the old house."},
    {"b.txt", "A red house and a blue car, parked near the car park."},
    {"c.txt", std::string("red car\0 blue house", 18)},
    {"d.txt", ""},
    {"e.txt", Repeated("near old ", 1200) + "red car stops"},
    {"f.txt", "pi is 3.14 apples, mail a@example.com now. \xB8\xEB\xEA\xE0 \xE2 \xEB\xE5\xF1\xF3"},
    {"g.txt", "Old house! Red car? Blue car; near house.\r\nStops."},
};

class KyInsertedTracesTest : public DataModuleZoneTest {
protected:
    void WriteDocuments(const std::string& folderName) {
        for (const auto& [name, text] : kDocuments)
            folder.WriteFile(folderName + "/" + name, text);
    }

    std::string Positions(const std::string& zone) const {
        std::ifstream in(folder.Path("zones/" + zone + "/Positions.KYP"), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        // Without the seal, the time it was made, and the head's checksum over it.
        if (bytes.size() >= 56) {
            std::fill_n(bytes.begin() + 24, 8, '\0');
            std::fill_n(bytes.begin() + 48, 8, '\0');
        }
        return bytes;
    }

    // The file as the stored texts make it.
    std::string PositionsFromTheStore(const std::string& zone) {
        fs::remove(folder.Path("zones/" + zone + "/Positions.KYP"));
        EXPECT_TRUE(module->MakePhrasePositions(zone)) << zone;
        return Positions(zone);
    }
};

TEST_F(KyInsertedTracesTest, TheFileOfAnIndexingRunIsTheOneTheStoredTextsGive) {
    struct Run {
        std::string name;
        int checkpoint;
        bool update;
    };
    const std::vector<Run> runs = {
        {"a new zone", 1000, false},
        {"a new zone closed after every two documents", 2, false},
        {"an update that adds and changes documents", 1000, true},
        {"an update closed after every document", 1, true},
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        const std::string zone = "zone" + std::to_string(r);
        const std::string docs = "docs" + std::to_string(r);
        WriteDocuments(docs);
        module->CheckpointDocuments = run.checkpoint;
        module->CheckpointSeconds = 0;
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex(zone, {folder.WinPath(docs)}));
        if (run.update) {
            const std::string made = Positions(zone);
            folder.WriteFile(docs + "/h.txt", "A new red car near the house.");
            folder.WriteFile(docs + "/a.txt", "The blue car stops near the new house.");
            fs::last_write_time(folder.Path(docs + "/a.txt"),
                                fs::last_write_time(folder.Path(docs + "/a.txt")) +
                                    std::chrono::hours(1));
            ASSERT_TRUE(module->Update(zone)) << run.name;
            EXPECT_NE(Positions(zone), made) << run.name;
        }
        const std::string made = Positions(zone);
        ASSERT_FALSE(made.empty()) << run.name;
        EXPECT_EQ(made, PositionsFromTheStore(zone)) << run.name;
    }
}

// Every kernel command takes the next handle. A stored document costs the run its open (kind
// 3), its four inserts and the delete that keeps it inactive until its close, and no read of
// its text; a folder costs its listing.
TEST_F(KyInsertedTracesTest, AnIndexingRunReadsNoStoredTextBack) {
    constexpr int kCommandsToStore = 6;
    const auto setsOfARun = [this](const std::string& zone, int copies) {
        for (int copy = 0; copy < copies; ++copy)
            WriteDocuments(zone + "docs/" + std::to_string(copy));
        const int before = module->Kernel->LastHandle;
        CreateAndIndex(zone, {folder.WinPath(zone + "docs")});
        return module->Kernel->LastHandle - before;
    };
    const int one = setsOfARun("one", 1);
    const int three = setsOfARun("three", 3);
    EXPECT_EQ(three - one, kCommandsToStore * 2 * static_cast<int>(kDocuments.size()) + 2);
}

// A dictionary read again while a run goes on (a package's subject area installed): the
// documents stored after it are indexed by the new dictionary's read, as the index server reads
// them, not by the words the run's traces read with the dictionary it began with.
TEST_F(KyInsertedTracesTest, DocumentsStoredAfterTheDictionaryIsReadAgainAreIndexedByTheNewOne) {
    constexpr int kStored = 6;
    for (int d = 0; d < kStored; ++d)
        folder.WriteFile("docs/d" + std::to_string(d) + ".txt", "An ox stops near the house.");
    const std::string dictionary = folder.ReadFile("Dict/Dict.ini");
    const auto withMinWordLen = [&](int length) {
        std::string text = dictionary;
        const size_t at = text.find("MinWordLen=2");
        EXPECT_NE(at, std::string::npos);
        text.replace(at, 12, "MinWordLen=" + std::to_string(length));
        return text;
    };
    KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
    ASSERT_NE(area, nullptr);
    folder.WriteFile("Dict/Dict.ini", withMinWordLen(3));
    ASSERT_EQ(area->Load(), 1);
    module->WizardHandler = [&](int code, const KyDbStat& stat) {
        if (code != 8 || stat.ProcessedCount != 2)
            return;
        folder.WriteFile("Dict/Dict.ini", withMinWordLen(2));
        EXPECT_EQ(area->Load(), 1);
    };
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("zone", {folder.WinPath("docs")}));
    module->WizardHandler = nullptr;
    EXPECT_EQ(Found("zone", "ox").size(), static_cast<size_t>(kStored - 1));
    EXPECT_EQ(Found("zone", "house").size(), static_cast<size_t>(kStored));
}

} // namespace
