// The fixed texts of the server's answers: the header of every rendered page and error page,
// the answer to a static file that is missing or not the templates folder's, and the header
// of a static file.
#pragma once

#include <string>

inline constexpr const char* PageHeader = "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\n"
                                          "Pragma: no-cache\r\nContent-type: text/html\r\n\r\n";

inline constexpr const char* FileNotFoundAnswer =
    "HTTP/1.0 404 File Not Found\r\nConnection: close\r\n\r\n";

// "HTTP/1.0 200 OK\r\nContent-type: <type>\r\n\r\n": GIF and JPG files by their own types, every
// other file by its type in mime.types (today's browsers refuse an answer without a header).
std::string StaticFileHeader(const std::string& fileName);
