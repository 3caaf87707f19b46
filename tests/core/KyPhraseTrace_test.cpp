#include "core/KyPhraseTrace.h"

#include "core/KyPairFilter.h"
#include "core/KyQueryProxy.h"
#include "core/KyTextProcessor.h"
#include "kernel/KyFlags.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/charset/Cp1251.h"
#include "tests/support/QueryAreas.h"
#include "tests/support/Repeated.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// What the random texts are made of: words, stop words, numbers, separators, a letter of
// 1251 and a zero byte.
const std::vector<std::string> pieces = {"ab",   "ba",
                                         "abc",  "the",
                                         "and",  "of",
                                         "a",    "12",
                                         "3",    "x-y",
                                         " ",    " ",
                                         " ",    ".",
                                         ",",    "@",
                                         "-",    "(",
                                         ")",    "\n",
                                         "!",    "; ",
                                         ". ",   "Ab",
                                         "\xE9", std::string(1, '\0')};

class KyPhraseTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        areas.push_back(MakeQueryArea(folder, "Plain"));
        areas.push_back(MakeQueryArea(folder, "QueryForm", 1));
    }

    // What the phrase check answers for the text, with the phrase as a query's phrase term.
    static bool Checked(const KySubjectArea& area, const std::string& phrase,
                        const std::string& text) {
        KyQueryProxy single("Phrase", &area, "");
        auto term = std::make_unique<KyQueryWord>(std::string());
        term->Name = "TXT";
        term->Value = phrase;
        term->Kind = 'T';
        single.Add(term.release());
        KyTextProcessor processor(&area, &single);
        return processor.Match(text, "TXT");
    }

    // What the trace says of the phrase in the text; Unsure when it has none. The trace's
    // pair filter turns the phrase away only where the trace finds it absent.
    static KyTraceVerdict Verdict(const KyWordsAdapter& words, const std::string& phrase,
                                  const std::string& text) {
        std::vector<uint32_t> trace;
        const auto traced = PhraseWordsOf(words, phrase);
        if (!traced || !MakePhraseTrace(words, text, trace))
            return KyTraceVerdict::Unsure;
        EXPECT_TRUE(PhraseTraceSound(trace.data(), trace.size())) << text;
        const KyTraceVerdict verdict = JudgePhraseTrace(trace.data(), trace.size(), *traced);
        const std::vector<uint8_t> filter = MakePairFilter(TracePairs(trace.data()));
        if (!PairFilterMayHold(filter.data(), filter.size() / kPairFilterLine, traced->Pairs)) {
            EXPECT_EQ(verdict, KyTraceVerdict::Absent) << "\"" << phrase << "\" in " << text;
        }
        return verdict;
    }

    // 2,000 texts of up to 60 of the pieces, the same at every call.
    static std::vector<std::string> SeededTexts(const std::vector<std::string>& from) {
        std::mt19937 random(20261218);
        std::vector<std::string> texts(2000);
        for (std::string& text : texts)
            for (size_t i = 0, n = 1 + random() % 60; i < n; ++i)
                text += from[random() % from.size()];
        return texts;
    }

    // The verdict never contradicts the check.
    static bool Agrees(KyTraceVerdict verdict, bool checked) {
        return verdict == KyTraceVerdict::Unsure || (verdict == KyTraceVerdict::Found) == checked;
    }

    TempProgramFolder folder;
    std::vector<std::unique_ptr<KySubjectArea>> areas;
};

TEST_F(KyPhraseTraceTest, AnswersAsTheCheckOfTheText) {
    constexpr auto kAbsent = KyTraceVerdict::Absent;
    constexpr auto kFound = KyTraceVerdict::Found;
    constexpr auto kUnsure = KyTraceVerdict::Unsure;
    struct TraceCase {
        std::string name;
        std::string phrase;
        std::string text;
        KyTraceVerdict verdict; // with the plain dictionary
    };
    const std::vector<TraceCase> cases = {
        {"adjacent", "red car", "A red car.", kFound},
        {"apart", "red car", "A red big car.", kAbsent},
        {"over a stop word", "house blue", "A house and the blue car", kFound},
        {"across a comma", "blue car", "blue, car", kFound},
        {"other order", "red car", "car red", kAbsent},
        {"inside a longer word", "red car", "bored car", kAbsent},
        {"across a sentence", "red car", "It is red. Car park", kFound},
        {"far across a sentence", "red car", "red." + std::string(20, '\n') + "car", kUnsure},
        {"across a far sentence", "redcoat carpark", "redcoat.\ncarpark", kFound},
        {"word of an inner delimiter", "mail box", "e-mail box", kUnsure},
        {"whole word of an inner delimiter", "e-mail box", "e-mail box", kFound},
        {"number with a point", "14 apples", "pi is 3.14 apples", kUnsure},
        {"number at its end", "3.1 apples", "3.1 apples", kFound},
        {"mail address", "example.com now", "write to a@example.com now", kUnsure},
        {"short word between", "red car", "red a car", kFound},
        {"stop words only", "the and", "the and", kAbsent},
        {"one word", "car", "the car", kFound},
        {"zero byte", "red car", std::string("red\0car", 7), kFound},
        {"long text", "red car", Repeated("word ", 2000) + "red car", kUnsure},
        {"long text without it", "red car", Repeated("word ", 2000) + "red big car", kUnsure},
        {"run of 300", "red car", Repeated("x", 300) + " red car", kFound},
        {"bracketed number", "8(495)123 call", "8(495)123 call", kFound},
    };
    for (const auto& c : cases)
        for (const auto& area : areas) {
            const KyWordsAdapter& words = *area->Words();
            const bool checked = Checked(*area, c.phrase, c.text);
            const KyTraceVerdict verdict = Verdict(words, c.phrase, c.text);
            EXPECT_TRUE(Agrees(verdict, checked)) << c.name << " " << area->Name;
            if (area == areas.front()) {
                EXPECT_EQ(verdict, c.verdict) << c.name;
            }
        }
}

// Texts of few letters, digits, stop words and every separator the scanner and the sentence
// search treat on their own, and phrases cut from them or made of their words: the trace
// never contradicts the check, and decides most of them itself.
TEST_F(KyPhraseTraceTest, NeverContradictsTheCheck) {
    std::mt19937 random(20261216);
    const auto below = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    int decided = 0;
    int found = 0;
    int all = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const size_t length = 1 + below(40);
        for (size_t i = 0; i < length; ++i)
            text += pieces[below(pieces.size())];
        std::string phrase;
        if (round % 2 == 0) {
            const size_t from = below(text.size());
            phrase = text.substr(from, 1 + below(12));
        } else {
            for (size_t i = 0, n = 1 + below(3); i < n; ++i)
                phrase += pieces[below(6)] + " ";
        }
        for (const auto& area : areas) {
            const bool checked = Checked(*area, phrase, text);
            const KyTraceVerdict verdict = Verdict(*area->Words(), phrase, text);
            ASSERT_TRUE(Agrees(verdict, checked))
                << "phrase \"" << phrase << "\" in \"" << text << "\" " << area->Name;
            ++all;
            decided += verdict != KyTraceVerdict::Unsure;
            found += verdict == KyTraceVerdict::Found;
        }
    }
    EXPECT_GT(decided * 4, all * 3) << decided << " of " << all;
    EXPECT_GT(found * 10, all) << found << " of " << all;
}

// A count that does not fit the trace's length leaves it unshaped, so a judgement never reads
// outside it; a place, a length or a sentence start out of the text leaves it shaped but not
// sound.
TEST_F(KyPhraseTraceTest, RefusesTracesThatDoNotFitTheirLength) {
    const KyWordsAdapter& words = *areas.front()->Words();
    std::vector<uint32_t> trace;
    ASSERT_TRUE(MakePhraseTrace(words, "x-y, red car. e-mail", trace));
    EXPECT_TRUE(PhraseTraceShaped(trace.data(), trace.size()));
    EXPECT_TRUE(PhraseTraceSound(trace.data(), trace.size()));
    ASSERT_GT(trace[1], 0u) << "a detour";
    ASSERT_GT(trace[2], 1u) << "two sentences";
    struct Damage {
        std::string name;
        size_t at;
        uint32_t value;
        bool shaped;
    };
    const size_t detours = 5 + 3 * size_t{trace[0]};
    const std::vector<Damage> damages = {
        {"word count", 0, 1000, false},
        {"detour count", 1, 1000, false},
        {"sentence count", 2, 1000, false},
        {"detour length", detours, 1000, false},
        {"detour meeting", detours + 1, 1000, false},
        {"place", 5 + 2 * size_t{trace[0]}, 0xFFFFFFFF, true},
        {"text length", 4, 9000, true},
        {"last word past the text", 3, trace[4] + 1, true},
        {"sentence starts out of order", trace.size() - 1, 0, true},
    };
    for (const auto& d : damages) {
        std::vector<uint32_t> damaged = trace;
        damaged[d.at] = d.value;
        EXPECT_EQ(PhraseTraceShaped(damaged.data(), damaged.size()), d.shaped) << d.name;
        EXPECT_FALSE(PhraseTraceSound(damaged.data(), damaged.size())) << d.name;
    }
    for (const size_t length : {trace.size() - 1, size_t{4}, size_t{0}}) {
        EXPECT_FALSE(PhraseTraceShaped(trace.data(), length)) << length;
        EXPECT_FALSE(PhraseTraceSound(trace.data(), length)) << length;
    }
    EXPECT_FALSE(MakePhraseTrace(words, Repeated("a ", 4097), trace));
}

// Positions.KYP keeps traces from one update to the next: the traces of seeded texts, read
// with each dictionary, are the ones the file has always held for them.
TEST_F(KyPhraseTraceTest, TracesOfSeededTextsStayTheSame) {
    struct Expected {
        std::string area;
        int traced;
        uint64_t hash;
    };
    const std::vector<Expected> expected = {
        {"Plain", 2000, 16335188967234039397ull},
        {"QueryForm", 2000, 10825735398971343604ull},
    };
    std::vector<std::string> morePieces = pieces;
    morePieces.insert(morePieces.end(),
                      {"5 ", "3.14", "1,5", "x@y.z", "8(495)1", "\xB8", std::string(150, 'k')});
    ASSERT_EQ(expected.size(), areas.size());
    for (size_t a = 0; a < areas.size(); ++a) {
        const KyWordsAdapter& words = *areas[a]->Words();
        uint64_t hash = 0xCBF29CE484222325ull;
        const auto mix = [&hash](uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8) {
                hash ^= (value >> shift) & 0xFF;
                hash *= 0x100000001B3ull;
            }
        };
        int traced = 0;
        std::vector<uint32_t> trace;
        for (const std::string& text : SeededTexts(morePieces)) {
            const bool made = MakePhraseTrace(words, text, trace);
            traced += made;
            mix(made);
            mix(static_cast<uint32_t>(trace.size()));
            for (const uint32_t value : trace)
                mix(value);
        }
        EXPECT_EQ(areas[a]->Name, expected[a].area);
        EXPECT_EQ(traced, expected[a].traced) << expected[a].area;
        EXPECT_EQ(hash, expected[a].hash) << expected[a].area;
    }
}

// The trace reads the upper-cased text from its start; where every character has the class of
// its upper case, that read gives, word for word, what the index server's read of the text
// itself gives, so the server can take its words. A dictionary that lets a letter stand in a
// word in one case only reads another way.
TEST_F(KyPhraseTraceTest, TheReadFromTheStartIsTheIndexServersWhereTheDictionaryIsBlindToCase) {
    areas.push_back(MakeQueryArea(folder, "OneCase"));
    folder.WriteFile("DictOneCase/Dict.ini", "[Dictionary]\r\nMinWordLen=2\r\nMaxWordLen=19\r\n"
                                             "WildChar=*\r\nAllowDelimiters=-\r\nAllowSymbols=" +
                                                 Cp1251("ё") + "\r\n");
    ASSERT_EQ(areas.back()->Load(), 1);
    areas.back()->Words()->MaxWordLen = 19;
    std::vector<std::string> morePieces = pieces;
    morePieces.insert(morePieces.end(), {"5 ", "3.14", "1,5", "x@y.z", "8(495)1", "\xB8", "\xA8",
                                         "\x9A", "\x8A", std::string(25, 'q')});
    const std::vector<bool> blind = {true, true, false};
    ASSERT_EQ(areas.size(), blind.size());
    for (size_t a = 0; a < areas.size(); ++a) {
        const KyWordsAdapter& words = *areas[a]->Words();
        EXPECT_EQ(words.CaseBlind(), blind[a]) << areas[a]->Name;
        int differ = 0;
        std::vector<uint32_t> trace;
        for (const std::string& text : SeededTexts(morePieces)) {
            std::string fromStart;
            MakePhraseTrace(words, text, trace, &fromStart);
            std::string server;
            KyWordCursor cursor;
            words.SetSource(cursor, text.data(), static_cast<int32_t>(text.size()));
            while (words.ReadBlock(cursor, RF_INDEX | RF_STORE) != 0)
                server += AnsiUpperCase(cursor.WordBuffer) + '\0';
            differ += server != fromStart;
        }
        if (blind[a])
            EXPECT_EQ(differ, 0) << areas[a]->Name;
        else
            EXPECT_GT(differ, 0) << areas[a]->Name;
    }
}

} // namespace
