// The zone's derived posting file: its reader refuses what it cannot trust, and the index
// server answers every word and prefix lookup with the same ids in the same order whether the
// file is present, absent, stale, damaged or cut, while another process indexes, and after a
// build killed midway.
#include "DataSources/KyPostingBuilder.h"
#include "DataSources/KyPostingFile.h"
#include "DataSources/KySearchCache.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/SpillFile.h"
#include "tests/support/KyIndexZone.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <sched.h>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;

constexpr int kDocuments = 2500;
constexpr size_t kVocabulary = 500;

struct Answer {
    int status = 0;
    Ids ids;
    bool operator==(const Answer&) const = default;
};
using Answers = std::vector<Answer>;

// Words of letters from both halves of the code page, some longer than the index keeps.
std::vector<std::string> Vocabulary(size_t size) {
    std::mt19937 random(15);
    const std::string letters = "ABCDEFGHIKLMNOPRSTU\xC0\xC1\xC2\xC3\xC4\xC5\xC8\xCA\xCB\xCE";
    std::vector<std::string> words;
    while (words.size() < size) {
        const size_t length = 2 + random() % (words.size() % 7 == 0 ? 22 : 8);
        std::string word;
        for (size_t i = 0; i < length; ++i)
            word += letters[random() % (i < 2 ? 4 : letters.size())];
        words.push_back(word);
    }
    return words;
}

DocumentFields Document(const std::vector<std::string>& words, int id) {
    std::mt19937 random(static_cast<unsigned>(id));
    // Low ranks far more often, as in text.
    const auto word = [&] {
        const size_t a = random() % words.size();
        const size_t b = random() % words.size();
        return words[a * b / words.size()];
    };
    std::string text;
    for (int i = 0, count = 6 + static_cast<int>(random() % 10); i < count; ++i)
        text += word() + " ";
    return {{"NAME", word() + " " + word()}, {"TXT", text}};
}

class KyPostingTest : public KyIndexTest {
protected:
    void SetUp() override {
        KyIndexTest::SetUp();
        SetSearchCacheTimes({milliseconds(0), milliseconds(0)});
        // Several blocks, so that coverage, order and dedup span them.
        SetParams({{"Flags", 1}, {"MaxChunkCacheSize", 64 + 40 * 1500}});
        params.SZ_WORD = IndexServerWordSize();
        UseVocabulary(60);
    }
    void UseVocabulary(size_t size) {
        words = Vocabulary(size);
        queries.clear();
        for (const std::string& word : words) {
            queries.push_back("RData=TXT:" + word);
            queries.push_back("RData=NAME:" + word);
            queries.push_back("Index=Name AND Sign=" + word);
        }
        for (size_t i = 0; i < words.size(); i += 3)
            for (size_t length = 1; length <= 4; ++length) {
                queries.push_back("RData=TXT:" + words[i].substr(0, length) + "*");
                queries.push_back("Index=Name AND Sign=" + words[i].substr(0, length) + "*");
            }
    }
    void TearDown() override {
        KyPostingBuilder::WaitAll();
        KyPostingVersion::WaitForChecks();
        KyPostingBuilder::SetWriteHook({});
        SetIndexReadHook({});
        SetSearchCacheTimes();
        SpillFile::SetReleaseSize(0);
    }

    void Index(int first, int last) const {
        auto server = Server();
        for (int id = first; id <= last; ++id)
            ASSERT_EQ(InsertDocument(*server, id, Document(words, id)), 1) << id;
        ASSERT_EQ(server->Close(), 1);
    }
    Answers Ask(KyDataServerImpl& server) const {
        Answers answers;
        for (const std::string& query : queries) {
            Answer answer;
            answer.status = SelectWhere(server, query, answer.ids);
            answers.push_back(std::move(answer));
        }
        return answers;
    }
    Answers Ask() const {
        auto server = Server();
        return Ask(*server);
    }
    std::string PostingPath() const { return ZonePath() + "/Postings.KYP"; }
    std::string ZoneWinPath() const { return folder.WinPath("zones/zone"); }
    bool Build() const { return KyPostingBuilder::Build(Alias(), ZoneWinPath(), params); }
    // What the blocks alone answer.
    Answers Walked() const {
        const std::string saved = fs::exists(PostingPath()) ? Bytes("Postings.KYP") : "";
        fs::remove(PostingPath());
        Answers answers = Ask();
        if (!saved.empty())
            SetBytes("Postings.KYP", saved);
        return answers;
    }
    int BlockCount() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(ZonePath()))
            count += entry.path().extension() == ".IND";
        return count;
    }
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(ZonePath()))
            if (entry.path().filename().string().rfind("Postings.KYP.tmp", 0) == 0)
                found.push_back(entry.path().filename().string());
        return found;
    }
    static size_t Total(const Answers& answers) {
        size_t ids = 0;
        for (const Answer& answer : answers)
            ids += answer.ids.size();
        return ids;
    }

    // Ids 1, 1 + step, 1 + 2 * step, ...
    static std::vector<int32_t> Spaced(size_t count, int32_t step) {
        std::vector<int32_t> ids(count);
        for (size_t i = 0; i < count; ++i)
            ids[i] = static_cast<int32_t>(1 + step * static_cast<int32_t>(i));
        return ids;
    }
    static std::string UniformWord(int term) {
        char word[16];
        std::snprintf(word, sizeof word, "W%06d", term);
        return word;
    }
    // A file of one block whose terms are UniformWord(0), UniformWord(1), ..., each with the ids.
    std::vector<uint8_t> UniformFile(int terms, const std::vector<int32_t>& ids) const {
        std::vector<KyCoveredBlock> blocks(1);
        blocks[0].Name = "Block_0";
        KyPostingWriter writer(params, blocks);
        std::vector<uint8_t> coded;
        const bool rising = EncodePostingIds(ids.data(), ids.size(), coded);
        for (int i = 0; i < terms; ++i) {
            writer.BeginTerm(UniformWord(i), 0x0101);
            writer.AddSegment(0, 0, static_cast<uint32_t>(ids.size()), rising, coded.data(),
                              coded.size());
        }
        return writer.Finish();
    }

    std::vector<std::string> words;
    std::vector<std::string> queries;
    KyIndexParams params;
};

// Lookups answer alike in every state of the file, before and after its own check has been
// over it, and with the file in place they read no block at all.
TEST_F(KyPostingTest, LookupsAnswerAlikeWithTheFileInAnyState) {
    UseVocabulary(kVocabulary);
    Index(1, kDocuments);
    KyPostingBuilder::WaitAll();
    ASSERT_TRUE(fs::exists(PostingPath()));
    ASSERT_GE(BlockCount(), 3);
    const std::string built = Bytes("Postings.KYP");
    const Answers reference = Walked();
    ASSERT_GT(Total(reference), 10000u);

    struct Case {
        const char* name;
        std::function<void(std::string&)> change; // of the built file's bytes
        bool remove;
        bool readsBlocks;
    };
    const auto flip = [](size_t at) {
        return [at](std::string& bytes) { bytes[at % bytes.size()] ^= 0x5A; };
    };
    const std::vector<Case> cases = {
        {"present", [](std::string&) {}, false, false},
        {"absent", [](std::string&) {}, true, true},
        {"a header byte changed", flip(20), false, true},
        {"a block stamp changed", flip(100), false, true},
        {"a term's word changed", flip(built.size() / 4), false, true},
        {"a run's bytes changed", flip(built.size() - 7), false, true},
        {"a run's first bytes changed", flip(built.size() * 3 / 4), false, true},
        {"cut to half", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }, false, true},
        {"cut to its header", [](std::string& bytes) { bytes.resize(84); }, false, true},
        {"empty", [](std::string& bytes) { bytes.clear(); }, false, true},
        {"longer", [](std::string& bytes) { bytes += "extra"; }, false, true},
    };
    for (const Case& c : cases) {
        std::string bytes = built;
        c.change(bytes);
        SetBytes("Postings.KYP", bytes);
        if (c.remove)
            fs::remove(PostingPath());
        size_t blockReads = 0;
        SetIndexReadHook([&blockReads](const std::string& path, int64_t) {
            blockReads += path.find("Block_") != std::string::npos;
            return true;
        });
        const LogCapture log;
        auto server = Server();
        const Answers answers = Ask(*server);
        // Again once the file's own check has been over all of it.
        KyPostingVersion::WaitForChecks();
        const Answers checked = Ask(*server);
        SetIndexReadHook({});
        EXPECT_EQ(answers, reference) << c.name;
        EXPECT_EQ(checked, reference) << c.name;
        if (!c.readsBlocks) {
            EXPECT_EQ(blockReads, 0u) << c.name;
        }
        EXPECT_LE(log.Count("Postings.KYP is ignored"), 1u) << c.name << log.All();
    }
}

// A file cut in place while a server reads it: every lookup still answers as the blocks do.
TEST_F(KyPostingTest, AFileCutUnderAReaderIsNoticed) {
    Index(1, 300);
    KyPostingBuilder::WaitAll();
    const Answers reference = Walked();
    auto server = Server();
    ASSERT_EQ(Ask(*server), reference);
    fs::resize_file(PostingPath(), fs::file_size(PostingPath()) / 3);
    EXPECT_EQ(Ask(*server), reference);
}

// A file cut in place while a server that looks at its path only once an hour reads it
// through its mapping: the lookups that meet the cut walk the blocks, logged once per version.
TEST_F(KyPostingTest, AFileCutUnderAMappingIsNoticedByTheReadThatMeetsIt) {
    Index(1, 300);
    KyPostingBuilder::WaitAll();
    const Answers reference = Walked();
    SetSearchCacheTimes({milliseconds(0), hours(1)});
    auto server = Server();
    ASSERT_EQ(Ask(*server), reference);
    fs::resize_file(PostingPath(), 84);
    const LogCapture log;
    EXPECT_EQ(Ask(*server), reference);
    // Once for the version that was read, once for the cut one the server then opens.
    const size_t lines = log.Count("Postings.KYP is ignored");
    EXPECT_GE(lines, 1u) << log.All();
    EXPECT_LE(lines, 2u) << log.All();
    EXPECT_EQ(Ask(*server), reference);
    EXPECT_EQ(log.Count("Postings.KYP is ignored"), lines) << log.All();
}

// A session on a covered block moves the file aside before its first write, and a reader of
// this process drops the block at the write itself, even when it looks at the file's path
// only once an hour; the next build copies what still holds and walks only the changed block.
TEST_F(KyPostingTest, AStaleFileIsNeverAnsweredFrom) {
    SetParam("MaxChunkCacheSize", 64 + 40 * 300);
    Index(1, 400);
    KyPostingBuilder::WaitAll();
    const int blocks = BlockCount();
    ASSERT_GE(blocks, 2);
    SetSearchCacheTimes({milliseconds(0), hours(1)});
    auto reader = Server();
    const Answers before = Ask(*reader);
    {
        // Right after the build: its change may fall in the clock tick of the stamps.
        auto writer = Server();
        for (int id = 400 + 1; id <= 400 + 3; ++id)
            ASSERT_EQ(InsertDocument(*writer, id, Document(words, id)), 1);
        EXPECT_FALSE(fs::exists(PostingPath()));
        EXPECT_EQ(Temporaries().size(), 1u);
        const Answers during = Ask(*reader);
        EXPECT_EQ(during, before);
        ASSERT_EQ(writer->Close(), 1);
    }
    ASSERT_EQ(BlockCount(), blocks) << "the session had to add a block; give it more room";
    SetSearchCacheTimes({milliseconds(0), milliseconds(0)});
    KyPostingBuilder::WaitAll();
    SetSearchCacheTimes({milliseconds(0), hours(1)});
    const Answers after = Ask(*reader);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, Walked());
    EXPECT_TRUE(Temporaries().empty());

    // Only the changed block is read again by an incremental build.
    SetSearchCacheTimes({milliseconds(0), milliseconds(0)});
    Index(400 + 4, 400 + 4);
    KyPostingBuilder::WaitAll();
    // Reads of the build's thread only: the session reads block headers too.
    std::mutex readLock;
    std::set<std::string> read;
    const std::thread::id session = std::this_thread::get_id();
    SetIndexReadHook([&](const std::string& path, int64_t) {
        if (std::this_thread::get_id() != session) {
            const std::lock_guard<std::mutex> guard(readLock);
            read.insert(ExtractFileName(path));
        }
        return true;
    });
    Index(400 + 5, 400 + 5);
    KyPostingBuilder::WaitAll();
    SetIndexReadHook({});
    EXPECT_EQ(read.count("Block_0.CNK"), 0u);
    EXPECT_EQ(read.count("Block_" + std::to_string(blocks - 1) + ".CNK"), 1u);
    EXPECT_EQ(Ask(), Walked());
}

// Another process indexes the zone while this one looks up: the ids that were there before
// come in the same order throughout, and afterwards the answers are the blocks' own.
TEST_F(KyPostingTest, LookupsWhileAnotherProcessIndexes) {
    Index(1, 300);
    KyPostingBuilder::WaitAll();
    const Answers reference = Walked();
    Answers sortedReference = reference;
    for (Answer& answer : sortedReference)
        std::sort(answer.ids.begin(), answer.ids.end());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            auto server = Server();
            for (int id = 301; id <= 400; ++id)
                InsertDocument(*server, id, Document(words, id));
            server->Close();
        }
        _exit(0);
    }
    auto server = Server();
    int status = 0;
    for (int rounds = 0;; ++rounds) {
        const bool done = waitpid(child, &status, WNOHANG) == child;
        // A chain split by the other process may reorder a prefix's words: the ids are compared
        // as sets here, and in order once it is done.
        Answers answers = Ask(*server);
        for (Answer& answer : answers) {
            std::erase_if(answer.ids, [](int id) { return id > 300; });
            std::sort(answer.ids.begin(), answer.ids.end());
        }
        ASSERT_EQ(answers, sortedReference) << "round " << rounds;
        if (done)
            break;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Answers walked = Walked();
    EXPECT_EQ(Ask(), walked);
    ASSERT_TRUE(Build());
    EXPECT_EQ(Ask(), walked);
}

// A build killed at any of its writes leaves the zone answering as before; the next build
// removes what the killed one left.
TEST_F(KyPostingTest, ABuildKilledWhileWritingChangesNoAnswer) {
    Index(1, 300);
    KyPostingBuilder::WaitAll();
    const Answers reference = Walked();
    int64_t writes = 0;
    KyPostingBuilder::SetWriteHook([&writes](int64_t number) {
        writes = number;
        return true;
    });
    ASSERT_TRUE(Build());
    KyPostingBuilder::SetWriteHook({});
    ASSERT_GE(writes, 1);
    for (const bool withOldFile : {true, false}) {
        if (!withOldFile)
            fs::remove(PostingPath());
        for (int64_t kill = 1; kill <= writes; ++kill) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                KyPostingBuilder::SetWriteHook([kill](int64_t number) {
                    if (number == kill)
                        raise(SIGKILL);
                    return true;
                });
                Build();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "write " << kill;
            EXPECT_EQ(fs::exists(PostingPath()), withOldFile) << "write " << kill;
            EXPECT_EQ(Ask(), reference) << "write " << kill;
        }
        EXPECT_FALSE(Temporaries().empty());
        ASSERT_TRUE(Build());
        EXPECT_TRUE(Temporaries().empty());
        EXPECT_EQ(Ask(), reference);
    }
}

// A build that spills its sorted runs and its postings to disk, a block's walk at a time,
// makes the file it makes in memory, byte for byte, whether it walks the blocks or copies
// them from the file before, and leaves no file behind.
TEST_F(KyPostingTest, ABuildSpilledToDiskMakesTheSameFile) {
    UseVocabulary(kVocabulary);
    Index(1, kDocuments);
    KyPostingBuilder::WaitAll();
    ASSERT_GE(BlockCount(), 3);
    const Answers reference = Walked();
    fs::remove(PostingPath());
    ASSERT_TRUE(Build());
    const std::string inMemory = Bytes("Postings.KYP");
    const size_t files = static_cast<size_t>(
        std::distance(fs::directory_iterator(ZonePath()), fs::directory_iterator{}));

    // Every segment and every run goes to the spill at once.
    SpillFile::SetReleaseSize(1);
    struct Case {
        const char* name;
        bool oldFile; // every block is copied from it
    };
    for (const Case& c : {Case{"walked", false}, Case{"copied", true}}) {
        if (!c.oldFile)
            fs::remove(PostingPath());
        ASSERT_TRUE(Build()) << c.name;
        EXPECT_EQ(Bytes("Postings.KYP"), inMemory) << c.name;
        EXPECT_EQ(Ask(), reference) << c.name;
        EXPECT_EQ(static_cast<size_t>(
                      std::distance(fs::directory_iterator(ZonePath()), fs::directory_iterator{})),
                  files)
            << c.name;
    }
    // Some blocks copied, the changed one walked.
    Index(kDocuments + 1, kDocuments + 40);
    KyPostingBuilder::WaitAll();
    SpillFile::SetReleaseSize(0);
    EXPECT_EQ(Ask(), Walked());
}

// A build whose spill cannot be written at any of its writes makes no file, says why, and
// leaves the file before it in place.
TEST_F(KyPostingTest, ABuildWhoseSpillFailsLeavesTheFileAsItWas) {
    Index(1, 600);
    KyPostingBuilder::WaitAll();
    const Answers reference = Walked();
    const std::string before = Bytes("Postings.KYP");
    SpillFile::SetReleaseSize(512);
    int64_t writes = 0;
    KyPostingBuilder::SetWriteHook([&writes](int64_t number) {
        writes = number;
        return true;
    });
    // As every build below: each block copied from the file before.
    ASSERT_TRUE(Build());
    ASSERT_EQ(Bytes("Postings.KYP"), before);
    ASSERT_GE(writes, 4) << "the spill is written several times";
    for (const int64_t failing : {int64_t{1}, writes / 2, writes - 1, writes}) {
        SetBytes("Postings.KYP", before);
        KyPostingBuilder::SetWriteHook([failing](int64_t number) { return number != failing; });
        const LogCapture log;
        EXPECT_FALSE(Build()) << "write " << failing;
        EXPECT_EQ(log.Count("Postings.KYP is not made") + log.Count("cannot be written"), 1u)
            << "write " << failing << log.All();
        EXPECT_EQ(Bytes("Postings.KYP"), before) << "write " << failing;
        EXPECT_EQ(Ask(), reference) << "write " << failing;
    }
    KyPostingBuilder::SetWriteHook({});
    SpillFile::SetReleaseSize(0);
    EXPECT_TRUE(Temporaries().empty());
}

// Builds asked for while one runs wait for it and are done once after it, over the blocks as
// they are then; every build is put in place.
TEST_F(KyPostingTest, ABuildAskedForWhileOneRunsIsDoneOnceAfterIt) {
    Index(1, 300);
    KyPostingBuilder::WaitAll();
    LogCapture log;
    std::mutex lock;
    std::condition_variable changed;
    int writes = 0;
    bool released = false;
    KyPostingBuilder::SetWriteHook([&](int64_t) {
        std::unique_lock<std::mutex> guard(lock);
        ++writes;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
        return true;
    });
    KyPostingBuilder::Schedule(Alias(), ZoneWinPath(), params);
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return writes == 1; });
    }
    // Closed sessions ask for builds while the first one writes.
    for (int id = 301; id <= 320; ++id)
        Index(id, id);
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    KyPostingBuilder::WaitAll();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(log.Count("cannot be put in place"), 0u) << log.All();
    EXPECT_EQ(log.Count("changed while"), 0u) << log.All();
    EXPECT_TRUE(Temporaries().empty());
    // The second build covers what the sessions added.
    KyPostingBuilder::SetWriteHook({});
    ASSERT_TRUE(fs::exists(PostingPath()));
    EXPECT_EQ(Ask(), Walked());
}

// A session of the process that indexes the zone holds its builds back: its close asks again.
TEST_F(KyPostingTest, NoBuildRunsWhileASessionOfTheProcessIndexesTheZone) {
    Index(1, 200);
    KyPostingBuilder::WaitAll();
    int writes = 0;
    KyPostingBuilder::SetWriteHook([&writes](int64_t) {
        ++writes;
        return true;
    });
    auto writer = Server();
    ASSERT_EQ(InsertDocument(*writer, 201, Document(words, 201)), 1);
    KyPostingBuilder::Schedule(Alias(), ZoneWinPath(), params);
    KyPostingBuilder::WaitAll();
    EXPECT_EQ(writes, 0);
    ASSERT_EQ(writer->Close(), 1);
    KyPostingBuilder::WaitAll();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(Ask(), Walked());
}

// Blocks that are not settled, or whose journal holds a session, are left to the walk.
TEST_F(KyPostingTest, UnsettledBlocksAreNotCovered) {
    Index(1, 300);
    KyPostingBuilder::WaitAll();
    const Answers reference = Walked();
    fs::remove(PostingPath());
    SetSearchCacheTimes({hours(1), milliseconds(0)});
    EXPECT_FALSE(Build());
    EXPECT_FALSE(fs::exists(PostingPath()));
    SetSearchCacheTimes({milliseconds(0), milliseconds(0)});
    SetBytes("Block_0.JNL", "a session's bytes");
    const bool built = Build();
    EXPECT_EQ(built, BlockCount() > 1);
    fs::remove(ZonePath() + "/Block_0.JNL");
    EXPECT_EQ(Ask(), reference);
}

// The reader alone: a file it writes reads back, and every cut and every changed byte of it
// is refused or read without harm.
TEST_F(KyPostingTest, TheReaderChecksEveryLengthAndOffset) {
    std::vector<KyCoveredBlock> blocks(2);
    blocks[0].Name = "Block_0";
    blocks[1].Number = 1;
    blocks[1].Name = "Block_1";
    KyPostingWriter writer(params, blocks);
    std::vector<uint8_t> ids;
    const int32_t first[] = {5, 9, 7, 1000000};
    ASSERT_FALSE(EncodePostingIds(first, 4, ids));
    std::vector<uint8_t> risingIds;
    const int32_t rising[] = {2, 3, 900};
    ASSERT_TRUE(EncodePostingIds(rising, 3, risingIds));
    writer.BeginTerm("CAT", 0x0101);
    writer.AddSegment(0, 3, 4, false, ids.data(), ids.size());
    writer.AddSegment(1, 0, 4, false, ids.data(), ids.size());
    writer.BeginTerm("CATS", 0x0102);
    writer.AddSegment(1, 7, 3, true, risingIds.data(), risingIds.size());
    writer.BeginTerm("DOG", 0x0101);
    writer.AddSegment(0, 1, 4, false, ids.data(), ids.size());
    const std::vector<uint8_t> file = writer.Finish();
    const std::string path = folder.Path("postings");
    const std::string winPath = folder.WinPath("postings");
    const auto write = [&path](const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    };

    struct Lookup {
        const char* word;
        bool prefix;
        uint32_t terms;
    };
    const std::vector<Lookup> lookups = {{"CAT", false, 1},  {"CA", true, 2},    {"C", true, 2},
                                         {"CATS", false, 1}, {"CATSX", true, 0}, {"B", true, 0},
                                         {"DOG", false, 1},  {"E", true, 0}};
    write(file);
    KyPostingFile reader;
    std::string why;
    ASSERT_TRUE(reader.Open(winPath, params, why)) << why;
    ASSERT_EQ(reader.Blocks().size(), 2u);
    for (const Lookup& lookup : lookups) {
        uint32_t begin = 0;
        uint32_t end = 0;
        reader.Range(lookup.word, lookup.prefix, begin, end);
        EXPECT_EQ(end - begin, lookup.terms) << lookup.word;
    }
    std::vector<uint8_t> runs;
    std::vector<KyPostingFile::RawSegment> segments;
    std::vector<int32_t> decoded;
    const uint8_t* run = reader.Runs(0, 1, runs);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(reader.Segments(0, 0, run, segments));
    ASSERT_EQ(segments.size(), 2u);
    ASSERT_TRUE(reader.DecodeIds(segments[1], decoded));
    EXPECT_EQ(decoded, std::vector<int32_t>(first, first + 4));

    KyIndexParams other = params;
    other.SZ_BCHUNK = 44;
    EXPECT_FALSE(reader.Open(winPath, other, why)) << "other chunk size";
    // Other versions lay out their pieces and terms otherwise: they are refused, and rebuilt.
    for (const uint8_t version : {1, 2, 3, 4, 6}) {
        std::vector<uint8_t> other = file;
        other[8] = version;
        write(other);
        EXPECT_FALSE(reader.Open(winPath, params, why)) << "version " << int{version};
        EXPECT_EQ(why, "it is no posting file of this version");
    }

    // Whatever a cut or a changed byte leaves, reading it never goes outside what was read.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        write(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(cut)));
        EXPECT_FALSE(reader.Open(winPath, params, why)) << "cut at " << cut;
    }
    for (size_t at = 0; at < file.size(); ++at) {
        std::vector<uint8_t> changed = file;
        changed[at] ^= 0xFF;
        write(changed);
        if (!reader.Open(winPath, params, why))
            continue;
        for (uint32_t term = 0; term < reader.TermCount(); ++term) {
            segments.clear();
            decoded.clear();
            run = reader.Runs(term, term + 1, runs);
            if (run && reader.Segments(term, term, run, segments))
                for (const KyPostingFile::RawSegment& segment : segments)
                    reader.DecodeIds(segment, decoded);
        }
    }
}

// Ids decode as they were written, rising and falling, in one-byte and longer deltas, up to
// the smallest and the largest id a run may hold, in the coding of rising runs and the other;
// a run that leaves that range or its bytes is refused.
TEST_F(KyPostingTest, IdsDecodeAsTheyWereWritten) {
    const auto steps = [](int32_t first, int32_t step, size_t count) {
        std::vector<int32_t> ids;
        for (size_t i = 0; i < count; ++i)
            ids.push_back(first + step * static_cast<int32_t>(i));
        return ids;
    };
    const auto join = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::vector<int32_t>> cases = {
        {1},
        steps(1, 1, 7),
        steps(1, 1, 8),
        steps(1, 1, 300),
        steps(5000, -3, 100),
        steps(505, -63, 9),
        steps(INT32_MAX - 505, 63, 9),
        steps(INT32_MAX - 20, 1, 21),
        join(join(steps(1000, 2, 40), {INT32_MAX / 2}), steps(900, -1, 40)),
        join(steps(10, 64, 20), steps(3000, 1, 20)), // two-byte deltas, then one-byte ones
        // Rising by the widths of one, two, three and more bytes, and their edges.
        steps(1, 128, 20),
        steps(1, 129, 20),
        steps(1, 1 << 21, 10),
        steps(1, (1 << 21) + 1, 10),
        steps(INT32_MAX - 6 * (1 << 28), 1 << 28, 7),
        // Falling by three bytes and more.
        steps(100000000, -(1 << 20), 20),
        steps(INT32_MAX, -(1 << 27), 15),
    };
    // Writes the file and finds the segment of its one term in its one block.
    const auto onlySegment = [this](const std::vector<uint8_t>& file, KyPostingFile& reader,
                                    KyPostingFile::RawSegment& segment) {
        std::ofstream(folder.Path("postings"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        std::string why;
        std::vector<KyPostingFile::RawSegment> segments;
        const uint8_t* runs = nullptr;
        if (!reader.Open(folder.WinPath("postings"), params, why) ||
            !(runs = reader.MappedRuns(0, 1)) || !reader.Segments(0, 0, runs, segments) ||
            segments.size() != 1)
            return false;
        segment = segments[0];
        return true;
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        KyPostingFile reader;
        KyPostingFile::RawSegment segment{};
        ASSERT_TRUE(onlySegment(UniformFile(1, cases[c]), reader, segment)) << "case " << c;
        std::vector<int32_t> decoded = {-7}; // what a list held before stays in front
        ASSERT_TRUE(reader.DecodeIds(segment, decoded)) << "case " << c;
        EXPECT_EQ(decoded, join({-7}, cases[c])) << "case " << c;

        // The same bytes told to hold one id less or one more are refused, and add nothing.
        for (const int more : {-1, 1}) {
            KyPostingFile::RawSegment wrong = segment;
            wrong.Count = static_cast<uint32_t>(static_cast<int>(wrong.Count) + more);
            decoded = {-7};
            EXPECT_FALSE(wrong.Count != 0 && reader.DecodeIds(wrong, decoded)) << "case " << c;
            EXPECT_EQ(decoded, std::vector<int32_t>{-7}) << "case " << c;
        }
    }

    // Runs that leave the range of ids, after one-byte deltas and after longer ones, in both
    // codings.
    const std::vector<uint8_t> eightDown(8, 125); // eight times -63
    const std::vector<uint8_t> eightUp(8, 126);   // eight times +63
    const std::vector<uint8_t> eightMore(8, 127); // eight times +128, rising
    const auto then = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Outside {
        uint32_t count;
        bool rising;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Outside> outside = {
        {2, false, {10, 21}},                                      // 5, then 5 - 11
        {10, false, then(then({0x82, 0x08}, eightDown), {19})},    // 513, ..., 9, then 9 - 10
        {9, false, then({0xD8, 0x04}, eightDown)},                 // 300, ..., then 300 - 315
        {9, false, then({0xA6, 0xFB, 0xFF, 0xFF, 0x0F}, eightUp)}, // INT32_MAX - 300, ..., past
        {2, false, {0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 2}},             // INT32_MAX, then one more
        {2, false, {2, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}, // 1, 2^63
        {2, true, {0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0}},               // INT32_MAX, then one more
        {9, true, then({0xFD, 0xFF, 0xFF, 0xFF, 0x07}, eightMore)}, // INT32_MAX - 1, ..., past
        {2, true, {0, 0x80, 0x80, 0x80, 0x80, 0x10}},               // 1, then 2^32 further
        {2, true, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}, // wraps
        // 1, then a varint whose tenth byte runs past 64 bits: not read as the bits that fit.
        {2, true, {0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}},
    };
    for (size_t c = 0; c < outside.size(); ++c) {
        std::vector<KyCoveredBlock> blocks(1);
        blocks[0].Name = "Block_0";
        KyPostingWriter writer(params, blocks);
        writer.BeginTerm("CAT", 0x0101);
        const std::vector<uint8_t>& bytes = outside[c].bytes;
        writer.AddSegment(0, 0, outside[c].count, outside[c].rising, bytes.data(), bytes.size());
        KyPostingFile reader;
        KyPostingFile::RawSegment segment{};
        ASSERT_TRUE(onlySegment(writer.Finish(), reader, segment)) << "outside " << c;
        std::vector<int32_t> decoded;
        EXPECT_FALSE(reader.DecodeIds(segment, decoded)) << "outside " << c;
        EXPECT_TRUE(decoded.empty()) << "outside " << c;
    }
}

// Many terms whose words share long beginnings, across many pieces of the term table: every
// word and prefix finds the terms a scan of the sorted words finds.
TEST_F(KyPostingTest, RangesMatchAScanOfTheWords) {
    std::mt19937 random(7);
    const std::string letters = "AB\x01\xC0\xFF";
    std::set<std::string> sorted;
    while (sorted.size() < 3000) {
        // Long shared beginnings, so that many pieces start with the same eight bytes.
        std::string word = random() % 2 ? "ABABABAB" : "";
        for (size_t i = 0, length = 1 + random() % 11; i < length; ++i)
            word += letters[random() % letters.size()];
        sorted.insert(word.substr(0, static_cast<size_t>(params.SZ_WORD)));
    }
    const std::vector<std::string> words(sorted.begin(), sorted.end());
    std::vector<KyCoveredBlock> blocks(1);
    blocks[0].Name = "Block_0";
    KyPostingWriter writer(params, blocks);
    std::vector<uint8_t> ids;
    const int32_t id = 1;
    const bool rising = EncodePostingIds(&id, 1, ids);
    // One to five tags a word, so that the terms of a word or prefix end at every distance
    // from their first; termsBefore[i] counts the terms of the words before word i.
    std::vector<uint32_t> termsBefore(words.size() + 1, 0);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t tags = 1 + static_cast<uint32_t>(i % 5);
        for (uint32_t tag = 0; tag < tags; ++tag) {
            writer.BeginTerm(words[i], static_cast<uint16_t>(0x0101 + tag));
            writer.AddSegment(0, 0, 1, rising, ids.data(), ids.size());
        }
        termsBefore[i + 1] = termsBefore[i] + tags;
    }
    const std::vector<uint8_t>& file = writer.Finish();
    std::ofstream(folder.Path("postings"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    KyPostingFile reader;
    std::string why;
    ASSERT_TRUE(reader.Open(folder.WinPath("postings"), params, why)) << why;

    std::vector<std::string> sought = {"", "A", "ABABABAB", "ABABABABA", "\xFF", "\xFF\xFF"};
    for (size_t i = 0; i < words.size(); i += 7) {
        sought.push_back(words[i]);
        for (size_t cut = 1; cut < words[i].size(); cut += 2)
            sought.push_back(words[i].substr(0, cut));
        sought.push_back(words[i] + "\x01");
        // A zero byte past a short word reads as its key's fill.
        sought.push_back(words[i] + std::string(1, '\0'));
    }
    for (const std::string& word : sought)
        for (const bool prefix : {false, true}) {
            uint32_t expectedFirst = 0;
            while (expectedFirst < words.size() &&
                   words[expectedFirst].substr(0, prefix ? word.size() : std::string::npos) < word)
                ++expectedFirst;
            uint32_t expectedEnd = expectedFirst;
            while (expectedEnd < words.size() &&
                   (prefix ? words[expectedEnd].rfind(word, 0) == 0 : words[expectedEnd] == word))
                ++expectedEnd;
            uint32_t first = 0;
            uint32_t end = 0;
            ASSERT_TRUE(reader.Range(word, prefix, first, end));
            EXPECT_EQ(first, termsBefore[expectedFirst]) << testing::PrintToString(word) << prefix;
            EXPECT_EQ(end, termsBefore[expectedEnd]) << testing::PrintToString(word) << prefix;
        }
}

// A lookup reads the pieces of the term table and the runs of the postings it needs, not
// the whole file; the same lookup again reads nothing, nor does any once the file's own check
// has run; a damaged piece fails only the lookups that need it.
TEST_F(KyPostingTest, LookupsReadOnlyWhatTheyNeed) {
    const std::vector<int32_t> many = Spaced(200, 37);
    std::vector<std::string> words;
    for (int i = 0; i < 20000; ++i)
        words.push_back(UniformWord(i));
    std::vector<uint8_t> file = UniformFile(20000, many);
    const std::string path = folder.Path("postings");
    const auto write = [&path](const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    };
    write(file);
    size_t reads = 0;
    SetIndexReadHook([&reads](const std::string& read, int64_t) {
        reads += read.find("postings") != std::string::npos;
        return true;
    });
    KyPostingFile reader;
    std::string why;
    ASSERT_TRUE(reader.Open(folder.WinPath("postings"), params, why)) << why;
    EXPECT_LE(reads, 3u) << "open reads header, block table and directory only";

    std::vector<uint8_t> buffer;
    std::vector<KyPostingFile::RawSegment> segments;
    std::vector<int32_t> decoded;
    const auto lookUp = [&](const std::string& word) {
        uint32_t first = 0;
        uint32_t end = 0;
        segments.clear();
        decoded.clear();
        if (!reader.Range(word, false, first, end) || end != first + 1)
            return false;
        const uint8_t* runs = reader.Runs(first, end, buffer);
        return runs && reader.Segments(first, first, runs, segments) && segments.size() == 1 &&
               reader.DecodeIds(segments[0], decoded) && decoded == many;
    };
    for (const int i : {0, 19999, 7777}) {
        reads = 0;
        EXPECT_TRUE(lookUp(words[static_cast<size_t>(i)])) << i;
        EXPECT_GE(reads, 1u) << i;
        EXPECT_LE(reads, 6u) << i;
        reads = 0;
        EXPECT_TRUE(lookUp(words[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(reads, 0u) << i;
    }
    // Once the file's own check, which a reader may ask for, has been over it, no lookup of
    // any reader of it checks anything.
    KyPostingFile asking;
    ASSERT_TRUE(asking.Open(folder.WinPath("postings"), params, why, true)) << why;
    KyPostingVersion::WaitForChecks();
    reads = 0;
    for (const int i : {1, 5000, 12345, 19998})
        EXPECT_TRUE(lookUp(words[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(reads, 0u);
    SetIndexReadHook({});

    // A word of the term table's middle changed: the first and last words still answer.
    const std::string middle = words[10000];
    const auto at = std::search(file.begin(), file.end(), middle.begin(), middle.end());
    ASSERT_NE(at, file.end());
    *at = 'X';
    write(file);
    KyPostingFile damaged;
    ASSERT_TRUE(damaged.Open(folder.WinPath("postings"), params, why)) << why;
    uint32_t first = 0;
    uint32_t end = 0;
    EXPECT_TRUE(damaged.Range(words.front(), false, first, end));
    EXPECT_EQ(end - first, 1u);
    EXPECT_TRUE(damaged.Range(words.back(), false, first, end));
    EXPECT_EQ(end - first, 1u);
    EXPECT_FALSE(damaged.Range(middle, false, first, end));
}

// Whether a thread of the process other than the caller runs at idle priority.
bool AnotherThreadRunsIdle() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        const pid_t thread = std::stoi(task.path().filename().string());
        if (thread != gettid() && sched_getscheduler(thread) == SCHED_IDLE)
            return true;
    }
    return false;
}

// The file's own check gives way to searchers: with the process held to one processor and a
// searcher busy on it, the check waits at idle priority instead of taking turns with it.
TEST_F(KyPostingTest, TheFilesOwnCheckWaitsWhileASearcherWantsTheProcessor) {
    const std::vector<uint8_t> file = UniformFile(80000, Spaced(200, 37));
    std::ofstream(folder.Path("postings"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int processor = 0;
    while (!CPU_ISSET(processor, &before))
        ++processor;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    KyPostingFile reader;
    std::string why;
    const bool opened = reader.Open(folder.WinPath("postings"), params, why, true);
    bool idle = false;
    int lookups = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         opened && !idle && std::chrono::steady_clock::now() < until; ++lookups) {
        uint32_t first = 0;
        uint32_t end = 0;
        reader.Range(UniformWord(lookups % 20000), false, first, end);
        idle = AnotherThreadRunsIdle();
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    ASSERT_TRUE(opened) << why;
    EXPECT_TRUE(idle) << "after " << lookups << " lookups";
}

// The reader alone over a file cut after it was opened: every read past the cut fails, and
// so does every later one, without ending the process.
TEST_F(KyPostingTest, AReaderOfACutFileFailsInsteadOfFaulting) {
    const std::vector<int32_t> many = Spaced(300, 11);
    const std::vector<uint8_t> file = UniformFile(5000, many);
    const std::string path = folder.Path("postings");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));

    struct Case {
        const char* name;
        size_t cut;
    };
    const std::vector<Case> cases = {{"cut to its header", 84},
                                     {"cut to a page", 4096},
                                     {"cut in its postings", file.size() - 20000},
                                     {"cut to nothing", 0}};
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        KyPostingFile reader;
        std::string why;
        ASSERT_TRUE(reader.Open(folder.WinPath("postings"), params, why)) << why;
        fs::resize_file(path, c.cut);
        std::vector<uint8_t> buffer;
        std::vector<KyPostingFile::RawSegment> segments;
        std::vector<int32_t> decoded;
        bool whole = true;
        for (const int term : {0, 2500, 4999}) {
            uint32_t first = 0;
            uint32_t end = 0;
            segments.clear();
            decoded.clear();
            if (!reader.Range(UniformWord(term), false, first, end) || end != first + 1) {
                whole = false;
                continue;
            }
            const uint8_t* runs = reader.MappedRuns(first, end);
            whole = whole && runs && reader.Segments(first, first, runs, segments) &&
                    segments.size() == 1 && reader.DecodeIds(segments[0], decoded) &&
                    decoded == many;
        }
        EXPECT_FALSE(whole) << c.name;
        EXPECT_TRUE(reader.Faulted()) << c.name;
        uint32_t first = 0;
        uint32_t end = 0;
        EXPECT_FALSE(reader.Range(UniformWord(1), false, first, end))
            << c.name << ": after the fault";
        EXPECT_EQ(reader.Word(0), "") << c.name;
    }
}

// The block table names each block once, in the order of the block list.
TEST_F(KyPostingTest, TheReaderRefusesABlockTableOutOfOrder) {
    struct Case {
        const char* name;
        std::vector<uint32_t> numbers;
        bool opens;
    };
    const std::vector<Case> cases = {{"rising", {0, 2, 5}, true},
                                     {"falling", {1, 0}, false},
                                     {"named twice", {0, 0}, false},
                                     {"falling after rising", {0, 2, 1}, false}};
    const std::string path = folder.Path("postings");
    for (const Case& test : cases) {
        std::vector<KyCoveredBlock> blocks;
        for (const uint32_t number : test.numbers)
            blocks.push_back({number, "Block_" + std::to_string(number), {}, {}});
        KyPostingWriter writer(params, blocks);
        const std::vector<uint8_t> file = writer.Finish();
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
        KyPostingFile reader;
        std::string why;
        EXPECT_EQ(reader.Open(folder.WinPath("postings"), params, why), test.opens)
            << test.name << ": " << why;
        if (!test.opens) {
            EXPECT_EQ(why, "its block table is not in block order") << test.name;
        }
    }
}

} // namespace

// A session that closes while the process may start no more threads closes as usual, without
// its posting file; the close of a later session starts the build that was asked for. The
// child runs as an ordinary user, whose count of processes and threads the limit holds.
TEST_F(KyPostingTest, ASessionClosesWhenNoBuildThreadCanBeStarted) {
    for (const auto& entry : fs::recursive_directory_iterator(folder.Root()))
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(folder.Root().c_str(), 65534, 65534), 0);
    const int failures = RunUnprivileged([this] {
        rlimit limit{};
        getrlimit(RLIMIT_NPROC, &limit);
        const rlimit noThreads{1, limit.rlim_max};
        int failed = 0;
        {
            auto server = Server();
            setrlimit(RLIMIT_NPROC, &noThreads);
            for (int id = 1; id <= 20; ++id)
                failed |= InsertDocument(*server, id, Document(words, id)) == 1 ? 0 : 1;
            failed |= server->Close() == 1 ? 0 : 2;
            setrlimit(RLIMIT_NPROC, &limit);
        }
        failed |= fs::exists(PostingPath()) ? 4 : 0;
        {
            auto server = Server();
            for (int id = 21; id <= 40; ++id)
                failed |= InsertDocument(*server, id, Document(words, id)) == 1 ? 0 : 1;
            failed |= server->Close() == 1 ? 0 : 2;
        }
        KyPostingBuilder::WaitAll();
        failed |= fs::exists(PostingPath()) ? 0 : 8;
        return failed;
    });
    EXPECT_EQ(failures, 0) << "-1 the child ended abnormally; 1 insert, 2 close, 4 a file made "
                              "without a thread, 8 no file after the later close";
}
