/*
 * Tables of inputs and expected results for the helpers that cut, split, strip and replace text.
 * FetchToken and CutNextItem shorten the string they are given, so their tests work on a copy and
 * check both the piece returned and what is left. The others are judged by their result alone,
 * with most cases on quotes, brackets and empty items.
 */
#include "kernel/KyTextParsing.h"
#include "platform/vcl/TStringList.h"

#include "tests/support/StringLists.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Without a separator the token is at most 1000 characters and the source is emptied anyway: of
// 1500 characters the last 500 are lost. A longer separator is matched as a whole, but only its
// first character is removed, so the caller must strip the rest.
TEST(FetchToken, CutsBeforeTheSeparator) {
    struct Case {
        const char* name;
        std::string source, separator, token, rest;
    };
    const Case cases[] = {
        {"first of three", "a,b,c", ",", "a", "b,c"},
        {"no separator", "abc", ",", "abc", ""},
        {"no separator, long", std::string(1500, 'x'), ",", std::string(1000, 'x'), ""},
        {"two-character separator loses only its first", "x\r\ny", "\r\n", "x", "\ny"},
        {"empty item", ",b", ",", "", "b"},
        {"empty source", "", "|", "", ""},
    };
    for (const auto& c : cases) {
        std::string source = c.source;
        EXPECT_EQ(FetchToken(source, c.separator), c.token) << c.name;
        EXPECT_EQ(source, c.rest) << c.name;
    }
}

// Empty items count in the middle but not at the end. An empty text gives no item, while a single
// blank gives one, which trimming leaves empty.
TEST(SplitText, ItemsBetweenSeparatorsOutsideQuotes) {
    struct Case {
        const char* name;
        std::string text, separator;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"empty middle item", "a,,b", ",", {"a", "", "b"}},
        {"trailing empty item dropped", "a,", ",", {"a"}},
        {"empty text", "", ",", {}},
        {"a blank is one empty item", " ", ",", {""}},
        {"quoted separator", "\"x,y\",z", ",", {"\"x,y\"", "z"}},
        {"items trimmed", " a , b ", ",", {"a", "b"}},
        {"longer separator", "a||b||", "||", {"a", "b"}},
        {"unbalanced quote keeps the rest", "a,\"b,c", ",", {"a", "\"b,c"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        // A leftover entry shows that SplitText replaces the list's contents instead of appending.
        list.Add("stale");
        SplitText(c.text, list, c.separator);
        EXPECT_EQ(Lines(list), c.items) << c.name;
    }
}

// An item before a comma is trimmed, the last one is not. An empty first item is a special case:
// ,a,b returns a,b in one piece and leaves nothing.
TEST(CutNextItem, CommasOutsideQuotesAndTheBracketedStretch) {
    struct Case {
        const char* name;
        std::string text, item, rest;
    };
    const Case cases[] = {
        {"bracketed value", "Title:[[a,b]],Size:3", "Title:[[a,b]]", "Size:3"},
        {"empty first item gives the rest", ",a,b", "a,b", ""},
        {"quoted comma", "\"a,b\" , c", "\"a,b\"", " c"},
        {"last item untrimmed", " last ", " last ", ""},
        {"trimmed item", " 1 ,2", "1", "2"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(CutNextItem(text), c.item) << c.name;
        EXPECT_EQ(text, c.rest) << c.name;
    }
}

// Inner pairs are counted, so the result runs to the matching bracket. An empty result can mean no
// brackets, an unclosed one or an empty pair; the caller cannot tell which.
TEST(ExtractBetween, BalancedBrackets) {
    struct Case {
        const char* name;
        std::string text, result;
    };
    const Case cases[] = {
        {"nested", "VALUES (a,(b),c)", "a,(b),c"},
        {"no closing", "VALUES (a,b", ""},
        {"quoted bracket skipped", "(a\")\"b)", "a\")\"b"},
        {"bracketed value skipped", "(x:[[)]])", "x:[[)]]"},
        {"empty pair", "()", ""},
        {"none", "abc", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractBetween(c.text, '(', ')'), c.result) << c.name;
}

TEST(SmallTextHelpers, Table) {
    struct Case {
        const char* name;
        std::string result, expected;
    };
    // The two replacement rules pull against each other. In aab the first replacement gives ab,
    // which is found again and becomes b. Replacing a by aa must still stop at aaaa and not search
    // its own output forever.
    const Case cases[] = {
        {"unquote blanks", Unquote("  \"abc\"  "), "abc"},
        {"unquote leading only", Unquote("\"abc"), "abc"},
        {"unquote blanks only", Unquote("   "), ""},
        {"unquote lone quote", Unquote("\""), ""},
        {"unquote inner quotes stay", Unquote("\"a\"b\""), "a\"b"},
        {"replace creates a new occurrence", StringReplaceAll("aab", "ab", "b"), "b"},
        {"replace escapes", StringReplaceAll("a\\nb\\n", "\\n", "\n"), "a\nb\n"},
        {"replace caret", StringReplaceAll("a^b", "^", " "), "a b"},
        {"replacement holding the search text", StringReplaceAll("aa", "a", "aa"), "aaaa"},
        {"empty search", StringReplaceAll("abc", "", "x"), "abc"},
        {"trim to letters", TrimToAlnum("\n(Name)"), "Name"},
        {"trim leading", TrimToAlnum("\nA"), "A"},
        {"no letters stays", TrimToAlnum("--"), "--"},
        {"cyrillic letters", TrimToAlnum("\xAB\xC4\xEE\xEC\xBB"), "\xC4\xEE\xEC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
}

} // namespace
