// RTF to text, one pass over the bytes with a bounded stack of group states. Raw text bytes
// gather in a run until the code page changes, so a run converts through one table.
#include "platform/vcl/RtfReader.h"

#include "platform/charset/Charsets.h"
#include "platform/charset/HexDigits.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <unordered_map>

namespace {

// Counts the open groups that keep a state of their own. Deeper ones are only counted, so nesting
// costs no further memory.
constexpr size_t kMaxGroupDepth = 512;
constexpr size_t kMaxFonts = 4096;
constexpr int kDocumentDefaultCodePage = 1252;

// What the bytes of a group are for: Text goes to the output, FontTable is read for its font words
// only, and Skip is dropped.
enum class Destination : uint8_t { Text, FontTable, Skip };

// The formatting a group can change. A opening brace copies it and the closing brace drops the
// copy, so a change lasts to the end of its group.
struct GroupState {
    Destination destination = Destination::Text;
    int font = -1; // -1: the document's default font (\deff)
    int fontBeingDefined = -1;
    int unicodeFallback = 1; // \ucN
};

struct FontCodePage {
    int charset = 1;  // \fcharset; 1 is the default charset
    int codePage = 0; // \cpg; 0 when the font has none
};

enum class Action : uint8_t {
    LineBreak,
    Row,
    Cell,
    Character,
    AnsiCodePage,
    DefaultFont,
    Font,
    FontCharset,
    FontCodePage,
    Plain,
    UnicodeFallback,
    Unicode,
    Binary,
    FontTable,
    SkipDestination,
};

struct Keyword {
    std::string_view name;
    Action action;
    char32_t character = 0;
};

// A word missing here is ignored, but its group's text is kept: {\b bold} gives "bold". Only the
// words marked SkipDestination, or a \* before the word, silence a group.
constexpr Keyword kKeywords[] = {
    {"par", Action::LineBreak},
    {"line", Action::LineBreak},
    {"sect", Action::LineBreak},
    {"page", Action::LineBreak},
    {"column", Action::LineBreak},
    {"row", Action::Row},
    {"nestrow", Action::Row},
    {"cell", Action::Cell},
    {"nestcell", Action::Cell},
    {"tab", Action::Character, U'\t'},
    {"emdash", Action::Character, U'\u2014'},
    {"endash", Action::Character, U'\u2013'},
    {"bullet", Action::Character, U'\u2022'},
    {"lquote", Action::Character, U'\u2018'},
    {"rquote", Action::Character, U'\u2019'},
    {"ldblquote", Action::Character, U'\u201C'},
    {"rdblquote", Action::Character, U'\u201D'},
    {"emspace", Action::Character, U' '},
    {"enspace", Action::Character, U' '},
    {"qmspace", Action::Character, U' '},
    {"ansicpg", Action::AnsiCodePage},
    {"deff", Action::DefaultFont},
    {"f", Action::Font},
    {"fcharset", Action::FontCharset},
    {"cpg", Action::FontCodePage},
    {"plain", Action::Plain},
    {"uc", Action::UnicodeFallback},
    {"u", Action::Unicode},
    {"bin", Action::Binary},
    {"fonttbl", Action::FontTable},
    // Destinations that hold no text of the document.
    {"colortbl", Action::SkipDestination},
    {"stylesheet", Action::SkipDestination},
    {"info", Action::SkipDestination},
    {"pict", Action::SkipDestination},
    {"object", Action::SkipDestination},
    {"objdata", Action::SkipDestination},
    {"objclass", Action::SkipDestination},
    {"objname", Action::SkipDestination},
    {"listtable", Action::SkipDestination},
    {"listoverridetable", Action::SkipDestination},
    {"listtext", Action::SkipDestination},
    {"pntext", Action::SkipDestination},
    {"pn", Action::SkipDestination},
    {"pntxta", Action::SkipDestination},
    {"pntxtb", Action::SkipDestination},
    {"revtbl", Action::SkipDestination},
    {"rsidtbl", Action::SkipDestination},
    {"filetbl", Action::SkipDestination},
    {"pgdsctbl", Action::SkipDestination},
    {"generator", Action::SkipDestination},
    {"xmlnstbl", Action::SkipDestination},
    {"themedata", Action::SkipDestination},
    {"colorschememapping", Action::SkipDestination},
    {"latentstyles", Action::SkipDestination},
    {"datastore", Action::SkipDestination},
    {"datafield", Action::SkipDestination},
    {"fldinst", Action::SkipDestination},
    {"template", Action::SkipDestination},
    {"userprops", Action::SkipDestination},
    {"docvar", Action::SkipDestination},
    {"xe", Action::SkipDestination},
    {"tc", Action::SkipDestination},
    {"txe", Action::SkipDestination},
    {"rxe", Action::SkipDestination},
    {"bkmkstart", Action::SkipDestination},
    {"bkmkend", Action::SkipDestination},
    {"shpinst", Action::SkipDestination},
    {"nonshppict", Action::SkipDestination},
    {"nonesttables", Action::SkipDestination},
    {"background", Action::SkipDestination},
    {"falt", Action::SkipDestination},
    {"panose", Action::SkipDestination},
    {"fontemb", Action::SkipDestination},
    {"fontfile", Action::SkipDestination},
};

// Built once, on the first call. Keys and pointers refer to the constant table above, which lives
// as long as the program. Names match whole and in exact case, so "u" and "uc" stay apart.
const Keyword* FindKeyword(std::string_view name) {
    static const std::unordered_map<std::string_view, const Keyword*> table = [] {
        std::unordered_map<std::string_view, const Keyword*> map;
        for (const Keyword& keyword : kKeywords)
            map.emplace(keyword.name, &keyword);
        return map;
    }();
    const auto it = table.find(name);
    return it != table.end() ? it->second : nullptr;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes that are text as they stand: no group, control or line character.
bool IsRawText(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail
    // the test, losing every letter outside ASCII.
    return c != '{' && c != '}' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
}

// The values index noted_ and notedAt_, so kProblemCount has to stay last.
enum Problem : size_t {
    kUnclosedGroups,
    kTooDeep,
    kBinaryPastEnd,
    kBadHexEscape,
    kBadUnicode,
    kMalformedText,
    kTooManyFonts,
    kProblemCount,
};

class RtfTextReader {
public:
    // The bytes are viewed, not copied, and must outlive the reader. The one state added here
    // belongs to no group; it stays at the bottom so that State() has something to return even
    // before the first brace.
    explicit RtfTextReader(std::string_view rtf) : rtf_(rtf) {
        groups_.reserve(kMaxGroupDepth + 1);
        groups_.emplace_back();
    }

    // Takes one token per turn. Each branch moves pos_ on by at least one byte, so the loop ends
    // on any input. Bytes after the outermost closing brace are not read.
    RtfText Read() {
        bool closed = false;
        while (!closed && pos_ < rtf_.size()) {
            const char c = rtf_[pos_];
            if (c == '{') {
                ++pos_;
                OpenGroup();
            } else if (c == '}') {
                ++pos_;
                closed = !CloseGroup();
            } else if (c == '\\') {
                ReadControl();
            } else {
                ReadText();
            }
        }
        if (!closed && (groups_.size() > 1 || tooDeep_ > 0))
            Note(kUnclosedGroups);
        // The last run has to be converted before Problems() is called, as the conversion itself
        // may note malformed text.
        FlushRun();
        return {std::move(text_), Problems()};
    }

private:
    // --- groups

    void OpenGroup() {
        fallbackLeft_ = 0;
        // With 512 groups open the stack holds 513 states, counting the bottom one, so the next
        // brace is only counted in tooDeep_.
        if (tooDeep_ > 0 || groups_.size() > kMaxGroupDepth) {
            if (tooDeep_ == 0)
                Note(kTooDeep);
            ++tooDeep_;
            return;
        }
        groups_.push_back(groups_.back());
    }

    // False when the outermost group has closed, which ends the document.
    bool CloseGroup() {
        fallbackLeft_ = 0;
        // The uncounted-for levels are the innermost ones, so their closing braces come first and
        // must not pop a kept state.
        if (tooDeep_ > 0) {
            --tooDeep_;
            return true;
        }
        // A closing brace with no group open ends the document too, and the bottom state is never
        // popped.
        if (groups_.size() <= 1)
            return false;
        groups_.pop_back();
        return groups_.size() > 1;
    }

    GroupState& State() { return groups_.back(); }
    // While tooDeep_ is above zero, back() is the state of the deepest kept group, not of the
    // group being read. Code that changes State() therefore asks this first.
    bool Skipping() const {
        return tooDeep_ > 0 || groups_.back().destination == Destination::Skip;
    }
    bool InText() const { return !Skipping() && groups_.back().destination == Destination::Text; }

    // A character that stands in for the last \uN is dropped.
    bool TakeFallback() {
        if (fallbackLeft_ == 0)
            return false;
        --fallbackLeft_;
        return true;
    }

    // --- tokens

    void ReadText() {
        const char c = rtf_[pos_];
        // Font names in the font table are passed over here as well. The scan stops at braces and
        // backslashes because groups must still be matched and \bin data still stepped over.
        if (!InText()) {
            // Nothing here is text: on to the next group or control.
            size_t end = pos_ + 1;
            while (end < rtf_.size() && rtf_[end] != '{' && rtf_[end] != '}' && rtf_[end] != '\\')
                ++end;
            pos_ = end;
            return;
        }
        if (!IsRawText(c)) {
            ++pos_;
            if (c == '\t' && !TakeFallback())
                AddAnsi('\t');
            return;
        }
        if (TakeFallback()) {
            ++pos_;
            return;
        }
        size_t end = pos_ + 1;
        while (end < rtf_.size() && IsRawText(rtf_[end]))
            ++end;
        AddBytes(rtf_.substr(pos_, end - pos_));
        pos_ = end;
    }

    void ReadControl() {
        // A lone backslash as the last byte has nothing to act on; moving to the end stops Read().
        if (pos_ + 1 >= rtf_.size()) {
            pos_ = rtf_.size();
            return;
        }
        const char next = rtf_[pos_ + 1];
        if (IsLetter(next))
            ReadControlWord();
        else if (next == '\'')
            ReadHexEscape();
        else
            ReadControlSymbol(next);
    }

    void ReadControlWord() {
        size_t end = pos_ + 1;
        while (end < rtf_.size() && IsLetter(rtf_[end]))
            ++end;
        const std::string_view name = rtf_.substr(pos_ + 1, end - pos_ - 1);
        bool hasParameter = false;
        int64_t parameter = 0;
        // The minus belongs to the word only when a digit follows; in "\par-" it stays behind as
        // text.
        const bool negative = end + 1 < rtf_.size() && rtf_[end] == '-' && IsDigit(rtf_[end + 1]);
        if (negative)
            ++end;
        while (end < rtf_.size() && IsDigit(rtf_[end])) {
            hasParameter = true;
            // Saturates: a forged number of any length stays in range.
            parameter = std::min<int64_t>(parameter * 10 + (rtf_[end] - '0'), INT32_MAX + 1LL);
            ++end;
        }
        if (negative)
            parameter = -parameter;
        // Just one space is part of the word; a second one is text.
        if (end < rtf_.size() && rtf_[end] == ' ')
            ++end;
        pos_ = end;
        // The cap above is one past INT32_MAX so that -2147483648 survives the change of sign; a
        // positive number that large is brought down to 2147483647 here.
        const int value = static_cast<int>(std::clamp<int64_t>(parameter, INT32_MIN, INT32_MAX));
        DoControlWord(FindKeyword(name), hasParameter, value);
    }

    void DoControlWord(const Keyword* keyword, bool hasParameter, int parameter) {
        if (keyword && keyword->action == Action::Binary) {
            SkipBinary(hasParameter ? parameter : 0);
            if (InText())
                TakeFallback();
            return;
        }
        if (Skipping())
            return;
        if (State().destination == Destination::FontTable) {
            if (keyword)
                DoFontTableWord(*keyword, hasParameter, parameter);
            return;
        }
        if (TakeFallback() || !keyword)
            return;
        DoTextWord(*keyword, hasParameter, parameter);
    }

    void DoTextWord(const Keyword& keyword, bool hasParameter, int parameter) {
        GroupState& state = State();
        switch (keyword.action) {
        case Action::LineBreak:
            EndLine();
            break;
        case Action::Row:
            // lastWasCell_ means the last character of text_ is the tab of a \cell, with no run
            // waiting behind it. Removing it leaves tabs only between cells: a\cell b\cell\row
            // becomes "a", tab, "b" and a line end.
            if (lastWasCell_)
                text_.pop_back();
            EndLine();
            break;
        case Action::Cell:
            AddAnsi('\t');
            // Set after AddAnsi(), which clears it.
            lastWasCell_ = true;
            break;
        case Action::Character:
            AddAnsi(AnsiCharFromUnicode(keyword.character));
            break;
        case Action::AnsiCodePage:
            if (hasParameter) {
                documentCodePage_ = parameter;
                // Makes CurrentCharset() work out the font's code page again. Bytes already in the
                // run keep the charset they were gathered under.
                ++fontsVersion_;
            }
            break;
        case Action::DefaultFont:
            if (hasParameter) {
                defaultFont_ = parameter;
                ++fontsVersion_;
            }
            break;
        case Action::Font:
            if (hasParameter)
                state.font = parameter;
            break;
        case Action::Plain:
            state.font = -1;
            break;
        case Action::UnicodeFallback:
            if (hasParameter)
                state.unicodeFallback = std::max(parameter, 0);
            break;
        case Action::Unicode:
            if (hasParameter) {
                AddUnicode(parameter);
                fallbackLeft_ = state.unicodeFallback;
            }
            break;
        case Action::FontTable:
            // Holds to the end of this group and in the groups inside it, which copy the state;
            // the closing brace brings back the text.
            state.destination = Destination::FontTable;
            break;
        case Action::SkipDestination:
            state.destination = Destination::Skip;
            break;
        // The two font words mean something only inside the font table, and DoControlWord() has
        // already dealt with \bin.
        case Action::FontCharset:
        case Action::FontCodePage:
        case Action::Binary:
            break;
        }
    }

    void DoFontTableWord(const Keyword& keyword, bool hasParameter, int parameter) {
        GroupState& state = State();
        switch (keyword.action) {
        // Here \f names the entry being defined and selects nothing: {\f2\fcharset204 Name;}
        // stores charset 204 for font 2.
        case Action::Font:
            if (hasParameter)
                state.fontBeingDefined = parameter;
            break;
        case Action::FontCharset:
        case Action::FontCodePage:
            if (FontCodePage* font = hasParameter ? DefinedFont(state.fontBeingDefined) : nullptr)
                (keyword.action == Action::FontCharset ? font->charset : font->codePage) =
                    parameter;
            break;
        case Action::SkipDestination:
            state.destination = Destination::Skip;
            break;
        default:
            break;
        }
    }

    // A broken escape is dropped with the hex digits it has, so what follows stays as it was.
    void ReadHexEscape() {
        // At most two digits are taken: "\'e9" is the byte 0xE9, while "\'4g" is dropped as far as
        // the 4 and leaves "g" as text.
        size_t end = pos_ + 2;
        int byte = 0;
        while (end < rtf_.size() && end < pos_ + 4 && HexDigit(rtf_[end]) >= 0)
            byte = byte * 16 + HexDigit(rtf_[end++]);
        const bool complete = end == pos_ + 4;
        if (!complete && InText())
            Note(kBadHexEscape);
        // Moved only after Note(), so the problem is reported at the backslash.
        pos_ = end;
        if (complete && InText() && !TakeFallback()) {
            const char c = static_cast<char>(byte);
            // The byte joins the run unconverted, so that a character of two bytes written as two
            // escapes is converted as a whole.
            AddBytes(std::string_view(&c, 1));
        }
    }

    void ReadControlSymbol(char symbol) {
        pos_ += 2;
        // The whole group is skipped, whatever word follows, even one the table knows.
        if (symbol == '*') {
            if (!Skipping())
                State().destination = Destination::Skip;
            return;
        }
        if (!InText() || TakeFallback())
            return;
        switch (symbol) {
        case '\\':
        case '{':
        case '}':
            // pos_ already stands past the symbol, so the symbol is the byte before it.
            AddBytes(std::string_view(&rtf_[pos_ - 1], 1));
            break;
        case '~':
            AddAnsi(AnsiCharFromUnicode(U'\u00A0'));
            break;
        case '_':
            AddAnsi('-');
            break;
        // A backslash before a line break ends the line as \par does. With "\r\n" the "\n" left
        // over is dropped by ReadText(), so one line end results.
        case '\r':
        case '\n':
            EndLine();
            break;
        default:
            break;
        }
    }

    void SkipBinary(int length) {
        const size_t count = static_cast<size_t>(std::max(length, 0));
        // Compared with what remains, since pos_ never passes the end and the subtraction cannot
        // wrap. Too long a claim ends the reading, so groups still open are reported too.
        if (count > rtf_.size() - pos_) {
            Note(kBinaryPastEnd);
            pos_ = rtf_.size();
            return;
        }
        pos_ += count;
    }

    // --- fonts and code pages

    FontCodePage* DefinedFont(int font) {
        // Still -1 when no \f has come before the charset or code page word.
        if (font < 0)
            return nullptr;
        auto it = fonts_.find(font);
        if (it == fonts_.end()) {
            // At the limit only new font numbers are refused; the entries already there can still
            // be changed.
            if (fonts_.size() >= kMaxFonts) {
                Note(kTooManyFonts);
                return nullptr;
            }
            it = fonts_.emplace(font, FontCodePage{}).first;
        }
        // Raised before the caller writes through the pointer; without it CurrentCharset() would
        // go on using the old code page.
        ++fontsVersion_;
        return &it->second;
    }

    Charset CurrentCharset() {
        const int font = State().font >= 0 ? State().font : defaultFont_;
        // Called for each piece of text, hence the cache. fontsVersion_ starts at 1 and
        // cachedVersion_ at 0, so the first call always computes.
        if (font != cachedFont_ || fontsVersion_ != cachedVersion_) {
            cachedFont_ = font;
            cachedVersion_ = fontsVersion_;
            cachedCharset_ = CharsetOfFont(font);
        }
        return cachedCharset_;
    }

    Charset CharsetOfFont(int font) const {
        // The font's \cpg wins, then its \fcharset, then the document's code page. After
        // \ansicpg1251 a font with charset 0 is still read as 1251, and a font with charset 204 is
        // read as 1251 in any document.
        int codePage = documentCodePage_;
        const auto it = fonts_.find(font);
        if (it != fonts_.end()) {
            if (it->second.codePage > 0)
                codePage = it->second.codePage;
            else if (it->second.charset == 204) // Cyrillic
                codePage = 1251;
            else if (it->second.charset > 1) // neither ANSI nor default
                codePage = 0;
        }
        Charset charset = Charset::Windows1252;
        // Rich text is ASCII in every code page it may name; UTF-16 cannot be.
        if (!CharsetFromCodePage(codePage, charset) || charset == Charset::Utf16LE ||
            charset == Charset::Utf16BE)
            charset = Charset::Windows1252;
        return charset;
    }

    // --- output

    void AddBytes(std::string_view bytes) {
        const Charset charset = CurrentCharset();
        // Flushed before runCharset_ changes, because FlushRun() converts the waiting bytes by it.
        if (charset != runCharset_)
            FlushRun();
        runCharset_ = charset;
        run_.append(bytes);
        pendingLowSurrogate_ = false;
        lastWasCell_ = false;
    }

    void AddAnsi(char c) {
        // The waiting run comes earlier in the document and must reach text_ before this
        // character, which is already in the system's code page and skips the conversion.
        FlushRun();
        text_.push_back(c);
        pendingLowSurrogate_ = false;
        lastWasCell_ = false;
    }

    void EndLine() {
        FlushRun();
        text_ += "\r\n";
        pendingLowSurrogate_ = false;
        lastWasCell_ = false;
    }

    // A character beyond the 16-bit range comes as two surrogates; it is one "?" in 1251.
    void AddUnicode(int value) {
        if (value < -32768 || value > 0x10FFFF) {
            Note(kBadUnicode);
            AddAnsi('?');
            return;
        }
        const auto character = static_cast<char32_t>(value < 0 ? value + 65536 : value);
        if (character >= 0xDC00 && character <= 0xDFFF && pendingLowSurrogate_) {
            pendingLowSurrogate_ = false;
            return;
        }
        if (character >= 0xD800 && character <= 0xDBFF) {
            AddAnsi('?');
            // Set after AddAnsi(), which clears it.
            pendingLowSurrogate_ = true;
            return;
        }
        const char ansi = AnsiCharFromUnicode(character);
        if (static_cast<unsigned char>(ansi) >= 0x20 || ansi == '\t')
            AddAnsi(ansi);
    }

    void FlushRun() {
        if (run_.empty())
            return;
        // A failed conversion is only noted, and what converted_ holds is still used. pos_ is past
        // the run by now, which is why the message says "before byte".
        if (!ConvertToAnsi(run_, runCharset_, converted_))
            Note(kMalformedText);
        // Control characters can arrive through hex escapes. Dropping them leaves EndLine() as the
        // one place that writes line breaks.
        for (char c : converted_)
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                text_.push_back(c);
        run_.clear();
    }

    // --- problems

    void Note(Problem problem) {
        // Only the first case of each problem is kept, so a damaged file gives at most one line
        // for each kind.
        if (noted_[problem])
            return;
        noted_[problem] = true;
        notedAt_[problem] = pos_;
    }

    std::vector<std::string> Problems() const {
        std::vector<std::string> lines;
        auto add = [&](Problem problem, const std::string& line) {
            if (noted_[problem])
                lines.push_back(line);
        };
        auto at = [&](Problem problem) { return std::to_string(notedAt_[problem]); };
        // The bottom state is no group, hence the minus one; the levels that were only counted are
        // added.
        add(kUnclosedGroups, "the groups break off at the end with " +
                                 std::to_string(groups_.size() - 1 + tooDeep_) +
                                 " still open; the text up to there is kept");
        add(kTooDeep, "groups nested deeper than " + std::to_string(kMaxGroupDepth) +
                          " levels were skipped, the first at byte " + at(kTooDeep));
        add(kBinaryPastEnd,
            "binary data at byte " + at(kBinaryPastEnd) + " claims more bytes than follow");
        add(kBadHexEscape,
            "a \\' escape without two hex digits at byte " + at(kBadHexEscape) + " was dropped");
        add(kBadUnicode,
            "a \\u value outside Unicode at byte " + at(kBadUnicode) + " was read as \"?\"");
        add(kMalformedText, "bytes that form no character of their code page, the first before "
                            "byte " +
                                at(kMalformedText) + ", were read as \"?\"");
        add(kTooManyFonts, "more than " + std::to_string(kMaxFonts) +
                               " fonts; text in the others is read in the document's code page");
        return lines;
    }

    std::string_view rtf_;
    size_t pos_ = 0;
    std::vector<GroupState> groups_;
    size_t tooDeep_ = 0; // levels open beyond kMaxGroupDepth
    int fallbackLeft_ = 0;

    std::unordered_map<int, FontCodePage> fonts_;
    int defaultFont_ = 0;
    int documentCodePage_ = kDocumentDefaultCodePage;
    // Starts above cachedVersion_ so that the cache begins out of date.
    uint64_t fontsVersion_ = 1; // any change to what a font's code page is
    int cachedFont_ = -1;
    uint64_t cachedVersion_ = 0;
    Charset cachedCharset_ = Charset::Windows1252;

    std::string text_;
    // Bytes not yet converted, all in runCharset_. They belong after text_, so whatever writes to
    // text_ directly flushes them first.
    std::string run_;
    Charset runCharset_ = Charset::Windows1252;
    std::string converted_;
    bool pendingLowSurrogate_ = false;
    bool lastWasCell_ = false;

    std::array<bool, kProblemCount> noted_{};
    std::array<size_t, kProblemCount> notedAt_{};
};

} // namespace

bool IsRichText(std::string_view bytes) {
    // substr() shortens itself on input of fewer than five bytes, which then simply does not
    // match. Nothing may stand before the brace, not even a space.
    return bytes.substr(0, 5) == "{\\rtf";
}

RtfText ReadRtfText(std::string_view rtf) {
    // A reader serves one document: Read() moves its text out and leaves the position at the end.
    return RtfTextReader(rtf).Read();
}
