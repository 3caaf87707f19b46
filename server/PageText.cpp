/*
 * Escapes text for pages and links. Both HTML functions go through AppendEscaped, which asks
 * EntityOf about each byte; the marked one calls it piece by piece, so that marks are measured in
 * the unescaped text. PercentEncode stands apart and works on single bytes, whatever their
 * charset.
 */
#include "server/PageText.h"

#include <algorithm>
#include <string_view>

namespace {

// The entity that stands for the character in a page, or null for one that stands as it is.
const char* EntityOf(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

// The text escaped onto out; the runs between characters to escape go over whole.
void AppendEscaped(std::string& out, std::string_view text) {
    // The first byte not yet written. For "a<b", the "<" at 1 sends out "a" and the entity and
    // moves done to 2; the append after the loop adds "b".
    size_t done = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity = EntityOf(text[i]);
        if (!entity)
            continue;
        out.append(text, done, i - done);
        out += entity;
        done = i + 1;
    }
    out.append(text, done);
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

} // namespace

std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    AppendEscaped(out, text);
    return out;
}

std::string PercentEncode(const std::string& text, const std::string& keep) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a 1251 letter may be a negative char and would index kHex below its
        // start. Byte 0xCF gives digits 12 and 15, "%CF".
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
        // Starting no earlier than done cuts overlaps: in a text of 10 bytes, marks {2, 4} and {4,
        // 5} cover bytes 2-5 and 6-8. As done never passes size, the clamp bounds stay in order.
        const long long start = std::clamp(mark.Start, done, size);
        const long long end = std::clamp(mark.Start + std::max(mark.Length, 0LL), start, size);
        // An emptied mark writes neither before nor after, and its text goes out with the next
        // piece.
        if (end == start)
            continue;
        const std::string_view all(text);
        AppendEscaped(out,
                      all.substr(static_cast<size_t>(done), static_cast<size_t>(start - done)));
        // Inserted unescaped, so before and after must be markup, not text from a document.
        out += before;
        AppendEscaped(out,
                      all.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        out += after;
        done = end;
    }
    AppendEscaped(out, std::string_view(text).substr(static_cast<size_t>(done)));
    return out;
}
