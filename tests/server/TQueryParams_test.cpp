/*
 * Checks how TQueryParams takes apart the two bar-separated lines of a request. The command line
 * is parsed by the constructor and yields zone, command, document id and session, or marks the
 * object invalid; the page line goes to SetPageLine on an object built before. Both tests walk a
 * table of rows and print the row's name with each failure.
 */
#include "server/TQueryParams.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    std::string name, line;
    bool invalid;
    std::string zone, command, docId, session;
};

TEST(TQueryParams, ParsesTheCommandLine) {
    const std::vector<LineCase> cases = {
        {"whole", ";Docs|find|ru|1234", false, "Docs", "FIND", "ru", "1234"},
        {"no doc id", ";Docs|LOGIN||Admin,secret", false, "Docs", "LOGIN", "", "Admin,secret"},
        {"fifth field ignored", ";Docs|FIND||12|more", false, "Docs", "FIND", "", "12"},
        {"no leading semicolon", "Docs|FIND||12", true, "", "", "", ""},
        {"too short", ";a|b", true, "", "", "", ""},
        {"no session", ";Docs|FIND||", true, "Docs", "FIND", "", ""},
        {"no zone", ";|FIND||12", true, "", "FIND", "", "12"},
        {"fields decoded after the cut", ";Do%7Ccs|find|r%75|Admin,p%24ss%7Cw%3Frd%2C%25", false,
         "Do|cs", "FIND", "ru", "Admin,p$ss|w?rd,%"},
        {"an encoded bar in the last field", ";Docs|FIND||12%7Cmore", false, "Docs", "FIND", "",
         "12|more"},
    };
    for (const LineCase& c : cases) {
        const TQueryParams params(c.line);
        EXPECT_EQ(params.Invalid, c.invalid) << c.name;
        // An invalid row with neither zone nor command expected has no fields to compare. One such
        // as ";|FIND||12" goes on, because its command and session are still read though the zone
        // is empty.
        if (c.invalid && c.zone.empty() && c.command.empty())
            continue;
        EXPECT_EQ(params.Zone, c.zone) << c.name;
        EXPECT_EQ(params.Command, c.command) << c.name;
        EXPECT_EQ(params.DocId, c.docId) << c.name;
        EXPECT_EQ(params.Session, c.session) << c.name;
    }
    // The command was stored in capitals, so the line built back differs from the one given: find
    // becomes FIND.
    EXPECT_EQ(TQueryParams(";Docs|find|ru|1234").BuildCommandLine(), ";Docs|FIND|ru|1234");
}

struct PageCase {
    std::string name, line;
    // What SetPageLine returns. "2|1||" closes only three items, so it gives false and the page
    // comes out as 1, not 2, yet PageLine still keeps the text.
    bool four;
    int64_t page, first;
    std::string sort;
};

TEST(TQueryParams, ReadsThePageLine) {
    const std::vector<PageCase> cases = {
        {"page and sort", "3|2||DATE,1|", true, 3, 2, "DATE,1"},
        {"not a number is page 1", "abc|1||DATE,1|", true, 1, 1, "DATE,1"},
        {"page below 1 is 1", "-5|0||NAME,0|", true, 1, 0, "NAME,0"},
        {"zero page is 1", "0|0|||", true, 1, 0, ""},
        {"huge page is 64-bit", "123456789012345|0||SIZE,1|", true, 123456789012345, 0, "SIZE,1"},
        {"too long for 64 bits is 1", "99999999999999999999|0||X|", true, 1, 0, "X"},
        {"negative first is 0", "2|-3||X|", true, 2, 0, "X"},
        {"three items", "2|1||", false, 1, 1, ""},
    };
    for (const PageCase& c : cases) {
        TQueryParams params(";Docs|FIND||1");
        EXPECT_EQ(params.SetPageLine(c.line), c.four) << c.name;
        EXPECT_EQ(params.Page, c.page) << c.name;
        EXPECT_EQ(params.FirstPage, c.first) << c.name;
        EXPECT_EQ(params.SortKey, c.sort) << c.name;
        EXPECT_EQ(params.PageLine, c.line) << c.name;
    }
}

} // namespace
