/*
 * Checks how a dictionary folder turns text into index and query words. The fixture writes
 * Dict.ini and the word lists to a temporary folder and loads an adapter from it; a cursor then
 * carries the text and the current word from one ReadBlock to the next until it returns 0. Other
 * tests go past the scanner and put single words through CheckWord and NormalizeWord, or ask
 * FindWord for a range of text. Most tests are tables of cases run against one adapter, whose
 * length limits some of them change between cases.
 */
#include "kernel/Appdef.h"
#include "kernel/KyFlags.h"
#include "kernel/KyRegistryUtils.h"
#include "kernel/KyWordsAdapter.h"
#include "tests/support/AnsiText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Every word ReadBlock gives for the text, in order.
std::vector<std::string> ReadAll(const KyWordsAdapter& words, const std::string& text,
                                 int fieldFlags = 0) {
    // The length goes along with the pointer, so a text with a zero byte inside, such as the five
    // bytes of "ab\0cd", is scanned to its real end.
    KyWordCursor cursor;
    words.SetSource(cursor, text.data(), static_cast<int32_t>(text.size()));
    std::vector<std::string> read;
    // A text of n characters holds at most n words, so n + 1 reads are enough to meet the final 0.
    // The bound turns a scanner that stops advancing into a failed comparison instead of an
    // endless loop, and still allows one read of an empty text.
    for (size_t guard = 0; guard <= text.size() && words.ReadBlock(cursor, fieldFlags) != 0;
         ++guard)
        read.emplace_back(cursor.WordBuffer);
    return read;
}

// GoogleTest builds a new fixture for each test, so each one has its own temporary folder and may
// reuse a dictionary name such as "Plain".
class KyWordsAdapterTest : public ::testing::Test {
protected:
    // Runs before each test, so none depends on the program identity an earlier test left behind.
    void SetUp() override {
        AppVendor = "Ombrelux";
        AppName = "Intranet Kestrova";
        AppVersion = "4.5";
    }

    // A dictionary folder of its own with these files; an empty text leaves the file out.
    std::shared_ptr<KyWordsAdapter> MakeDictionary(const std::string& name,
                                                   const std::string& dictIni,
                                                   const std::string& stop = "",
                                                   const std::string& exceptions = "",
                                                   const std::string& endings = "") {
        // The pairs point at the arguments instead of copying them, which matters for the large
        // lists; the pointers are good only during this call.
        const std::pair<const char*, const std::string*> files[] = {{"Dict.ini", &dictIni},
                                                                    {"wrdstop.wrd", &stop},
                                                                    {"wrdexept.wrd", &exceptions},
                                                                    {"wrdend.wrd", &endings}};
        // The folder is made even if no file goes into it: the case without Dict.ini needs a
        // folder that exists but is empty.
        folder.MakeDir(name);
        for (const auto& [file, content] : files)
            if (!content->empty())
                folder.WriteFile(name + "/" + file, *content);
        // The files must be in place before this line, because the adapter is built from the
        // folder's path and the tests use its settings and lists straight away.
        return std::make_shared<KyWordsAdapter>(folder.WinPath(name));
    }

    // MinWordLen 1, MaxWordLen 19, Flags 0, WildChar *, AllowDelimiters "-".
    std::shared_ptr<KyWordsAdapter> PlainDictionary(const std::string& stop = "",
                                                    const std::string& exceptions = "",
                                                    const std::string& endings = "") {
        // The folder name is fixed, and an empty list is merely not written, never removed. A test
        // that needs two dictionaries side by side should call MakeDictionary with names of its
        // own.
        return MakeDictionary("Plain",
                              "[Dictionary]\r\nMinWordLen=1\r\nMaxWordLen=19\r\nFlags=0\r\n"
                              "WildChar=*\r\nAllowDelimiters=-\r\n",
                              stop, exceptions, endings);
    }

    TempProgramFolder folder;
};

// A point or comma inside a number is judged by the character two places on. In "3.14" the point
// is at index 1 and index 3 holds the digit 4, so it stays; in "3.1 " index 3 is a blank and in
// "3.1" it is past the end, so both give "3" and "1". The cases hold these rules fixed, odd ones
// included: a change here means words that no longer match those already indexed.
TEST_F(KyWordsAdapterTest, ScannerSplitsTextsAsStoredIndexesExpect) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> words;
        // Cases that leave these two out get the limits PlainDictionary writes to Dict.ini.
        int minWordLen = 1;
        int maxWordLen = 19;
    };
    // Run lengths around 300 matter because a run is taken in pieces of at most 300 and one of
    // exactly 299 is dropped. So 599 letters give one piece of 300, cut to 19, and a rest of 299
    // that yields nothing, while 298 letters still give a word.
    const std::string a299(299, 'a');
    const std::vector<Case> cases = {
        {"a hyphen inside a word stays, a trailing one goes",
         "e-mail word- x",
         {"e-mail", "word", "x"}},
        {"only the last of two trailing delimiters goes", "word-- x", {"word-", "x"}},
        {"a leading delimiter is no part of the word", "-dash", {"dash"}},
        {"a point before a digit two places on stays", "3.14", {"3.14"}},
        {"a point with a blank two places on ends the number", "3.1 ", {"3", "1"}},
        {"a point one place before the end ends the number", "3.1", {"3", "1"}},
        {"a decimal comma", "1,25 kg", {"1,25", "kg"}},
        {"a point after a word ends it", "end.next", {"end", "next"}},
        {"a number begins with a digit", "a3.14", {"a3", "14"}},
        {"an address with a point in its host",
         "mail ivan@mail.host.ru now",
         {"mail", "ivan@mail.host.ru", "now"}},
        {"a point before the at sign ends the word", "a.b@host.com", {"a", "b@host.com"}},
        {"an at sign cannot begin a word", "@home", {"home"}},
        {"a second at sign ends the word", "a@b@c", {"a@b", "c"}},
        {"a zero byte ends a word", std::string("ab\0cd", 5), {"ab", "cd"}},
        {"Cyrillic letters", Cp1251("Привет, мир!"), {Cp1251("Привет"), Cp1251("мир")}},
        {"yo is no letter unless listed", Cp1251("ёлка"), {Cp1251("лка")}},
        {"bytes 0x80 to 0xBF separate",
         "ab\x85"
         "cd",
         {"ab", "cd"}},
        {"a run of 25 letters is cut to 19", std::string(25, 'a'), {std::string(19, 'a')}},
        {"a run of exactly 299 is discarded", a299 + " next", {"next"}},
        {"a run of exactly 299 at the end gives nothing", a299, {}},
        {"a run of 298 is a word", std::string(298, 'b'), {std::string(19, 'b')}},
        {"a run of 300 is split", std::string(300, 'a') + "bc", {std::string(19, 'a'), "bc"}},
        {"the rest of a run of 599 is a run of 299", std::string(599, 'a'), {std::string(19, 'a')}},
        {"MaxWordLen 300 keeps the whole run",
         std::string(300, 'c'),
         {std::string(300, 'c')},
         1,
         300},
        {"a MaxWordLen beyond 300 cuts at 300",
         std::string(350, 'd'),
         {std::string(300, 'd'), std::string(50, 'd')},
         1,
         1000000000},
        {"short words are skipped", "ab cd", {"cd"}, 3},
        {"a short last word is still read", "ab cde fg", {"cde", "fg"}, 3},
        {"MinWordLen 0 reads nothing", "some words", {}, 0},
        {"MaxWordLen 0 gives empty words", "ab cd", {"", ""}, 1, 0},
        {"a negative MaxWordLen gives empty words", "ab cd", {"", ""}, 1, INT_MIN},
    };
    // The limits are assigned straight to the loaded adapter, past the clamping done for Dict.ini,
    // so ReadBlock itself has to cope with 1000000000 and INT_MIN. Both are set for each case, so
    // nothing carries over from the one before.
    const auto words = PlainDictionary();
    for (const Case& c : cases) {
        words->MinWordLen = c.minWordLen;
        words->MaxWordLen = c.maxWordLen;
        EXPECT_EQ(ReadAll(*words, c.text), c.words) << c.name;
    }
}

// With these settings a number may start with a minus and hold a bracketed part. If the bracket is
// still open when the word ends, the whole word is wrapped: "8(495" gets a bracket in front and
// one behind and becomes "(8(495)".
TEST_F(KyWordsAdapterTest, QueryWordsKeepSignsAndBracketedNumbers) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"a leading minus starts a number", "-3.25 x", {"-3.25", "x"}},
        {"a bracketed part inside a number", "8(495)123-45-67", {"8(495)123-45-67"}},
        {"a bracket left open wraps the word", "8(495 x", {"(8(495)", "x"}},
        {"a bracket after a word ends it", "f(x)", {"f", "x"}},
        {"a bracket cannot begin a number", "(5)", {"5"}},
    };
    const auto words = MakeDictionary("Query", "[Dictionary]\r\nMinWordLen=1\r\nMaxWordLen=19\r\n"
                                               "Flags=1\r\nAllowSymbols=-\r\n");
    for (const Case& c : cases)
        EXPECT_EQ(ReadAll(*words, c.text), c.words) << c.name;
}

TEST_F(KyWordsAdapterTest, WholeFieldIsOneWordOfAtMost300Characters) {
    const auto words = PlainDictionary();
    struct Case {
        const char* name;
        std::string text;
        std::string word;
        // What ReadBlock returns: the length of the whole value, not of the part kept. For 400
        // characters it is 400 while the buffer holds 300, so it must not be used as the length of
        // the buffer's text.
        int length;
    };
    const std::vector<Case> cases = {
        {"blanks and commas stay", "a b, c", "a b, c", 6},
        {"a long value keeps 300 characters and counts all", std::string(400, 'k'),
         std::string(300, 'k'), 400},
    };
    for (const Case& c : cases) {
        KyWordCursor cursor;
        words->SetSource(cursor, c.text.data(), static_cast<int32_t>(c.text.size()));
        // A second flag is set as well, to show that RF_NOTPARSE works in combination with others.
        EXPECT_EQ(words->ReadBlock(cursor, RF_INDEX | RF_NOTPARSE), c.length) << c.name;
        EXPECT_EQ(std::string(cursor.WordBuffer), c.word) << c.name;
        // The first read uses up the whole value, even the part that did not fit, so the next one
        // reports the end.
        EXPECT_EQ(words->ReadBlock(cursor, RF_NOTPARSE), 0) << c.name << ": read once";
    }
    EXPECT_TRUE(ReadAll(*words, "", RF_NOTPARSE).empty()) << "an empty value is no word";
}

// One ending at most is cut, the longest that leaves 3 characters or more. "boxes" matches both S
// and ES and becomes BOX, not BOXE; "ring" would keep just R, so it stays whole; "sings" loses its
// S and is not cut again.
TEST_F(KyWordsAdapterTest, CheckWordDropsStopWordsAndCutsTheLongestEnding) {
    // The lists are in lower case while the results are in upper case, so matching must not depend
    // on case. Without its place among the exceptions, "news" would lose its S and become NEW.
    const auto words = PlainDictionary(Cp1251("the\r\nи\r\n"), "news\r\n",
                                       Cp1251("ing\r\ned\r\ns\r\nes\r\nами\r\n"));
    struct Case {
        const char* name;
        std::string word;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ING is cut", "working", "WORK"},
        {"ED is cut", "Worked", "WORK"},
        {"S is cut", "WORKS", "WORK"},
        {"the stem keeps 3 characters", "ring", "RING"},
        {"a stem longer than 3", "sings", "SING"},
        {"the longest ending wins", "boxes", "BOX"},
        {"an exception stays whole", "news", "NEWS"},
        {"a stop word in any case", "The", ""},
        {"a Russian stop word", Cp1251("И"), ""},
        {"3 characters stay whole", "eds", "EDS"},
        {"a Russian ending", Cp1251("документами"), Cp1251("ДОКУМЕНТ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(words->CheckWord(c.word), c.expected) << c.name;
}

// Every stem with every ending, and words around them, cut as trying every cut from the
// front against every ending cuts them.
TEST_F(KyWordsAdapterTest, CheckWordCutsAsTryingEveryEndingDoes) {
    // Some endings are tails of others: S closes ATIONS, and Z closes the long run of Z. Several
    // endings can therefore fit one word, and the choice between them is put to the test.
    const std::vector<std::string> endings = {
        "S", "ED", "ING", "ATIONS", Cp1251("АМИ"), Cp1251("ОСТЬЮ"), "Z", "ZZZZZZZZZZZ"};
    std::string list;
    for (const std::string& ending : endings)
        list += ending + "\r\n";
    const auto words = PlainDictionary("", "", list);
    // The cut moves from the front to the back, so the first match is the longest ending. For
    // WORKEDS the cuts at 3, 4 and 5 leave KEDS, EDS and DS, which are no endings; the cut at 6
    // leaves S, and the answer is WORKED. It does not change case, so the words must be given in
    // upper case.
    const auto reference = [&endings](const std::string& upper) {
        if (upper.size() <= 3)
            return upper;
        for (size_t cut = 3; cut < upper.size(); ++cut)
            for (const std::string& ending : endings)
                if (upper.compare(cut, std::string::npos, ending) == 0)
                    return upper.substr(0, cut);
        return upper;
    };
    const std::vector<std::string> stems = {
        "", "A", "AB", "ABC", "WORK", "STATION", Cp1251("ДОКУМЕНТ"), "ZZZZZZZZZZZZZZ"};
    // Eight stems, eight endings and three tails make 192 words. With the empty stem the word is
    // the ending itself: ATIONS cannot go as a whole, as nothing would be left, but its S can,
    // which gives ATION.
    for (const std::string& stem : stems)
        for (const std::string& ending : endings)
            for (const std::string& tail : {std::string(), std::string("S"), std::string("X")}) {
                const std::string word = stem + ending + tail;
                EXPECT_EQ(words->CheckWord(word), reference(word)) << word;
            }
}

TEST_F(KyWordsAdapterTest, NormalizeWordMakesIndexWordsAndPrefixes) {
    const auto words = PlainDictionary("the\r\n", "", "ing\r\n");
    struct Case {
        const char* name;
        std::string word;
        std::string expected;
        // Where the method has to set the flag, this is the opposite of the expected value, so a
        // missing assignment shows. Where the flag must stay untouched, the two are equal.
        bool prefixBefore;
        bool prefixAfter;
        int maxWordLen = 19;
    };
    const std::vector<Case> cases = {
        {"a run of 25 letters is a prefix of 17", std::string(25, 'q'), std::string(17, 'Q'), false,
         true},
        {"20 letters are too long", std::string(20, 'q'), std::string(17, 'Q'), false, true},
        {"19 letters are one word", std::string(19, 'q'), std::string(19, 'Q'), true, false},
        // The index keeps ABCDEFGHIJKLMNOPING less its ending: the prefix must not be longer.
        {"a long word's prefix is no longer than its indexed stem", "abcdefghijklmnopingx",
         "ABCDEFGHIJKLMNOP", false, true},
        {"the wildcard makes a prefix", "comp*", "COMP", false, true},
        {"the part before the first wildcard", "wor*king*", "WOR", false, true},
        {"no ending is cut from a prefix", "working*", "WORKING", false, true},
        {"a plain word is checked", "working", "WORK", true, false},
        {"a stop word is empty", "the", "", true, false},
        {"a leading hyphen gives nothing, prefix untouched", "-word", "", true, true},
        {"a leading wildcard gives nothing, prefix untouched", "*abc", "", false, false},
        {"an empty word, prefix untouched", "", "", true, true},
        {"MaxWordLen 1 leaves an empty prefix", "abc", "", false, true, 1},
        {"a huge MaxWordLen is taken as 300", std::string(301, 'z'), std::string(298, 'Z'), false,
         true, INT_MAX},
    };
    for (const Case& c : cases) {
        words->MaxWordLen = c.maxWordLen;
        // The flag is passed in and out by reference, so each call gets a variable of its own.
        bool prefix = c.prefixBefore;
        EXPECT_EQ(words->NormalizeWord(c.word, prefix), c.expected) << c.name;
        EXPECT_EQ(prefix, c.prefixAfter) << c.name;
    }
}

// Positions count from 1, and the end is one past the last character wanted where a sentence
// follows. The three results are the fragment's start, which is 0 if nothing is found, the first
// word that begins in the range, and the fragment's end.
TEST_F(KyWordsAdapterTest, FindWordGivesFragmentsOfWholeSentences) {
    const auto words = PlainDictionary();
    struct Case {
        const char* name;
        std::string text;
        int start;
        int mode;
        int count;
        int fragment;
        int first;
        int end;
    };
    // The sentences begin at 1, 5 and 22. "Ab." is too short to stand alone, so the fragment runs
    // on through the second sentence and ends at 22, where "Third" begins.
    const std::string threeSentences = "Ab. Second one here. Third one here.";
    // A start of 3 lies inside "Alpha", so the first word found is "beta" at 7. In mode 1 the
    // fragment runs from "Gamma" at 13, the first sentence begun in the range, to "Epsilon" at 26.
    const std::string fromTheMiddle = "Alpha beta. Gamma delta. Epsilon.";
    const std::vector<Case> cases = {
        {"a short first sentence takes the next one along", threeSentences, 1, 0, 100, 1, 1, 22},
        {"a first sentence of more than 6 characters", "First sentence here. Next.", 1, 0, 100, 1,
         1, 22},
        {"no sentence end: to the last examined word", "one two three", 1, 0, 100, 1, 1, 13},
        {"the count bounds the range", "one two three", 1, 0, 5, 1, 1, 6},
        {"mode 1 runs between the sentences that begin in the range", fromTheMiddle, 3, 1, 100, 13,
         7, 26},
        {"no word character in the range", "  .  ", 1, 0, 10, 0, 0, 5},
        {"a start before the text counts as 1", threeSentences, -4, 0, 100, 1, 1, 22},
        {"a start past the text finds nothing", "abc", 10, 0, 5, 0, 0, 10},
        {"a negative count finds nothing", "abc def", 1, 1, -3, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a result that FindWord leaves unset is noticed.
        int first = -1;
        int end = -1;
        EXPECT_EQ(words->FindWord(c.text, c.start, c.mode, c.count, first, end), c.fragment)
            << c.name;
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

TEST_F(KyWordsAdapterTest, AbsurdSettingsAreClampedAndLogged) {
    struct Case {
        const char* name;
        std::string dictIni;
        int minWordLen;
        int maxWordLen;
        // A null pointer means the log is not checked for this case, not that it must be empty.
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"negative lengths", "[Dictionary]\r\nMinWordLen=-5\r\nMaxWordLen=-3\r\n", 0, 0,
         "MaxWordLen=-3"},
        {"huge lengths", "[Dictionary]\r\nMinWordLen=1000000000\r\nMaxWordLen=2147483647\r\n", 300,
         300, "MinWordLen=1000000000"},
        {"no numbers", "[Dictionary]\r\nMinWordLen=1e9\r\nMaxWordLen=abc\r\n", 0, 0, nullptr},
        {"no Dict.ini", "", 0, 0, "not found"},
    };
    for (const Case& c : cases) {
        // The capture has to exist before the dictionary is built, because the messages come from
        // loading it. A new one for each case keeps the counts apart.
        LogCapture log;
        // The case's name is also the folder's, so the case without Dict.ini cannot pick up a file
        // from an earlier one.
        const auto words = MakeDictionary(c.name, c.dictIni);
        EXPECT_EQ(words->MinWordLen, c.minWordLen) << c.name;
        EXPECT_EQ(words->MaxWordLen, c.maxWordLen) << c.name;
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        }
        // Whatever the numbers, a scan stays inside its buffer.
        ReadAll(*words, std::string(700, 'w') + " x");
    }
}

TEST_F(KyWordsAdapterTest, BinaryAndHugeWordListsLoad) {
    std::string binary;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same bytes on each
    // run. That matters because these lines also serve as endings, and other bytes could change
    // what CheckWord cuts.
    uint32_t seed = 12345;
    for (int i = 0; i < 64 * 1024; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        binary += static_cast<char>(seed >> 24);
    }
    std::string huge;
    for (int i = 0; i < 10000; ++i)
        huge += "word" + std::to_string(i) + "\r\n";
    huge += std::string(100000, 'x') + "\r\n";
    const auto words = MakeDictionary("Odd", "[Dictionary]\r\nMinWordLen=1\r\nMaxWordLen=19\r\n",
                                      huge, binary, binary + "\r\ning\r\n");
    // 10000 numbered words and the single line of 100000 characters. The numbers stop at 9999, so
    // WORD10000 below is the nearest word that is not listed.
    EXPECT_EQ(words->StopWords.Count(), 10001);
    EXPECT_EQ(words->CheckWord("word17"), "") << "a stop word of the huge list";
    EXPECT_EQ(words->CheckWord("WORD10000"), "WORD10000");
    EXPECT_EQ(words->CheckWord("testing"), "TEST") << "an ending after binary lines";
    EXPECT_FALSE(ReadAll(*words, binary).empty()) << "binary text scans";
}

TEST_F(KyWordsAdapterTest, CursorKeepsItsDictionary) {
    auto words = PlainDictionary();
    // A weak pointer watches the adapter without keeping it alive.
    const std::weak_ptr<KyWordsAdapter> watch = words;
    KyWordCursor cursor;
    const std::string text = "kept alive";
    words->SetSource(cursor, text.data(), static_cast<int32_t>(text.size()));
    // Drops the test's own reference; from here the cursor is the sole owner, and the text can be
    // read through it.
    words.reset();
    ASSERT_FALSE(watch.expired()) << "the cursor holds the dictionary";
    ASSERT_NE(cursor.Words->ReadBlock(cursor, 0), 0);
    EXPECT_STREQ(cursor.WordBuffer, "kept");
    cursor.Words.reset();
    EXPECT_TRUE(watch.expired());

    // This adapter lives on the stack with no shared owner, so the cursor has nothing to hold.
    // Whoever reads this way must keep the adapter alive as long as the cursor is in use.
    const KyWordsAdapter unshared(folder.WinPath("Plain"));
    unshared.SetSource(cursor, text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(cursor.Words, nullptr) << "a dictionary no one shares is not held";
    EXPECT_NE(unshared.ReadBlock(cursor, 0), 0);
}

// Sizes from 1 to 299 are meant to be taken and the rest replaced by 19. Even the text "25" gives
// 19, since a number is expected and the text is not converted.
TEST_F(KyWordsAdapterTest, IndexServerWordSizeComesFromTheRegistry) {
    struct Case {
        const char* name;
        int stored; // INT_MIN: a text in its place
        int32_t size;
    };
    const std::vector<Case> cases = {
        {"a text, no number", INT_MIN, 19}, {"a size", 12, 12},
        {"the largest", 299, 299},          {"zero", 0, 19},
        {"300 is too long", 300, 19},       {"negative", -5, 19},
    };
    const std::string key = ProgramKey() + "\\DataSources\\KyDataServer44";
    LogCapture log;
    // Must come before the loop, whose first write creates the key.
    EXPECT_EQ(IndexServerWordSize(), 19) << "no key";
    for (const Case& c : cases) {
        if (c.stored == INT_MIN)
            RegWriteString(HKEY_LOCAL_MACHINE, key, "SizeWordDef", "25");
        else
            RegWriteInt(HKEY_LOCAL_MACHINE, key, "SizeWordDef", c.stored);
        EXPECT_EQ(IndexServerWordSize(), c.size) << c.name;
    }
    // Four stored values fall back to 19, the text, 0, 300 and -5, but just two messages are
    // expected.
    EXPECT_EQ(log.Count("SizeWordDef="), 2u) << "only impossible values are logged\n" << log.All();
}

} // namespace
