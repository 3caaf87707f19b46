#include "server/KyResultPage.h"

#include "core/KyDataModule.h"
#include "core/KyOptions.h"
#include "core/KyQueryProxy.h"
#include "core/KyTextProcessor.h"
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "core/QLTranslator.h"
#include "kernel/KyDataBase.h"
#include "kernel/KyFlags.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"
#include "server/PageText.h"
#include "server/PageTexts.h"
#include "server/TDWP.h"
#include "server/TQueryParams.h"
#include "server/TRequestReader.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string_view>

namespace {

// Page numbers come from requests: their products and sums saturate instead of wrapping.
int64_t SaturatingMul(int64_t a, int64_t b) {
    int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<int64_t>::max() : product;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

std::string EncodedSortKey(const std::string& sort) {
    return PercentEncode(sort, ",");
}

// Every link of a page is read back whole, however long its query.
static_assert(TRequestReader::HeadBytes >= 3 * QLTranslator::kMaxQueryBytes + 4096);

// The start of every pager link: the command line, the query and the page line's "$".
std::string LinkBase(const TQueryParams& command) {
    return LinkCommandLine(command) + "$" + PercentEncode(command.QueryText) + "$";
}

// The document requests of a page: "/?;<zone>?<COMMAND>?<id>?<session>", the zone and the
// session encoded once for all of them. Relative like every other link of the page, so they
// work by whatever address or name the client reached the server, a proxy's too.
class DocumentLinks {
public:
    explicit DocumentLinks(const TQueryParams& command)
        : zone_("/?;" + PercentEncode(command.Zone) + "?"),
          session_("?" + PercentEncode(command.SessionId)) {}

    std::string Of(const char* verb, int id) const {
        std::string link = zone_;
        link += verb;
        link += '?';
        link += std::to_string(id);
        link += session_;
        return link;
    }

private:
    std::string zone_;
    std::string session_;
};

// Bytes of the 1251 code page are left for the browser, as the page declares its charset.
std::string EncodedAscii(const std::string& text, const std::string& keep) {
    std::string out;
    std::string ascii;
    auto flush = [&] {
        out += PercentEncode(ascii, keep);
        ascii.clear();
    };
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            flush();
            out += c;
        } else {
            ascii += c;
        }
    }
    flush();
    return out;
}

// A redirected link for an href: the address as the administrator wrote it (its reserved
// characters, a query string's "?", "&" and "=" among them, keep their meaning) and the
// document's path after it encoded, "/" apart; "\" is "/" in both.
std::string RedirectedLink(std::string address, std::string rest) {
    std::replace(address.begin(), address.end(), '\\', '/');
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return HtmlEscape(EncodedAscii(address, ":/?#[]@!$&'()*+,;=%") + EncodedAscii(rest, "/"));
}

// The second items of the chain's pairs joined with "\"; the first item of the first pair in
// source.
std::string ChainPath(const std::string& chain, std::string& source) {
    std::string rest = chain;
    std::string path;
    source.clear();
    for (int pair = 0; !rest.empty(); ++pair) {
        const std::string first = FetchToken(rest, "|");
        const std::string second = FetchToken(rest, "|");
        if (pair == 0)
            source = first;
        else
            path += "\\";
        path += second;
    }
    return path;
}

std::string BlanksForBars(std::string text) {
    std::replace(text.begin(), text.end(), '|', ' ');
    return text;
}

// The stored size with its unit, in the page's language; a size that is no number, escaped as
// it is stored.
std::string ShownSize(const std::string& folder, const std::string& stored) {
    if (stored.empty() || stored.size() > 15 ||
        stored.find_first_not_of("0123456789") != std::string::npos)
        return HtmlEscape(BlanksForBars(stored));
    return HtmlEscape(BlanksForBars(SizeText(folder, std::stoll(stored))));
}

bool IsComplexSource(const std::string& name) {
    if (!DataModule || name.empty())
        return false;
    KyKernel& kernel = *DataModule->Kernel;
    std::lock_guard<TCriticalSection> guard(kernel.Lock);
    const KyDataSource* source = kernel.DataSources->Find(name);
    return source && (source->Flags & DS_COMPLEX) != 0;
}

// The text without the title it begins with, which the heading shows already: a page's
// text opens with its title, and often with a heading that repeats it.
std::string WithoutTitle(std::string text, const std::string& title) {
    const std::string plain = Trim(title);
    text = Trim(text);
    while (!plain.empty() && text.size() >= plain.size() &&
           AnsiSameText(std::string_view(text).substr(0, plain.size()), plain))
        text = Trim(text.substr(plain.size()));
    return text;
}

// Word and RTF documents keep no title of their own, but their text opens with it: a first
// paragraph short enough for a heading and no sentence, with more text after it.
std::string OpeningHeading(const std::string& type, const std::string& text) {
    constexpr size_t kMaxHeading = 120;
    if (type != "KyMSWord" && type != "KyRTF")
        return {};
    const size_t start = text.find_first_not_of(" \t\r\n");
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos || text.find_first_not_of(" \t\r\n", end) == std::string::npos)
        return {};
    const std::string line = Trim(text.substr(start, end - start));
    if (line.size() > kMaxHeading || line.back() == '.')
        return {};
    return line;
}

// The description of the text after its title.
std::string Description(const KySubjectArea* area, const KyQueryProxy& query,
                        const std::string& text, const std::string& title) {
    KyTextProcessor describer(area, &query);
    describer.SetText(WithoutTitle(text, title), "TXT");
    return describer.GetDescription();
}

// The extract around the first hit of the text with every hit of it marked, escaped.
std::string MarkedExtract(const KySubjectArea* area, const KyQueryProxy& query,
                          const std::string& text, const std::string& title,
                          const KyOptions& options, std::string& description) {
    KyTextProcessor first(area, &query);
    first.SetText(text, "TXT");
    // Without a title the description is of the text as it stands, the one set here.
    description = HtmlEscape(BlanksForBars(
        Trim(title).empty() ? first.GetDescription() : Description(area, query, text, title)));
    if (first.FindFirst() == 0)
        first.AddBlock(new KyTextBlock("", 1, 0));
    const std::string extract = first.GetExtract(0, options.TextStrings());

    KyTextProcessor hits(area, &query);
    hits.SetText(extract, "TXT");
    hits.FindAll();
    std::vector<TextMark> marks;
    for (int i = 0; i < hits.Count(); ++i)
        marks.push_back({hits.Get(i)->Position, hits.Get(i)->Length});
    return HtmlEscapeMarked(BlanksForBars(extract), marks, BlanksForBars(options.SelStart()),
                            BlanksForBars(options.SelStop()));
}

// The item line of one record of the page and its GETFILE link; false when the ID has no
// stored record or its document is deleted.
bool AddItem(KyUInterface& ui, const TQueryParams& command, const DocumentLinks& links,
             const TStringList& redirects, const KyQueryProxy& query, int zc, int id,
             int64_t number, TDWPHash& pageData) {
    KyDataModule& module = *DataModule;
    const KyCommandResult record = module.RunCommand(10, zc, std::to_string(id));
    if (!record.Set)
        return false;
    struct Freed {
        KyDataModule& Module;
        KyDataSet* Set;
        ~Freed() { Module.FreeResult(Set); }
    } freed{module, record.Set};
    const KyDataSet& set = *record.Set;
    // A document an update deleted since the search answers no records: it is left out.
    if (set.RowCount() == 0)
        return false;
    const std::string dateTime = set.FieldAsText("DATE") + " " + set.FieldAsText("TIME");
    const std::string size = ShownSize(command.DocId, set.FieldAsText("SIZE"));
    const std::string text = set.FieldAsText("TXT");
    std::string source;
    std::string path = ChainPath(set.FieldAsText("DD"), source);
    const std::string stored = set.FieldAsText("TITLE");
    const std::string title = Trim(stored).empty() ? OpeningHeading(source, text) : stored;

    const std::string fileLink = links.Of("GETFILE", id);
    const std::string streamLink = links.Of("GETSTREAM", id);
    // Mended: a document without a redirect line is opened through the server, since no
    // browser opens a file:// link from a page.
    std::string link = streamLink;
    if (const auto redirected = KyUInterface::RedirectPath(redirects, path)) {
        link = RedirectedLink(redirected->Address, redirected->Rest);
    } else {
        // The path shown keeps the form the file link of earlier versions gave it.
        std::replace(path.begin(), path.end(), '/', '\\');
        path = StringReplaceAll(path, "\\\\", "\\");
    }
    if (IsComplexSource(source))
        link = fileLink;

    std::string description;
    const std::string extract =
        MarkedExtract(set.SubjectArea, query, text, title, *ui.Settings, description);
    // The ninth item heads the document: its title, or its file name when it has none.
    const std::string heading =
        Trim(title).empty() ? path.substr(path.find_last_of('\\') + 1) : Trim(title);
    pageData.AddString(std::to_string(number) + "|" + HtmlEscape(path) + "|" +
                           HtmlEscape(dateTime) + "|" + description + "|" + extract + "|" + size +
                           "|" + link + "|" + streamLink + "|" + HtmlEscape(BlanksForBars(heading)),
                       fileLink);
    return true;
}

} // namespace

std::string MakePageLine(int64_t page, int64_t first, const std::string& sort) {
    return std::to_string(page) + "|" + std::to_string(first) + "||" + sort + "|";
}

std::string LinkCommandLine(const TQueryParams& command) {
    return ";" + PercentEncode(command.Zone) + "|" + PercentEncode(command.Command) + "|" +
           PercentEncode(command.DocId) + "|" + PercentEncode(command.Session);
}

void BuildPager(int docsOnPage, int pagesInList, TQueryParams& command, TIDList& results,
                TDWPHash& pageData) {
    const int64_t d = std::max(docsOnPage, 1);
    const int64_t p = std::max(pagesInList, 1);
    const int64_t page = std::max<int64_t>(command.Page, 1);
    const int64_t total = results.Count();
    const int64_t pages = total / d + (total % d != 0 ? 1 : 0);
    const char* previousKey = page > 1 ? "pctrl_visible" : "pctrl_hidden";
    const char* nextKey = pages > 1 && page < pages ? "pctrl_visible" : "pctrl_hidden";

    int64_t first = command.FirstPage;
    if (first <= 0) {
        first = p - 1 < page ? page - (p - 1) : 1;
        command.FirstPage = first;
    }
    const std::string sort = EncodedSortKey(command.SortKey);
    pageData.SetBlock(1, MakePageLine(1, 0, sort));
    // The items carry the query as a link's field, for links the page builds itself.
    pageData.AddString(PercentEncode(command.QueryText), HtmlEscape(command.QueryText));
    const std::string base = LinkBase(command);
    pageData.AddString(previousKey,
                       base + MakePageLine(page - 1, page == first ? first - 1 : first, sort));
    pageData.AddString(nextKey, base + MakePageLine(SaturatingAdd(page, 1), 0, sort));
    // No documents, nothing to sort: the string keeps its number and the page its sort links
    // out.
    if (total > 0)
        pageData.AddString(HtmlEscape(command.SortKey), base + "1|0||");
    else
        pageData.AddString({}, {});

    // The one page of a result, shown, needs no link to itself.
    const bool lonePage = pages == 1 && page == 1;
    const int64_t last = lonePage ? 0 : std::min(pages, SaturatingAdd(first, p - 1));
    pageData.SetBlock(2, std::to_string(pages));
    for (int64_t n = first; n <= last; ++n)
        pageData.AddString(std::to_string(n) + (n == page ? "|page_hidden" : "|page_visible"),
                           base + MakePageLine(n, first, sort));

    const int64_t dropped = std::min(SaturatingMul(d, page - 1), total);
    if (dropped > 0) {
        TIDList rest;
        for (int64_t i = dropped; i < total; ++i)
            rest.Add(results.Get(static_cast<int>(i)));
        results.Clear();
        for (int i = 0; i < rest.Count(); ++i)
            results.Add(rest.Get(i));
    }
}

int BuildResultPage(KyUInterface& ui, TQueryParams& command, KyQueryProxy& query,
                    TDWPHash& pageData) {
    if (!DataModule || !ui.Settings)
        return 7;
    const KyOptions& options = *ui.Settings;
    const int docsOnPage = std::max(options.DocsOnPage(), 1);
    KyKernel& kernel = *DataModule->Kernel;
    // The records are read through the connection the search kept, not a zone opened anew.
    KyDataModule::KeptConnection kept = DataModule->SearchConnection(command.Zone);
    const int zc = kept.Handle();
    if (zc == 0)
        return 7;

    TIDList& results = query.Result;
    const int64_t total = results.Count();
    std::string sortKey = command.SortKey;
    const std::string field = FetchToken(sortKey, ",");
    // An empty sort field keeps the search's order, as SORT_None does.
    if (command.SortKeyOld != command.SortKey && !field.empty() &&
        field != AnsiUpperCase(GetLangString("SORT_None"))) {
        int order = 0;
        try {
            order = sortKey.empty() ? 0 : std::stoi(sortKey);
        } catch (const std::exception&) {
            order = 0; // a sort order that is not a number sorts ascending
        }
        ui.SortResults(command.Zone, results, order != 0, AnsiUpperCase(field));
        command.SortKeyOld = command.SortKey;
    }
    BuildPager(docsOnPage, options.PagesInList(), command, results, pageData);

    const int64_t firstNumber = SaturatingAdd(SaturatingMul(command.Page - 1, docsOnPage), 1);
    pageData.SetBlock(3, std::to_string(total));
    const int onPage = std::min(results.Count(), docsOnPage);
    TStringList redirects;
    if (onPage > 0)
        ui.ReadRedirectTable(command.Zone, redirects);
    const DocumentLinks links(command);
    for (int i = 0; i < onPage; ++i)
        if (!AddItem(ui, command, links, redirects, query, zc, results.Get(i),
                     SaturatingAdd(firstNumber, i), pageData) &&
            IsZoneDamage(kernel.GetLastResult(zc))) {
            kept.Close();
            return 8;
        }
    return 0;
}
