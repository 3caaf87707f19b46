// The server's answers as a client reads them, spelled out for the tests that compare whole
// answers: a rendered page's header with the page's length, the not-found page's, and a
// static file's.
#pragma once

#include <string>

inline std::string AnswerText(const std::string& status, const std::string& type,
                              const std::string& body) {
    return "HTTP/1.0 " + status +
           (type == "text/html" ? "\r\nCache-Control: no-cache\r\n"
                                  "Pragma: no-cache"
                                : "") +
           "\r\nContent-type: " + type +
           "\r\nReferrer-Policy: no-referrer\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

inline std::string PageAnswerText(const std::string& page) {
    return AnswerText("200 OK", "text/html", page);
}

inline std::string NotFoundAnswerText(const std::string& page) {
    return AnswerText("404 Not Found", "text/html", page);
}

inline std::string FileAnswerText(const std::string& type, const std::string& bytes) {
    return AnswerText("200 OK", type, bytes);
}
