/*
 * Turns a request's command line and page line into fields. Parse, which the constructor runs,
 * cuts the command line and decodes each piece, and Invalid tells whether the result is usable.
 * SetPageLine is a separate call: it refills PageItems through SplitPageLine, then reads the page
 * numbers through PageItemAsInt and takes the sort keys as text.
 */
#include "server/TQueryParams.h"

#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "server/THTTPParser.h"

#include <algorithm>

namespace {

// Eighteen nines still fit in int64_t, so the sum in PageItemAsInt cannot overflow.
constexpr size_t kMaxPageDigits = 18;

} // namespace

TQueryParams::TQueryParams(const std::string& line) {
    Parse(line);
}

void TQueryParams::Parse(const std::string& line) {
    Invalid = true;
    // A line refused here leaves the fields of an earlier Parse in place, so check Invalid before
    // using them.
    if (line.size() <= 4 || line[0] != ';')
        return;
    Invalid = false;
    std::string rest = line.substr(1);
    // Cut at the separators first: an encoded "|" inside a field is that field's own.
    Zone = THTTPParser::UrlDecode(FetchToken(rest, "|"));
    Command = AnsiUpperCase(THTTPParser::UrlDecode(FetchToken(rest, "|")));
    DocId = THTTPParser::UrlDecode(FetchToken(rest, "|"));
    Session = THTTPParser::UrlDecode(FetchToken(rest, "|"));
    // DocId may be empty; the other three fields are required.
    Invalid = Zone.empty() || Command.empty() || Session.empty();
}

std::string TQueryParams::BuildCommandLine() const {
    return ";" + Zone + "|" + Command + "|" + DocId + "|" + Session;
}

void TQueryParams::SplitPageLine(const std::string& line) {
    PageItems.Clear();
    SplitText(line, PageItems, "|");
}

bool TQueryParams::SetPageLine(const std::string& line) {
    PageLine = line;
    SplitPageLine(line);
    Page = 1;
    FirstPage = 1;
    if (PageItems.Count() < 4)
        return false;
    // Mended: a page below 1 would count the documents from a negative number and drop none.
    Page = std::max<int64_t>(PageItemAsInt(0), 1);
    FirstPage = std::max<int64_t>(PageItemAsInt(1), 0);
    SortKeyOld = PageItems.Strings(2);
    SortKey = PageItems.Strings(3);
    return true;
}

int64_t TQueryParams::PageItemAsInt(int item) const {
    if (item < 0 || item >= PageItems.Count())
        return 1;
    const std::string& text = PageItems.Strings(item);
    size_t i = 0;
    const bool hasSign = !text.empty() && (text[0] == '-' || text[0] == '+');
    if (hasSign)
        ++i;
    if (i == text.size() || text.size() - i > kMaxPageDigits)
        return 1;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 1;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}
