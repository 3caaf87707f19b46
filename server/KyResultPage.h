// One page of a search's results written into the page data of a FIND: the pager with its
// previous, next, sort and page links, the number of results and one item line per document
// of the page. Texts of documents and requests are HTML-escaped as they are written and the
// fields of every link percent-encoded, so a document or a query cannot put markup or script
// into the page; the hit marks (the options SelStart and SelStop) are the only markup added.
#pragma once

#include <cstdint>
#include <string>

class KyQueryProxy;
class KyUInterface;
class TDWPHash;
class TIDList;
class TQueryParams;

// "<page>|<first>||<sort>|".
std::string MakePageLine(int64_t page, int64_t first, const std::string& sort);

// The command line of a link: its fields percent-encoded, its separators as they are.
std::string LinkCommandLine(const TQueryParams& command);

// 0, or 7 when the zone cannot be connected. Sorts the results when the page line asks for
// it; reads only the records of the page shown.
int BuildResultPage(KyUInterface& ui, TQueryParams& command, KyQueryProxy& query,
                    TDWPHash& pageData);

// Blocks 1 and 2; drops the IDs of the pages before the one shown from the results.
void BuildPager(int docsOnPage, int pagesInList, TQueryParams& command, TIDList& results,
                TDWPHash& pageData);
