// The sign-in of the start page as a browser posts it, and the session its answer hands out,
// as the zone list's links carry it.
#pragma once

#include <string>

// A form value as a browser encodes it in application/x-www-form-urlencoded: letters, digits
// and "*-._" stay, a blank becomes "+", every other byte "%XX".
inline std::string FormEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '*' || c == '-' || c == '.' || c == '_') {
            encoded += c;
        } else if (c == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

// The POST of the start page's sign-in form (index.htm) with the user and password typed in;
// docId "ru" is the Russian form's.
inline std::string SignInRequest(const std::string& user, const std::string& password,
                                 const std::string& docId = {}) {
    const std::string body = "FormAction=" + FormEncoded(";Zones|LOGIN|" + docId + "|#u#,#p#") +
                             "&u.params=" + FormEncoded("1||1|") +
                             "&p.params=" + FormEncoded("1||1|") + "&u11=" + FormEncoded(user) +
                             "&p11=" + FormEncoded(password);
    return "POST / HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The POST of a result page's search form: its FormAction, the query typed into its box and,
// when not empty, the charset the browser names in the form's field "_charset_".
inline std::string SearchFormRequest(const std::string& formAction, const std::string& query,
                                     const std::string& named = {}) {
    std::string body = "FormAction=" + FormEncoded(formAction);
    if (!named.empty())
        body += "&_charset_=" + FormEncoded(named);
    body += "&q.params=" + FormEncoded("1||1|") + "&q11=" + FormEncoded(query);
    return "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Empty when the page carries none: the login failed.
inline std::string SessionOf(const std::string& page) {
    const std::string marker = "|SELBASE||";
    const size_t at = page.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size();
    return page.substr(start, page.find_first_of("\"$|", start) - start);
}
