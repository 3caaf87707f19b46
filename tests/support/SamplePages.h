// Page data for the shipped templates as the command protocol writes it, with sample zones and
// results: the pages' test renders them, and RenderShippedPages writes them out for a browser.
#pragma once

#include "platform/charset/Utf8Conversion.h"
#include "server/PageText.h"
#include "server/TDWP.h"

#include <string>
#include <tuple>
#include <vector>

// Template stays empty for the command pages and holds a backslash path for the static and error
// pages.
struct SamplePage {
    std::string Name;     // "login", "find-ru" ...
    std::string Template; // the path below the templates folder, for a static or error page
    TDWPHash Data{"intranet:1010"};
};

namespace sample_pages {

// Literals in this header are UTF-8 while the page data holds ANSI text, so each Russian literal
// has to pass through here before it is joined to other text.
inline std::string Ansi(const std::string& utf8) {
    std::string ansi;
    Utf8ToAnsi(utf8, ansi);
    return ansi;
}

// One number serves the page parameters and the links alike, so the session in a page's links
// agrees with the page's own.
inline const std::string kSession = "48213307";

inline void AddDefaults(TDWPHash& data) {
    data.SetBlock(10, "1|0||DATE,1|");
    data.SetBlock(5, "windows-1251");
}

// Gives the block the zone count, then one string per zone with its link. AddString takes no block
// number, so the entries must directly follow the SetBlock they belong to. With docId "ru" the
// second entry is "2|Samples|12|" and the Russian word, linked to ";Samples|SELBASE|ru|48213307".
// The zone names are the same in both languages; only the word for documents changes.
inline void AddZones(TDWPHash& data, int block, const std::string& docId) {
    const bool russian = docId == "ru";
    // The counts 1284, 12 and 1 each need a different form of the Russian noun, so the three zones
    // cover all its plural forms.
    const std::vector<std::tuple<std::string, int, std::string>> zones = {
        {"Contracts", 1284, russian ? Ansi("документа") : "documents"},
        {"Samples", 12, russian ? Ansi("документов") : "documents"},
        {Ansi("Отчёты"), 1, russian ? Ansi("документ") : "document"}};
    data.SetBlock(block, std::to_string(zones.size()));
    int n = 1;
    for (const auto& [zone, documents, word] : zones)
        data.AddString(std::to_string(n++) + "|" + zone + "|" + std::to_string(documents) + "|" +
                           word,
                       ";" + zone + "|SELBASE|" + docId + "|" + kSession);
}

// An empty docId gives the page named "login", and "ru" gives "login-ru".
inline SamplePage Login(const std::string& docId) {
    SamplePage page{docId.empty() ? "login" : "login-" + docId, "", TDWPHash("intranet:1010")};
    AddDefaults(page.Data);
    AddZones(page.Data, 11, docId);
    page.Data.SetParamsItems("Zones", "LOGIN", docId, kSession);
    // The same zone list goes in twice, under block 11 as on the other command pages and here
    // under block 1.
    AddZones(page.Data, 1, docId);
    return page;
}

// The page after a zone is chosen: Samples is the one base, and its link already carries the FIND
// command that a search would send.
inline SamplePage SelectZone(const std::string& docId) {
    SamplePage page{docId.empty() ? "selbase" : "selbase-" + docId, "", TDWPHash("intranet:1010")};
    AddDefaults(page.Data);
    AddZones(page.Data, 11, docId);
    page.Data.SetParamsItems("Samples", "SELBASE", docId, kSession);
    page.Data.AddBase("Samples", ";Samples|FIND|" + docId + "|" + kSession);
    page.Data.SetBlock(1, "1|0||DATE,1|");
    page.Data.SetBlock(5, "windows-1251");
    return page;
}

// Page 2 of 3 of 23 results, 10 to a page.
inline SamplePage Find(const std::string& docId) {
    SamplePage page{docId.empty() ? "find" : "find-" + docId, "", TDWPHash("intranet:1010")};
    TDWPHash& data = page.Data;
    const std::string query = docId.empty() ? "annual report" : Ansi("годовой отчёт");
    const std::string command = ";Samples|FIND|" + docId + "|" + kSession;
    // Every paging and sorting link starts with this text. For the English page it is
    // ";Samples|FIND||48213307$annual report$", and the page number and sort order follow the last
    // dollar sign.
    const std::string base = command + "$" + query + "$";
    AddDefaults(data);
    AddZones(data, 11, docId);
    data.SetParamsItems("Samples", "FIND", docId, kSession);
    data.AddBase("Samples", command);
    data.SetBlock(1, "1|0||DATE,1|");
    data.AddString(PercentEncode(query), query);
    // The current page is 2, so these two visible controls lead to pages 1 and 3.
    data.AddString("pctrl_visible", base + "1|1||DATE,1|");
    data.AddString("pctrl_visible", base + "3|0||DATE,1|");
    // This link stops before the sort order, which is handed over separately as the first
    // argument.
    data.AddString("DATE,1", base + "1|0||");
    data.SetBlock(2, "3");
    // One entry per page, as many as block 2 announces; the current page 2 is the hidden one.
    for (int n = 1; n <= 3; ++n)
        data.AddString(std::to_string(n) + (n == 2 ? "|page_hidden" : "|page_visible"),
                       base + std::to_string(n) + "|1||DATE,1|");
    data.SetBlock(3, "23");
    const std::string hit = "<font color='red'>", end = "</font>";
    const std::string stream = "http://intranet:1010?;Samples?GETSTREAM?";
    const std::string file = "http://intranet:1010?;Samples?GETFILE?";
    // The items differ on purpose in what a template must cope with: a Cyrillic file name, and a
    // heading that is not the file name.
    const struct {
        int Id;
        std::string Path, Date, Description, Extract, Size, Heading;
    } items[] = {
        {17, "C:\\srv\\docs\\finance\\annual-report-2025.doc", "2026-03-02 09:14",
         "Annual report 2025 of the northern branch",
         "... the " + hit + "annual" + end + " " + hit + "report" + end +
             " sums up sales, costs and the plans for the coming year ...",
         "48640", "annual-report-2025.doc"},
        {4, "C:\\srv\\docs\\finance\\" + Ansi("годовой-отчёт.rtf"), "2026-02-11 16:40",
         Ansi("Годовой отчёт филиала"),
         Ansi("... сводный ") + hit + Ansi("годовой") + end + " " + hit + Ansi("отчёт") + end +
             Ansi(" за прошлый год ..."),
         "20311", Ansi("годовой-отчёт.rtf")},
        {31, "C:\\srv\\docs\\board\\minutes-2025-12.htm", "2025-12-19 11:02",
         "Approved with one change.",
         "... the board approved the " + hit + "report" + end + " and asked for a summary ...",
         "7310", "Minutes of the board meeting, December"},
    };
    // Numbering runs on from the page before: with 10 to a page, page 2 starts at (2 - 1) * 10 + 1
    // = 11, so the items are 11, 12 and 13.
    int number = 11;
    for (const auto& item : items) {
        // Document and session together end each link, as in "17?48213307".
        const std::string id = std::to_string(item.Id) + "?" + kSession;
        data.AddString(std::to_string(number++) + "|" + item.Path + "|" + item.Date + "|" +
                           item.Description + "|" + item.Extract + "|" + item.Size + "|" + stream +
                           id + "|" + stream + id + "|" + item.Heading,
                       file + id);
    }
    // The Russian noun form here is the one that goes with 23, the total in block 3.
    data.SetBlock(4, docId == "ru" ? Ansi("документа найдено") : "documents found");
    return page;
}

// A search that found nothing: its query kept and the line that says why.
inline SamplePage FindNothing() {
    SamplePage page{"nothing-found", "", TDWPHash("intranet:1010")};
    TDWPHash& data = page.Data;
    const std::string command = ";Samples|FIND||" + kSession;
    AddDefaults(data);
    AddZones(data, 11, "");
    data.SetParamsItems("Samples", "FIND", "", kSession);
    data.AddBase("Samples", command);
    data.SetBlock(1, "1|0||DATE,1|");
    data.AddString("zzqxwv", "zzqxwv");
    // Page 1 has neighbours 0 and 2, and neither exists without results, so both controls are
    // hidden but still carry their links.
    data.AddString("pctrl_hidden", command + "$zzqxwv$0|0||DATE,1|");
    data.AddString("pctrl_hidden", command + "$zzqxwv$2|0||DATE,1|");
    data.AddString("DATE,1", command + "$zzqxwv$1|0||");
    data.SetBlock(2, "0");
    data.SetBlock(3, "0");
    data.SetBlock(4, "documents found");
    data.SetBlock(6, "1");
    // The quotation marks are already written as HTML entities in the data.
    data.AddString("", "No document holds &quot;zzqxwv&quot;.");
    return page;
}

// The syntax page after a search, which keeps the search and says what is wrong with it.
inline SamplePage SyntaxError() {
    SamplePage page{"syntax-error", "errors\\err_5.htm", TDWPHash("intranet:1010")};
    TDWPHash& data = page.Data;
    // Clearing comes first, because everything the page shows is added after it; AddDefaults is
    // not called here.
    data.Clear();
    data.AddBase("Samples", ";Samples|FIND||" + kSession);
    data.SetBlock(1, "1|0||DATE,1|");
    data.AddString("lighthouse%20AND", "lighthouse AND");
    data.SetBlock(6, "1");
    data.AddString("", "The operator AND has no word after it.");
    AddZones(data, 11, "");
    // No other sample page sets this flag, not even the plain error pages.
    data.ForErrorPage = true;
    return page;
}

// Each number is turned into a template path "errors\err_<n>.htm", so a number added here needs a
// template of that name. The gaps at 2, 9 and 10 are deliberately not filled by a range.
inline std::vector<int> ErrorNumbers() {
    return {0, 1, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14};
}

// Every shipped page with its data: the start page, the command pages in both languages and
// the error pages (which start from empty page data).
inline std::vector<SamplePage> AllSamplePages() {
    // Comes to 21 pages: the start page, three command pages in each of two languages, the two
    // special searches and twelve error pages. Template err_5 appears twice, once with a search's
    // data and once empty.
    std::vector<SamplePage> pages;
    pages.push_back({"index", "index.htm", TDWPHash("intranet:1010")});
    for (const std::string docId : {"", "ru"}) {
        pages.push_back(Login(docId));
        pages.push_back(SelectZone(docId));
        pages.push_back(Find(docId));
    }
    pages.push_back(FindNothing());
    pages.push_back(SyntaxError());
    for (const int n : ErrorNumbers()) {
        SamplePage page{"error-" + std::to_string(n), "errors\\err_" + std::to_string(n) + ".htm",
                        TDWPHash("intranet:1010")};
        page.Data.Clear();
        pages.push_back(std::move(page));
    }
    return pages;
}

} // namespace sample_pages
