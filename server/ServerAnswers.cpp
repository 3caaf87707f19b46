/*
 * Builds answer headers as text. Rendered and error pages get their length, blank line and body
 * from WithLength, whereas StaticFileHeader ends with the blank line itself and leaves the file's
 * bytes to its caller.
 */
#include "server/ServerAnswers.h"

#include "platform/charset/Cp1251.h"
#include "server/KyMimeTypes.h"

namespace {

std::string WithLength(std::string header, std::string_view body) {
    // Counts the bytes as given, so the page must already be in its final charset.
    header += ContentLengthLine(static_cast<int64_t>(body.size()));
    header += "\r\n";
    header += body;
    return header;
}

} // namespace

std::string ContentLengthLine(int64_t bytes) {
    return "Content-Length: " + std::to_string(bytes) + "\r\n";
}

std::string PageAnswer(std::string_view page) {
    return WithLength(PageHeader, page);
}

std::string StaticFileHeader(const std::string& fileName, int64_t bytes) {
    // Slashes are sought too, so that in "a.b\readme" the folder's dot is not taken for an
    // extension.
    const size_t dot = fileName.find_last_of(".\\/");
    const std::string extension =
        dot != std::string::npos && fileName[dot] == '.' ? fileName.substr(dot) : "";
    std::string type;
    if (AnsiSameText(extension, ".gif"))
        type = "image/gif";
    else if (AnsiSameText(extension, ".jpg"))
        type = "image/jpeg";
    else
        type = GetMimeType(fileName);
    return "HTTP/1.0 200 OK\r\nContent-type: " + type + "\r\nReferrer-Policy: no-referrer\r\n" +
           ContentLengthLine(bytes) + "\r\n";
}

std::string ErrorPageHeader(int number) {
    if (number != NotFoundPage)
        return PageHeader;
    std::string header = PageHeader;
    // Only the status line is replaced; the other header lines stay those of PageHeader.
    return header.replace(0, header.find("\r\n"), "HTTP/1.0 404 Not Found");
}

std::string ErrorPageAnswer(int number, std::string_view page) {
    return WithLength(ErrorPageHeader(number), page);
}
