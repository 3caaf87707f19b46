/*
 * Checks how a typed query becomes a list of terms plus an index expression, and how the terms' id
 * lists are then combined into a result. Most tests build a subject area in a temporary folder,
 * hand a proxy the query through its constructor or Parse, and compare status and terms with a
 * table row. Combine needs its input first: ids are added to the parsed terms, and the result is
 * read after the call. The last two tests need no area and try the text steps alone: protecting
 * phrases, distributing fields over lists and reading a single term.
 */
#include "core/KyQueryProxy.h"

#include "tests/support/QueryAreas.h"
#include "tests/support/Repeated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "NAME:VALUE/kind", with "!" for an ignored term, comma-separated.
std::string Terms(const KyQueryProxy& proxy) {
    std::string text;
    for (int i = 0; i < proxy.Count(); ++i) {
        const KyQueryWord* word = proxy.Get(i);
        // The colon is printed for a term without a field too, so an ignored term with neither
        // name nor value shows as ":/=!".
        text += (i ? "," : "") + word->Name + ":" + word->Value + "/" + word->Kind +
                (word->Ignored ? "!" : "");
    }
    return text;
}

struct ParseCase {
    std::string name;
    std::string query;
    int status;
    // The order counts: "title:(red car)" lists CAR before RED, while the OR form keeps the typed
    // order.
    std::string terms;
    // Numbers are positions in the term list, so "red NOT car" gives 0!1 with RED as 0 and CAR as
    // 1.
    std::string expression;
};

class KyQueryProxyTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
};

TEST_F(KyQueryProxyTest, ParsesQueries) {
    const auto area = MakeQueryArea(folder, "Query");
    // Eleven pairs under AND, (x0 OR y0) AND (x1 OR y1) and so on, multiply out to 2^11 groups.
    // The digit keeps each word at two characters or more, because one-character terms are
    // ignored.
    std::string pairs; // 2048 groups
    for (int i = 0; i < 11; ++i)
        pairs += (i ? " AND (x" : "(x") + std::to_string(i) + " OR y" + std::to_string(i) + ")";
    // The limits are hit one at a time. An x and 4096 y make 4097 bytes and give 150. The list of
    // 1300 words is only about 3900 bytes as typed, so it passes the length limit and has to be
    // refused with 149 instead.
    const std::vector<ParseCase> cases = {
        {"field list", "title:(red car)", 1, "TITLE:CAR/=,TITLE:RED/=", "0&1"},
        {"field list with or", "title:(red OR car)", 1, "TITLE:RED/=,TITLE:CAR/=", "0|1"},
        {"phrase", "\"red car\"", 1, ":RED CAR/T", "0"},
        {"phrase of a field and a word", "txt:\"red car\" blue", 1, ":BLUE/=,TXT:RED CAR/T", "0&1"},
        {"range", "size:[100 - 2000]", 1, "SIZE:100 - 2000/R", "0"},
        {"range without blanks", "size:[100-2000]", 1, "SIZE:100-2000/R", "0"},
        {"wildcard", "car*", 1, ":CAR*/=", "0"},
        {"wildcard inside a word", "ca*rs", 1, ":CA*/=", "0"},
        {"one-character terms are ignored", "a OR b", 1, ":/=!,:/=!", "0|1"},
        {"word read by the scanner", "cars,", 1, ":CARS/=", "0"},
        {"long word cut like the index", "abcdefghijklmnopqrstuvwxyz", 1,
         ":ABCDEFGHIJKLMNOPQRS/=", "0"},
        {"cyrillic with yo", Cp1251("ёлка Ёж"), 1,
         ":" + Cp1251("ЁЖ") + "/=,:" + Cp1251("ЁЛКА") + "/=", "0&1"},
        {"not", "red NOT car", 1, ":RED/=,:CAR/=", "0!1"},
        {"term after a closing parenthesis", "(a b) c", 147, "", ""},
        {"not alone", "NOT car", 147, "", ""},
        {"over 4096 bytes", "x" + std::string(4096, 'y'), 150, "", ""},
        {"nested past the limit", Repeated("(", 33) + "car" + Repeated(")", 33), 149, "", ""},
        {"field list past the limit", "title:(" + Repeated("ab ", 1300) + ")", 149, "", ""},
        {"past the group cap", pairs, 149, "", ""},
    };
    for (const auto& c : cases) {
        KyQueryProxy proxy("QueryProxy", area.get(), "");
        EXPECT_EQ(proxy.Parse(c.query, area.get()), c.status) << c.name;
        EXPECT_EQ(proxy.Status, c.status) << c.name;
        // The query is kept as typed even when it is refused.
        EXPECT_EQ(proxy.Title, c.query) << c.name;
        EXPECT_EQ(Terms(proxy), c.terms) << c.name;
        // Read after refused queries as well, so the translator must exist whatever the status.
        EXPECT_EQ(proxy.Translator->IndexExpression, c.expression) << c.name;
    }
}

TEST_F(KyQueryProxyTest, DictionaryFlagsChooseTheTranslation) {
    struct FlagsCase {
        std::string name;
        int flags;
        std::string query;
        int status;
        std::string terms;
    };
    // With flags 2 the status is 1 and no terms are made, so "(a b) c" passes here although
    // ParsesQueries expects 147 for it.
    const std::vector<FlagsCase> cases = {
        {"flat keeps parentheses in the term", 1, "red (car)", 1, ":CAR/=,:RED/="},
        {"no translation", 2, "red car", 1, ""},
        {"no translation refuses nothing", 2, "(a b) c", 1, ""},
    };
    for (const auto& c : cases) {
        // The flags belong to the area, so each case makes its own. The proxy is declared after it
        // and is therefore destroyed first.
        const auto area = MakeQueryArea(folder, "Flags" + std::to_string(c.flags), c.flags);
        KyQueryProxy proxy("QueryProxy", area.get(), c.query);
        EXPECT_EQ(proxy.Status, c.status) << c.name;
        EXPECT_EQ(Terms(proxy), c.terms) << c.name;
    }
}

TEST_F(KyQueryProxyTest, WithoutSubjectAreaNothingIsParsed) {
    KyQueryProxy proxy("QueryProxy", nullptr, "red car");
    EXPECT_EQ(proxy.Status, 147);
    EXPECT_EQ(proxy.Count(), 0);
    const auto area = MakeQueryArea(folder, "Query");
    EXPECT_EQ(proxy.Parse("red car", area.get()), 1);
    EXPECT_EQ(proxy.Count(), 2);
    // Parsing again without an area must also drop the two terms of the previous call, or a
    // refused query would still carry old terms.
    EXPECT_EQ(proxy.Parse("red car", nullptr), 147);
    EXPECT_EQ(proxy.Count(), 0);
}

TEST_F(KyQueryProxyTest, CombinesTheTermsIdLists) {
    const auto area = MakeQueryArea(folder, "Query");
    struct CombineCase {
        std::string name;
        std::string query;
        std::vector<std::vector<int>> ids; // by term, in term order
        std::vector<int> expected;
    };
    // The order of the result is compared too: {3, 1, 2} AND {2, 3} gives {3, 2}, in the order of
    // the first list. In "red a" the ignored term comes first with an empty list; if it took part,
    // the AND would be empty.
    const std::vector<CombineCase> cases = {
        {"and", "red car", {{3, 1, 2}, {2, 3}}, {3, 2}},
        {"or", "red OR car", {{1}, {2, 1}}, {1, 2}},
        {"ignored term takes no part", "red a", {{}, {4, 5}}, {4, 5}},
        {"a group of ignored positive terms yields nothing", "a NOT car", {{}, {7}}, {}},
    };
    for (const auto& c : cases) {
        KyQueryProxy proxy("QueryProxy", area.get(), c.query);
        // The loop below indexes the lists by term number, so a wrong count must end the test
        // here.
        ASSERT_EQ(proxy.Count(), static_cast<int>(c.ids.size())) << c.name;
        for (int i = 0; i < proxy.Count(); ++i)
            for (int id : c.ids[static_cast<size_t>(i)])
                proxy.Get(i)->IDs.Add(id);
        proxy.Combine();
        std::vector<int> result;
        for (int i = 0; i < proxy.Result.Count(); ++i)
            result.push_back(proxy.Result.Get(i));
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(KyQueryTextTest, PreparesTheText) {
    struct TextCase {
        std::string name;
        std::string input;
        std::string protectedText;
        std::string distributed;
    };
    const std::vector<TextCase> cases = {
        {"phrase", "a \"b c\" d", "a \"b^c\" d", "a \"b c\" d"},
        {"range", "s:[1 - 2] x", "s:[1^-^2] x", "s:[1 - 2] x"},
        {"field list", "t:(a b)", "t:(a b)", " (t:a t:b ) "},
        {"operator words stay bare", "t:(a OR b NOT c)", "t:(a OR b NOT c)",
         " (t:a OR t:b NOT t:c ) "},
        {"parenthesis first", "(a b) c", "(a b) c", "(a b) c"},
        {"list after a group", "(a b) t:(c)", "(a b) t:(c)", "(a b)  (t:c ) "},
        {"two lists", "t:(a) u:(b)", "t:(a) u:(b)", " (t:a )   (u:b ) "},
        {"list after groups", "(a) AND (b) t:(c)", "(a) AND (b) t:(c)", " (a) AND (b)  (t:c ) "},
        {"nested list", "t:((a OR b) c)", "t:((a OR b) c)", " ((t:a OR t:b) t:c ) "},
    };
    for (const auto& c : cases) {
        std::string text = c.input;
        // Works in place, while DistributeFields returns a new string and is given the raw input,
        // so a mistake in one step does not show up in the other.
        ProtectPhrases(text);
        EXPECT_EQ(text, c.protectedText) << c.name;
        EXPECT_EQ(DistributeFields(c.input), c.distributed) << c.name;
    }
}

TEST(KyQueryTextTest, ReadsTerms) {
    struct WordCase {
        // Terms come with ^ for the blanks inside quotes or brackets. Quotes give kind T, brackets
        // R and anything else =; the delimiters go and each ^ turns back into a blank, so
        // SIZE:[100^-^2000] yields "100 - 2000".
        std::string term;
        std::string name;
        std::string value;
        char kind;
    };
    const std::vector<WordCase> cases = {
        {"TITLE:CAR", "TITLE", "CAR", '='},
        {"CAR", "", "CAR", '='},
        {"\"RED^CAR\"", "", "RED CAR", 'T'},
        {"TXT:\"RED^CAR\"", "TXT", "RED CAR", 'T'},
        {"SIZE:[100^-^2000]", "SIZE", "100 - 2000", 'R'},
    };
    for (const auto& c : cases) {
        const KyQueryWord word(c.term);
        EXPECT_EQ(word.Name, c.name) << c.term;
        EXPECT_EQ(word.Value, c.value) << c.term;
        EXPECT_EQ(word.Kind, c.kind) << c.term;
    }
}

} // namespace
