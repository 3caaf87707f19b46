// Any bytes, taken as a whole request and as a form body, parse into a command or a file: the
// parser never reads past its text, a file request gives one line, and a command's lines are
// exactly its expanded command cut at "$".
#include "platform/vcl/TStringList.h"
#include "server/THTTPParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckParsed(THTTPParser& parser, const std::string& request) {
    TStringList list;
    const int result = parser.ParseRequest(request, list);
    if (result == THTTPParser::ResultFile) {
        Check(list.Count() == 1 && parser.Kind == THTTPParser::KindGetFile);
        return;
    }
    Check(result == THTTPParser::ResultCommand);
    std::string joined;
    for (int i = 0; i < list.Count(); ++i)
        joined += list.Strings(i) + "$";
    const std::string& command = parser.Command;
    Check(command.empty() ? list.Count() == 0
                          : joined == (command.back() == '$' ? command : command + "$"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    THTTPParser parser;
    CheckParsed(parser, input);
    CheckParsed(parser, "POST / HTTP/1.0\r\nContent-Length: 1\r\n\r\n" + input);
    CheckParsed(parser, "GET /?" + input + " HTTP/1.0\r\n\r\n");
    Check(THTTPParser::UrlDecode(input).size() <= input.size());
    return 0;
}
