// Any bytes, taken as a whole request and as a form body, parse into a command or a file: the
// parser never reads past its text, a file request gives one line, and a command's lines are
// exactly its expanded command cut at "$", each but the command line then decoded.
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
    const std::string& command = parser.Command;
    if (command.empty()) {
        Check(list.Count() == 0);
        return;
    }
    const std::string whole = command.back() == '$' ? command : command + "$";
    size_t start = 0;
    int line = 0;
    for (size_t end = whole.find('$'); end != std::string::npos;
         start = end + 1, end = whole.find('$', start), ++line) {
        Check(line < list.Count());
        const std::string piece = whole.substr(start, end - start);
        Check(list.Strings(line) == (line == 0 ? piece : THTTPParser::UrlDecode(piece)));
    }
    Check(line == list.Count());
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
