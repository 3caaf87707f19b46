// The index server on a zone whose index it cannot trust: a block that a lookup or an insert
// found damaged takes no more words while its files stay as they are, and a zone whose
// database.ini lost its block list is neither searched nor indexed. Nothing of either is
// written.
#include "tests/support/KyIndexZone.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

constexpr const char* kRefusal = "was found damaged and is not indexed";

class KyDamagedBlocksTest : public KyIndexTest {
protected:
    void SetUp() override {
        KyIndexTest::SetUp();
        SetParam("Flags", 0);
        auto server = Server();
        EXPECT_EQ(InsertDocument(*server, 1, {{"NAME", "apple pear"}}), 1);
        EXPECT_EQ(InsertDocument(*server, 2, {{"NAME", "cherry"}}), 1);
        EXPECT_EQ(server->Close(), 1);
    }

    // Every file of the zone but the journal, which holds nothing between sessions.
    ZoneFiles ZoneBytes() const {
        ZoneFiles files;
        for (const auto& entry : fs::directory_iterator(ZonePath()))
            if (entry.path().extension() != ".JNL")
                files[entry.path().filename().string()] = Bytes(entry.path().filename().string());
        return files;
    }
    // A file written anew under another name and renamed over the old one, as a copy put
    // back would be: another file, whatever the clock's tick.
    void Replace(const std::string& zoneFile, const std::string& bytes) const {
        SetBytes(zoneFile + ".new", bytes);
        fs::rename(ZonePath() + "/" + zoneFile + ".new", ZonePath() + "/" + zoneFile);
    }
};

TEST_F(KyDamagedBlocksTest, ADamagedBlockTakesNoWordsWhileItsFilesStaySo) {
    const ZoneFiles pristine = ZoneBytes();
    std::string damaged = pristine.at("Block_0.IND");
    // APPLE's chain, under the entry of its second letter, now starts past the chunk file.
    ASSERT_EQ(EntryAt(damaged, FirstLevelPage('A'), 'P'), 64);
    PutLE32At(damaged, FirstLevelPage('A') + 4 * 'P',
              static_cast<uint32_t>(pristine.at("Block_0.CNK").size() + 40 * 10));

    struct Case {
        const char* name;
        // What meets the damage first: 80 either way.
        std::function<int(KyDataServerImpl&)> finds;
    };
    const std::vector<Case> cases = {
        {"a lookup",
         [this](KyDataServerImpl& server) {
             Ids ids;
             return Select(server, "NAME:apple", ids);
         }},
        {"an insert whose first word is stored before the damage",
         [this](KyDataServerImpl& server) {
             return InsertDocument(server, 3, {{"NAME", "banana apple"}});
         }},
        {"a lookup by the server that indexes the block",
         [this](KyDataServerImpl& server) {
             EXPECT_EQ(InsertDocument(server, 3, {{"NAME", "banana"}}), 1);
             Ids ids;
             return Select(server, "NAME:apple", ids);
         }},
    };
    for (const Case& c : cases) {
        Replace("Block_0.IND", damaged);
        Replace("Block_0.CNK", pristine.at("Block_0.CNK"));
        const ZoneFiles before = ZoneBytes();
        LogCapture log;
        {
            auto server = Server();
            EXPECT_EQ(c.finds(*server), 80) << c.name;
            EXPECT_EQ(InsertDocument(*server, 4, {{"NAME", "kiwi"}}), 80) << c.name;
            EXPECT_EQ(InsertValue(*server, 4, "NAME:lime"), 80) << c.name;
            EXPECT_TRUE(ZoneBytes() == before) << c.name;
            EXPECT_EQ(Found(*server, "NAME:cherry"), Ids{2}) << c.name << ": lookups go on";
            EXPECT_EQ(server->Close(), 1) << c.name;
        }
        {
            auto other = Server();
            EXPECT_EQ(InsertDocument(*other, 5, {{"NAME", "plum"}}), 80)
                << c.name << ": every server object of the process";
        }
        EXPECT_EQ(log.Count(kRefusal), 1u) << c.name << "\n" << log.All();
        EXPECT_TRUE(ZoneBytes() == before) << c.name << ": no byte of the zone is written";

        // Put back from a copy, the block is another: it is indexed again.
        Replace("Block_0.IND", pristine.at("Block_0.IND"));
        auto server = Server();
        EXPECT_EQ(InsertDocument(*server, 6, {{"NAME", "apple"}}), 1) << c.name;
        EXPECT_EQ(server->Close(), 1) << c.name;
        EXPECT_EQ(Found(*Server(), "NAME:apple"), (Ids{1, 6})) << c.name;
        EXPECT_EQ(log.Count(kRefusal), 1u) << c.name;
    }
}

// database.ini cut short, its [Server] list lost: a new list would start Block_0 again over
// the blocks that hold the zone's words.
TEST_F(KyDamagedBlocksTest, AZoneThatLostItsBlockListIsNeitherSearchedNorIndexed) {
    const ZoneFiles pristine = ZoneBytes();
    const std::string ini = pristine.at("database.ini");
    const size_t list = ini.find("[Server]");
    ASSERT_NE(list, std::string::npos);
    ASSERT_EQ(ini.find('[', list + 1), std::string::npos) << "[Server] is the last section";
    const std::string cut = ini.substr(0, list);
    const std::string header = pristine.at("Block_0.CNK").substr(0, 64);
    std::string emptyPages = header + std::string(256 * 1024, '\0');

    struct Case {
        const char* name;
        std::function<void()> damage;
        int status; // of a lookup and an insert
    };
    const std::vector<Case> cases = {
        {"cut before [Server]", [&] { SetBytes("database.ini", cut); }, 80},
        {"cut before [Server], a block with only its chunks holding words",
         [&] { SetBytes("Block_0.IND", emptyPages); }, 80},
        {"cut before [Server], a block never filled",
         [&] {
             SetBytes("Block_0.IND", emptyPages);
             SetBytes("Block_0.CNK", header);
         },
         1},
    };
    for (const Case& c : cases) {
        for (const auto& [name, bytes] : pristine)
            SetBytes(name, bytes);
        SetBytes("database.ini", cut);
        c.damage();
        const ZoneFiles before = ZoneBytes();
        LogCapture log;
        auto server = Server();
        Ids ids;
        EXPECT_EQ(Select(*server, "NAME:apple", ids), c.status) << c.name;
        EXPECT_EQ(ids, Ids{}) << c.name;
        EXPECT_EQ(InsertDocument(*server, 3, {{"NAME", "apple"}}), c.status) << c.name;
        EXPECT_EQ(server->Close(), 1) << c.name;
        if (c.status == 1) {
            EXPECT_NE(Bytes("database.ini").find("[Server]"), std::string::npos) << c.name;
            EXPECT_EQ(Found(*Server(), "NAME:apple"), Ids{3}) << c.name;
            continue;
        }
        EXPECT_EQ(log.Count("holds index data, but"), 1u) << c.name << "\n" << log.All();
        EXPECT_TRUE(ZoneBytes() == before) << c.name << ": nothing is written";
    }
}

} // namespace
