// The session a login page hands out, as the zone list's links carry it.
#pragma once

#include <string>

// Empty when the page carries none: the login failed.
inline std::string SessionOf(const std::string& page) {
    const std::string marker = "|SELBASE||";
    const size_t at = page.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size();
    return page.substr(start, page.find_first_of("\"$|", start) - start);
}
