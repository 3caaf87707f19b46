// The fixed texts of the server's answers: the header of every rendered page and error page
// and the header of a static file. None lets an address, which may carry a session, leave in
// a Referer.
#pragma once

#include <string>

inline constexpr const char* PageHeader =
    "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nContent-type: "
    "text/html\r\nReferrer-Policy: no-referrer\r\n\r\n";

// The number of the error page of an address the server does not know: a static file that
// is missing or not the templates folder's, a document that is not stored.
inline constexpr int NotFoundPage = 404;

// The header of error page n: PageHeader, or a 404 status for NotFoundPage.
std::string ErrorPageHeader(int number);

// "HTTP/1.0 200 OK\r\nContent-type: <type>\r\n...\r\n": GIF and JPG files by their own types,
// every other file by its type in mime.types (today's browsers refuse an answer without a
// header).
std::string StaticFileHeader(const std::string& fileName);
