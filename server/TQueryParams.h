// One command of the search server as its command line and page line give it:
// ";<zone>|<COMMAND>|<docid>|<session>" and "<page>|<first>|<old sort>|<sort>|". Everything
// here comes from a request; pages are 64-bit and never below 1. The command line comes as the
// request parser leaves it: each field is decoded after the line is cut at "|" (THTTPParser).
#pragma once

#include "platform/vcl/TStringList.h"

#include <cstdint>
#include <string>

class TQueryParams {
public:
    // Reads the command line, its fields encoded.
    explicit TQueryParams(const std::string& line);

    void Parse(const std::string& line);
    // ";<Zone>|<Command>|<DocId>|<Session>", as it stands (no encoding).
    std::string BuildCommandLine() const;
    // True when the page line held four items; Page and FirstPage are set either way.
    bool SetPageLine(const std::string& line);
    void SplitPageLine(const std::string& line);
    // The item as a decimal integer; 1 when it is not one (or has more than 18 digits).
    int64_t PageItemAsInt(int item) const;

    bool Invalid = true;
    std::string Zone;
    std::string Command;
    std::string DocId;
    std::string Session;
    std::string PageLine;
    std::string SortKeyOld;
    std::string SortKey;
    std::string QueryText;
    std::string SessionId;
    int64_t Page = 1;
    int64_t FirstPage = 0;
    TStringList PageItems;
};
