/*
 * Holds the escaping of page text to tables of input and exact output, compared byte for byte.
 * HtmlEscape and PercentEncode are checked alone, for text inside markup and for text inside a
 * link. HtmlEscapeMarked then joins escaping with highlighting, where the marks count bytes of the
 * text before it is escaped.
 */
#include "server/PageText.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    std::string name, text, escaped;
};

TEST(PageText, HtmlEscapeMakesMarkupInert) {
    const std::vector<EscapeCase> cases = {
        {"plain", "annual report", "annual report"},
        {"script", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"attribute break", "\" onmouseover='x' a=\"", "&quot; onmouseover=&#39;x&#39; a=&quot;"},
        {"ampersand", "R&D", "R&amp;D"},
        {"1251 letters stay", "\xCE\xF2\xF7\xB8\xF2", "\xCE\xF2\xF7\xB8\xF2"},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(HtmlEscape(c.text), c.escaped) << c.name;
}

TEST(PageText, PercentEncodeLeavesOnlySafeBytes) {
    // The zero byte case gives its length, 3, because a string built from the bare literal would
    // end after "a" and never test the zero.
    const std::vector<EscapeCase> cases = {
        {"unreserved", "Docs-1_a.b~", "Docs-1_a.b~"},
        {"separators of the protocol", "a|b$c?d;e", "a%7Cb%24c%3Fd%3Be"},
        {"markup", "\"><script>", "%22%3E%3Cscript%3E"},
        {"blank and plus", "a b+c", "a%20b%2Bc"},
        {"1251 letter", "\xF0", "%F0"},
        {"zero byte", std::string("a\0b", 3), "a%00b"},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(PercentEncode(c.text), c.escaped) << c.name;
    // A byte named in the second argument passes unencoded, here the comma.
    EXPECT_EQ(PercentEncode("DATE,1", ","), "DATE,1");
}

struct MarkCase {
    std::string name, text;
    std::vector<TextMark> marks;
    std::string marked;
};

TEST(PageText, MarksGoAroundTheEscapedHits) {
    // Each mark is a start and a length. In "<a> word" the hit starts at 4, though escaping moves
    // it to 10 in the output. Of the overlapping marks {0, 4} and {2, 3}, the second keeps only
    // byte 4, the "e", so tags never nest.
    const std::vector<MarkCase> cases = {
        {"two hits", "abc defghiXYZ k", {{0, 3}, {10, 3}}, "<b>abc</b> defghi<b>XYZ</b> k"},
        {"escape before a hit shifts it", "<a> word", {{4, 4}}, "&lt;a&gt; <b>word</b>"},
        {"escaped text inside a hit", "x<y z", {{0, 3}}, "<b>x&lt;y</b> z"},
        {"script in the text stays inert",
         "<script>car</script>",
         {{8, 3}},
         "&lt;script&gt;<b>car</b>&lt;/script&gt;"},
        {"hit past the end is cut", "abc", {{1, 10}}, "a<b>bc</b>"},
        {"overlapping hit is cut", "abcdef", {{0, 4}, {2, 3}}, "<b>abcd</b><b>e</b>f"},
        {"empty and outside hits add nothing", "abc", {{1, 0}, {7, 2}}, "abc"},
        {"no hits", "a&b", {}, "a&amp;b"},
    };
    for (const MarkCase& c : cases)
        EXPECT_EQ(HtmlEscapeMarked(c.text, c.marks, "<b>", "</b>"), c.marked) << c.name;
}

} // namespace
