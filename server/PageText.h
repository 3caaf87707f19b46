// How texts from documents and requests enter a page's data: the template engine inserts
// values as they stand, so every such text is made inert here, HTML-escaped for the page's
// text and attributes and percent-encoded for the fields of a link.
#pragma once

#include <string>
#include <vector>

// "&", "<", ">", '"' and "'" as entities; every other byte (1251 letters too) stays.
std::string HtmlEscape(const std::string& text);

// Every byte but the letters, digits, "-", "_", ".", "~" and those of keep as "%XX". The
// request parser decodes the whole command once, so a field encoded here reads back as it was.
std::string PercentEncode(const std::string& text, const std::string& keep = {});

// A stretch of a text to be marked: start from 0 and length, in bytes.
struct TextMark {
    long long Start = 0;
    long long Length = 0;
};

// The text HTML-escaped, with before and after around each marked stretch, placed at the
// stretch's position in the escaped text. Marks must come in ascending order; a mark that
// overlaps the one before it or reaches past the text is cut to what is left.
std::string HtmlEscapeMarked(const std::string& text, const std::vector<TextMark>& marks,
                             const std::string& before, const std::string& after);
