/*
 * Checks finding the places in a text that match a parsed query, cutting descriptions and extracts
 * from the text, and cleaning it. A processor is made from an area and a proxy and is given its
 * text by SetText; FindAll or FindFirst then add blocks of position and length. GetExtract takes
 * the index of such a block, so a find has to come first, while GetDescription needs only the text
 * and Match is passed its own. The CleanText tests stand apart and hold CleanTextLength to the
 * size of what CleanText returns.
 */
#include "core/KyTextProcessor.h"

#include "core/KyQueryProxy.h"
#include "tests/support/QueryAreas.h"
#include "tests/support/Repeated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "position:length" of every block, comma-separated.
std::string Blocks(const KyTextProcessor& processor) {
    std::string text;
    for (int i = 0; i < processor.Count(); ++i)
        text += (i ? "," : "") + std::to_string(processor.Get(i)->Position) + ":" +
                std::to_string(processor.Get(i)->Length);
    return text;
}

class KyTextProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { area = MakeQueryArea(folder, "Query"); }

    // A parsed query whose terms without a field search TXT, as the search leaves them.
    std::unique_ptr<KyQueryProxy> Query(const std::string& text) const {
        auto proxy = std::make_unique<KyQueryProxy>("QueryProxy", area.get(), text);
        // ASSERT_EQ cannot be used here: it returns without a value, and this function returns the
        // proxy.
        EXPECT_EQ(proxy->Status, 1) << text;
        // A field typed in the query stays, so title:car still looks in TITLE only and finds
        // nothing in a text offered as TXT.
        for (int i = 0; i < proxy->Count(); ++i)
            if (proxy->Get(i)->Name.empty())
                proxy->Get(i)->Name = "TXT";
        return proxy;
    }

    // Members are destroyed in reverse order, so the area goes before the folder it was made in.
    // Keep the folder first.
    TempProgramFolder folder;
    std::unique_ptr<KySubjectArea> area;
};

struct HitCase {
    std::string name;
    std::string query;
    std::string text;
    // Positions count bytes from 0 in the text as given: the second car of "The car. A red car!"
    // is 15:3.
    std::string blocks; // after FindAll
    // Comma-separated names of the fields the text stands for; a term hits only when its field is
    // among them.
    std::string fields = "TXT";
};

TEST_F(KyTextProcessorTest, FindsHits) {
    // A phrase gives one block from its first word to its last, with whatever lies between: "red,
    // car" is 8 long and "red the car" 11. Stop words may stand between, another word or a
    // sentence end may not. A word block covers the whole word in the text, so car* on CARSTEN is
    // 7 long, and a word of 26 letters is marked in full although its term is cut to 19.
    const std::vector<HitCase> cases = {
        {"word", "car", "The car. A red car!", "4:3,15:3"},
        {"word ending", "cars", "red car, the cars", "4:3,13:4"},
        {"no longer word", "cars", "CARSTEN drives", ""},
        {"prefix", "car*", "CARSTEN drives", "0:7"},
        {"inside a word", "car", "scar car", "5:3"},
        {"phrase", "\"red car\"", "a red, car", "2:8"},
        {"phrase with a stop word between", "\"red car\"", "red the car", "0:11"},
        {"phrase apart", "\"red car\"", "red big car", ""},
        {"phrase inside a longer word", "\"red car\"", "bored car", ""},
        {"phrase within a sentence", "\"red car\"", "red the of the of the car", "0:25"},
        {"phrase over a sentence end", "\"red car\"", "red. the of the of the car", ""},
        {"phrase of stop words", "\"the and\"", "the and", ""},
        {"stop word term", "the", "the car", ""},
        {"other field", "title:car", "car", ""},
        {"field in the list", "title:car", "car", "0:3", "TXT,TITLE"},
        {"cyrillic with yo", Cp1251("ёлка"), Cp1251("Новая ЁЛКА и ёлка"), "6:4,13:4"},
        {"long word as indexed", "abcdefghijklmnopqrstuvwxyz", "x abcdefghijklmnopqrstuvwxyz",
         "2:26"},
        {"word and phrase", "blue \"red car\"", "blue red car", "0:4,5:7"},
    };
    for (const auto& c : cases) {
        const auto proxy = Query(c.query);
        KyTextProcessor processor(area.get(), proxy.get());
        processor.SetText(c.text, c.fields);
        processor.FindAll();
        EXPECT_EQ(Blocks(processor), c.blocks) << c.name;
        // Holds for texts without a hit too: Done tells that the text was searched to its end, not
        // that something was found.
        EXPECT_TRUE(processor.Done) << c.name;
    }
}

TEST_F(KyTextProcessorTest, FindFirstFindsOneBlockPerCall) {
    const auto proxy = Query("car");
    KyTextProcessor processor(area.get(), proxy.get());
    processor.SetText("The car. A red car!", "TXT");
    // Each pair is the returned value and the blocks held afterwards. The second call returns 2,
    // the number of the new block, not 1 for one more hit; the third finds nothing, returns 0 and
    // leaves the earlier blocks alone.
    const std::vector<std::pair<int, std::string>> calls = {
        {1, "4:3"}, {2, "4:3,15:3"}, {0, "4:3,15:3"}};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(processor.FindFirst(), calls[i].first) << "call " << i;
        EXPECT_EQ(Blocks(processor), calls[i].second) << "call " << i;
    }
    EXPECT_TRUE(processor.Done);
}

TEST_F(KyTextProcessorTest, FindAllStopsAt32BlocksPerCall) {
    const auto proxy = Query("car");
    KyTextProcessor processor(area.get(), proxy.get());
    processor.SetText(Repeated("car ", 40), "TXT");
    processor.FindAll();
    EXPECT_EQ(processor.Count(), 32);
    EXPECT_TRUE(processor.MoreHits);
    EXPECT_FALSE(processor.Done);
    // The second call goes on after block 32 and adds the remaining 8. Starting again from the
    // beginning would repeat hits.
    processor.FindAll();
    EXPECT_EQ(processor.Count(), 40);
    EXPECT_FALSE(processor.MoreHits);
    EXPECT_TRUE(processor.Done);
    // The last of 40 words of four bytes each, blank included: 39 * 4 = 156.
    EXPECT_EQ(processor.Get(39)->Position, 156);
}

TEST_F(KyTextProcessorTest, MatchChecksPhrasesOfTheField) {
    struct MatchCase {
        std::string name;
        std::string query;
        std::string text;
        std::string field;
        bool match;
    };
    // Only phrase terms count for Match. The last case has both words side by side and the right
    // field, yet gives false because the query holds no phrase.
    const std::vector<MatchCase> cases = {
        {"adjacent", "\"red car\"", "A red car.", "TXT", true},
        {"apart", "\"red car\"", "A red big car.", "TXT", false},
        {"other field", "\"red car\"", "A red car.", "TITLE", false},
        {"no phrase term", "red car", "A red car.", "TXT", false},
    };
    for (const auto& c : cases) {
        const auto proxy = Query(c.query);
        KyTextProcessor processor(area.get(), proxy.get());
        EXPECT_EQ(processor.Match(c.text, c.field), c.match) << c.name;
    }
    KyTextProcessor withoutArea(nullptr, Query("\"red car\"").get());
    EXPECT_FALSE(withoutArea.Match("red car", "TXT"));
}

TEST_F(KyTextProcessorTest, CutsDescriptionsAndExtracts) {
    const auto proxy = Query("car");
    struct DescriptionCase {
        std::string name;
        std::string text;
        std::string description;
    };
    // "Short one. " has 11 characters, fewer than 20, so the second sentence is added and the
    // third is not. Without a sentence end the cut falls after a whole word: 39 * 5 + 4 = 199
    // characters, within the limit of 200 checked below.
    const std::vector<DescriptionCase> descriptions = {
        {"empty", "", "No description"},
        {"first sentences to 20 characters",
         "Short one. Second sentence here. Third one is longer.",
         "Short one. Second sentence here. "},
        {"no sentence end", Repeated("word ", 100), Repeated("word ", 39) + "word"},
        {"line breaks become blanks", "A line\r\nand the next line of it.",
         "A line and the next line of it"},
    };
    for (const auto& c : descriptions) {
        KyTextProcessor processor(area.get(), proxy.get());
        processor.SetText(c.text, "TXT");
        const std::string description = processor.GetDescription();
        EXPECT_EQ(description, c.description) << c.name;
        EXPECT_LE(description.size(), 200u) << c.name;
    }

    KyTextProcessor processor(area.get(), proxy.get());
    // The hit lies more than 400 bytes from either end, so the extract has to be cut on both sides
    // and its size shows the bounds.
    const std::string text = Repeated("Some filler words here. ", 20) + "The red car stops. " +
                             Repeated("More words after it. ", 20);
    processor.SetText(text, "TXT");
    ASSERT_EQ(processor.FindFirst(), 1);
    const std::string extract = processor.GetExtract(0, 2);
    EXPECT_NE(extract.find("The red car stops."), std::string::npos) << extract;
    EXPECT_GE(extract.size(), 100u);
    EXPECT_LE(extract.size(), 300u);
    // GetExtract also stores its result in the block.
    EXPECT_EQ(processor.Get(0)->Title, extract);
    // One block was found, so 0 is the only valid index; 1 and -1 lie just outside it on either
    // side and give no extract.
    EXPECT_EQ(processor.GetExtract(1, 2), "");
    EXPECT_EQ(processor.GetExtract(-1, 2), "");
}

TEST_F(KyTextProcessorTest, ExtractsHoldWholeWordsAndMarkWhatTheyLeaveOut) {
    const auto proxy = Query("car");
    // Words of odd lengths and no sentence end, so a window of characters ends inside one.
    std::string filler;
    // Words of 3 to 9 equal letters, so none can match car. With at least 400 bytes on a side,
    // more than the 300 the previous test allows an extract, some text must be left out there.
    for (int i = 0; filler.size() < 400; ++i)
        filler += std::string(3 + i % 7, static_cast<char>('a' + i % 26)) + " ";
    struct Case {
        std::string name, text;
        bool markBefore, markAfter;
    };
    const std::vector<Case> cases = {
        {"text on both sides", filler + "red car " + filler, true, true},
        {"at the start", "red car " + filler, false, true},
        {"at the end", filler + "red car", true, false},
        {"whole text", "A red car stops.", false, false},
    };
    for (const Case& c : cases) {
        KyTextProcessor processor(area.get(), proxy.get());
        processor.SetText(c.text, "TXT");
        ASSERT_EQ(processor.FindFirst(), 1) << c.name;
        std::string extract = processor.GetExtract(0, 2);
        EXPECT_NE(extract.find("red car"), std::string::npos) << c.name;
        // A search backwards from position 0 can match only at the start, so this asks whether the
        // extract begins with the mark.
        EXPECT_EQ(extract.rfind("... ", 0) == 0, c.markBefore) << c.name << ": " << extract;
        // The size is checked first because size() - 4 is unsigned and would wrap around for a
        // shorter extract.
        EXPECT_EQ(extract.size() >= 4 && extract.compare(extract.size() - 4, 4, " ...") == 0,
                  c.markAfter)
            << c.name << ": " << extract;
        // The marks are not words of the text and must go before the words are compared.
        if (c.markBefore)
            extract.erase(0, 4);
        if (c.markAfter)
            extract.resize(extract.size() - 4);
        // Every word of the extract is a whole word of the text.
        const std::string text = " " + c.text + " ";
        size_t start = 0;
        while (start < extract.size()) {
            // After the last word find returns npos; the minimum turns that into the end of the
            // extract, and the next start then ends the loop.
            const size_t end = std::min(extract.find(' ', start), extract.size());
            const std::string word = extract.substr(start, end - start);
            // The blanks around the word make this a whole-word search. The text was given a blank
            // at each end so that its first and last words can be found too.
            EXPECT_NE(text.find(" " + word + " "), std::string::npos) << c.name << ": " << word;
            start = end + 1;
        }
    }
    // A window inside one word longer than the extract keeps the cut.
    KyTextProcessor processor(area.get(), proxy.get());
    processor.SetText(std::string(500, 'x') + " car", "TXT");
    ASSERT_EQ(processor.FindFirst(), 1);
    EXPECT_NE(processor.GetExtract(0, 2).find("car"), std::string::npos);
}

TEST(CleanTextTest, CleansControlCharactersAndRuns) {
    struct CleanCase {
        std::string name;
        std::string text;
        bool keepLineBreaks;
        std::string clean;
    };
    // A tab or a line break turns into a blank and a run shrinks to one, except in the last four
    // characters: in "abcdefgh\t  x" the tab is replaced but all three blanks stay.
    const std::vector<CleanCase> cases = {
        {"empty", "", false, ""},
        {"tab and blanks in the middle", "one\t  two three", false, "one two three"},
        {"run in the last four characters stays", "abcdefgh\t  x", false, "abcdefgh   x"},
        {"line breaks kept", "one\r\ntwo and more", true, "one\ntwo and more"},
        {"line breaks dropped", "one\r\ntwo and more", false, "one two and more"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanText(c.text, c.keepLineBreaks), c.clean) << c.name;
}

TEST(CleanTextTest, ItsLengthIsCountedWithoutMakingIt) {
    // These add what the generated texts lack: carriage returns, other control characters and
    // lengths over eight.
    std::vector<std::string> texts = {
        "",     " ",        "     ",      "\t\t\t\t\t\t",     "a  b",
        "ab  ", "a \r\n b", "x\x01\x02y", "one\t  two three", "abcdefgh\t  x"};
    // Every text of up to eight characters drawn from a letter, a blank, a tab and a line feed.
    const std::string alphabet = "a \t\n";
    // Eight is twice the four-character tail in which runs stay, so runs fall before it, inside it
    // and across its edge. There are 4^length texts for each length, 87380 in all.
    for (size_t length = 1; length <= 8; ++length) {
        size_t count = 1;
        for (size_t i = 0; i < length; ++i)
            count *= alphabet.size();
        // The digits of n in base 4, lowest first, choose the characters, so every text comes up
        // once. For length 3, n = 6 gives the digits 2, 1, 0: a tab, a blank and the letter.
        for (size_t n = 0; n < count; ++n) {
            std::string text;
            for (size_t i = 0, rest = n; i < length; ++i, rest /= alphabet.size())
                text += alphabet[rest % alphabet.size()];
            texts.push_back(text);
        }
    }
    // The length is that of the text cleaned with line breaks dropped; a change to that mode of
    // CleanText needs the same change in CleanTextLength.
    for (const std::string& text : texts)
        EXPECT_EQ(CleanTextLength(text), CleanText(text, false).size()) << '"' << text << '"';
}

} // namespace
