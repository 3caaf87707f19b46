#include "core/KyDataModule.h"

#include "core/KyPhraseTrace.h"
#include "core/KyPositionsFile.h"
#include "core/KyQueryProxy.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/SpillFile.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QueryAreas.h"
#include "tests/support/Repeated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Documents sharing their words in other orders, over stop words, punctuation, numbers,
// inner delimiters and sentence ends; one longer than any trace, one without words.
const std::vector<std::pair<std::string, std::string>> kDocuments = {
    {"a.txt", "The red car stops near the old house."},
    {"b.txt", "A red house and a blue car, parked near the car park."},
    {"c.txt", "Car red, house old; blue stops near."},
    {"d.txt", "Near the house stops a car. Red is the car of the house."},
    {"e.txt", "pi is 3.14 apples, mail a@example.com now, the e-mail box is red-blue."},
    {"f.txt", "Old house! Red car? Blue car; near house. Stops."},
    {"g.txt", Repeated("near old ", 700) + "red car stops"},
    {"h.txt", "\xEF\xBB\xBF\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xD0\xB2 \xD0\xBB\xD0\xB5\xD1\x81\xD1"
              "\x83 \xD1\x81\xD1\x82\xD0\xBE\xD0\xB8\xD1\x82 red car"},
    {"i.txt", "... ,,, !!!"},
};

const std::vector<std::string> kWords = {"red", "car", "house", "old", "blue", "near", "stops"};

class KyDataModulePositionsTest : public DataModuleZoneTest {
protected:
    void SetUp() override {
        DataModuleZoneTest::SetUp();
        for (const auto& [name, text] : kDocuments)
            folder.WriteFile("docs/" + name, text + "\r\n");
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex("zone", {folder.WinPath("docs")}));
        positions = folder.Path("zones/zone/Positions.KYP");
        ASSERT_TRUE(fs::exists(positions));
        for (const std::string& first : kWords)
            for (const std::string& second : kWords)
                if (first != second)
                    phrases.push_back(
                        std::string("\"").append(first).append(" ").append(second).append("\""));
        for (const char* phrase :
             {"\"red car stops\"", "\"house and blue\"", "\"the car\"", "\"3.14 apples\"",
              "\"14 apples\"", "\"example.com now\"", "\"mail box\"", "\"red-blue\"",
              "\"blue car parked\"", "\"house stops\"", "\"car red house\"", "\"the and\""})
            phrases.push_back(phrase);
        phrases.push_back(Cp1251("\"стоит red\""));
        phrases.push_back(Cp1251("\"ёлка в лесу\""));
    }

    // The sorted IDs each phrase finds, the zone's files looked at afresh.
    std::vector<std::vector<int>> Results() {
        module->ForgetPhrasePositions("zone");
        std::vector<std::vector<int>> results;
        KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
        for (const std::string& phrase : phrases) {
            KyQueryProxy proxy("QueryProxy", area, phrase);
            proxy.ZoneName = "zone";
            const int status = proxy.Status == 1 ? module->Search(proxy) : proxy.Status;
            std::vector<int> ids = {status};
            for (int i = 0; i < proxy.Result.Count(); ++i)
                ids.push_back(proxy.Result.Get(i));
            std::sort(ids.begin() + 1, ids.end());
            results.push_back(ids);
        }
        return results;
    }

    // The results with no positions file: the stored texts checked, as ever.
    std::vector<std::vector<int>> ResultsWithoutTheFile() {
        const fs::path aside = positions.string() + ".aside";
        fs::rename(positions, aside);
        auto results = Results();
        fs::rename(aside, positions);
        return results;
    }

    std::string Bytes() const {
        std::ifstream in(positions, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The file but for its seal, the time it was made, and the header's checksum over it.
    std::string UnsealedBytes() const {
        std::string bytes = Bytes();
        if (bytes.size() >= 56) {
            std::fill_n(bytes.begin() + 24, 8, '\0');
            std::fill_n(bytes.begin() + 48, 8, '\0');
        }
        return bytes;
    }
    void Write(const std::string& bytes) const {
        std::ofstream(positions, std::ios::binary | std::ios::trunc) << bytes;
    }

    // A file that says every document of the zone has an empty field, made for the store as
    // it is unless told otherwise: the check then keeps every candidate.
    void WriteEveryFieldEmpty(const std::string& field, bool sameDictionary, bool sameStore) {
        std::vector<KyStoreStamp> stamps;
        ASSERT_TRUE(StampRecordStore(ZoneFolder("zone"), stamps));
        if (!sameStore)
            stamps.front().Size += 1;
        uint64_t origin = 0;
        ASSERT_TRUE(StoreOrigin(ZoneFolder("zone"), origin));
        const auto words = module->Kernel->FindSubjectArea("Documents")->Words();
        KyPositionsWriter writer(field, PhraseReadingFingerprint(*words) + (sameDictionary ? 0 : 1),
                                 stamps, origin);
        for (int id = 1; id <= static_cast<int>(kDocuments.size()) + 5; ++id)
            writer.Add(id, KyPositionsKind::Empty, {});
        const std::vector<uint8_t>& bytes = writer.Finish();
        Write(std::string(bytes.begin(), bytes.end()));
    }

    fs::path positions;
    std::vector<std::string> phrases;
};

TEST_F(KyDataModulePositionsTest, PhrasesFindWhatTheStoredTextsHold) {
    const auto without = ResultsWithoutTheFile();
    const auto with = Results();
    ASSERT_EQ(with.size(), phrases.size());
    int found = 0;
    for (size_t i = 0; i < phrases.size(); ++i) {
        EXPECT_EQ(with[i], without[i]) << Utf8(phrases[i]);
        found += with[i].size() > 1;
    }
    EXPECT_GT(found, 10);
    // A made file is made again the same way.
    const std::string before = UnsealedBytes();
    fs::remove(positions);
    ASSERT_TRUE(module->MakePhrasePositions("zone"));
    EXPECT_EQ(UnsealedBytes(), before);
}

// Filters and traces spilled to disk as they are made give the file made in memory, and leave
// no file behind.
TEST_F(KyDataModulePositionsTest, TracesSpilledToDiskMakeTheSameFile) {
    const std::string before = UnsealedBytes();
    const auto files = [this] {
        return std::distance(fs::directory_iterator(positions.parent_path()),
                             fs::directory_iterator{});
    };
    const auto entries = files();
    fs::remove(positions);
    SpillFile::SetReleaseSize(1);
    const bool made = module->MakePhrasePositions("zone");
    SpillFile::SetReleaseSize(0);
    ASSERT_TRUE(made);
    EXPECT_EQ(UnsealedBytes(), before);
    EXPECT_EQ(files(), entries);
}

TEST_F(KyDataModulePositionsTest, AFileIsTrustedOnlyForItsFieldDictionaryAndStore) {
    const auto truth = ResultsWithoutTheFile();
    const std::string field = module->Kernel->FindSubjectArea("Documents")->DefaultRec;
    ASSERT_NO_FATAL_FAILURE(WriteEveryFieldEmpty(field, true, true));
    // Trusted: no text is read, every candidate is kept.
    EXPECT_NE(Results(), truth);
    struct Mismatch {
        std::string name;
        std::string field;
        bool sameDictionary;
        bool sameStore;
    };
    const std::vector<Mismatch> mismatches = {
        {"another field", field + "X", true, true},
        {"another dictionary", field, false, true},
        {"another store", field, true, false},
    };
    for (const auto& m : mismatches) {
        ASSERT_NO_FATAL_FAILURE(WriteEveryFieldEmpty(m.field, m.sameDictionary, m.sameStore));
        EXPECT_EQ(Results(), truth) << m.name;
    }
}

TEST_F(KyDataModulePositionsTest, ADamagedFileLeavesThePhrasesToTheStoredTexts) {
    const auto truth = ResultsWithoutTheFile();
    const std::string sound = Bytes();
    struct Damage {
        std::string name;
        std::string bytes;
        std::string logged;
    };
    // The parts as the head places them: the table, the filters and the traces.
    ASSERT_GT(sound.size(), 80u);
    const auto* in = reinterpret_cast<const uint8_t*>(sound.data());
    const auto aligned = [](uint64_t offset) { return (offset + 63) / 64 * 64; };
    const uint64_t table = aligned(GetLE64(in + 16));
    const uint64_t filters = aligned(table + 32 * uint64_t{GetLE32(in + 56)});
    const uint64_t traces = filters + 64 * GetLE64(in + 64);
    ASSERT_LT(traces + 8, sound.size());
    const auto flipped = [&sound](uint64_t at, char bits) {
        std::string bytes = sound;
        bytes[at] = static_cast<char>(bytes[at] ^ bits);
        return bytes;
    };
    std::string otherVersion = sound;
    otherVersion[8] = 9;
    const std::vector<Damage> damages = {
        {"trace changed", flipped(traces + 4, 0x40), "is damaged"},
        {"filter changed", flipped(filters + 1, 0x40), "the pair filter of document"},
        {"table changed", flipped(table + 9, 0x01), "the entry of document"},
        {"header changed", flipped(50, 0x01), "its header is damaged"},
        {"cut in its traces", sound.substr(0, sound.size() - 9), "it is cut short"},
        {"cut in its header", sound.substr(0, 100), "its counts do not fit the file"},
        {"cut to nothing", "", "it is shorter than its header"},
        {"another version", otherVersion, "it is a positions file of version 9, not of version 5"},
    };
    for (const auto& d : damages) {
        Write(d.bytes);
        LogCapture log;
        EXPECT_EQ(Results(), truth) << d.name;
        EXPECT_GE(log.Count("Positions.KYP is ignored: "), 1u) << d.name << "\n" << log.All();
        EXPECT_GE(log.Count(d.logged), 1u) << d.name << "\n" << log.All();
    }
    // Made again, it is used again without a word in the log.
    ASSERT_TRUE(module->MakePhrasePositions("zone"));
    LogCapture log;
    EXPECT_EQ(Results(), truth);
    EXPECT_EQ(log.Count("Positions.KYP"), 0u) << log.All();
}

// A zone indexed by an earlier build holds a file of the earlier layout: it is set aside with
// a line in the log, its phrases are checked in the stored texts, and the next making gives a
// file of this layout that answers as they do.
TEST_F(KyDataModulePositionsTest, AFileOfTheEarlierVersionIsSetAsideUntilMadeAgain) {
    const auto truth = ResultsWithoutTheFile();
    // The earlier layout's header: "KYPHRASE", version 4, then its lengths and counts.
    std::string earlier(56, '\0');
    auto* out = reinterpret_cast<uint8_t*>(earlier.data());
    std::copy_n("KYPHRASE", 8, out);
    PutLE32(out + 8, 4);
    PutLE64(out + 12, 56);
    earlier += std::string(200, '\x5A');
    Write(earlier);
    {
        LogCapture log;
        EXPECT_EQ(Results(), truth);
        EXPECT_EQ(log.Count("Positions.KYP is ignored: it is a positions file of version 4, not of "
                            "version 5; phrases are checked in the stored texts"),
                  1u)
            << log.All();
    }
    ASSERT_TRUE(module->MakePhrasePositions("zone"));
    const std::string made = Bytes();
    ASSERT_GT(made.size(), 12u);
    EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(made.data()) + 8), 5u);
    LogCapture log;
    EXPECT_EQ(Results(), truth);
    EXPECT_EQ(log.Count("Positions.KYP"), 0u) << log.All();
}

} // namespace
