// The word lists of the index server on real block files: where words and ids land, how a
// long chain splits, and the lookups of words and prefixes, also over damaged files.
#include "DataSources/KyIndexFile.h"
#include "tests/support/KyIndexZone.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

namespace {

// An index file whose chains were never split has exactly this size: a 64-byte header and 256
// first-level pages of 1024 bytes, 64 + 262144. The first page added by a split therefore starts
// here. Each page holds 256 entries of four bytes, one for every character code.
constexpr size_t kFirstAppendedPage = 262208;
// This is 257, the value expected at byte 8 of a word chunk whose word came from NAME. KEY's words
// carry 772, so equal words of the two fields still differ by tag.
constexpr uint16_t kNameTag = 1 * 256 + 1;
constexpr uint16_t kKeyTag = 3 * 256 + 4;

// A word chunk of the default 40 bytes, read back from the chunk file.
struct WordChunk {
    // Offset in the chunk file of the next word chunk under the same entry, 0 at the chain's end.
    // Offset 0 lies in the file header, so it can never name a chunk.
    int32_t next;
    // Offset of the last continuation chunk, 0 while the ids still fit the word chunk's own slots.
    int32_t newest;
    uint16_t tag;
    std::string word;
    // The ids held in the chunk itself, oldest first, with 0 for a free slot. A longer word leaves
    // fewer of them: five for one letter, one for nineteen.
    std::vector<int32_t> slots;
    // Offset of the first continuation chunk. With a single continuation this equals newest.
    int32_t continuation;
};

// Reads the fixed layout back without any check of its own, so the caller asserts the file size
// first or passes an offset known to start a chunk.
WordChunk ReadWordChunk(const std::string& chunks, size_t at) {
    WordChunk chunk;
    chunk.next = static_cast<int32_t>(LE32At(chunks, at));
    chunk.newest = static_cast<int32_t>(LE32At(chunks, at + 4));
    chunk.tag = LE16At(chunks, at + 8);
    const uint16_t length = LE16At(chunks, at + 10);
    chunk.word = chunks.substr(at + 12, length);
    // The word is followed by at least one zero byte and padded to a multiple of four, so the
    // slots start at 12 + (length + 4) / 4 * 4. For "ALPHA" that is 12 + 8 = 20, giving slots at
    // 20, 24, 28 and 32; byte 36 is left for the continuation link.
    for (size_t slot = 12 + (length + 4) / 4 * 4; slot + 4 <= 36; slot += 4)
        chunk.slots.push_back(static_cast<int32_t>(LE32At(chunks, at + slot)));
    chunk.continuation = static_cast<int32_t>(LE32At(chunks, at + 36));
    return chunk;
}

// A continuation chunk has no word: nine ids fill bytes 0 to 35 and the link to the next one sits
// at byte 36, as in a word chunk. Free slots come back as zeros, so the expected lists always have
// nine numbers.
std::vector<int32_t> ContinuationIds(const std::string& chunks, size_t at) {
    std::vector<int32_t> ids;
    for (size_t slot = 0; slot < 9; ++slot)
        ids.push_back(static_cast<int32_t>(LE32At(chunks, at + 4 * slot)));
    return ids;
}

// The tests build a block through the server, close it and compare the raw bytes of its two files,
// then look the words up through a new server. Offsets are predictable because chunks are appended
// in the order words and ids first need them.
class KyWordIndexTest : public KyIndexTest {
protected:
    void SetUp() override {
        KyIndexTest::SetUp();
        SetParam("Flags", 0);
    }

    // Each word as the NAME of a document of its own, ids from 1.
    void IndexNames(const std::vector<std::string>& names, int firstId = 1) {
        auto server = Server();
        for (size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(InsertDocument(*server, firstId + static_cast<int>(i), {{"NAME", names[i]}}),
                      1)
                << names[i];
        }
        // The tests read the block files right after this helper, so the writer has to be closed
        // first. A failed ASSERT in here ends only the helper, not the test that called it.
        ASSERT_EQ(server->Close(), 1);
    }
    // KEY takes its whole value as one word, so "AB 1" is stored with its blank, where NAME would
    // make separate words of it.
    void IndexKeys(const std::vector<std::string>& keys, int firstId = 1) {
        auto server = Server();
        for (size_t i = 0; i < keys.size(); ++i) {
            ASSERT_EQ(InsertValue(*server, firstId + static_cast<int>(i), "KEY:" + keys[i]), 1)
                << keys[i];
        }
        ASSERT_EQ(server->Close(), 1);
    }
    static Ids Range(int first, int last) {
        Ids ids;
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
        return ids;
    }
};

TEST_F(KyWordIndexTest, AOneCharacterWordLiesUnderTheBlankOfItsFirstLevelPage) {
    IndexNames({"a"});
    const std::string index = Bytes("Block_0.IND");
    const std::string chunks = Bytes("Block_0.CNK");
    ASSERT_EQ(index.size(), kFirstAppendedPage);
    ASSERT_EQ(chunks.size(), 64u + 40u);
    EXPECT_EQ(EntryAt(index, FirstLevelPage('A'), ' '), 64);
    EXPECT_EQ(EntryAt(index, FirstLevelPage('A'), 'A'), 0);
    const WordChunk chunk = ReadWordChunk(chunks, 64);
    EXPECT_EQ(chunk.word, "A");
    EXPECT_EQ(chunk.tag, kNameTag);
    EXPECT_EQ(chunk.next, 0);
    EXPECT_EQ(chunk.newest, 0);
    EXPECT_EQ(chunk.slots, (std::vector<int32_t>{1, 0, 0, 0, 0}));
    // The count of 4 is needed: built from the literal alone, the string would stop at the first
    // zero byte and hold just "A".
    EXPECT_EQ(chunks.substr(64 + 12, 4), std::string("A\0\0\0", 4));
    auto server = Server();
    EXPECT_EQ(Found(*server, "NAME:a"), Ids{1});
}

// The second "alpha" of document 1 adds nothing, as id 1 is already the last one stored for the
// word. Document 2 then takes the next slot of the same chunk, so two words in two documents need
// only two chunks.
TEST_F(KyWordIndexTest, AWordOfOneDocumentKeepsItsIdOnce) {
    IndexNames({"alpha beta alpha", "alpha"});
    const std::string chunks = Bytes("Block_0.CNK");
    ASSERT_EQ(chunks.size(), 64u + 2 * 40u);
    const WordChunk alpha = ReadWordChunk(chunks, 64);
    EXPECT_EQ(alpha.word, "ALPHA");
    EXPECT_EQ(alpha.slots, (std::vector<int32_t>{1, 2, 0, 0}));
    auto server = Server();
    EXPECT_EQ(Found(*server, "NAME:alpha"), (Ids{1, 2}));
    EXPECT_EQ(Found(*server, "NAME:beta"), Ids{1});
}

// Eleven word chunks under one entry take a twelfth: it is appended, then the chain is split
// under a page at depth 2 by the third character, the two-character word under the blank.
TEST_F(KyWordIndexTest, TwelveABWordsSplitTheirChainByTheThirdCharacter) {
    const std::vector<std::string> words = {"ab",  "abc", "abd", "abe", "abf", "abg",
                                            "abh", "abj", "abk", "abl", "abm", "abn"};
    IndexNames(words);
    const std::string index = Bytes("Block_0.IND");
    const std::string chunks = Bytes("Block_0.CNK");
    ASSERT_EQ(index.size(), kFirstAppendedPage + 1024);
    ASSERT_EQ(chunks.size(), 64u + 12 * 40u);
    // The sign of an entry tells what it names: a positive value is the offset of a chunk, a
    // negative one the negated offset of a further page, and 0 means nothing is stored there.
    // After the split the entry for AB changes from 64 to -262208.
    EXPECT_EQ(EntryAt(index, FirstLevelPage('A'), 'B'), -static_cast<int32_t>(kFirstAppendedPage));
    EXPECT_EQ(EntryAt(index, kFirstAppendedPage, ' '), 64);
    // Starts at 1 because "ab" has no third character and was checked under the blank. A split
    // moves only entries and links, so "abc" is still the second chunk, at 64 + 40 = 104, now
    // reached through 'C'.
    for (size_t i = 1; i < words.size(); ++i) {
        const auto third = static_cast<unsigned char>(words[i][2] - 'a' + 'A');
        EXPECT_EQ(EntryAt(index, kFirstAppendedPage, third), static_cast<int32_t>(64 + 40 * i))
            << words[i];
    }
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(ReadWordChunk(chunks, 64 + 40 * i).next, 0) << words[i] << ": a group alone";
    }

    // The entry for 'O' on the split page is still empty, so the thirteenth word starts a chain of
    // its own at 64 + 12 * 40 = 544 and the index file does not grow.
    IndexNames({"abo"}, 13);
    EXPECT_EQ(Bytes("Block_0.IND").size(), kFirstAppendedPage + 1024) << "no second split";
    EXPECT_EQ(EntryAt(Bytes("Block_0.IND"), kFirstAppendedPage, 'O'), 64 + 12 * 40);

    auto server = Server();
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Found(*server, "NAME:" + words[i]), Ids{static_cast<int>(i) + 1}) << words[i];
    }
    EXPECT_EQ(Found(*server, "NAME:ab*"), Range(1, 13));
    EXPECT_EQ(Found(*server, "NAME:a*"), Range(1, 13));
    EXPECT_EQ(Found(*server, "NAME:abe*"), Ids{4});
    EXPECT_EQ(Found(*server, "NAME:abz*"), Ids{});
}

// Whole-field words may hold a blank where a shorter word ends; splitting their chain keys the
// word that has no character at the new depth under the blank, so it is found again.
TEST_F(KyWordIndexTest, SplittingABlankChainKeepsTheShortWordFindable) {
    std::vector<std::string> keys = {"AB"};
    // The third character of all twelve longer keys is a blank, which is also where a split files
    // "AB" for want of a third character. A split by that character cannot part them, so another
    // page is needed to tell them apart by the fourth.
    for (const char* tail : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "X", "Y", "Z"})
        keys.push_back(std::string("AB ") + tail);
    IndexKeys(keys);
    const std::string index = Bytes("Block_0.IND");
    ASSERT_EQ(index.size(), kFirstAppendedPage + 2 * 1024) << "split at depth 1, then 2";
    const size_t depth2 = kFirstAppendedPage;
    const size_t depth3 = kFirstAppendedPage + 1024;
    EXPECT_EQ(EntryAt(index, FirstLevelPage('A'), 'B'), -static_cast<int32_t>(depth2));
    EXPECT_EQ(EntryAt(index, depth2, ' '), -static_cast<int32_t>(depth3));
    EXPECT_EQ(EntryAt(index, depth3, ' '), 64) << "AB under the blank of the depth-3 page";
    // The missing character is keyed as a blank and not as code 0; a lookup of "AB" goes by way of
    // the blank and would miss a chunk filed under 0.
    EXPECT_EQ(EntryAt(index, depth3, 0), 0);
    EXPECT_EQ(EntryAt(index, depth3, '1'), 64 + 40);

    auto server = Server();
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(Found(*server, "KEY:" + keys[i]), Ids{static_cast<int>(i) + 1}) << keys[i];
    }
    // The ids come back rising only because the tails were listed by rising character code, the
    // order in which the walk visits a page.
    EXPECT_EQ(Found(*server, "KEY:AB*"), Range(1, static_cast<int>(keys.size())));
}

// The word "zeta" has one entry for TITLE with ids 1 and 3 and one for BODY with ids 2 and 3. A
// lookup over the whole index has to merge the two and drop the second 3; a lookup in one record
// has to pass over the other's entry.
TEST_F(KyWordIndexTest, RidZeroFindsEveryRecordOfTheIndexAndARidOnlyItsOwn) {
    folder.WriteFile("SubjectAreas/Shared.ini",
                     "[SubjectArea]\r\nTitle=Shared index\r\nDictionary=Dict\r\n"
                     "[Recs]\r\nCount=2\r\nData0=1,1,RF_INDEX,TITLE,Title\r\n"
                     "Data1=2,1,RF_INDEX,BODY,Body\r\n"
                     "[Indexes]\r\nCount=1\r\nData0=0,1,RF_INDEX,ALL,All\r\n");
    area = std::make_unique<KySubjectArea>("Shared");
    {
        auto server = Server();
        ASSERT_EQ(InsertDocument(*server, 1, {{"TITLE", "zeta"}}), 1);
        ASSERT_EQ(InsertDocument(*server, 2, {{"BODY", "zeta"}}), 1);
        ASSERT_EQ(InsertDocument(*server, 3, {{"TITLE", "zeta"}, {"BODY", "zeta"}}), 1);
        ASSERT_EQ(server->Close(), 1);
    }
    struct Case {
        const char* name;
        const char* where;
        Ids expected;
    };
    // Ids come in the order first met: TITLE's entry heads the chain, BODY's follows.
    const std::vector<Case> cases = {
        {"RID 0 of the index", "Sign=zeta AND Index=ALL", {1, 3, 2}},
        {"the first record", "RData=TITLE:zeta", {1, 3}},
        {"the second record", "RData=BODY:zeta", {2, 3}},
        {"index and record named", "Sign=zeta AND Index=ALL AND Rec=BODY", {2, 3}},
        {"a record without its index", "Sign=zeta AND Rec=BODY", {}},
        {"a prefix under RID 0", "Sign=ze* AND Index=ALL", {1, 3, 2}},
    };
    auto server = Server();
    for (const Case& c : cases) {
        Ids ids;
        // The answer is 1 for the case that finds nothing as well: an empty result is not an
        // error, so the ids have to be compared separately.
        EXPECT_EQ(SelectWhere(*server, c.where, ids), 1) << c.name;
        EXPECT_EQ(ids, c.expected) << c.name;
    }
}

TEST_F(KyWordIndexTest, IdsOfElevenDocumentsRunIntoContinuationChunks) {
    const std::string longWord = "qwertyuiopadfghjklz"; // 19 characters: one id slot
    // Eleven documents are just enough for two continuations of the long word: id 1 fills its only
    // slot, ids 2 to 10 fill the first continuation, and 11 opens the second. FOUR has four slots
    // of its own, so its other seven ids fit one continuation.
    std::vector<std::string> names(11, longWord + " four");
    IndexNames(names);
    const std::string chunks = Bytes("Block_0.CNK");
    // The long word's chunk, FOUR's, then the continuations in the order they were needed.
    const WordChunk word = ReadWordChunk(chunks, 64);
    const WordChunk four = ReadWordChunk(chunks, 104);
    ASSERT_EQ(word.word, "QWERTYUIOPADFGHJKLZ");
    ASSERT_EQ(four.word, "FOUR");
    EXPECT_EQ(word.slots, std::vector<int32_t>{1});
    EXPECT_EQ(four.slots, (std::vector<int32_t>{1, 2, 3, 4}));
    const size_t first = static_cast<size_t>(word.continuation);
    const size_t second = static_cast<size_t>(LE32At(chunks, first + 36));
    // The two word chunks take 64 and 104, and document 2 is the first to need more room, so the
    // continuation lands at 64 + 2 * 40.
    EXPECT_EQ(first, 144u);
    EXPECT_EQ(word.newest, static_cast<int32_t>(second)) << "the newest continuation";
    EXPECT_EQ(ContinuationIds(chunks, first), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(ContinuationIds(chunks, second), (std::vector<int32_t>{11, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(LE32At(chunks, second + 36), 0u);
    EXPECT_EQ(four.newest, four.continuation);
    EXPECT_EQ(ContinuationIds(chunks, static_cast<size_t>(four.continuation)),
              (std::vector<int32_t>{5, 6, 7, 8, 9, 10, 11, 0, 0}));

    auto server = Server();
    EXPECT_EQ(Found(*server, "NAME:" + longWord), Range(1, 11));
    EXPECT_EQ(Found(*server, "NAME:four"), Range(1, 11));
}

// The prefix walk visits every code a stored word can hold after the prefix.
TEST_F(KyWordIndexTest, APrefixFindsWordsWithAnyCharacterAfterIt) {
    // The codes from 0xA8 up are negative where char is signed, so the lookups hold only if
    // characters are used as unsigned page indexes. A hex escape runs on over every hex digit
    // after it: "\xA8Y" ends before the Y, but a letter from A to F there would be swallowed.
    const std::vector<std::string> keys = {"X`", "X~", "X\xA8", "X\xA8Y", "X\xC0", "X1"};
    IndexKeys(keys);
    auto server = Server();
    // By increasing character code after the prefix.
    EXPECT_EQ(Found(*server, "KEY:X*"), (Ids{6, 1, 2, 3, 4, 5}));
    // "X\xA8" itself matches its own prefix and comes before the longer word.
    EXPECT_EQ(Found(*server, "KEY:X\xA8*"), (Ids{3, 4}));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(Found(*server, "KEY:" + keys[i]), Ids{static_cast<int>(i) + 1}) << i;
    }
}

TEST_F(KyWordIndexTest, WordsAreCutToTheWordSize) {
    const std::string letters = "abcdefghijklmnopqrtuvwxyz"; // 25 letters, no ending
    {
        auto server = Server();
        ASSERT_EQ(InsertDocument(*server, 1, {{"TXT", letters}}), 1);
        ASSERT_EQ(InsertValue(*server, 2, "KEY:" + std::string(40, 'K')), 1);
        ASSERT_EQ(server->Close(), 1);
    }
    const std::string chunks = Bytes("Block_0.CNK");
    ASSERT_EQ(chunks.size(), 64u + 2 * 40u) << "a chunk each, none overrun";
    // Nineteen characters is the longest word stored: with the closing zero it takes bytes 12 to
    // 31, which leaves a single id slot before the continuation link. The letters lack an s, so
    // the nineteenth is T.
    EXPECT_EQ(ReadWordChunk(chunks, 64).word, "ABCDEFGHIJKLMNOPQRT");
    EXPECT_EQ(ReadWordChunk(chunks, 104).word, std::string(19, 'K'));
    EXPECT_EQ(ReadWordChunk(chunks, 104).tag, kKeyTag);
    EXPECT_EQ(ReadWordChunk(chunks, 104).slots, std::vector<int32_t>{2});
    auto server = Server();
    EXPECT_EQ(Found(*server, "TXT:" + letters), Ids{1}) << "a long query word is a prefix";
    EXPECT_EQ(Found(*server, "TXT:abcdefghijklmnopqzzzzzzz"), Ids{1}) << "its first 17 count";
    EXPECT_EQ(Found(*server, "KEY:" + std::string(40, 'K')), Ids{2});
    EXPECT_EQ(Found(*server, "TXT:abcdefghijklmnopqrt"), Ids{1});
}

// Damaged word lists: each damage answers 80 with a log line for the lookups that meet it,
// the rest of the index still answers, nothing hangs and the files stay as they are.
TEST_F(KyWordIndexTest, DamagedWordListsAreReportedNeverFollowed) {
    // AB... under a split page, CAT and DOG in chains of their own, LONGWORD with continuations.
    std::vector<std::string> names = {"ab",  "abc", "abd", "abe", "abf", "abg", "abh",
                                      "abj", "abk", "abl", "abm", "abn", "cat", "dog"};
    // Seven documents overflow LONGWORD's three slots, so its chunk has a continuation link for
    // the damage below to bend.
    for (int i = 0; i < 7; ++i)
        names.push_back("longword");
    IndexNames(names);
    const std::string pristineIndex = Bytes("Block_0.IND");
    const std::string pristineChunks = Bytes("Block_0.CNK");
    const auto cat = static_cast<size_t>(EntryAt(pristineIndex, FirstLevelPage('C'), 'A'));
    const auto dog = static_cast<size_t>(EntryAt(pristineIndex, FirstLevelPage('D'), 'O'));
    const auto longword = static_cast<size_t>(EntryAt(pristineIndex, FirstLevelPage('L'), 'O'));
    ASSERT_GT(cat, 0u);
    ASSERT_GT(dog, 0u);
    ASSERT_GT(longword, 0u);

    struct Case {
        const char* name;
        std::function<void(std::string& index, std::string& chunks)> damage;
        const char* query;
        bool restAnswers; // ABE, under the split page, is not on the damaged way
    };
    // Position in the index file of the entry for CA: four bytes per character code into the page
    // of 'C'.
    const size_t catPage = FirstLevelPage('C') + 4 * 'A';
    // In a word chunk the link to the next chunk is at byte 0, the word's length at byte 10 and
    // the continuation link at byte 36. The three letters of CAT put its first id slot at byte 16,
    // where 0xFFFFFFF0 reads as -16.
    const std::vector<Case> cases = {
        {"a chain past the end of the chunk file",
         [&](std::string&, std::string& chunks) { chunks.resize(cat); }, "NAME:cat", true},
        {"a page naming an earlier page",
         [&](std::string& index, std::string&) {
             // Offset 64 is the very first page, which lies before the page of 'A'. Following it
             // would lead the lookup backwards, and ABE goes through this same entry, so it cannot
             // answer either.
             PutLE32At(index, FirstLevelPage('A') + 4 * 'B', static_cast<uint32_t>(-64));
         },
         "NAME:abc", false},
        {"a page naming a page past the end",
         [&](std::string& index, std::string&) {
             // The file's size is the first offset past its last page, the nearest one at which no
             // page can be read.
             PutLE32At(index, FirstLevelPage('A') + 4 * 'B',
                       static_cast<uint32_t>(-static_cast<int32_t>(index.size())));
         },
         "NAME:ab*", false},
        {"a chunk linking to itself",
         [&](std::string&, std::string& chunks) {
             // A chunk may only link to a later one; its own offset is the shortest loop there is.
             PutLE32At(chunks, cat, static_cast<uint32_t>(cat));
         },
         "NAME:cat", true},
        {"a chunk linking back",
         [&](std::string&, std::string& chunks) { PutLE32At(chunks, dog, 64); }, "NAME:dog", true},
        {"a continuation linking back",
         [&](std::string&, std::string& chunks) { PutLE32At(chunks, longword + 36, 64); },
         "NAME:longword", true},
        {"a word longer than its chunk",
         [&](std::string&, std::string& chunks) { PutLE16At(chunks, cat + 10, 200); }, "NAME:cat",
         true},
        {"an id below 0",
         [&](std::string&, std::string& chunks) { PutLE32At(chunks, cat + 16, 0xFFFFFFF0u); },
         "NAME:cat", true},
        {"a chunk offset between two chunks",
         [&](std::string& index, std::string&) {
             // Chunks start at 64 plus a multiple of 40, so an offset three bytes further lies
             // inside the file but starts no chunk.
             PutLE32At(index, catPage, static_cast<uint32_t>(cat + 3));
         },
         "NAME:cat", true},
        {"pages 301 deep",
         [&](std::string& index, std::string&) {
             // Every link here leads to a later page inside the file, and the last page is empty,
             // so the depth of the path is the only damage. The query "z" has no second character
             // and follows the blank entry of each page down.
             const size_t first = index.size();
             index.resize(first + 301 * 1024, '\0');
             PutLE32At(index, FirstLevelPage('Z') + 4 * ' ',
                       static_cast<uint32_t>(-int64_t(first)));
             for (size_t k = 0; k + 1 < 301; ++k)
                 PutLE32At(index, first + k * 1024 + 4 * ' ',
                           static_cast<uint32_t>(-int64_t(first + (k + 1) * 1024)));
         },
         "NAME:z", true},
        {"a prefix walk meeting a loop",
         [&](std::string& index, std::string&) {
             // The entry for 'Q' on the split page was empty. Only a walk over the whole page
             // meets it, which is why the prefix answers 80 while ABE is still found.
             PutLE32At(index, kFirstAppendedPage + 4 * 'Q', static_cast<uint32_t>(-64));
         },
         "NAME:a*", true},
    };
    for (const Case& c : cases) {
        std::string index = pristineIndex;
        std::string chunks = pristineChunks;
        c.damage(index, chunks);
        SetBytes("Block_0.IND", index);
        SetBytes("Block_0.CNK", chunks);
        LogCapture log;
        {
            auto server = Server();
            Ids ids;
            EXPECT_EQ(Select(*server, c.query, ids), 80) << c.name;
            EXPECT_GE(log.Count("Block_0"), 1u) << c.name << "\n" << log.All();
            if (c.restAnswers) {
                EXPECT_EQ(Found(*server, "NAME:abe"), Ids{4}) << c.name << ": the rest answers";
            }
            EXPECT_EQ(server->Close(), 1) << c.name;
        }
        // Compared with the damaged bytes, not the pristine ones: neither the lookups nor the
        // close may repair or write anything.
        EXPECT_EQ(Bytes("Block_0.IND"), index) << c.name;
        EXPECT_EQ(Bytes("Block_0.CNK"), chunks) << c.name;
    }
}

// An insert that meets damage stores nothing under it and reports 80 with a log line; the
// block then takes no more words while its files stay as they are, and lookups go on.
TEST_F(KyWordIndexTest, AnInsertThatMeetsDamageStoresNothingThere) {
    IndexNames({"cat", "cat", "dog"});
    const std::string pristineIndex = Bytes("Block_0.IND");
    const std::string pristineChunks = Bytes("Block_0.CNK");
    const auto cat = static_cast<size_t>(EntryAt(pristineIndex, FirstLevelPage('C'), 'A'));
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* word;
    };
    // CAP shares the entry of CAT but is another word, so the insert has to follow the looping
    // link to learn whether CAP exists. The other two cases insert CAT itself, since its newest
    // continuation and its length are used on the chunk that matches.
    const std::vector<Case> cases = {
        {"a chain linking back",
         [&](std::string& b) { PutLE32At(b, cat, static_cast<uint32_t>(cat)); }, "cap"},
        {"a newest continuation before its word chunk",
         [&](std::string& b) { PutLE32At(b, cat + 4, 64); }, "cat"},
        {"a word longer than its chunk", [&](std::string& b) { PutLE16At(b, cat + 10, 300); },
         "cat"},
    };
    for (const Case& c : cases) {
        std::string damaged = pristineChunks;
        c.damage(damaged);
        // Other files than the last case's, however soon they follow.
        for (const auto& [name, bytes] :
             {std::pair{"Block_0.IND", pristineIndex}, std::pair{"Block_0.CNK", damaged}}) {
            // Both damaged chunk files have the same size, so writing over the old one in place
            // could leave it looking unchanged. The rename puts a different file under the name.
            SetBytes(std::string(name) + ".new", bytes);
            std::filesystem::rename(ZonePath() + "/" + name + ".new", ZonePath() + "/" + name);
        }
        LogCapture log;
        auto server = Server();
        EXPECT_EQ(InsertDocument(*server, 9, {{"NAME", c.word}}), 80) << c.name;
        EXPECT_GE(log.Count("is damaged"), 1u) << c.name << "\n" << log.All();
        // Nothing is damaged under E. The refusal shows that the first damage met closes the whole
        // block to inserts, not just the chain it was found in.
        EXPECT_EQ(InsertDocument(*server, 10, {{"NAME", "emu"}}), 80) << c.name;
        EXPECT_EQ(Found(*server, "NAME:emu"), Ids{}) << c.name;
        EXPECT_EQ(Found(*server, "NAME:dog"), Ids{3}) << c.name;
        EXPECT_EQ(server->Close(), 1) << c.name;
        EXPECT_EQ(Bytes("Block_0.CNK"), damaged) << c.name << ": the block is left as it was";
        EXPECT_EQ(Bytes("Block_0.IND"), pristineIndex) << c.name;
    }
}

// Damage that names one page or chain from many places, every offset still growing: a lookup
// reads no more pages and chunks than the block holds, then answers 80 with a log line, and
// the ids it met are each kept once.
TEST_F(KyWordIndexTest, ALookupReadsNoMorePagesAndChunksThanTheBlockHolds) {
    IndexNames({"zulu"});
    const std::string pristineIndex = Bytes("Block_0.IND");
    const std::string pristineChunks = Bytes("Block_0.CNK");
    // Every entry of the first-level pages from A on names the next first-level page.
    const auto pagesNamingTheNext = [](std::string& index, std::string&) {
        // The entry counter is meant to wrap: after 255 it becomes 0 and ends the loop, while a
        // test for at most 255 would be true forever. The pages stop at 254 because each names the
        // one after it. Offsets only grow, yet the number of paths multiplies by 255 at each
        // level, so only a count of reads ends the walk.
        for (unsigned char page = 'A'; page < 255; ++page)
            for (unsigned char entry = 1; entry != 0; ++entry)
                PutLE32At(index, FirstLevelPage(page) + 4 * size_t{entry},
                          static_cast<uint32_t>(-static_cast<int64_t>(FirstLevelPage(page + 1))));
    };
    // A chain of 100 word chunks of CAT under C/A, each naming the same 100 continuations.
    const auto chunksSharingContinuations = [](std::string& index, std::string& chunks) {
        constexpr size_t kWordChunks = 100;
        constexpr size_t kContinuations = 100;
        // The continuations follow the hundred word chunks, at 64 + 4000 = 4064. Walking all of
        // them again for every word chunk would take 100 + 100 * 100 = 10100 chunk reads in a file
        // that holds 200.
        const size_t firstContinuation = 64 + 40 * kWordChunks;
        chunks.assign(chunks.substr(0, 64) +
                      std::string(40 * (kWordChunks + kContinuations), '\0'));
        for (size_t i = 0; i < kWordChunks; ++i) {
            const size_t at = 64 + 40 * i;
            PutLE32At(chunks, at, i + 1 < kWordChunks ? static_cast<uint32_t>(at + 40) : 0);
            PutLE16At(chunks, at + 8, kNameTag);
            PutLE16At(chunks, at + 10, 3);
            chunks.replace(at + 12, 3, "CAT");
            for (size_t slot = 16; slot < 36; slot += 4)
                PutLE32At(chunks, at + slot, 7);
            PutLE32At(chunks, at + 36, static_cast<uint32_t>(firstContinuation));
        }
        for (size_t j = 0; j < kContinuations; ++j) {
            const size_t at = firstContinuation + 40 * j;
            // Each continuation repeats one id nine times, 1000 in the first and 1099 in the last,
            // so a result with each id once cannot come about by chance.
            for (size_t slot = 0; slot < 9; ++slot)
                PutLE32At(chunks, at + 4 * slot, static_cast<uint32_t>(1000 + j));
            PutLE32At(chunks, at + 36, j + 1 < kContinuations ? static_cast<uint32_t>(at + 40) : 0);
        }
        PutLE32At(index, FirstLevelPage('C') + 4 * 'A', 64);
    };
    struct Case {
        const char* name;
        std::function<void(std::string& index, std::string& chunks)> damage;
        const char* query;
    };
    const std::vector<Case> cases = {
        {"pages naming the next page by every entry, under a prefix", pagesNamingTheNext,
         "NAME:a*"},
        {"word chunks sharing their continuations", chunksSharingContinuations, "NAME:cat"},
        {"word chunks sharing their continuations, under a prefix", chunksSharingContinuations,
         "NAME:c*"},
    };
    for (const Case& c : cases) {
        std::string index = pristineIndex;
        std::string chunks = pristineChunks;
        c.damage(index, chunks);
        SetBytes("Block_0.IND", index);
        SetBytes("Block_0.CNK", chunks);
        // Whole pages and chunks without the two 64-byte headers. The shared continuations give
        // 256 + 200 = 456.
        const auto budget =
            static_cast<int64_t>((index.size() - 64) / 1024 + (chunks.size() - 64) / 40);
        int64_t reads = 0;
        SetIndexReadHook([&reads](const std::string& file, int64_t) {
            reads += file.ends_with(".IND") || file.ends_with(".CNK");
            return true;
        });
        LogCapture log;
        Ids ids;
        {
            auto server = Server();
            EXPECT_EQ(Select(*server, c.query, ids), 80) << c.name;
        }
        // The hook refers to the local counter, so it has to be removed before the counter goes
        // out of scope at the end of this case.
        SetIndexReadHook({});
        EXPECT_LE(reads, budget + 2) << c.name << ": the two block headers, then each unit once";
        EXPECT_EQ(log.Count("more pages and chunks than the block holds"), 1u) << c.name << "\n"
                                                                               << log.All();
        EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size()) << c.name;
    }
}

TEST(KyIdCollectorTest, KeepsEachIdOnceInTheOrderFirstMet) {
    struct Case {
        const char* name;
        std::vector<int32_t> added;
        std::vector<int32_t> kept;
    };
    const std::vector<Case> cases = {
        {"increasing", {1, 2, 5}, {1, 2, 5}},
        {"the largest again", {1, 2, 2, 5, 5}, {1, 2, 5}},
        {"an earlier id again", {4, 7, 4, 9, 7, 4}, {4, 7, 9}},
        {"new ids below the largest", {8, 3, 5, 3, 9, 5, 1}, {8, 3, 5, 9, 1}},
        {"a run, then a run that repeats it", {1, 2, 3, 6, 2, 4, 6, 7}, {1, 2, 3, 6, 4, 7}},
        {"ids below zero first", {-5, -2, 3, -5, 4}, {-5, -2, 3, 4}},
        {"ids past what the marks hold yet, and past their bound",
         {9, 2, 70000, 2, 1 << 27, 70000, 65, 1 << 27, 9, 64},
         {9, 2, 70000, 1 << 27, 65, 64}},
    };
    // One at a time, as one run, and as runs cut at each place, those that rise also given as
    // rising: the same ids kept.
    const auto addRun = [](KyIdCollector& ids, const int32_t* run, size_t count, bool asRising) {
        // AddRising is given only runs in which every id is larger than the one before;
        // greater_equal makes an equal pair count as a break, so {2, 5, 5} goes to Add. Empty runs
        // and single ids have no such pair and reach AddRising too.
        if (asRising &&
            std::adjacent_find(run, run + count, std::greater_equal<int32_t>()) == run + count)
            ids.AddRising(run, count);
        else
            ids.Add(run, count);
    };
    // One collector serves all cases, so Clear is tested as well: an id remembered from the case
    // before, such as the 1 of the first two, would be missing from the next result.
    KyIdCollector ids;
    for (const Case& c : cases) {
        ids.Clear();
        for (const int32_t id : c.added)
            ids.Add(id);
        EXPECT_EQ(ids.Ids(), c.kept) << c.name;
        // Cutting at 0 and at the full length makes one of the two runs empty, which must add
        // nothing. The cuts between let the second run repeat ids that came with the first.
        for (size_t cut = 0; cut <= c.added.size(); ++cut)
            for (const bool asRising : {false, true}) {
                ids.Clear();
                addRun(ids, c.added.data(), cut, asRising);
                addRun(ids, c.added.data() + cut, c.added.size() - cut, asRising);
                EXPECT_EQ(ids.Ids(), c.kept)
                    << c.name << ", runs cut at " << cut << (asRising ? ", rising" : "");
            }
    }
}

} // namespace
