/*
 * Cuts strings apart by separators, quotes and brackets, and cleans or replaces parts of them.
 * FetchToken and CutNextItem consume their source, so a caller can call them repeatedly until it
 * is empty; the other functions leave their input as it was. A double quote toggles a quoted state
 * in SplitText, CutNextItem and ExtractBetween, and the last two also skip the stretch
 * FindProtected gives. No state is kept between calls.
 */
#include "kernel/KyTextParsing.h"

#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"

namespace {

// Applies only when the separator is not found; a token that ends at a separator may be longer.
constexpr size_t kMaxTokenWithoutSeparator = 1000;

// [begin, end) of the characters the first "[[...]]" pair protects: after the "[[" position
// up to and including the first "]]" position.
struct Protected {
    size_t begin = 0;
    size_t end = 0;
    bool Covers(size_t i) const { return i >= begin && i < end; }
};

// In "a[[x,y]]" the stretch is 2 to 6, so the outermost '[' at 1 and ']' at 7 stay visible:
// ExtractBetween with '[' and ']' gives "[x,y]". When "]]" stands before "[[", begin exceeds end
// and nothing is covered.
Protected FindProtected(const std::string& text) {
    const size_t open = text.find("[[");
    const size_t close = text.find("]]");
    if (open == std::string::npos || close == std::string::npos)
        return {};
    return {open + 1, close + 1};
}

// Takes an unsigned char because a plain char may be negative from 0x80 up and would then fail the
// 0xC0 test.
bool IsAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
}

} // namespace

std::string FetchToken(std::string& source, const std::string& separator) {
    // An empty separator would be found at 0 by find, so it is treated as not found.
    const size_t at = separator.empty() ? std::string::npos : source.find(separator);
    if (at == std::string::npos) {
        std::string token = source.substr(0, kMaxTokenWithoutSeparator);
        source.clear();
        return token;
    }
    std::string token = source.substr(0, at);
    // Only one character goes with the token: "a::b" cut at "::" gives "a" and leaves ":b".
    source.erase(0, at + 1);
    return token;
}

void SplitText(const std::string& text, TStringList& list, const std::string& separator) {
    list.Clear();
    if (text.empty() || separator.empty())
        return;
    // The appended separator ends the last item like the others. "a,b," becomes "a,b,,": after "a"
    // and "b" just one separator is left, which ends the loop without an empty third item, while
    // "a,,b" keeps its empty middle one.
    const std::string work = text + separator;
    size_t start = 0;
    while (work.size() - start > separator.size()) {
        bool inQuotes = false;
        size_t end = std::string::npos;
        for (size_t i = start; i < work.size(); ++i) {
            if (work[i] == '"')
                inQuotes = !inQuotes;
            // The quote is toggled first, so a separator right after a closing quote already
            // counts.
            if (!inQuotes && work.compare(i, separator.size(), separator) == 0) {
                end = i;
                break;
            }
        }
        if (end == std::string::npos) {
            // An unbalanced quote: the rest of the given text is the last item.
            list.Add(Trim(std::string_view(text).substr(start)));
            return;
        }
        list.Add(Trim(std::string_view(work).substr(start, end - start)));
        start = end + separator.size();
    }
}

// "a, b" gives "a" and leaves " b"; the next call finds no comma and returns " b" with its blank.
// For ",b" the comma is erased, the empty item is passed over and "b" is returned.
std::string CutNextItem(std::string& text) {
    // Without a comma nothing is cut, whatever quotes or brackets the text holds.
    if (text.find(',') != std::string::npos) {
        const Protected guarded = FindProtected(text);
        bool inQuotes = false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (guarded.Covers(i))
                continue;
            if (text[i] == '"') {
                inQuotes = !inQuotes;
            } else if (text[i] == ',' && !inQuotes) {
                std::string item = Trim(std::string_view(text).substr(0, i));
                text.erase(0, i + 1);
                if (!item.empty())
                    return item;
                break;
            }
        }
    }
    std::string rest = std::move(text);
    text.clear();
    return rest;
}

// Counts nesting depth, so "f(a(b)c)d" with parentheses gives "a(b)c". Without a balancing closer
// the result is empty, as it is when open and close are the same character, since the closing
// branch is then never reached.
std::string ExtractBetween(const std::string& text, char open, char close) {
    const Protected guarded = FindProtected(text);
    bool inQuotes = false;
    int depth = 0;
    size_t start = std::string::npos;
    size_t end = std::string::npos;
    for (size_t i = 0; i < text.size() && end == std::string::npos; ++i) {
        if (guarded.Covers(i))
            continue;
        if (text[i] == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes)
            continue;
        if (text[i] == open) {
            if (start == std::string::npos)
                start = i;
            ++depth;
        } else if (text[i] == close) {
            if (--depth == 0)
                end = i;
        }
    }
    if (start == std::string::npos || end == std::string::npos || start >= end)
        return {};
    return text.substr(start + 1, end - start - 1);
}

// Each quote is removed on its own, without needing a partner, and blanks inside the quotes stay.
// The second emptiness test matters for a text that is a single quote, already empty after the
// first removal.
std::string Unquote(std::string_view text) {
    std::string_view result = TrimView(text);
    if (!result.empty() && result.front() == '"')
        result.remove_prefix(1);
    if (!result.empty() && result.back() == '"')
        result.remove_suffix(1);
    return std::string(result);
}

std::string StringReplaceAll(const std::string& text, const std::string& search,
                             const std::string& replacement) {
    if (search.empty() || replacement.find(search) != std::string::npos) {
        // Replacing again from the start would never end: one left-to-right pass instead.
        if (search.empty())
            return text;
        std::string result;
        size_t from = 0;
        for (size_t at; (at = text.find(search, from)) != std::string::npos;
             from = at + search.size())
            result.append(text, from, at - from).append(replacement);
        return result.append(text, from, std::string::npos);
    }
    // A new occurrence can only start where the replaced text touches, so the search goes
    // on just before the replacement instead of from the beginning: same result, linear.
    std::string result = text;
    size_t from = 0;
    for (size_t at; (at = result.find(search, from)) != std::string::npos;) {
        result.replace(at, search.size(), replacement);
        // Steps back by one character less than the search text, the furthest a new occurrence can
        // reach to the left. Removing "ab" from "aabb" finds it at 1, goes on from 0 and finds the
        // "ab" just formed.
        from = at >= search.size() - 1 ? at - (search.size() - 1) : 0;
    }
    return result;
}

std::string TrimToAlnum(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && !IsAlnum(static_cast<unsigned char>(text[first])))
        ++first;
    // A text without any letter or digit comes back whole: "--" stays "--", while "(A-1)." becomes
    // "A-1". Past this test the backward loop needs no bound, as it stops at first at the latest.
    if (first == text.size())
        return std::string(text);
    size_t last = text.size();
    while (!IsAlnum(static_cast<unsigned char>(text[last - 1])))
        --last;
    return std::string(text.substr(first, last - first));
}
