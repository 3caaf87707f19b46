#include "server/PageText.h"

#include <algorithm>

namespace {

void AppendEscaped(std::string& out, char c) {
    switch (c) {
    case '&':
        out += "&amp;";
        break;
    case '<':
        out += "&lt;";
        break;
    case '>':
        out += "&gt;";
        break;
    case '"':
        out += "&quot;";
        break;
    case '\'':
        out += "&#39;";
        break;
    default:
        out += c;
    }
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

} // namespace

std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text)
        AppendEscaped(out, c);
    return out;
}

std::string PercentEncode(const std::string& text, const std::string& keep) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte) || (c != '\0' && keep.find(c) != std::string::npos)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string HtmlEscapeMarked(const std::string& text, const std::vector<TextMark>& marks,
                             const std::string& before, const std::string& after) {
    const auto size = static_cast<long long>(text.size());
    std::string out;
    out.reserve(text.size() + marks.size() * (before.size() + after.size()) + text.size() / 8);
    long long done = 0; // bytes of text written so far
    for (const TextMark& mark : marks) {
        const long long start = std::clamp(mark.Start, done, size);
        const long long end = std::clamp(mark.Start + std::max(mark.Length, 0LL), start, size);
        if (end == start)
            continue;
        for (; done < start; ++done)
            AppendEscaped(out, text[static_cast<size_t>(done)]);
        out += before;
        for (; done < end; ++done)
            AppendEscaped(out, text[static_cast<size_t>(done)]);
        out += after;
    }
    for (; done < size; ++done)
        AppendEscaped(out, text[static_cast<size_t>(done)]);
    return out;
}
