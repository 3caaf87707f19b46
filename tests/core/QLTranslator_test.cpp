/*
 * Checks the path from a query text to the document IDs it finds. Translate turns the text into a
 * list of upper-case terms and an index expression that refers to them by number, where & joins
 * terms, ! excludes one and | separates groups. Evaluate then takes one ID list per term, in the
 * same order, and works the expression out group by group. The text operations and the ID list
 * operations are also tested on their own.
 */
#include "core/QLTranslator.h"

#include "tests/support/Repeated.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string Joined(const TStringList& list) {
    std::string text;
    for (int i = 0; i < list.Count(); ++i)
        text += (i ? "," : "") + list.Strings(i);
    return text;
}

std::unique_ptr<TIDList> Ids(const std::vector<int>& ids) {
    auto list = std::make_unique<TIDList>();
    for (int id : ids)
        list->Add(id);
    return list;
}

// Keeps the list's own order and repeats, since the tests below compare both.
std::vector<int> Values(const TIDList& list) {
    std::vector<int> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids.push_back(list.Get(i));
    return ids;
}

// "(a0 OR a1 OR ...)" with n terms.
std::string Ors(int n, const std::string& name) {
    // n must be at least 1: the opening parenthesis comes with the first term, so zero would give
    // a lone closing one.
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i ? " OR " : "(") + name + std::to_string(i);
    return text + ")";
}

// "(a OR b) AND (c OR d) AND ..." with n parenthesised pairs: 2^n groups.
std::string Pairs(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i ? " AND " : "") + std::string("(x") + std::to_string(i) + " OR y" +
                std::to_string(i) + ")";
    return text;
}

// An error of 0 means translated, 1 a text refused as malformed, empty or over 4096 bytes, and 2 a
// query nested too deep or with too many groups or terms. In a case with error 0, empty terms or
// an empty expression means that part is not compared.
struct TranslateCase {
    std::string name;
    std::string text;
    int error;
    std::string terms;
    std::string expression;
    // Runs TranslateFlat, which takes parentheses as part of a term, so "(b)" becomes the term
    // "(B)".
    bool flat = false;
};

TEST(QLTranslatorTest, TranslatesQueries) {
    std::string deep;
    for (int i = 0; i < 33; ++i)
        deep += "(";
    deep += "a";
    for (int i = 0; i < 33; ++i)
        deep += ")";
    // One term more than wordsOf256, which still translates: the pair marks the limit from both
    // sides.
    std::string manyTerms;
    for (int i = 0; i < 257; ++i)
        manyTerms += "w" + std::to_string(i) + " ";
    std::string wordsOf256;
    for (int i = 0; i < 256; ++i)
        wordsOf256 += "w" + std::to_string(i) + " ";
    // Terms are numbered as they first appear in the finished expression, not in the query. "(a OR
    // b) AND c" becomes the groups A&C and B&C, so A is 0, C is 1 and B is 2, giving 0&1|2&1.
    // Within a group the positive terms are sorted and the negated ones follow. For the size
    // cases, 32 by 32 alternatives make 1024 groups; with c and d each group has four terms, 4096
    // in all, and adding e makes 5120, which is refused.
    const std::vector<TranslateCase> cases = {
        {"implicit and", "a b c", 0, "A,B,C", "0&1&2"},
        {"or before and", "a OR b c", 0, "A,B,C", "0|1&2"},
        {"group and word", "(a OR b) AND c", 0, "A,C,B", "0&1|2&1"},
        {"two groups and a word", "(a OR b) AND (c OR d) AND e", 0, "A,C,E,D,B",
         "0&1&2|0&3&2|4&1&2|4&3&2"},
        {"binary not", "a NOT b", 0, "A,B", "0!1"},
        {"not pushed into a group", "NOT (a OR b) AND c", 0, "C,A,B", "0!1!2"},
        {"symbols", "a & b | c ! d", 0, "A,B,C,D", "0&1|2!3"},
        {"double bar is one", "a || b", 0, "A,B", "0|1"},
        {"single bar", "a | b", 0, "A,B", "0|1"},
        {"operators in any case", "a or b", 0, "A,B", "0|1"},
        {"repeated group folded", "a OR a", 0, "A", "0"},
        {"repeated term in a group folded", "a b a", 0, "A,B", "0&1"},
        {"nested parentheses", "(((red OR blue)))", 0, "RED,BLUE", "0|1"},
        {"nested groups of groups", "(((red AND car) OR (blue AND car)) OR boat)", 0,
         "CAR,RED,BLUE,BOAT", "0&1|2&0|3"},
        {"not inside nested parentheses", "((NOT red OR blue) AND car)", 0, "CAR,RED,BLUE",
         "0!1|2&0"},
        {"not of a nested group", "NOT ((a1 OR b1) AND c1) AND d1", 0, "D1,A1,B1,C1", "0!1!2|0!3"},
        {"or not under an and", "(a1 OR NOT b1) AND c1", 0, "A1,C1,B1", "0&1|1!2"},
        {"empty group", "a1 AND ()", 1, "", ""},
        {"groups side by side", "(a1 b1) (c1 OR d1)", 0, "A1,B1,C1,D1", "0&1&2|0&1&3"},
        {"positive terms sorted first", "NOT z AND b AND a", 0, "A,B,Z", "0&1!2"},
        {"nested groups", "a AND (b OR (c AND d))", 0, "A,B,C,D", "0&1|0&2&3"},
        {"token holding an operator after a word", "x a|b", 0, "A,X,B", "0&1|2"},
        {"phrase token", "\"RED^CAR\" b", 0, "\"RED^CAR\",B", "0&1"},
        {"flat keeps parentheses in terms", "a (b)", 0, "(B),A", "0&1", true},
        {"not alone", "NOT a", 1, "", ""},
        {"or not", "a OR NOT b", 1, "", ""},
        {"term after a closing parenthesis", "(a b) c", 1, "", ""},
        {"and first", "AND a", 1, "", ""},
        {"and last", "a AND", 1, "", ""},
        {"or first", "OR a", 1, "", ""},
        {"empty", "", 1, "", ""},
        {"blanks", "   ", 1, "", ""},
        {"only an operator", "AND", 1, "", ""},
        {"unbalanced", "(a OR b", 1, "", ""},
        {"closing first", ") a (", 1, "", ""},
        {"not before a closing parenthesis", "(a NOT) b", 1, "", ""},
        {"negated group of one term", "NOT (a NOT b)", 1, "", ""},
        {"over 4096 bytes", std::string(4097, 'a'), 1, "", ""},
        {"4096 bytes", std::string(4096, 'a'), 0, std::string(4096, 'A'), "0"},
        {"nested 33 deep", deep, 2, "", ""},
        {"1024 groups", Ors(32, "a") + " AND " + Ors(32, "b"), 0, "", ""},
        {"2048 groups", Ors(64, "a") + " AND " + Ors(32, "b"), 2, "", ""},
        {"4096 terms in all groups", Ors(32, "a") + " AND " + Ors(32, "b") + " AND c AND d", 0, "",
         ""},
        {"over 4096 terms in all groups",
         Ors(32, "a") + " AND " + Ors(32, "b") + " AND c AND d AND e", 2, "", ""},
        {"the same groups repeated", Repeated(Pairs(8) + " OR ", 8) + Pairs(8), 0, "", ""},
        {"256 terms", wordsOf256, 0, "", ""},
        {"257 terms", manyTerms, 2, "", ""},
    };
    for (const auto& c : cases) {
        QLTranslator translator;
        TStringList terms;
        if (c.flat)
            translator.TranslateFlat(c.text, terms);
        else
            translator.Translate(c.text, terms);
        EXPECT_EQ(translator.Error, c.error) << c.name;
        // A refused query must leave neither terms nor an expression behind, so a caller can't go
        // on with half a translation.
        if (c.error != 0) {
            EXPECT_EQ(terms.Count(), 0) << c.name;
            EXPECT_EQ(translator.IndexExpression, "") << c.name;
            continue;
        }
        if (!c.terms.empty()) {
            EXPECT_EQ(Joined(terms), c.terms) << c.name;
        }
        if (!c.expression.empty()) {
            EXPECT_EQ(translator.IndexExpression, c.expression) << c.name;
        }
    }
}

TEST(QLTranslatorTest, CapsCountGroupsAndTerms) {
    QLTranslator translator;
    TStringList terms;
    translator.Translate(Ors(32, "a") + " AND " + Ors(32, "b"), terms);
    ASSERT_EQ(translator.Error, 0);
    EXPECT_EQ(translator.GroupList.Count(), 1024);
    // Each term is listed once however many groups use it: 32 names with a and 32 with b, though
    // the groups hold 2048 terms between them.
    EXPECT_EQ(terms.Count(), 64);
    // Repeats fold before they count.
    translator.Translate(Repeated(Pairs(8) + " OR ", 8) + Pairs(8), terms);
    // Nine copies of 256 groups would be 2304, more than the 2048 refused above, so this passes
    // only because equal groups are folded before the limit is applied.
    ASSERT_EQ(translator.Error, 0);
    EXPECT_EQ(translator.GroupList.Count(), 256);
    // The eight pairs have 16 names. The list held 64 terms from the first query, so Translate
    // must start it afresh and not append.
    EXPECT_EQ(terms.Count(), 16);
}

struct OperationCase {
    std::string name;
    std::string input;
    std::string expected;
};

TEST(QLTranslatorTest, TextOperations) {
    // PushNot rewrites the text in place until ! stands only before single terms, swapping & and |
    // on the way. "!(A&(B|C))" becomes "(!A|(!B&!C))". In "C!(A|B)" the ! also joins two operands,
    // so an & has to take its place.
    const std::vector<OperationCase> pushed = {
        {"or inside", "!(A|B)&C", "(!A&!B)&C"},   {"and inside", "!(A&B)", "(!A|!B)"},
        {"after a term", "C!(A|B)", "C&(!A&!B)"}, {"double negation", "!(!A)", "(A)"},
        {"nested", "!(A&(B|C))", "(!A|(!B&!C))"},
    };
    for (const auto& c : pushed) {
        std::string text = c.input;
        QLTranslator::PushNot(text);
        EXPECT_EQ(text, c.expected) << "PushNot " << c.name;
    }
    // 0 means malformed, 1 well formed with parentheses, 2 well formed without. A term touching a
    // parenthesis with no operator between them is malformed, and so is a doubled bar, though
    // Translate accepts "a || b".
    const std::vector<std::pair<std::string, int>> validated = {
        {"A&B", 2},  {"(A|B)&C", 1}, {"(A|B", 0}, {"A&", 0}, {"&A", 0}, {"A(B)", 0},
        {"(A)B", 0}, {"(&A)", 0},    {"(A|)", 0}, {"|", 0},  {"!A", 2}, {"A||B", 0},
    };
    for (const auto& [text, expected] : validated)
        EXPECT_EQ(QLTranslator::Validate(text), expected) << "Validate " << text;
    // The replacement is made where the operator follows a closing parenthesis and stands before
    // an opening one or the end of the text. Between plain letters it is left alone.
    const std::vector<OperationCase> delimited = {
        {"counted", "(A)&!(B)", "(A)!(B)"},
        {"inside a term", "A&!B", "A&!B"},
        {"at the end", "(A)&!", "(A)!"},
    };
    for (const auto& c : delimited)
        EXPECT_EQ(QLTranslator::ReplaceDelimited(c.input, "&!", "!"), c.expected)
            << "ReplaceDelimited " << c.name;
    // Positions count from 1, which leaves 0 free to mean not found.
    EXPECT_EQ(QLTranslator::FindChar("AB(", '('), 3);
    EXPECT_EQ(QLTranslator::FindChar("AB", '('), 0);
}

struct EvaluateCase {
    std::string name;
    std::string expression;
    // An ignored term is not the same as an empty list: the ignored one drops out of its group,
    // while an empty list joined by & leaves the group with no IDs.
    std::vector<std::optional<std::vector<int>>> lists; // none: an ignored term
    std::vector<int> expected;
};

TEST(QLTranslatorTest, EvaluatesExpressions) {
    // In the full form, 0&1 gives 2, 3, 4 and !2 takes out 3; the last group then adds 9 but not
    // 2, which is already there: 2, 4, 9. A group's IDs follow its first list, and groups follow
    // each other as written, so results need not rise. A group whose positive terms are all
    // ignored finds nothing, as there is nothing to subtract from. The cases mix rising and
    // unsorted lists because both must give the same kind of answer.
    const std::vector<EvaluateCase> cases = {
        {"and", "0&1", {{{1, 2, 3}}, {{3, 2, 9}}}, {2, 3}},
        {"and with an ignored term", "0&1", {{{1, 2, 3}}, std::nullopt}, {1, 2, 3}},
        {"not with an ignored term", "0&1!2", {{{1, 2, 3}}, std::nullopt, {{2}}}, {1, 3}},
        {"or keeps group order, each once", "0|1", {{{5, 1}}, {{1, 7}}}, {5, 1, 7}},
        {"full form", "0&1!2|3", {{{1, 2, 3, 4}}, {{2, 3, 4}}, {{3}}, {{9, 2}}}, {2, 4, 9}},
        {"all positive terms ignored", "0!1", {std::nullopt, {{4, 5}}}, {}},
        {"ignored group beside a live one", "0!1|2", {std::nullopt, {{4}}, {{6}}}, {6}},
        {"number past the lists", "0&7", {{{1, 2}}}, {1, 2}},
        {"empty list", "0&1", {{{1, 2}}, {{}}}, {}},
        {"rising lists", "0&1!2", {{{1, 3, 5, 7}}, {{2, 3, 5, 8}}, {{5}}}, {3}},
        {"one group repeating an ID", "0", {{{4, 4, 1}}}, {4, 1}},
        {"rising groups repeating IDs", "0|1", {{{1, 2}}, {{2, 3}}}, {1, 2, 3}},
        {"rising groups in group order",
         "0&1|2&3!0",
         {{{1, 5, 9}}, {{1, 9}}, {{2, 5, 7, 9}}, {{5, 7, 8, 9}}},
         {1, 9, 7}},
        {"groups sharing their first steps",
         "0&1&2|0&1&3|0&4",
         {{{1, 2, 3, 4}}, {{2, 3, 4}}, {{3}}, {{2}}, {{1, 4}}},
         {3, 2, 1, 4}},
        {"a group started by a list that does not rise",
         "4&0|1&2",
         {{{1, 2, 3, 4}}, {{2, 3, 4}}, {{3}}, {{2}}, {{4, 1, 3}}},
         {4, 1, 3}},
    };
    for (const auto& c : cases) {
        // Sized once before pointers into it are taken; growing it in the loop could move the
        // lists and leave those pointers dangling.
        std::vector<TIDList> storage(c.lists.size());
        std::vector<const TIDList*> lists;
        for (size_t i = 0; i < c.lists.size(); ++i) {
            if (c.lists[i])
                for (int id : *c.lists[i])
                    storage[i].Add(id);
            // A null pointer stands for an ignored term. A number past the end of the lists is
            // treated the same way, as the case "0&7" shows.
            lists.push_back(c.lists[i] ? &storage[i] : nullptr);
        }
        QLTranslator translator;
        TIDList result;
        translator.Evaluate(lists, result, c.expression);
        EXPECT_EQ(Values(result), c.expected) << c.name;
    }
}

TEST(QLTranslatorTest, EvaluatesItsOwnExpression) {
    QLTranslator translator;
    TStringList terms;
    translator.Translate("a NOT b", terms);
    ASSERT_EQ(translator.Error, 0);
    const auto a = Ids({1, 2, 3});
    const auto b = Ids({2});
    TIDList result;
    // With no expression given, Evaluate uses the one left by Translate, here 0!1. The lists must
    // be in the order of the terms: a first, then b, so 2 is taken out of 1, 2, 3.
    translator.Evaluate({a.get(), b.get()}, result);
    EXPECT_EQ(Values(result), (std::vector<int>{1, 3}));
}

// Both operations change their first list in place and keep its order. Intersecting keeps repeats,
// so both 1s stay, and subtracting 1 removes both. Dropping repeats is seen only in the results of
// Evaluate.
TEST(QLTranslatorTest, IdListOperations) {
    const auto list = Ids({4, 1, 3, 1});
    IntersectIDs(*list, *Ids({1, 4}));
    EXPECT_EQ(Values(*list), (std::vector<int>{4, 1, 1}));
    SubtractIDs(*list, *Ids({1}));
    EXPECT_EQ(Values(*list), (std::vector<int>{4}));
    // The same operations on rising lists, including IDs that only the second list has, 0 and 12,
    // which must not get into the result.
    const auto rising = Ids({1, 3, 4, 9});
    IntersectIDs(*rising, *Ids({0, 3, 9, 12}));
    EXPECT_EQ(Values(*rising), (std::vector<int>{3, 9}));
    SubtractIDs(*rising, *Ids({9}));
    EXPECT_EQ(Values(*rising), (std::vector<int>{3}));
}

} // namespace
