#include "core/KyPhraseTrace.h"

#include "core/KyQueryProxy.h"
#include "core/KyTextProcessor.h"
#include "kernel/KyWordsAdapter.h"
#include "tests/support/QueryAreas.h"
#include "tests/support/Repeated.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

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

    // Whether the trace lets the check pass the text by: true only when the check finds nothing.
    static bool Spared(const KyWordsAdapter& words, const std::string& phrase,
                       const std::string& text) {
        std::vector<uint32_t> trace;
        const auto hashes = PhraseWordHashes(words, phrase);
        if (!hashes || !MakePhraseTrace(words, text, trace))
            return false;
        EXPECT_TRUE(PhraseTraceSound(trace.data(), trace.size())) << text;
        return !PhraseTraceMayHold(trace.data(), *hashes);
    }

    TempProgramFolder folder;
    std::vector<std::unique_ptr<KySubjectArea>> areas;
};

TEST_F(KyPhraseTraceTest, SparesOnlyTextsTheCheckFindsNothingIn) {
    struct TraceCase {
        std::string name;
        std::string phrase;
        std::string text;
        bool spared; // with the plain dictionary
    };
    const std::vector<TraceCase> cases = {
        {"adjacent", "red car", "A red car.", false},
        {"apart", "red car", "A red big car.", true},
        {"over a stop word", "house blue", "A house and the blue car", false},
        {"across a comma", "blue car", "blue, car", false},
        {"other order", "red car", "car red", true},
        {"inside a longer word", "red car", "bored car", true},
        {"word of an inner delimiter", "mail box", "e-mail box", false},
        {"number with a point", "14 apples", "pi is 3.14 apples", false},
        {"number at its end", "3.1 apples", "3.1 apples", false},
        {"mail address", "example.com now", "write to a@example.com now", false},
        {"short word between", "red car", "red a car", false},
        {"stop words only", "the and", "the and", true},
        {"zero byte", "red car", std::string("red\0car", 7), false},
        {"long text", "red car", Repeated("word ", 2000) + "red car", false},
        {"long text without it", "red car", Repeated("word ", 2000) + "red big car", false},
        {"run of 300", "red car", Repeated("x", 300) + " red car", false},
        {"bracketed number", "8(495)123 call", "8(495)123 call", false},
    };
    for (const auto& c : cases)
        for (const auto& area : areas) {
            const KyWordsAdapter& words = *area->Words();
            const bool checked = Checked(*area, c.phrase, c.text);
            const bool spared = Spared(words, c.phrase, c.text);
            EXPECT_FALSE(checked && spared) << c.name << " " << area->Name;
            if (area == areas.front()) {
                EXPECT_EQ(spared, c.spared) << c.name;
            }
        }
}

// Texts of few letters, digits, stop words and every separator the scanner treats on its
// own, and phrases cut from them or made of their words: the trace never spares a text the
// check finds the phrase in, and spares most of those it does not.
TEST_F(KyPhraseTraceTest, NeverSparesATextTheCheckFindsThePhraseIn) {
    const std::vector<std::string> pieces = {
        "ab", "ba",  "abc", "the", "and", "of", "a", "12", "3", "x-y", " ",  " ",
        " ",  ".",   ",",   "@",   "-",   "(",  ")", "\n", "!", "; ",  ". ", std::string(1, '\0'),
        "Ab", "\xE9"};
    std::mt19937 random(20261216);
    const auto below = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    int checked = 0;
    int spared = 0;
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
            const bool found = Checked(*area, phrase, text);
            const bool passed = Spared(*area->Words(), phrase, text);
            ASSERT_FALSE(found && passed)
                << "phrase \"" << phrase << "\" in \"" << text << "\" " << area->Name;
            checked += found ? 0 : 1;
            spared += passed ? 1 : 0;
        }
    }
    EXPECT_GT(spared * 2, checked) << spared << " of " << checked;
}

TEST_F(KyPhraseTraceTest, RefusesTracesThatDoNotFitTheirLength) {
    const KyWordsAdapter& words = *areas.front()->Words();
    std::vector<uint32_t> trace;
    ASSERT_TRUE(MakePhraseTrace(words, "x-y, red car. e-mail", trace));
    EXPECT_TRUE(PhraseTraceSound(trace.data(), trace.size()));
    struct Damage {
        std::string name;
        size_t at;
        uint32_t value;
    };
    const std::vector<Damage> damages = {{"word count", 0, 1000},
                                         {"detour count", 1 + trace[0], 1000},
                                         {"detour length", 2 + trace[0], 1000},
                                         {"detour meeting", 3 + trace[0], 1000}};
    for (const auto& d : damages) {
        std::vector<uint32_t> damaged = trace;
        damaged[d.at] = d.value;
        EXPECT_FALSE(PhraseTraceSound(damaged.data(), damaged.size())) << d.name;
    }
    EXPECT_FALSE(PhraseTraceSound(trace.data(), trace.size() - 1));
    EXPECT_FALSE(PhraseTraceSound(trace.data(), 1));
    EXPECT_FALSE(MakePhraseTrace(words, Repeated("a ", 4097), trace));
}

} // namespace
