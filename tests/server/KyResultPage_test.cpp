// The pager over result lists of given sizes: which arrows show, which page links the window
// holds, what each link asks for, and which IDs are left for the page.
#include "server/KyResultPage.h"

#include "kernel/TIDList.h"
#include "server/ServerGlobals.h"
#include "server/TDWP.h"
#include "server/TQueryParams.h"

#include <gtest/gtest.h>

namespace {

// One pager call and what it must give. The page line is the request's own text, pages is the
// total number of pages as text, and the arrows are told by the item string that shows or hides
// them.
struct PagerCase {
    std::string name;
    int results, docsOnPage, pagesInList;
    std::string pageLine;
    std::string pages, previous, next;
    std::vector<std::string> pageItems; // Block2 strings' items, in order
    int firstIdLeft;                    // 0: none left
};

// Reads one value of the page's data by its path below Base1. A path that was not filled reads as
// an empty string, and the checks for absent links rest on that.
std::string Value(const TDWPHash& data, const std::string& key) {
    return TDWP::HashValue(data.Lines(), "Base1." + key);
}

TEST(BuildPager, ArrowsWindowAndDroppedIds) {
    // At ten a page, 23 results make 3 pages. Page 7 skips 6 * 10 = 60 IDs, so 61 is the first one
    // left, and its window of five links is 3 to 7. Page 4 of 5 results skips them all and leaves
    // 0, though the previous arrow still shows.
    const std::vector<PagerCase> cases = {
        {"23 results page 1",
         23,
         10,
         5,
         "1|0||DATE,1|",
         "3",
         "pctrl_hidden",
         "pctrl_visible",
         {"1|page_hidden", "2|page_visible", "3|page_visible"},
         1},
        {"23 results page 3",
         23,
         10,
         5,
         "3|1||DATE,1|",
         "3",
         "pctrl_visible",
         "pctrl_hidden",
         {"1|page_visible", "2|page_visible", "3|page_hidden"},
         21},
        {"page 7 window of 5",
         100,
         10,
         5,
         "7|0||X,0|",
         "10",
         "pctrl_visible",
         "pctrl_visible",
         {"3|page_visible", "4|page_visible", "5|page_visible", "6|page_visible", "7|page_hidden"},
         61},
        {"no results", 0, 10, 5, "1|0||X,0|", "0", "pctrl_hidden", "pctrl_hidden", {}, 0},
        {"one page shown has no page link",
         3,
         10,
         5,
         "1|0||X,0|",
         "1",
         "pctrl_hidden",
         "pctrl_hidden",
         {},
         1},
        {"beyond the last page keeps its window",
         5,
         10,
         5,
         "4|0||X,0|",
         "1",
         "pctrl_visible",
         "pctrl_hidden",
         {"1|page_visible"},
         0},
        {"huge page drops all",
         5,
         10,
         5,
         "999999999999999999|0||X,0|",
         "1",
         "pctrl_visible",
         "pctrl_hidden",
         {},
         0},
    };
    for (const PagerCase& c : cases) {
        TQueryParams command(";Docs|FIND||42");
        command.QueryText = "annual report";
        command.SetPageLine(c.pageLine);
        TIDList ids;
        // The IDs count up from 1, so the first one left also tells how many were dropped before
        // it.
        for (int i = 1; i <= c.results; ++i)
            ids.Add(i);
        TDWPHash data("host:1");
        // The list is changed in place: the IDs of earlier pages are gone after the call, which is
        // why each case fills a new one.
        BuildPager(c.docsOnPage, c.pagesInList, command, ids, data);
        EXPECT_EQ(Value(data, "Block2.Params"), c.pages) << c.name;
        EXPECT_EQ(Value(data, "Block1.String2.Items"), c.previous) << c.name;
        EXPECT_EQ(Value(data, "Block1.String3.Items"), c.next) << c.name;
        for (size_t k = 0; k < c.pageItems.size(); ++k)
            EXPECT_EQ(Value(data, "Block2.String" + std::to_string(k + 1) + ".Items"),
                      c.pageItems[k])
                << c.name << " page link " << k + 1;
        // One link past the expected ones must be empty, or a window that is too long would go
        // unnoticed. For a case without links this checks the very first.
        EXPECT_EQ(Value(data, "Block2.String" + std::to_string(c.pageItems.size() + 1) + ".Items"),
                  "")
            << c.name;
        EXPECT_EQ(ids.Count() > 0 ? ids.Get(0) : 0, c.firstIdLeft) << c.name;
        // Nothing to sort, no sort links.
        EXPECT_EQ(Value(data, "Block1.String4.Params").empty(), c.results == 0) << c.name;
    }
}

TEST(BuildPager, LinksAreWholeCommandsWithEncodedFields) {
    TQueryParams command(";Docs|FIND||42");
    command.QueryText = "<b>\"x\" | $";
    // Page 3 in a window that starts at page 3, so the page asked for is also the first link.
    command.SetPageLine("3|3||DATE,1|");
    TIDList ids;
    for (int i = 1; i <= 100; ++i)
        ids.Add(i);
    TDWPHash data("host:1");
    BuildPager(10, 5, command, ids, data);
    // The query text is percent-encoded inside the command. Its own '|' and '$' become %7C and
    // %24, since the bare characters separate the command's parts.
    const std::string base = ";Docs|FIND||42$%3Cb%3E%22x%22%20%7C%20%24$";
    EXPECT_EQ(Value(data, "Block1.Params"), "1|0||DATE,1|");
    // The same text meant for display is HTML-escaped instead, and here '|' and '$' stay as they
    // are.
    EXPECT_EQ(Value(data, "Block1.String1.Params"), "&lt;b&gt;&quot;x&quot; | $");
    // The previous link of the first page of a window moves the window back by one.
    EXPECT_EQ(Value(data, "Block1.String2.Params"), base + "2|2||DATE,1|");
    EXPECT_EQ(Value(data, "Block1.String3.Params"), base + "4|0||DATE,1|");
    // The sort link goes back to page 1 and stops before the order, which stands apart in the
    // items.
    EXPECT_EQ(Value(data, "Block1.String4.Params"), base + "1|0||");
    EXPECT_EQ(Value(data, "Block1.String4.Items"), "DATE,1");
    EXPECT_EQ(Value(data, "Block2.String1.Params"), base + "3|3||DATE,1|");
}

TEST(MakePageLine, FourItemsAndAClosingBar) {
    EXPECT_EQ(MakePageLine(1, 0, "DATE,1"), "1|0||DATE,1|");
    // The page number does not fit in 32 bits and must come through whole. An empty order still
    // keeps its place between the bars.
    EXPECT_EQ(MakePageLine(12345678901234, 7, ""), "12345678901234|7|||");
}

} // namespace
