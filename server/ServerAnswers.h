// The headers of the server's answers: of every rendered page and error page and of a static
// file. Each names the length of what follows, so that a client tells a whole answer from one
// cut short by a closed connection. None lets an address, which may carry a session, leave in
// a Referer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What every rendered page's header begins with; its length and the blank line follow.
inline constexpr const char* PageHeader =
    "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nContent-type: "
    "text/html\r\nReferrer-Policy: no-referrer\r\n";

// "Content-Length: <bytes>\r\n", the one way the server writes a length.
std::string ContentLengthLine(int64_t bytes);

// The page header with the page's length, then the page.
std::string PageAnswer(std::string_view page);

// The number of the error page of an address the server does not know: a static file that
// is missing or not the templates folder's, a document that is not stored.
inline constexpr int NotFoundPage = 404;

// What the header of error page n begins with: PageHeader, or a 404 status for NotFoundPage.
std::string ErrorPageHeader(int number);
// Error page n with its header and length.
std::string ErrorPageAnswer(int number, std::string_view page);

// "HTTP/1.0 200 OK\r\nContent-type: <type>\r\n...Content-Length: <bytes>\r\n\r\n": GIF and
// JPG files by their own types, every other file by its type in mime.types (today's browsers
// refuse an answer without a header).
std::string StaticFileHeader(const std::string& fileName, int64_t bytes);
