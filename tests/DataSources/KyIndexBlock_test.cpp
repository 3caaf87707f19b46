// Index blocks on real files: a new block's bytes, listed blocks that are no blocks, the block
// list of a moved zone, rollover, the caches (the same files whatever their sizes), the order
// of a write-back, the rollback journal and its lock, failed writes and failed reads.
#include "DataSources/KyIndexBlock.h"
#include "DataSources/KyIndexJournal.h"
#include "DataSources/KySearchCache.h"
#include "kernel/KyIniUtils.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/KyIndexZone.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string BlockHeaderBytes() {
    std::string header(64, '\0');
    header.replace(0, 9, "++    V.4");
    return header;
}

// Every file of a folder with its bytes, so that a refusal can be shown to change nothing.
ZoneFiles FolderFiles(const std::string& folder) {
    ZoneFiles files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// A few hundred words with repeats, long words and shared beginnings, so that a run meets
// chain splits, continuations and chunks past any small cache.
std::string DocumentText(int id) {
    std::string text;
    for (int k = 0; k < 12; ++k) {
        const int n = (id * 7 + k * 13) % 97;
        text += "w" + std::to_string(n) + " ab" + std::to_string(n % 23) + " ";
    }
    text += "common qwertyuiopadfghjklzx" + std::to_string(id % 3);
    return text;
}

class KyIndexBlockTest : public KyIndexTest {
protected:
    void SetUp() override {
        KyIndexTest::SetUp();
        SetParam("Flags", 0);
    }
    void TearDown() override {
        SetIndexWriteHook({});
        SetIndexReadHook({});
        SetIndexBlockOffsetLimit(INT32_MAX);
    }

    void IndexDocuments(const std::string& zone, int first, int last) {
        auto server = Server(zone);
        for (int id = first; id <= last; ++id) {
            ASSERT_EQ(
                InsertDocument(*server, id,
                               {{"NAME", "n" + std::to_string(id)}, {"TXT", DocumentText(id)}}),
                1)
                << zone << ", document " << id;
        }
        ASSERT_EQ(server->Close(), 1) << zone;
    }
    // Every document of first..last is found by its name and by the words of its text.
    void ExpectDocumentsFound(const std::string& zone, int first, int last) {
        auto server = Server(zone);
        for (int id = first; id <= last; ++id) {
            EXPECT_EQ(Found(*server, "NAME:n" + std::to_string(id)), Ids{id}) << zone << " " << id;
        }
        Ids all;
        for (int id = first; id <= last; ++id)
            all.push_back(id);
        EXPECT_EQ(Found(*server, "TXT:common"), all) << zone;
    }
    TStringList BlockList(const std::string& zone = "zone") const {
        TStringList list;
        ReadIniList(Alias(zone), "Server", list);
        return list;
    }
};

TEST_F(KyIndexBlockTest, ANewBlockIsAHeaderAndEmptyPagesAndIsListed) {
    auto server = Server();
    ASSERT_EQ(server->GetFlags(), 0x410);
    ASSERT_EQ(InsertDocument(*server, 1, {}), 1) << "an empty document still opens the block";
    EXPECT_EQ(server->GetFlags(), 0x1410);
    ASSERT_EQ(server->Close(), 1);
    EXPECT_EQ(server->GetFlags(), 0x410);

    const std::string index = Bytes("Block_0.IND");
    ASSERT_EQ(index.size(), 262208u);
    EXPECT_EQ(index.substr(0, 64), BlockHeaderBytes());
    EXPECT_EQ(index.find_first_not_of('\0', 64), std::string::npos);
    EXPECT_EQ(Bytes("Block_0.CNK"), BlockHeaderBytes());
    EXPECT_EQ(Bytes("Block_0.JNL"), "") << "a clean close leaves an empty journal";
    const TStringList list = BlockList();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Strings(0), folder.WinPath("zones/zone") + "\\Block_0");
    EXPECT_EQ(ReadIniInteger(Alias(), "Server", "Count"), 1);
    EXPECT_EQ(ReadIniString(Alias(), "DataBase", "Name"), "zone") << "other sections stay";
}

TEST_F(KyIndexBlockTest, ABlockThatHoldsWordsIsNeverMadeAgain) {
    IndexDocuments("zone", 1, 2);
    const ZoneFiles before = BlockFiles();
    LogCapture log;
    KyDataServerLog debugLog;
    EXPECT_FALSE(KyIndexBlock::CreateBlock(folder.WinPath("zones/zone") + "\\Block_0", debugLog));
    EXPECT_EQ(log.Count("already holds index data"), 1u) << log.All();
    EXPECT_EQ(BlockFiles(), before);
}

// A listed block that is no block is refused with a status and a log line, whichever mode
// asks, and is never made anew: the words it held are not given up.
TEST_F(KyIndexBlockTest, AListedBlockThatIsNoBlockIsRefusedAndLeftAlone) {
    IndexDocuments("zone", 1, 3);
    const std::string index = Bytes("Block_0.IND");
    const std::string chunks = Bytes("Block_0.CNK");
    struct Case {
        const char* name;
        std::function<void()> damage;
        int insertStatus;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"the index file is missing", [&] { fs::remove(ZonePath() + "/Block_0.IND"); }, 0,
         "cannot be opened"},
        {"the chunk file is missing", [&] { fs::remove(ZonePath() + "/Block_0.CNK"); }, 0,
         "cannot be opened"},
        {"a wrong index header", [&] { SetBytes("Block_0.IND", "++    V.3" + index.substr(9)); },
         80, "block header"},
        {"a wrong chunk header",
         [&] {
             std::string bytes = chunks;
             bytes[20] = 'x';
             SetBytes("Block_0.CNK", bytes);
         },
         80, "block header"},
        {"an index file shorter than its first-level pages",
         [&] { SetBytes("Block_0.IND", index.substr(0, 262208 - 1024)); }, 80, "bytes long"},
        {"an index file cut inside a page",
         [&] { SetBytes("Block_0.IND", index + std::string(100, '\0')); }, 80, "bytes long"},
        {"a chunk file cut inside a chunk",
         [&] { SetBytes("Block_0.CNK", chunks.substr(0, chunks.size() - 7)); }, 80, "whole chunks"},
        {"a chunk file without its header", [&] { SetBytes("Block_0.CNK", "++ "); }, 80,
         "whole chunks"},
    };
    for (const Case& c : cases) {
        SetBytes("Block_0.IND", index);
        SetBytes("Block_0.CNK", chunks);
        c.damage();
        const ZoneFiles before = FolderFiles(ZonePath());
        LogCapture log;
        {
            auto server = Server();
            Ids ids;
            EXPECT_EQ(Select(*server, "NAME:n1", ids), 80) << c.name;
            EXPECT_EQ(InsertDocument(*server, 4, {{"NAME", "n4"}}), c.insertStatus) << c.name;
            EXPECT_EQ(server->GetFlags(), 0x410) << c.name << ": not indexing";
            EXPECT_EQ(server->Close(), 1) << c.name;
        }
        EXPECT_GE(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        EXPECT_EQ(FolderFiles(ZonePath()), before) << c.name;
    }
}

// Entries are found by file name under the zone folder: a moved zone reads and extends its
// own blocks, never those left at the folder its list still names.
TEST_F(KyIndexBlockTest, AMovedZoneReadsItsOwnBlocks) {
    IndexDocuments("zone", 1, 3);
    fs::rename(ZonePath("zone"), ZonePath("moved"));
    NewZone("zone");
    IndexDocuments("zone", 7, 8); // another zone now at the old folder
    const ZoneFiles oldFolder = BlockFiles("zone");

    IndexDocuments("moved", 4, 5);
    ExpectDocumentsFound("moved", 1, 5);
    EXPECT_EQ(BlockList("moved").Strings(0), folder.WinPath("zones/zone") + "\\Block_0")
        << "the list is not rewritten";
    EXPECT_EQ(BlockFiles("zone"), oldFolder);
    auto server = Server("moved");
    EXPECT_EQ(Found(*server, "NAME:n7"), Ids{});
}

TEST_F(KyIndexBlockTest, FullBlocksRollOverAndEveryBlockIsSearched) {
    SetParams({{"Flags", 1}, {"MaxChunkCacheSize", 64 + 40 * 30}});
    {
        auto server = Server();
        for (int id = 1; id <= 12; ++id) {
            ASSERT_EQ(
                InsertDocument(*server, id,
                               {{"NAME", "n" + std::to_string(id)}, {"TXT", DocumentText(id)}}),
                1)
                << id;
        }
        EXPECT_EQ(Found(*server, "TXT:common"), (Ids{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))
            << "while indexing, through the caches and the closed blocks";
        ASSERT_EQ(server->Close(), 1);
    }
    const TStringList list = BlockList();
    ASSERT_GE(list.Count(), 4);
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.Strings(i), folder.WinPath("zones/zone") + "\\Block_" + std::to_string(i));
        EXPECT_TRUE(fs::exists(ZonePath() + "/Block_" + std::to_string(i) + ".CNK")) << i;
    }
    // A block is found full before a record block, so it passes the limit by at most one.
    for (int i = 0; i + 1 < list.Count(); ++i) {
        EXPECT_GE(Bytes("Block_" + std::to_string(i) + ".CNK").size(), 64u + 40 * 29) << i;
    }
    ExpectDocumentsFound("zone", 1, 12);

    // A later run goes on in the last block while it has room, else in new blocks after it;
    // the blocks before the last are never written again. In a copy of the zone the last
    // block takes a document first and is then made full by a lower limit (a block that
    // holds no chunk is never full).
    fs::copy(ZonePath("zone"), ZonePath("full"), fs::copy_options::recursive);
    IndexDocuments("full", 13, 13);
    struct Case {
        const char* name;
        const char* zone;
        int first; // of the later run, two documents
        bool lastFull;
    };
    const std::vector<Case> cases = {
        {"the last block has room", "zone", 13, false},
        {"the last block is full", "full", 14, true},
    };
    const auto same = [](const ZoneFiles& a, const ZoneFiles& b, const std::string& name) {
        return a.at(name) == b.at(name);
    };
    for (const Case& c : cases) {
        const int count = BlockList(c.zone).Count();
        const ZoneFiles before = BlockFiles(c.zone);
        const std::string last = "Block_" + std::to_string(count - 1);
        const size_t lastSize = before.at(last + ".CNK").size();
        ASSERT_LT(lastSize, 64u + 40 * 29) << c.name << ": the fixture leaves room in the last";
        if (c.lastFull) {
            ASSERT_GE(lastSize, 64u + 2 * 40) << c.name << ": the last block holds chunks";
            SetParam("MaxChunkCacheSize", static_cast<int>(lastSize) + 40);
        }
        IndexDocuments(c.zone, c.first, c.first + 1);
        SetParam("MaxChunkCacheSize", 64 + 40 * 30);
        const ZoneFiles after = BlockFiles(c.zone);
        for (int i = 0; i + 1 < count; ++i)
            for (const char* extension : {".IND", ".CNK"}) {
                const std::string name = "Block_" + std::to_string(i) + extension;
                EXPECT_TRUE(same(after, before, name)) << c.name << ": " << name << " changed";
            }
        const TStringList grown = BlockList(c.zone);
        if (c.lastFull) {
            EXPECT_TRUE(same(after, before, last + ".IND")) << c.name << ": " << last << ".IND";
            EXPECT_TRUE(same(after, before, last + ".CNK")) << c.name << ": " << last << ".CNK";
            EXPECT_GT(grown.Count(), count) << c.name << ": the run went to new blocks";
        } else {
            EXPECT_GT(after.at(last + ".CNK").size(), lastSize)
                << c.name << ": the run went on in the last block";
        }
        for (int i = count; i < grown.Count(); ++i) {
            EXPECT_EQ(grown.Strings(i), folder.WinPath(std::string("zones/") + c.zone) +
                                            "\\Block_" + std::to_string(i))
                << c.name << ": new blocks come after the last";
        }
        ExpectDocumentsFound(c.zone, 1, c.first + 1);
    }
}

// A searcher that stays open finds the blocks a finished session added since its last
// lookup: at once when the session ran in this process, once the look interval has passed
// when it ran in another.
TEST_F(KyIndexBlockTest, ASearcherFindsTheBlocksAddedSinceItsLastLookup) {
    SetParams({{"Flags", 1}, {"MaxChunkCacheSize", 64 + 40 * 30}});
    IndexDocuments("zone", 1, 2);
    struct Case {
        const char* name;
        bool otherProcess;
        std::chrono::milliseconds lookInterval;
    };
    const std::vector<Case> cases = {
        {"another server object of this process, the look interval not passed", false,
         std::chrono::hours(1)},
        {"another process, the look interval passed", true, std::chrono::milliseconds(0)},
    };
    auto searcher = Server();
    int last = 2;
    for (const Case& c : cases) {
        SetSearchCacheTimes({KySearchCacheTimes{}.Settled, c.lookInterval});
        Ids ids;
        for (int id = 1; id <= last; ++id)
            ids.push_back(id);
        ASSERT_EQ(Found(*searcher, "TXT:common"), ids) << c.name << ": before the session";
        const int count = BlockList().Count();
        const int first = last + 1;
        last += 6;
        if (c.otherProcess) {
            const pid_t child = fork();
            if (child == 0) {
                auto server = Server();
                for (int id = first; id <= last; ++id)
                    if (InsertDocument(*server, id, {{"TXT", DocumentText(id)}}) != 1)
                        _exit(2);
                _exit(server->Close() == 1 ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child) << c.name;
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << status;
        } else {
            IndexDocuments("zone", first, last);
        }
        ASSERT_GT(BlockList().Count(), count) << c.name << ": the session added blocks";
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
        EXPECT_EQ(Found(*searcher, "TXT:common"), ids) << c.name;
    }
    SetSearchCacheTimes();
}

TEST_F(KyIndexBlockTest, ABlockRollsOverBeforeItsOffsetsCouldWrap) {
    // No room past the first-level pages: a block takes one split, the next word rolls over.
    SetIndexBlockOffsetLimit(262208);
    IndexDocuments("zone", 1, 6);
    const TStringList list = BlockList();
    EXPECT_GE(list.Count(), 2) << "rolled over although Flags is 0";
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_LE(Bytes("Block_" + std::to_string(i) + ".IND").size(), 262208u + 1024) << i;
    }
    ExpectDocumentsFound("zone", 1, 6);
}

// The caches change when the files are written, never what they hold.
TEST_F(KyIndexBlockTest, SmallCachesWriteTheSameFiles) {
    IndexDocuments("zone", 1, 30);
    IndexDocuments("zone", 31, 45);
    NewZone("small");
    SetParams({{"IndexCacheSize", 1}, {"MaxChunkCacheSize", 1}});
    int64_t writesBeforeClose = 0;
    SetIndexWriteHook([&](int64_t number) {
        writesBeforeClose = number;
        return true;
    });
    {
        auto server = Server("small");
        for (int id = 1; id <= 30; ++id) {
            ASSERT_EQ(
                InsertDocument(*server, id,
                               {{"NAME", "n" + std::to_string(id)}, {"TXT", DocumentText(id)}}),
                1);
        }
        EXPECT_GT(writesBeforeClose, 4) << "what waits past tiny caches is written on the way";
        ASSERT_EQ(server->Close(), 1);
    }
    SetIndexWriteHook({});
    IndexDocuments("small", 31, 45);
    const ZoneFiles defaults = BlockFiles("zone");
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_GT(defaults.at("Block_0.IND").size(), 262208u) << "the run split chains";
    EXPECT_TRUE(BlockFiles("small") == defaults) << "byte for byte";
    ExpectDocumentsFound("small", 1, 45);
}

TEST_F(KyIndexBlockTest, ASecondSessionOnABlockLargerThanTheChunkCacheFindsItsWords) {
    SetParam("MaxChunkCacheSize", 64 + 40 * 100);
    IndexDocuments("zone", 1, 20);
    ASSERT_GT(Bytes("Block_0.CNK").size(), 64u + 40 * 100);
    IndexDocuments("zone", 21, 40);
    ExpectDocumentsFound("zone", 1, 40);
}

TEST_F(KyIndexBlockTest, ABlockIndexedByOneServerIsNotIndexedByAnother) {
    auto first = Server();
    auto second = Server();
    ASSERT_EQ(InsertDocument(*first, 1, {{"NAME", "n1"}}), 1);
    {
        LogCapture log;
        EXPECT_EQ(InsertDocument(*second, 2, {{"NAME", "n2"}}), 0);
        EXPECT_EQ(log.Count("is being indexed by another server object"), 1u) << log.All();
    }
    Ids ids;
    EXPECT_EQ(Select(*second, "NAME:n1", ids), 1) << "searching it is no trouble";
    ASSERT_EQ(first->Close(), 1);
    EXPECT_EQ(InsertDocument(*second, 2, {{"NAME", "n2"}}), 1) << "the next insert tries again";
    ASSERT_EQ(second->Close(), 1);
    EXPECT_EQ(BlockList().Count(), 1);
    auto third = Server();
    EXPECT_EQ(Found(*third, "NAME:n1"), Ids{1});
    EXPECT_EQ(Found(*third, "NAME:n2"), Ids{2});
}

// A write that fails while the caches are written back: Close answers 0 with a log line and
// the block is as it was at its last clean close, ready for the next session.
TEST_F(KyIndexBlockTest, AFailedWriteBackIsReportedAndUndone) {
    IndexDocuments("zone", 1, 5);
    const ZoneFiles clean = BlockFiles();
    int64_t writesInClose = 0;
    {
        auto server = Server();
        ASSERT_EQ(InsertDocument(*server, 6, {{"NAME", "n6"}, {"TXT", DocumentText(6)}}), 1);
        SetIndexWriteHook([&](int64_t number) {
            writesInClose = number;
            return true;
        });
        ASSERT_EQ(server->Close(), 1);
        SetIndexWriteHook({});
    }
    ASSERT_GE(writesInClose, 3) << "the journal, the files, the journal emptied";
    const ZoneFiles afterSix = BlockFiles();
    for (const int64_t failing : {int64_t{1}, int64_t{2}, writesInClose}) {
        for (const auto& [name, bytes] : clean)
            SetBytes(name, bytes);
        SetBytes("Block_0.JNL", "");
        LogCapture log;
        auto server = Server();
        ASSERT_EQ(InsertDocument(*server, 6, {{"NAME", "n6"}, {"TXT", DocumentText(6)}}), 1);
        SetIndexWriteHook([failing](int64_t number) { return number != failing; });
        EXPECT_EQ(server->Close(), 0) << "write " << failing;
        SetIndexWriteHook({});
        EXPECT_GE(log.Count("could not be written back"), 1u) << failing << "\n" << log.All();
        EXPECT_TRUE(BlockFiles() == clean) << "write " << failing;
        IndexDocuments("zone", 6, 6);
        EXPECT_TRUE(BlockFiles() == afterSix) << "write " << failing;
    }
}

// A close that splits a chain writes new data before what names it and cuts the old chain
// last: a searcher of this process finds every word of the last clean close before each of
// the close's writes.
TEST_F(KyIndexBlockTest, ASearcherFindsEveryCommittedWordBeforeEachWriteOfASplit) {
    const std::vector<std::string> words = {"ab",  "abc", "abd", "abe", "abf", "abg",
                                            "abh", "abj", "abk", "abl", "abm"};
    {
        auto server = Server();
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(InsertDocument(*server, static_cast<int>(i) + 1, {{"NAME", words[i]}}), 1);
        ASSERT_EQ(server->Close(), 1);
    }
    auto searcher = Server();
    EXPECT_EQ(Found(*searcher, "NAME:ab"), Ids{1});
    auto indexer = Server();
    ASSERT_EQ(InsertDocument(*indexer, 12, {{"NAME", "abo"}}), 1);
    int64_t writes = 0;
    SetIndexWriteHook([&](int64_t number) {
        writes = number;
        for (size_t i = 0; i < words.size(); ++i) {
            Ids ids;
            EXPECT_EQ(Select(*searcher, "NAME:" + words[i], ids), 1) << "before write " << number;
            EXPECT_EQ(ids, Ids{static_cast<int>(i) + 1}) << words[i] << " before write " << number;
        }
        return true;
    });
    ASSERT_EQ(indexer->Close(), 1);
    SetIndexWriteHook({});
    EXPECT_GE(writes, 4) << "the journal, new and rewritten pages and chunks";
    EXPECT_EQ(Bytes("Block_0.IND").size(), 262208u + 1024) << "the chain was split";
    EXPECT_EQ(Found(*searcher, "NAME:ab*"), (Ids{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

class KyIndexJournalTest : public KyIndexBlockTest {
protected:
    void SetUp() override {
        KyIndexBlockTest::SetUp();
        IndexDocuments("zone", 1, 3);
        path = folder.WinPath("zones/zone") + "\\Block_0";
        index = Bytes("Block_0.IND");
        chunks = Bytes("Block_0.CNK");
    }

    // A session that saved the old bytes of [offset, offset+length) of the index file and of
    // the first chunk, synced them, then overwrote both and appended to both files, and was
    // killed before its close.
    std::string KilledSession() {
        auto journal = KyIndexJournal::Attach(path);
        EXPECT_TRUE(journal);
        journal->Start(static_cast<int64_t>(index.size()), static_cast<int64_t>(chunks.size()));
        journal->Save(KyBlockPart::Index, 66624,
                      reinterpret_cast<const uint8_t*>(index.data() + 66624), 1024);
        journal->Save(KyBlockPart::Chunks, 64, reinterpret_cast<const uint8_t*>(chunks.data() + 64),
                      40);
        EXPECT_TRUE(journal->Sync());
        std::string changedIndex = index;
        changedIndex.replace(66624, 1024, 1024, 'i');
        std::string changedChunks = chunks;
        changedChunks.replace(64, 40, 40, 'c');
        SetBytes("Block_0.IND", changedIndex + std::string(2048, 'n'));
        SetBytes("Block_0.CNK", changedChunks + std::string(80, 'n'));
        return Bytes("Block_0.JNL");
    }

    // Fills the read of a pipe, or finds it closed (0).
    static char Await(int pipe) {
        char signal = 0;
        return read(pipe, &signal, 1) == 1 ? signal : 0;
    }

    std::string path;
    std::string index;
    std::string chunks;
};

TEST_F(KyIndexJournalTest, AKilledSessionIsUndoneAtTheNextOpen) {
    const std::string journal = KilledSession();
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> journalBytes;
    };
    // Journals as a kill can leave them: whole, or with the last record cut or torn. A record
    // that is not whole protects nothing that was overwritten.
    const size_t firstRecordEnd = 32 + 24 + 1024;
    const std::vector<Case> cases = {
        {"whole", [](const std::string& j) { return j; }},
        {"the last record cut short",
         [](const std::string& j) { return j + j.substr(firstRecordEnd, 30); }},
        {"the last record torn",
         [&](const std::string& j) {
             std::string torn = j + j.substr(firstRecordEnd);
             torn[torn.size() - 5] ^= 0x55;
             return torn;
         }},
    };
    for (const Case& c : cases) {
        KilledSession();
        SetBytes("Block_0.JNL", c.journalBytes(journal));
        LogCapture log;
        EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Clean) << c.name;
        EXPECT_EQ(log.Count("brought back to its last clean close"), 1u) << c.name;
        EXPECT_TRUE(Bytes("Block_0.IND") == index) << c.name;
        EXPECT_TRUE(Bytes("Block_0.CNK") == chunks) << c.name;
        EXPECT_EQ(Bytes("Block_0.JNL"), "") << c.name;
        EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Clean)
            << c.name << ": nothing left to do";
    }
    KilledSession();
    ExpectDocumentsFound("zone", 1, 3);
}

TEST_F(KyIndexJournalTest, AJournalIsReadOnlyAsFarAsItCanBeTrusted) {
    struct Case {
        const char* name;
        std::string journal;
        KyJournalState recovered;
        const char* logged;
    };
    std::string header(32, '\0');
    header.replace(0, 8, "KYJRNL01");
    const std::vector<Case> cases = {
        {"a header cut short", "KYJRN", KyJournalState::Clean, "no whole session header"},
        {"a header with a wrong check", header, KyJournalState::Clean, "no whole session header"},
    };
    for (const Case& c : cases) {
        SetBytes("Block_0.JNL", c.journal);
        LogCapture log;
        EXPECT_EQ(KyIndexJournal::Recover(path), c.recovered) << c.name;
        EXPECT_EQ(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        EXPECT_TRUE(Bytes("Block_0.IND") == index) << c.name;
        EXPECT_TRUE(Bytes("Block_0.CNK") == chunks) << c.name;
    }
    // A journal that names more bytes than the block has belongs to no block here.
    const std::string journal = KilledSession();
    SetBytes("Block_0.CNK", chunks.substr(0, 64));
    LogCapture log;
    EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Failed);
    EXPECT_EQ(log.Count("shorter than its journal says"), 1u) << log.All();
    EXPECT_EQ(Bytes("Block_0.JNL"), journal) << "kept for a look";
    auto server = Server();
    Ids ids;
    EXPECT_EQ(Select(*server, "NAME:n1", ids), 80);
}

TEST_F(KyIndexJournalTest, ALiveJournalIsNeverReplayed) {
    auto journal = KyIndexJournal::Attach(path);
    ASSERT_TRUE(journal);
    journal->Start(static_cast<int64_t>(index.size()), static_cast<int64_t>(chunks.size()));
    journal->Save(KyBlockPart::Chunks, 64, reinterpret_cast<const uint8_t*>(chunks.data() + 64),
                  40);
    ASSERT_TRUE(journal->Sync());
    SetBytes("Block_0.CNK", chunks + std::string(40, '\0'));
    EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Live);
    EXPECT_TRUE(KyIndexJournal::InUse(path));
    EXPECT_EQ(Bytes("Block_0.CNK").size(), chunks.size() + 40) << "the session goes on";
    EXPECT_FALSE(KyIndexJournal::Attach(path)) << "one session at a time";
    EXPECT_TRUE(journal->Commit());
    EXPECT_EQ(Bytes("Block_0.JNL"), "");
}

// A journal locked through another handle belongs to a live session, of another process or
// of another object of this one: it is never replayed, and no session starts beside it.
TEST_F(KyIndexJournalTest, ALockedJournalIsLiveAndNeverReplayed) {
    const std::string journal = KilledSession();
    const ZoneFiles killed = BlockFiles();
    {
        KyIndexFile holder;
        ASSERT_TRUE(holder.Open(path + ".JNL", false, false));
        ASSERT_EQ(holder.TryLock(), KyFileLock::Taken);
        LogCapture log;
        EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Live);
        EXPECT_TRUE(KyIndexJournal::InUse(path));
        EXPECT_FALSE(KyIndexJournal::Attach(path));
        EXPECT_EQ(log.Count("being indexed or brought back by another process"), 1u) << log.All();
        {
            auto server = Server();
            EXPECT_EQ(InsertDocument(*server, 4, {{"NAME", "n4"}}), 0);
        }
        EXPECT_EQ(Bytes("Block_0.JNL"), journal);
        EXPECT_TRUE(BlockFiles() == killed);
    }
    EXPECT_FALSE(KyIndexJournal::InUse(path)) << "the lock ends with its handle";
    EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Clean);
    EXPECT_TRUE(Bytes("Block_0.IND") == index);
    EXPECT_TRUE(Bytes("Block_0.CNK") == chunks);
    EXPECT_EQ(Bytes("Block_0.JNL"), "");
}

// Another process indexes with caches so small that every word is written back, and pauses:
// a searcher here reads the block as it is, never replays the session's journal, and starts
// no session of its own until the other one has ended.
TEST_F(KyIndexJournalTest, ASessionOfAnotherProcessIsReadAsItIs) {
    SetParams({{"IndexCacheSize", 1}, {"MaxChunkCacheSize", 1}});
    int paused[2];
    int resume[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(resume), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(paused[0]);
        close(resume[1]);
        auto server = Server();
        for (int id = 4; id <= 6; ++id)
            if (InsertDocument(*server, id,
                               {{"NAME", "n" + std::to_string(id)}, {"TXT", DocumentText(id)}}) !=
                1)
                _exit(2);
        if (write(paused[1], "p", 1) != 1 || Await(resume[0]) != 'r')
            _exit(3);
        if (InsertDocument(*server, 7, {{"NAME", "n7"}, {"TXT", DocumentText(7)}}) != 1)
            _exit(4);
        _exit(server->Close() == 1 ? 0 : 5);
    }
    close(paused[1]);
    close(resume[0]);
    EXPECT_EQ(Await(paused[0]), 'p') << "the other process has indexed its documents";
    const std::string journal = Bytes("Block_0.JNL");
    const ZoneFiles live = BlockFiles();
    EXPECT_NE(journal, "") << "the session has written back";
    EXPECT_TRUE(KyIndexJournal::InUse(path));
    EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Live);
    {
        LogCapture log;
        auto searcher = Server();
        EXPECT_EQ(Found(*searcher, "NAME:n1"), Ids{1});
        EXPECT_EQ(Found(*searcher, "NAME:n6"), Ids{6}) << "written back by the other process";
        EXPECT_EQ(InsertDocument(*searcher, 9, {{"NAME", "n9"}}), 0);
        EXPECT_EQ(log.Count("being indexed or brought back by another process"), 1u) << log.All();
    }
    EXPECT_EQ(Bytes("Block_0.JNL"), journal) << "never replayed under the session";
    EXPECT_TRUE(BlockFiles() == live);
    EXPECT_EQ(write(resume[1], "r", 1), 1);
    close(resume[1]);
    close(paused[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ExpectDocumentsFound("zone", 1, 7);
}

// A read of the journal that fails while it is replayed fails the replay and keeps the
// journal as it was: the records not read back may be the ones that undo the session. A cut
// or torn last record is only where a killed session stopped (see above). The next open
// replays it.
TEST_F(KyIndexJournalTest, AJournalThatCannotBeReadBackIsKeptForTheNextOpen) {
    struct Case {
        const char* name;
        int64_t offset;  // in the journal of KilledSession: its header, then the page's record
        int failingRead; // and the chunk's, each a 24-byte head and the saved bytes
        bool blockUntouched;
    };
    const std::vector<Case> cases = {
        {"the header", 0, 1, true},
        {"the head of the first record", 32, 1, true},
        {"the bytes of the first record", 56, 1, true},
        {"the head of the last record", 1080, 1, true},
        {"the bytes of the first record, read again to be put back", 56, 2, false},
    };
    for (const Case& c : cases) {
        const std::string journal = KilledSession();
        const ZoneFiles killed = BlockFiles();
        int reads = 0;
        SetIndexReadHook([&](const std::string& file, int64_t offset) {
            return !(file.ends_with(".JNL") && offset == c.offset && ++reads == c.failingRead);
        });
        LogCapture log;
        EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Failed) << c.name;
        SetIndexReadHook({});
        EXPECT_EQ(reads, c.failingRead) << c.name;
        EXPECT_EQ(log.Count("kept"), 1u) << c.name << "\n" << log.All();
        EXPECT_EQ(Bytes("Block_0.JNL"), journal) << c.name;
        if (c.blockUntouched) {
            EXPECT_TRUE(BlockFiles() == killed) << c.name;
        }
        EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Clean) << c.name;
        EXPECT_TRUE(Bytes("Block_0.IND") == index) << c.name;
        EXPECT_TRUE(Bytes("Block_0.CNK") == chunks) << c.name;
        EXPECT_EQ(Bytes("Block_0.JNL"), "") << c.name;
    }
}

// While an object of this process replays a journal, other objects of the process wait for it
// and then go on: a searcher reads the block as the replay left it, never as damaged, and a
// session starts on it instead of refusing to index it.
TEST_F(KyIndexJournalTest, OtherObjectsWaitForAReplayAndThenGoOn) {
    KilledSession();
    auto searcher = Server();
    std::atomic<bool> replaying{false};
    std::thread search;
    std::thread session;
    int status = 0;
    Ids ids;
    std::unique_ptr<KyIndexJournal> attached;
    SetIndexReadHook([&](const std::string& file, int64_t) {
        if (replaying || !file.ends_with(".JNL"))
            return true;
        replaying = true;
        EXPECT_TRUE(KyIndexJournal::InUse(path));
        search = std::thread([&] { status = Select(*searcher, "NAME:n1", ids); });
        session = std::thread([&] { attached = KyIndexJournal::Attach(path); });
        // Long enough for both to meet the replay, which they must then wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    });
    LogCapture log;
    EXPECT_EQ(KyIndexJournal::Recover(path), KyJournalState::Clean);
    SetIndexReadHook({});
    search.join();
    session.join();
    EXPECT_TRUE(replaying);
    EXPECT_EQ(status, 1) << log.All();
    EXPECT_EQ(ids, Ids{1});
    EXPECT_TRUE(attached) << log.All();
    EXPECT_EQ(log.Count("being brought back"), 0u) << log.All();
}

} // namespace
