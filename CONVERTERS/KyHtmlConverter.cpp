#include "CONVERTERS/KyHtmlConverter.h"

#include "CONVERTERS/KyCharacterReferences.h"
#include "CONVERTERS/KyUtf8Detection.h"
#include "kernel/KyTextParsing.h"
#include "platform/charset/Charsets.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

// Step one of collapsing: control characters become blanks, line breaks line feeds.
char SpaceMapped(char c) {
    if (static_cast<unsigned char>(c) >= ' ')
        return c;
    return IsBreak(c) ? '\n' : ' ';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\n';
}

// Calls take(line) for each line of the text, split as a list of lines splits it (at CR LF,
// LF or CR). The next CR and the next LF are each looked for once, so the scan is linear.
template <class Take> void ForEachLine(std::string_view text, Take take) {
    size_t start = 0;
    size_t nextCr = text.find('\r');
    size_t nextLf = text.find('\n');
    while (start < text.size()) {
        if (nextCr < start)
            nextCr = text.find('\r', start);
        if (nextLf < start)
            nextLf = text.find('\n', start);
        const size_t end = std::min({nextCr, nextLf, text.size()});
        take(text.substr(start, end - start));
        start = end + (end == nextCr && nextLf == end + 1 ? 2 : 1);
    }
}

// Every line followed by CR LF, whatever break ended it in the file.
std::string AsLines(std::string_view text) {
    size_t count = 0;
    ForEachLine(text, [&count](std::string_view) { ++count; });
    std::string lines;
    lines.reserve(text.size() + 2 * count);
    ForEachLine(text, [&lines](std::string_view line) { lines.append(line).append("\r\n"); });
    return lines;
}

// A title is one line: its white space collapsed to single blanks, none at either end.
std::string OneLine(const std::string& text) {
    std::string line(text.size(), '\0');
    char* const out = line.data();
    size_t written = 0;
    bool blank = false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= ' ') {
            blank = written > 0;
            continue;
        }
        if (blank)
            out[written++] = ' ';
        blank = false;
        out[written++] = c;
    }
    line.resize(written);
    return line;
}

// A page whose META tag could be read is no UTF-16 text, whatever the tag says; browsers
// read such a page as UTF-8 too.
Charset DeclaredCharset(const std::string& name) {
    const Charset charset = CharsetFromHtmlName(name);
    return charset == Charset::Utf16LE || charset == Charset::Utf16BE ? Charset::Utf8 : charset;
}

bool ConvertInPlace(std::string& text, Charset from) {
    std::string ansi;
    const bool wellFormed = ConvertToAnsi(text, from, ansi);
    text = std::move(ansi);
    return wellFormed;
}

} // namespace

KyHtmlConverter::KyHtmlConverter(std::string_view page, bool cut) {
    if (StartsWith(page, "\xFF\xFE") || StartsWith(page, "\xFE\xFF")) {
        std::string ansi;
        utf16WellFormed_ = ConvertToAnsi(page, Charset::Utf16LE, ansi);
        decodedFromUtf16_ = true;
        original_ = AsLines(ansi);
    } else {
        utf8Marked_ = StartsWith(page, "\xEF\xBB\xBF");
        looksUtf8_ = !utf8Marked_ && LooksUtf8(page, cut);
        original_ = AsLines((utf8Marked_ || looksUtf8_) && cut ? WithoutBrokenEnd(page) : page);
    }
    upper_ = AnsiUpperCase(original_);
}

bool KyHtmlConverter::Convert() {
    charsetName_.clear();
    ReadCharsetDeclarations();
    TakeTitle();
    StripMarkup();
    body_ = CollapseSpace(original_);
    std::string().swap(original_);
    std::string().swap(upper_);
    const bool wellFormed = ConvertToWindows1251();
    // Read in 1251, so that a decoded letter is neither converted again nor taken by
    // LooksKoi8 for the page's own bytes. A reference decoded to a blank may start the title.
    title_ = OneLine(DecodeCharacterReferences(title_));
    body_ = DecodeCharacterReferences(body_);
    return wellFormed;
}

// Each Content-Type or charset declaration sets the character set again: the last one wins.
// A "<META" inside another META tag is part of that tag, so the search goes on after each
// tag's ">" and every character is looked at once.
void KyHtmlConverter::ReadCharsetDeclarations() {
    size_t from = 0;
    for (;;) {
        const size_t open = upper_.find("<META", from);
        if (open == std::string::npos)
            return;
        const size_t close = upper_.find('>', open);
        if (close == std::string::npos)
            return; // skipped; no later tag can be closed either
        size_t end = close;
        if (upper_[end - 1] == '/')
            --end; // the closing "/>" of XHTML
        std::string tag = upper_.substr(open, end - open);
        for (char& c : tag)
            if (static_cast<unsigned char>(c) < ' ')
                c = ' '; // attributes on several lines
        ReadMetaTag(tag);
        from = close + 1;
    }
}

void KyHtmlConverter::ReadMetaTag(const std::string& tag) {
    TStringList items;
    SplitText(tag, items, " ");
    if (Unquote(items.Values("HTTP-EQUIV")) == "CONTENT-TYPE") {
        const std::string content = Unquote(items.Values("CONTENT"));
        const size_t semicolon = content.find(';');
        if (semicolon != std::string::npos) {
            std::string charset = Trim(std::string_view(content).substr(semicolon + 1));
            const size_t equals = charset.find('=');
            if (equals != std::string::npos)
                charset.erase(0, equals + 1);
            charsetName_ = charset;
        }
    }
    // The HTML5 form <meta charset="utf-8">.
    const std::string declared = Unquote(items.Values("CHARSET"));
    if (!declared.empty())
        charsetName_ = declared;
}

// The title gets the body's treatment of markup and entities, on one line.
void KyHtmlConverter::TakeTitle() {
    constexpr std::string_view kOpen = "<TITLE>";
    const size_t open = upper_.find(kOpen);
    if (open != std::string::npos) {
        const size_t start = open + kOpen.size();
        const size_t close = upper_.find("</TITLE>", start);
        if (close != std::string::npos) {
            // A converter of its own, with no sniffing: the title is part of this page.
            KyHtmlConverter title({}, false);
            title.original_ = original_.substr(start, close - start);
            title.upper_ = AnsiUpperCase(title.original_);
            title.StripMarkup();
            title_ = OneLine(title.original_);
        }
    }
    BlankElement(kOpen, "</TITLE>");
}

// The next search starts where the blanked stretch ends: blanks start no open text and no
// close text, so the result is that of searching from the start each time. Once a close is
// missing after one open it is missing after every later one.
void KyHtmlConverter::BlankElement(std::string_view open, std::string_view close) {
    if (open.empty())
        return;
    bool closeMissing = false;
    size_t from = 0;
    for (;;) {
        const size_t start = upper_.find(open, from);
        if (start == std::string::npos)
            return;
        size_t end = start + open.size();
        if (!closeMissing) {
            const size_t found = upper_.find(close, start + 1);
            if (found == std::string::npos)
                closeMissing = true;
            else
                end = found + close.size();
        }
        for (size_t i = start; i < end; ++i)
            original_[i] = upper_[i] = ' ';
        from = end;
    }
}

// The search goes on after each replaced occurrence: a replacement is one sign and blanks,
// and an entity holds no blank, so no replaced character is part of a later occurrence.
void KyHtmlConverter::ReplaceEntity(std::string_view entity, std::string_view replacement) {
    if (entity.empty())
        return;
    size_t from = 0;
    for (;;) {
        const size_t at = upper_.find(entity, from);
        if (at == std::string::npos)
            return;
        for (size_t k = 0; k < replacement.size() && at + k < original_.size(); ++k)
            original_[at + k] = upper_[at + k] = replacement[k];
        from = at + entity.size();
    }
}

void KyHtmlConverter::StripMarkup() {
    BlankElement("<SCRIPT", "</SCRIPT>");
    BlankElement("<OBJECT", "</OBJECT>");
    BlankElement("<STYLE", "</STYLE>");
    ReplaceEntity("&NBSP;", "      ");
    ReplaceEntity("&AMP;", "&    ");
    ReplaceEntity("&QUOT;", "\"     ");
    BlankTags();
    ReplaceEntity("&LT;", "<   ");
    ReplaceEntity("&GT;", ">   ");
}

// <BR>, <TR> and <P> keep a line feed where they stood; every other tag is blanked through
// its ">". A "<" among the last four characters opens a tag.
void KyHtmlConverter::BlankTags() {
    const size_t size = original_.size();
    char* const o = original_.data();
    char* const u = upper_.data();
    bool insideTag = false;
    for (size_t i = 0; i < size; ++i) {
        if (!insideTag) {
            // Outside a tag nothing changes up to the next "<".
            const void* next = std::memchr(o + i, '<', size - i);
            if (!next)
                return;
            i = static_cast<size_t>(static_cast<const char*>(next) - o);
        }
        if (o[i] == '<') {
            size_t lineBreak = 0;
            if (i + 4 < size) {
                if (std::memcmp(u + i + 1, "BR>", 3) == 0 || std::memcmp(u + i + 1, "TR>", 3) == 0)
                    lineBreak = 4;
                else if (std::memcmp(u + i + 1, "P>", 2) == 0)
                    lineBreak = 3;
            }
            if (lineBreak > 0) {
                o[i] = u[i] = '\n';
                for (size_t k = 1; k < lineBreak; ++k)
                    o[i + k] = u[i + k] = ' ';
            } else {
                insideTag = true;
            }
        }
        if (insideTag) {
            const bool closes = o[i] == '>';
            o[i] = u[i] = ' ';
            insideTag = !closes;
        }
    }
}

std::string KyHtmlConverter::CollapseSpace(const std::string& text) {
    const size_t size = text.size();
    const char* const in = text.data();
    std::string collapsed(size, '\0');
    char* const out = collapsed.data();
    size_t written = 0;
    size_t i = 0;
    while (i + 4 < size) {
        const char c = SpaceMapped(in[i]);
        size_t end = i + 1;
        bool lineFeedInside = false;
        if (IsSpace(c)) {
            for (char next; end < size && IsSpace(next = SpaceMapped(in[end])); ++end)
                lineFeedInside = lineFeedInside || next == '\n';
        }
        if (end - i == 1) {
            out[written++] = c;
        } else {
            if (lineFeedInside)
                out[written++] = '\n';
            out[written++] = SpaceMapped(in[end - 1]);
        }
        i = end;
    }
    for (; i < size; ++i)
        out[written++] = SpaceMapped(in[i]);
    collapsed.resize(written);
    return collapsed;
}

bool KyHtmlConverter::LooksKoi8(std::string_view text) {
    size_t upperHalf = 0; // 0xE0-0xFF: lower-case letters in 1251, capitals in KOI8-R
    size_t lowerHalf = 0; // 0xC0-0xDF
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char byte = bytes[i];
        if (byte >= 0xE0)
            ++upperHalf;
        else if (byte >= 0xC0)
            ++lowerHalf;
    }
    return 2 * upperHalf < lowerHalf;
}

bool KyHtmlConverter::ConvertToWindows1251() {
    if (decodedFromUtf16_)
        return utf16WellFormed_;
    Charset from;
    if (utf8Marked_ || (charsetName_.empty() && looksUtf8_))
        from = Charset::Utf8;
    else if (!charsetName_.empty())
        from = DeclaredCharset(charsetName_);
    else if (LooksKoi8(body_))
        from = Charset::Koi8R;
    else
        return true;
    const bool titleWellFormed = ConvertInPlace(title_, from);
    // A byte-order mark that began the title is dropped, and may leave a blank there.
    title_ = OneLine(title_);
    return ConvertInPlace(body_, from) && titleWellFormed;
}
