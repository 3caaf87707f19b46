// The index server through its six IKyDataSource operations, with result sets built as the
// kernel builds them: its table, the statuses of its commands, its registry parameters and
// debug log, and the move from searching to indexing.
#include "DataSources/KyBlockFile.h"
#include "kernel/KyFlags.h"
#include "kernel/KyWordsAdapter.h"
#include "tests/support/KyIndexZone.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::pair<std::string, int>>;

// An INFO answer is a flat list with two entries to a row: the name with its flags as a number,
// then the same flags in words. The step of 2 picks the first of each pair. A set without records
// gives no rows, which is how an unknown table compares equal to an empty list.
Rows InfoRows(const KyDataSet& set) {
    Rows rows;
    if (set.Records)
        for (int i = 0; i < set.Records->Count(); i += 2)
            rows.emplace_back(set.Records->Get(i)->Value, set.Records->Get(i)->Flags);
    return rows;
}

class KyDataServerTest : public KyIndexTest {
protected:
    // The base fixture is set up first, then Flags is written as 0. The parameter test deletes the
    // key again for its own cases, so it does not depend on this value.
    void SetUp() override {
        KyIndexTest::SetUp();
        SetParam("Flags", 0);
    }
};

// The kernel describes a source before it opens it.
TEST_F(KyDataServerTest, InfoDescribesTheTableWithoutAnOpen) {
    struct Case {
        const char* name;
        const char* table;
        Rows rows;
        int flags;
    };
    // An empty table name asks for the list of tables, and that answer lacks DS_COMPLETE. An
    // unknown table is no error: it answers 1 with no rows and is marked complete like a known
    // one.
    const std::vector<Case> cases = {
        {"the list of tables", "", {{"tbIndex", CMD_SELECT | CMD_INSERT}}, 0x410},
        {"the table's fields",
         "tbIndex",
         {{"Index", FIELD_STRING},
          {"Rec", FIELD_STRING},
          {"Sign", FIELD_STRING},
          {"IDD", FIELD_INT}},
         DS_COMPLETE},
        {"another table", "tbDoc", {}, DS_COMPLETE},
    };
    ServerPtr server(new KyDataServerImpl());
    for (const Case& c : cases) {
        KyDataSet set(c.table);
        set.Command = CMD_INFO;
        EXPECT_EQ(server->Execute(&set), 1) << c.name;
        EXPECT_EQ(InfoRows(set), c.rows) << c.name;
        EXPECT_EQ(set.Flags, c.flags) << c.name;
        EXPECT_EQ(set.RowWidth, 2) << c.name;
        // The list of tables is the one case with a single row, so the row count serves to select
        // it here.
        if (c.rows.size() == 1) {
            // Bit 2 is both CMD_INSERT and DS_TREEVIEW.
            EXPECT_EQ(set.Records->Get(1)->Value, "CMD_SELECT | CMD_INSERT | DS_TREEVIEW")
                << c.name;
        }
        EXPECT_EQ(server->ReleaseDataSet(&set), 1) << c.name;
        EXPECT_EQ(set.Records, nullptr) << c.name;
    }
    EXPECT_EQ(server->GetFlags(), 0x410);
}

// An index with one document is written and closed first, so the second server starts as a
// searcher over finished files. That one server then takes all the cases in turn, which also shows
// that a refused command does not spoil the next.
TEST_F(KyDataServerTest, CommandsAnswerWithTheirStatuses) {
    {
        auto server = Server();
        ASSERT_EQ(InsertDocument(*server, 1, {{"NAME", "apple tree"}}), 1);
        ASSERT_EQ(server->Close(), 1);
    }
    auto server = Server();
    struct Case {
        const char* name;
        int command;
        const char* fields;
        const char* where;
        bool subjectArea;
        int status;
    };
    // The statuses fall into three groups. 0x100008 stands for a command lacking a part it needs,
    // such as the IDD field or the word. 0x100005 stands for a word that cannot be looked up, like
    // "-apple" or the stop word "the". 0 is the answer without a subject area and for commands the
    // server does not carry out.
    const std::vector<Case> cases = {
        {"a word", CMD_SELECT, "IDD", "RData=NAME:apple", true, 1},
        {"a word by its index", CMD_SELECT, "IDD", "Sign=tree AND Index=NAME", true, 1},
        {"no IDD among the fields", CMD_SELECT, "Name", "RData=NAME:apple", true, 0x100008},
        {"no word", CMD_SELECT, "IDD", "Index=NAME", true, 0x100008},
        {"a word beginning with no letter", CMD_SELECT, "IDD", "RData=NAME:-apple", true, 0x100005},
        {"a stop word", CMD_SELECT, "IDD", "RData=NAME:the", true, 0x100005},
        {"no subject area", CMD_SELECT, "IDD", "RData=NAME:apple", false, 0},
        {"an update", CMD_UPDATE, "IDD", "RData=NAME:apple", true, 0},
        {"a delete", CMD_DELETE, "IDD", "RData=NAME:apple", true, 0},
        {"a drop", CMD_DROP, "IDD", "RData=NAME:apple", true, 0},
    };
    for (const Case& c : cases) {
        auto set = Command(c.command);
        ParseFieldList(c.fields, *set->Fields);
        ParseWhere(c.where, *set->Where, " AND ");
        area->MapFieldsByName(set->Where.get());
        // The conditions are already parsed and mapped at this point, so the missing area is the
        // one difference from the first case.
        if (!c.subjectArea)
            set->SubjectArea = nullptr;
        EXPECT_EQ(server->Execute(set.get()), c.status) << c.name;
        // The server keeps the status of its last command, and it must agree with the returned
        // value on refusals as well.
        EXPECT_EQ(server->Status, c.status) << c.name;
        if (c.status == 1) {
            EXPECT_NE(set->IDs, nullptr) << c.name;
        } else {
            EXPECT_EQ(set->IDs, nullptr) << c.name << ": the ID list is not touched";
        }
        // Fetch answers 1 and sets the flags after refused commands too, so its result says
        // nothing about whether the select worked.
        EXPECT_EQ(server->Fetch(set.get(), 0), 1) << c.name;
        EXPECT_EQ(set->Flags, 0x410) << c.name;
        server->ReleaseDataSet(set.get());
    }
    EXPECT_EQ(server->Execute(nullptr), 0);

    struct InsertCase {
        const char* name;
        std::function<void(KyDataSet&)> fill;
        int status;
    };
    // An insert needs an IDD that reads as a number other than 0. The text "x7" ends with the same
    // status as a plain 0 and as no IDD at all.
    const std::vector<InsertCase> inserts = {
        {"no IDD", [](KyDataSet& set) { set.Fields->AddValue("NAME", "pear"); }, 0x100008},
        {"an IDD of 0", [](KyDataSet& set) { set.Fields->AddValue("IDD", "0"); }, 0x100008},
        {"an IDD that is no number", [](KyDataSet& set) { set.Fields->AddValue("IDD", "x7"); },
         0x100008},
        {"no subject area",
         [](KyDataSet& set) {
             set.Fields->AddValue("IDD", "2");
             set.SubjectArea = nullptr;
         },
         0},
    };
    for (const InsertCase& c : inserts) {
        auto set = Command(CMD_INSERT);
        c.fill(*set);
        EXPECT_EQ(server->Execute(set.get()), c.status) << c.name;
    }
    // The refused inserts must leave the server able to search, with document 1 still its only hit
    // for the word.
    EXPECT_EQ(Found(*server, "NAME:apple"), Ids{1});
    EXPECT_EQ(server->Close(), 1);
}

// Open succeeds without a usable zone and notes "no zone" once in the log. The lack shows later,
// when select and insert both answer 0. The second settings text has an Alias that names a bare
// file without a folder.
TEST_F(KyDataServerTest, WithoutAZoneFolderNothingIsFoundOrIndexed) {
    for (const std::string& settings :
         {std::string(kTestInitText), std::string(kTestInitText) + "\nAlias=database.ini"}) {
        ServerPtr server(new KyDataServerImpl());
        LogCapture log;
        EXPECT_EQ(server->Open(settings.c_str()), 1);
        EXPECT_EQ(log.Count("no zone"), 1u) << settings << "\n" << log.All();
        Ids ids;
        EXPECT_EQ(Select(*server, "NAME:apple", ids), 0);
        EXPECT_EQ(InsertDocument(*server, 1, {{"NAME", "apple"}}), 0);
        EXPECT_EQ(server->GetFlags(), 0x410);
        EXPECT_EQ(server->Close(), 1);
    }
    // An empty folder joined to the block's file name would point at the root, so the root is
    // checked along with the program folder.
    EXPECT_FALSE(fs::exists("/Block_0.IND"));
    EXPECT_FALSE(fs::exists(folder.Path("Block_0.IND")));
}

// The parameters as the registry gives them: defaults for what is missing, the caches raised
// to a page and a chunk, and values that would break the block layout refused.
TEST_F(KyDataServerTest, ParametersShapeTheBlocksOrAreRefused) {
    struct Case {
        const char* name;
        std::map<std::string, int> params; // none: the key is missing
        int status;                        // of the insert and the lookup
        size_t chunkSize;                  // bytes a new word takes in the chunk file
        int wordSize;                      // the dictionary's MaxWordLen after each command
        size_t wordLength;                 // of the 25-letter word as stored
        const char* logged;
    };
    // Word limit and chunk size depend on each other. Accepted pairs are 40 bytes for 19 letters
    // and 32 for 11, which both leave 21 bytes beside the word; 36 for 19 leaves 17 and is
    // refused. A ChunkSize of 8 is reported as 32, so the value is raised before it is checked.
    // Zero and negative values count as missing.
    const std::vector<Case> cases = {
        {"no key", {}, 1, 40, 19, 19, nullptr},
        {"values read as defaults",
         {{"SizeWordDef", 0}, {"ChunkSize", -3}, {"CircuitLen", 0}, {"Flags", 0}},
         1,
         40,
         19,
         19,
         nullptr},
        {"a shorter word", {{"SizeWordDef", 12}, {"Flags", 0}}, 1, 40, 12, 12, nullptr},
        {"a chunk raised to 32", {{"SizeWordDef", 11}, {"ChunkSize", 20}}, 1, 32, 11, 11, nullptr},
        {"a longer word in a larger chunk",
         {{"SizeWordDef", 40}, {"ChunkSize", 64}},
         1,
         64,
         40,
         25,
         nullptr},
        {"tiny caches",
         {{"IndexCacheSize", 5}, {"MaxChunkCacheSize", 5}, {"Flags", 0}},
         1,
         40,
         19,
         19,
         nullptr},
        {"a word of 300", {{"SizeWordDef", 300}}, 0, 0, 0, 0, "SizeWordDef=300 under"},
        {"a chunk too small for the word", {{"ChunkSize", 36}}, 0, 0, 0, 0, "ChunkSize=36"},
        {"a chunk raised but still too small", {{"ChunkSize", 8}}, 0, 0, 0, 0, "ChunkSize=32"},
        {"a chunk far too large", {{"ChunkSize", 70000}}, 0, 0, 0, 0, "ChunkSize=70000"},
    };
    // The letter s is left out, which makes 25 letters. That is longer than the default limit of
    // 19, so the word is cut to 19, and shorter than 40, so it is then stored whole.
    const std::string letters = "abcdefghijklmnopqrtuvwxyz";
    int zoneNumber = 0;
    for (const Case& c : cases) {
        // Without this, values of the case before, or the Flags of SetUp, would remain, and "no
        // key" would not be tested at all.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kIndexParamsKey);
        SetParams(c.params);
        const std::string zone = "z" + std::to_string(++zoneNumber);
        // A zone of its own gives each case an empty index, which the exact file size checked
        // below relies on.
        NewZone(zone);
        LogCapture log;
        auto server = Server(zone);
        auto words = area->Words();
        // The limit is put to a wrong value on purpose. Finding c.wordSize afterwards proves that
        // the insert itself set the shared dictionary to the server's limit. The same is done
        // before the lookup.
        words->MaxWordLen = 3;
        EXPECT_EQ(InsertDocument(*server, 7, {{"TXT", letters}}), c.status) << c.name;
        if (c.status == 1) {
            EXPECT_EQ(words->MaxWordLen, c.wordSize) << c.name << ": cut as the index cuts";
        }
        Ids ids;
        words->MaxWordLen = 3;
        // The lookup is given all 25 letters. It can hit a stored word of 19 or 11 only if the
        // query is cut by the same limit as the index.
        EXPECT_EQ(Select(*server, "TXT:" + letters, ids), c.status) << c.name;
        if (c.status == 1) {
            EXPECT_EQ(ids, Ids{7}) << c.name;
            EXPECT_EQ(words->MaxWordLen, c.wordSize) << c.name;
        }
        EXPECT_EQ(server->Close(), 1) << c.name;
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        }
        // Refused parameters must stop the server before it creates a block, so no index file may
        // exist, and there is no chunk to examine.
        if (c.status != 1) {
            EXPECT_FALSE(fs::exists(ZonePath(zone) + "/Block_0.IND")) << c.name;
            continue;
        }
        const std::string chunks = Bytes("Block_0.CNK", zone);
        // The chunk file has 64 bytes before its first chunk, and the single word takes one chunk:
        // 64 + 40 = 104 bytes with the defaults.
        EXPECT_EQ(chunks.size(), 64 + c.chunkSize) << c.name;
        // The stored word's length is a little-endian 16-bit number 10 bytes into the chunk, so at
        // byte 74 of the file.
        EXPECT_EQ(LE16At(chunks, 64 + 10), c.wordLength) << c.name;
        EXPECT_FALSE(fs::exists(folder.Path("KyDataServer.log"))) << c.name << ": no debug log";
    }
}

// The order of the steps matters. The old log may be deleted just once in the process, so the
// first server must remove the earlier line and the second must add to what the first wrote.
TEST_F(KyDataServerTest, TheDebugLogIsItsOwnFileDeletedOncePerProcess) {
    folder.WriteFile("KyDataServer.log", "a line of an earlier run\r\n");
    SetParam("DebugFlag", 1);
    {
        auto server = Server();
        ASSERT_EQ(InsertDocument(*server, 1, {{"NAME", "apple"}}), 1);
        EXPECT_EQ(Found(*server, "NAME:apple"), Ids{1});
        ASSERT_EQ(server->Close(), 1);
    }
    // Read after Close, so that the CloseBlock line is already part of the text.
    const std::string first = folder.ReadFile("KyDataServer.log");
    EXPECT_EQ(first.find("earlier run"), std::string::npos);
    // The line shows SZ_BCHUNK=0 for a ChunkSize that is not set, although blocks made with these
    // defaults have chunks of 40 bytes. The cache size is 2 * 1024 * 1024.
    const std::string setParams = "  KyDataServer: SetParams : SZ_WORD=19 SZ_BCHUNK=0 "
                                  "MAX_CIRCUIT_LEN=10 CacheIndexSize=2097152\r\n";
    for (const std::string& line : {setParams, std::string("KyDataServer: Create block : "),
                                    std::string("KyDataServer: AddWord : APPLE\r\n"),
                                    std::string("KyDataServer: Find : Word=APPLE. Count=1\r\n"),
                                    std::string("KyDataServer: CloseBlock\r\n")})
        EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
    {
        auto server = Server();
        EXPECT_EQ(Found(*server, "NAME:apple"), Ids{1});
    }
    // Searching backwards from position 0 can match only at the start, so this checks that the new
    // log begins with the whole of the first one.
    EXPECT_EQ(folder.ReadFile("KyDataServer.log").rfind(first, 0), 0u) << "kept, lines added";

    // The flag takes effect with a server opened afterwards. The log is removed by hand, so a file
    // found at the end could only come from the quiet server.
    SetParam("DebugFlag", 0);
    fs::remove(folder.Path("KyDataServer.log"));
    auto quiet = Server();
    EXPECT_EQ(Found(*quiet, "NAME:apple"), Ids{1});
    EXPECT_FALSE(fs::exists(folder.Path("KyDataServer.log")));
}

// The texts of the debug log's lines, in order.
std::vector<std::string> LogTexts(const std::string& log) {
    std::vector<std::string> texts;
    const std::string marker = "  KyDataServer: ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at)) {
        // The position moves past the marker, which both starts the text and keeps the next search
        // from finding the same marker again.
        at += marker.size();
        const size_t end = log.find("\r\n", at);
        // If the last line has no line end, end is npos and the substring runs to the end of the
        // log, so the text is kept.
        texts.push_back(log.substr(at, end - at));
    }
    return texts;
}

// Compares whole texts, so a line that merely begins with the wanted text does not count.
size_t CountOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

// Where a page is taken from and written to, and a chunk cache that cannot grow: with the
// index cache holding the first-level pages, or only the first page, or a chunk cache refused.
TEST_F(KyDataServerTest, TheDebugLogFollowsPagesAndChunks) {
    // The first-level page of "A" and the entry of the second letter "P".
    const std::string page = std::to_string(FirstLevelPage('A'));
    // APPLE is the first word indexed, so its chunk lies at 64, directly after the bytes that open
    // the chunk file. Entries take four bytes, which puts that of "P", code 80, at 4 * 80 = 320.
    const std::string post =
        "PostIndex : IndexBlock=" + page + ", CharIndex=" + std::to_string(4 * 'P') + ", choffs=64";
    const std::string fatal = "KyDataServer::AddChunkToCache - FATAL ERROR in memory reallocation";
    struct Case {
        const char* name;
        int indexCacheSize;
        bool chunkCacheRefused;
        const char* indexedFrom; // where the insert takes the page
        bool pageWritten;        // the page lies past the index cache
        size_t fatalLines;
        size_t chunksToFile;
    };
    // The document's three words make three chunks. An index cache size of 0 means the default,
    // while 1 is raised to a single page, which leaves the page of "A" outside the cache. The
    // refused chunk cache reports its failure once, yet all three chunks go to the file, so growth
    // is not tried again for the later words.
    const std::vector<Case> cases = {
        {"default caches", 0, false, "Cache", false, 0, 0},
        {"an index cache of one page", 1, false, "File", true, 0, 0},
        {"a chunk cache that cannot grow", 0, true, "Cache", false, 1, 3},
    };
    SetParam("DebugFlag", 1);
    int zoneNumber = 0;
    for (const Case& c : cases) {
        SetParam("IndexCacheSize", c.indexCacheSize);
        // The hook refuses growth for the chunk part alone, so the other parts still get their
        // memory and the failure can be pinned to the chunks. The other cases install an empty
        // hook.
        SetFrontGrowthHook(c.chunkCacheRefused ? KyFrontGrowthHook([](KyBlockPart part, int64_t) {
            return part != KyBlockPart::Chunks;
        })
                                               : KyFrontGrowthHook());
        const std::string zone = "z" + std::to_string(++zoneNumber);
        NewZone(zone);
        // The server deletes the log once per process, so later cases would add to the lines of
        // earlier ones and the exact counts would fail.
        fs::remove(folder.Path("KyDataServer.log"));
        {
            auto server = Server(zone);
            ASSERT_EQ(InsertDocument(*server, 1, {{"NAME", "apple pear plum"}}), 1) << c.name;
            ASSERT_EQ(server->Close(), 1) << c.name;
        }
        // Taken out before the search and the next case, which must run with normal growth.
        SetFrontGrowthHook({});
        const std::vector<std::string> indexed = LogTexts(folder.ReadFile("KyDataServer.log"));
        // "pear" and "plum" begin with P and start from another first-level page, so the page of
        // "A" is fetched exactly once.
        EXPECT_EQ(CountOf(indexed, std::string("GetIndexBlock from ") + c.indexedFrom + " " + page),
                  1u)
            << c.name;
        const auto posted = std::find(indexed.begin(), indexed.end(), post);
        ASSERT_NE(posted, indexed.end()) << c.name;
        // The iterator is compared with the end before posted[1] is read. A page outside the cache
        // must be written back directly after its entry is changed, so the very next line counts.
        EXPECT_EQ(posted + 1 != indexed.end() && posted[1] == "PostIndex : WriteIndexFile",
                  c.pageWritten)
            << c.name;
        EXPECT_EQ(CountOf(indexed, "PostIndex : WriteIndexFile"), c.pageWritten ? 3u : 0u)
            << c.name;
        EXPECT_EQ(CountOf(indexed, fatal), c.fatalLines) << c.name;
        EXPECT_EQ(CountOf(indexed, "AddChunkToFile"), c.chunksToFile) << c.name;
        // Whatever way the chunks take, the two counts must add up to the three words.
        EXPECT_EQ(CountOf(indexed, "AddChunkToCache"), 3u - c.chunksToFile) << c.name;
        if (c.fatalLines != 0) {
            // The chunk that met the refusal is not lost: the line right after the error shows it
            // going to the file.
            const auto refused = std::find(indexed.begin(), indexed.end(), fatal);
            EXPECT_TRUE(refused + 1 != indexed.end() && refused[1] == "AddChunkToFile") << c.name;
        }

        // A searcher takes every page from the file.
        fs::remove(folder.Path("KyDataServer.log"));
        {
            auto server = Server(zone);
            EXPECT_EQ(Found(*server, "NAME:apple"), Ids{1}) << c.name;
            EXPECT_EQ(Found(*server, "NAME:plum"), Ids{1}) << c.name;
        }
        // Read after the block above has ended, so the searching server is already gone. Its two
        // lookups start from the pages of A and P, which is why the page of "A" again appears
        // once.
        const std::vector<std::string> searched = LogTexts(folder.ReadFile("KyDataServer.log"));
        EXPECT_EQ(CountOf(searched, "GetIndexBlock from File " + page), 1u) << c.name;
        for (const std::string& text : searched)
            EXPECT_EQ(text.rfind("GetIndexBlock from Cache", 0), std::string::npos)
                << c.name << ": " << text;
    }
}

// The first insert after a lookup closes the read handles and moves to indexing: its words
// are found at once through the caches and after the close from the files.
TEST_F(KyDataServerTest, AnInsertAfterALookupIndexes) {
    {
        auto server = Server();
        ASSERT_EQ(InsertDocument(*server, 1, {{"NAME", "apple"}}), 1);
        ASSERT_EQ(server->Close(), 1);
    }
    auto server = Server();
    // This lookup is what puts the server into searching. Without it the insert below would start
    // from a server that had not yet opened anything for reading.
    EXPECT_EQ(Found(*server, "NAME:apple"), Ids{1});
    EXPECT_EQ(server->GetFlags(), 0x410);
    ASSERT_EQ(InsertDocument(*server, 2, {{"NAME", "apple pear"}}), 1);
    ASSERT_EQ(InsertValue(*server, 2, "KEY:296005A"), 1);
    // The bit 0x1000 appears with the first insert and goes again at Close, so the flags tell
    // which state the server is in.
    EXPECT_EQ(server->GetFlags(), 0x1410);
    // The answer joins document 1, written by the earlier server, with document 2, which so far
    // exists in the caches.
    EXPECT_EQ(Found(*server, "NAME:apple"), (Ids{1, 2}));
    EXPECT_EQ(Found(*server, "NAME:pear"), Ids{2});
    EXPECT_EQ(Found(*server, "KEY:296005A"), Ids{2});
    {
        auto searcher = Server();
        // A second server reads the files alone, so it still sees the old index. After Close a new
        // searcher finds both documents.
        EXPECT_EQ(Found(*searcher, "NAME:apple"), Ids{1}) << "the caches are not written yet";
    }
    ASSERT_EQ(server->Close(), 1);
    EXPECT_EQ(server->GetFlags(), 0x410);
    auto searcher = Server();
    EXPECT_EQ(Found(*searcher, "NAME:apple"), (Ids{1, 2}));
    EXPECT_EQ(Found(*searcher, "KEY:296005A"), Ids{2});
}

// A field that carries the words its caller read from it is indexed by those words, without a
// read of its own; words read under another word limit, by another dictionary, or from a field
// taken whole, are not taken and the field is read again.
TEST_F(KyDataServerTest, AFieldIsIndexedByTheWordsReadFromItUnderTheServersWordLimit) {
    // A case says whether the field's ready words should be used. The limit, the reader and the
    // flags must all fit; the last three cases spoil one of them at a time.
    struct Carried {
        std::string name;
        int flags;
        int32_t limit;
        bool byTheServersDictionary;
        bool taken;
    };
    const std::vector<Carried> cases = {
        {"read under the word limit", 0, 19, true, true},
        {"read under another word limit", 0, 18, true, false},
        {"read by another dictionary", 0, 19, false, false},
        {"a field taken whole", RF_NOTPARSE, 19, true, false},
    };
    // The same dictionary read again, as a subject area read again holds it.
    const auto again = std::make_shared<KyWordsAdapter>(area->Words()->Folder);
    int id = 0;
    for (const Carried& c : cases) {
        ++id;
        auto server = Server();
        KyRecBlock record("RData");
        // The value and the ready words differ on purpose. A hit for "apple" means that the field
        // was read again, a hit for "pear" that the ready words were taken.
        KyRecString* field = record.AddValue("TXT", "apple");
        // The words stand one after another, each ended by a zero byte. The length must be given,
        // since a string made from the literal alone would stop after PEAR: 5 + 4 + 6 = 15 bytes.
        field->Words = std::string("PEAR\0THE\0PLUMS\0", 15);
        field->WordsLimit = c.limit;
        // The field holds a plain pointer, so the dictionary must outlive the insert. The variable
        // "again" lives until the end of the test for this reason.
        field->WordsReader = c.byTheServersDictionary ? area->Words().get() : again.get();
        field->Flags |= c.flags;
        ASSERT_EQ(InsertRecords(*server, id, record), 1) << c.name;
        ASSERT_EQ(server->Close(), 1) << c.name;
        auto searcher = Server();
        // All cases share one zone and their documents pile up under the same words, so the test
        // looks for its own ID in the answer instead of comparing the whole list.
        const auto holds = [&](const std::string& word) {
            const Ids ids = Found(*searcher, "TXT:" + word);
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        EXPECT_EQ(holds("pear"), c.taken) << c.name;
        EXPECT_EQ(holds("plum"), c.taken) << c.name;
        EXPECT_EQ(holds("apple"), !c.taken) << c.name;
    }
}

} // namespace
