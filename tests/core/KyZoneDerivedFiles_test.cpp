// A zone's derived files across updates: an update that changes nothing leaves them as they
// are, one that changes the zone makes them again from what changed, and a zone attached
// again or copied into another folder answers as before.
#include "core/KyDataModule.h"

#include "core/KyPhraseTrace.h"
#include "core/KyPositionsFile.h"
#include "core/KyQueryProxy.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyWordsAdapter.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>> kDocuments = {
    {"a.txt", "The red car stops near the old house."},
    {"b.txt", "A red house and a blue car, parked near the car park."},
    {"c.txt", "Car red, house old; blue stops near."},
    {"d.txt", "Near the house stops a car. Red is the car of the house."},
    {"e.txt", "Old house! Red car? Blue car; near house. Stops."},
};

const std::vector<std::string> kPhrases = {
    "\"red car\"",    "\"car red\"",     "\"old house\"", "\"house old\"",  "\"blue car\"",
    "\"near the\"",   "\"red house\"",   "\"car stops\"", "\"stops near\"", "\"green lamp\"",
    "\"lamp green\"", "\"house stops\"", "\"blue stops\""};

class KyZoneDerivedFilesTest : public DataModuleZoneTest {
protected:
    void SetUp() override {
        DataModuleZoneTest::SetUp();
        for (const auto& [name, text] : kDocuments)
            folder.WriteFile("docs/" + name, text + "\r\n");
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex("zone", {folder.WinPath("docs")}));
    }

    std::string PositionsPath(const std::string& zone) const {
        return ZoneFolder(zone) + "\\" + kPositionsFileName;
    }
    FileIdentity Identity(const std::string& path) const {
        KyStoreStamp stamp;
        EXPECT_TRUE(StampFile(path, stamp)) << path;
        return stamp;
    }

    // What a search of this process would trust: a sound file made for the store as it is.
    bool Trusted(const std::string& zone) const {
        KyPositionsFile file;
        std::string why;
        std::vector<KyStoreStamp> store;
        return file.Open(PositionsPath(zone), why) && file.CheckAll(why) &&
               StampRecordStore(ZoneFolder(zone), store) && file.Stamps() == store;
    }

    // The sorted IDs each phrase finds, the zone's files looked at afresh.
    std::vector<std::vector<int>> Results(const std::string& zone) {
        module->ForgetPhrasePositions(zone);
        std::vector<std::vector<int>> results;
        KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
        for (const std::string& phrase : kPhrases) {
            KyQueryProxy proxy("QueryProxy", area, phrase);
            proxy.ZoneName = zone;
            const int status = proxy.Status == 1 ? module->Search(proxy) : proxy.Status;
            std::vector<int> ids = {status};
            for (int i = 0; i < proxy.Result.Count(); ++i)
                ids.push_back(proxy.Result.Get(i));
            std::sort(ids.begin() + 1, ids.end());
            results.push_back(ids);
        }
        return results;
    }
    // The same with the stored texts read, as with no file.
    std::vector<std::vector<int>> ResultsFromTheTexts(const std::string& zone) {
        const std::string path = folder.Path("zones/" + zone + "/" + kPositionsFileName);
        const std::string aside = path + ".aside";
        fs::rename(path, aside);
        auto results = Results(zone);
        fs::rename(aside, path);
        return results;
    }

    void Update(const std::string& zone) {
        ASSERT_TRUE(module->Update(zone));
        // The preview's list: the documents new or changed.
        lastListed = module->DescList->Count();
    }

    // A file saying every document of the zone has an empty field, made for the store as it
    // is but for the origin or the store's identity when told: whoever takes its traces keeps
    // every candidate of a phrase.
    void WriteEveryFieldEmpty(uint64_t originChange, bool otherStore) const {
        std::vector<KyStoreStamp> stamps;
        ASSERT_TRUE(StampRecordStore(ZoneFolder("zone"), stamps));
        if (otherStore)
            for (KyStoreStamp& stamp : stamps)
                stamp.Index += 1;
        uint64_t origin = 0;
        ASSERT_TRUE(StoreOrigin(ZoneFolder("zone"), origin));
        const KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
        KyPositionsWriter writer(area->DefaultRec, PhraseReadingFingerprint(*area->Words()), stamps,
                                 origin + originChange);
        for (int id = 1; id <= static_cast<int>(kDocuments.size()); ++id)
            writer.Add(id, KyPositionsKind::Empty, {});
        const std::vector<uint8_t>& bytes = writer.Finish();
        folder.WriteFile("zones/zone/" + std::string(kPositionsFileName),
                         std::string(bytes.begin(), bytes.end()));
    }

    int lastListed = -1;
};

TEST_F(KyZoneDerivedFilesTest, AnUpdateThatChangesNothingLeavesThemAsTheyAre) {
    const auto truth = ResultsFromTheTexts("zone");
    ASSERT_TRUE(Trusted("zone"));
    const FileIdentity before = Identity(PositionsPath("zone"));
    // The sort indexes and the record store's own files stay as they are too.
    std::vector<std::pair<std::string, FileIdentity>> others;
    for (const char* name : {"NAME.srec", "NAME.sidx", "DATE.srec", "DATE.sidx", "TIME.srec",
                             "TIME.sidx", "SIZE.srec", "SIZE.sidx", "index", "Stor_0.CNK"})
        others.emplace_back(name, Identity(ZoneFolder("zone") + "\\" + name));
    for (int run = 0; run < 2; ++run) {
        ASSERT_NO_FATAL_FAILURE(Update("zone"));
        EXPECT_EQ(lastListed, 0);
        EXPECT_EQ(Identity(PositionsPath("zone")), before) << "run " << run;
        for (const auto& [name, identity] : others)
            EXPECT_EQ(Identity(ZoneFolder("zone") + "\\" + name), identity) << name;
        EXPECT_TRUE(Trusted("zone"));
        EXPECT_EQ(Results("zone"), truth);
    }
}

TEST_F(KyZoneDerivedFilesTest, AnUpdateThatChangesTheZoneMakesThemAgain) {
    const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
    struct Change {
        std::string name;
        std::function<void()> apply;
        std::string phraseFound; // a phrase only the change brings, or none
    };
    const std::vector<Change> changes = {
        {"a document added",
         [&] { folder.WriteFile("docs/f.txt", "A green lamp near the red car.\r\n"); },
         "\"green lamp\""},
        {"a document changed",
         [&] {
             folder.WriteFile("docs/c.txt", "Lamp green, house red.\r\n");
             fs::last_write_time(folder.Path("docs/c.txt"), later);
         },
         "\"lamp green\""},
        {"a document removed", [&] { fs::remove(folder.Path("docs/b.txt")); }, ""},
    };
    for (const Change& change : changes) {
        const FileIdentity before = Identity(PositionsPath("zone"));
        change.apply();
        ASSERT_NO_FATAL_FAILURE(Update("zone"));
        EXPECT_NE(Identity(PositionsPath("zone")), before) << change.name;
        EXPECT_TRUE(Trusted("zone")) << change.name;
        const auto results = Results("zone");
        EXPECT_EQ(results, ResultsFromTheTexts("zone")) << change.name;
        if (!change.phraseFound.empty()) {
            const size_t at = static_cast<size_t>(
                std::find(kPhrases.begin(), kPhrases.end(), change.phraseFound) - kPhrases.begin());
            ASSERT_LT(at, results.size());
            EXPECT_EQ(results[at].size(), 2u) << change.name;
        }
    }
}

TEST_F(KyZoneDerivedFilesTest, OnlyTheDocumentsAddedSinceAreReadForTheSameStore) {
    const auto truthBefore = ResultsFromTheTexts("zone");
    struct Case {
        std::string name;
        uint64_t originChange;
        bool otherStore;
        bool kept; // the old file's traces are taken as they stand
    };
    const std::vector<Case> cases = {
        {"the same store, grown", 0, false, true},
        {"a store made anew in the folder", 1, false, false},
        {"other files of the store", 0, true, false},
    };
    int added = 0;
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(WriteEveryFieldEmpty(c.originChange, c.otherStore));
        folder.WriteFile("docs/new" + std::to_string(++added) + ".txt",
                         "A green lamp near the red car.\r\n");
        ASSERT_NO_FATAL_FAILURE(Update("zone"));
        ASSERT_EQ(lastListed, 1) << c.name;
        ASSERT_TRUE(Trusted("zone")) << c.name;
        const auto truth = ResultsFromTheTexts("zone");
        if (c.kept)
            EXPECT_NE(Results("zone"), truth) << c.name;
        else
            EXPECT_EQ(Results("zone"), truth) << c.name;
        // Made again from the texts, it answers as they do.
        fs::remove(folder.Path("zones/zone/" + std::string(kPositionsFileName)));
        ASSERT_TRUE(module->MakePhrasePositions("zone"));
        EXPECT_EQ(Results("zone"), truth) << c.name;
    }
    EXPECT_NE(truthBefore, ResultsFromTheTexts("zone"));
}

TEST_F(KyZoneDerivedFilesTest, ADamagedTraceIsMadeAgainByAnUpdate) {
    const auto truth = ResultsFromTheTexts("zone");
    const std::string relative = "zones/zone/" + std::string(kPositionsFileName);
    std::string bytes = folder.ReadFile(relative);
    // The last word of the last trace.
    bytes[bytes.size() - 2] ^= 0x40;
    folder.WriteFile(relative, bytes);
    ASSERT_FALSE(Trusted("zone"));
    ASSERT_NO_FATAL_FAILURE(Update("zone"));
    EXPECT_EQ(lastListed, 0);
    EXPECT_TRUE(Trusted("zone"));
    EXPECT_EQ(Results("zone"), truth);
}

// A file damaged in place with its last-write time set back keeps its seal, so an update reads
// its head alone and leaves it; the search that meets the damage answers from the texts, and
// the update after it checks all of the file and makes it again.
TEST_F(KyZoneDerivedFilesTest, ADamageASearchMeetsIsMadeAgainByTheNextUpdate) {
    const auto truth = ResultsFromTheTexts("zone");
    const std::string relative = "zones/zone/" + std::string(kPositionsFileName);
    const fs::path path = folder.Path(relative);
    const auto sealedAt = fs::last_write_time(path);
    std::string bytes = folder.ReadFile(relative);
    bytes[bytes.size() - 2] ^= 0x40;
    folder.WriteFile(relative, bytes);
    fs::last_write_time(path, sealedAt);
    const FileIdentity damaged = Identity(PositionsPath("zone"));
    ASSERT_NO_FATAL_FAILURE(Update("zone"));
    EXPECT_EQ(lastListed, 0);
    EXPECT_EQ(Identity(PositionsPath("zone")).Index, damaged.Index) << "left as it was";
    EXPECT_FALSE(Trusted("zone"));
    {
        LogCapture log;
        EXPECT_EQ(Results("zone"), truth);
        EXPECT_EQ(log.Count("Positions.KYP is ignored: the trace of document"), 1u) << log.All();
    }
    ASSERT_NO_FATAL_FAILURE(Update("zone"));
    EXPECT_NE(Identity(PositionsPath("zone")).Index, damaged.Index) << "made again";
    EXPECT_TRUE(Trusted("zone"));
    LogCapture log;
    EXPECT_EQ(Results("zone"), truth);
    EXPECT_EQ(log.Count("Positions.KYP"), 0u) << log.All();
}

// A file that took a new time (copied back by hand, touched) is checked whole by the next update
// and, found sound, sealed again and left as it is, so the update after reads its head alone.
TEST_F(KyZoneDerivedFilesTest, AFileThatLostItsSealIsSealedAgainOnceFoundSound) {
    const std::string relative = "zones/zone/" + std::string(kPositionsFileName);
    const fs::path path = folder.Path(relative);
    const std::string bytes = folder.ReadFile(relative);
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1));
    const auto sealed = [&] {
        KyPositionsFile file;
        std::string why;
        return file.Open(PositionsPath("zone"), why) && file.Sealed();
    };
    ASSERT_FALSE(sealed());
    const uint64_t index = Identity(PositionsPath("zone")).Index;
    ASSERT_NO_FATAL_FAILURE(Update("zone"));
    EXPECT_EQ(lastListed, 0);
    EXPECT_TRUE(sealed());
    EXPECT_EQ(Identity(PositionsPath("zone")).Index, index) << "not made again";
    EXPECT_EQ(folder.ReadFile(relative), bytes);
    EXPECT_TRUE(Trusted("zone"));
}

TEST_F(KyZoneDerivedFilesTest, AZoneAttachedAgainOrCopiedAnswersAsBefore) {
    const auto truth = ResultsFromTheTexts("zone");
    const std::string folderOf = ZoneFolder("zone");

    // Detached and attached again, the same files: still trusted, left as they are.
    const FileIdentity before = Identity(PositionsPath("zone"));
    ASSERT_EQ(module->DetachBase("zone"), 1);
    ASSERT_EQ(module->AttachBase(folderOf), 1);
    EXPECT_TRUE(Trusted("zone"));
    EXPECT_EQ(Results("zone"), truth);
    ASSERT_NO_FATAL_FAILURE(Update("zone"));
    EXPECT_EQ(Identity(PositionsPath("zone")), before);

    // Copied into another folder: its store's files are others, so the copied file is not
    // trusted; the phrases are checked in the texts until an update makes it for the copy.
    fs::copy(folder.Path("zones/zone"), folder.Path("zones/copy"), fs::copy_options::recursive);
    WriteIniString(ZoneFolder("copy") + "\\database.ini", "DataBase", "Name", "copy");
    ASSERT_EQ(module->AttachBase(ZoneFolder("copy")), 1);
    EXPECT_FALSE(Trusted("copy"));
    EXPECT_EQ(Results("copy"), truth);
    const FileIdentity copied = Identity(PositionsPath("copy"));
    ASSERT_NO_FATAL_FAILURE(Update("copy"));
    EXPECT_EQ(lastListed, 0);
    EXPECT_NE(Identity(PositionsPath("copy")), copied);
    EXPECT_TRUE(Trusted("copy"));
    EXPECT_EQ(Results("copy"), truth);
    const FileIdentity made = Identity(PositionsPath("copy"));
    ASSERT_NO_FATAL_FAILURE(Update("copy"));
    EXPECT_EQ(Identity(PositionsPath("copy")), made);
    // The original is untouched by all of it.
    EXPECT_EQ(Identity(PositionsPath("zone")), before);
    EXPECT_EQ(Results("zone"), truth);
}

} // namespace
