/*
 * Keeps an ini file as a list of classified lines and does lookups and edits on that list. Parse
 * sends each line through Classify, and edits make their new lines the same way, so kind, name and
 * value keep matching the text; Serialize writes the text alone. Lookups find a header with
 * FindSection and stop at SectionEnd, so keys above the first header are kept but not found. The
 * edits leave unreadable lines in place.
 */
#include "platform/vcl/IniFileFormat.h"

#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TStringList.h"

#include <algorithm>
#include <set>

namespace {

// Orders names so that spellings differing only in case count as one set element, in line with the
// case-blind comparison of the lookups.
struct CaseBlindLess {
    bool operator()(std::string_view a, std::string_view b) const {
        return AnsiCompareText(a, b) < 0;
    }
};

// The first character above code 32 (the characters Trim strips), or 0.
char FirstNonBlank(std::string_view text) {
    // Without the cast, bytes above 127 would be negative where char is signed, and text made of
    // them would pass for blank.
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 32)
            return c;
    return 0;
}

IniLine Classify(std::string text) {
    IniLine line;
    line.Text = std::move(text);
    // A view into line.Text, so it is taken after the move into line and must not be used once
    // line has been moved away.
    const std::string_view t = line.Text;
    const char first = FirstNonBlank(t);
    // Problem is only a view, so the reasons passed here must be string literals, which live as
    // long as the program.
    const auto unreadable = [&line](std::string_view problem) {
        line.Kind = IniLineKind::Unreadable;
        line.Problem = problem;
        return std::move(line);
    };
    // Comes before the other tests, so a NUL makes even a comment or a header unreadable.
    if (t.find('\0') != std::string_view::npos)
        return unreadable("NUL byte");
    if (first == 0)
        return line;
    if (first == ';' || first == '#') {
        line.Kind = IniLineKind::Comment;
        return line;
    }
    if (first == '[') {
        const size_t open = t.find('[');
        // Only the text up to the first ']' makes the name; anything after it stays in Text. "[
        // Main ] x" gets the name "Main".
        const size_t close = t.find(']', open);
        if (close == std::string_view::npos)
            return unreadable("section header without ']'");
        line.Kind = IniLineKind::Section;
        line.Name = Trim(t.substr(open + 1, close - open - 1));
        return line;
    }
    // The first '=' splits the line, so "Path = a=b" gives the key "Path" and the value "a=b".
    const size_t equals = t.find('=');
    if (equals == std::string_view::npos)
        return unreadable("neither a section header, a key line nor a comment");
    line.Name = Trim(t.substr(0, equals));
    if (line.Name.empty())
        return unreadable("key line without a key");
    line.Kind = IniLineKind::Key;
    line.Value = Trim(t.substr(equals + 1));
    return line;
}

// A damaged header still ends the section before it, so the keys under it are never taken
// for keys of that section.
bool EndsSection(const IniLine& line) {
    // "[Main" without its bracket is such a damaged header: it ends the section above but cannot
    // be found as a section itself.
    return line.Kind == IniLineKind::Section ||
           (line.Kind == IniLineKind::Unreadable && FirstNonBlank(line.Text) == '[');
}

bool IsKey(const IniLine& line, std::string_view key) {
    return line.Kind == IniLineKind::Key && AnsiSameText(line.Name, key);
}

} // namespace

IniFileFormat IniFileFormat::Parse(std::string_view text) {
    TStringList split;
    split.SetText(std::string(text));
    IniFileFormat format;
    format.lines_.reserve(static_cast<size_t>(split.Count()));
    for (int i = 0; i < split.Count(); ++i)
        format.lines_.push_back(Classify(split.Strings(i)));
    return format;
}

std::string IniFileFormat::Serialize() const {
    std::string text;
    for (const IniLine& line : lines_)
        text.append(line.Text).append("\r\n");
    return text;
}

size_t IniFileFormat::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].Kind == IniLineKind::Section && AnsiSameText(lines_[i].Name, section))
            return i;
    return lines_.size();
}

size_t IniFileFormat::SectionEnd(size_t header) const {
    // Starts below the header, which would otherwise end its own section at once. The last section
    // ends at lines_.size().
    size_t end = header + 1;
    while (end < lines_.size() && !EndsSection(lines_[end]))
        ++end;
    return end;
}

bool IniFileFormat::HasSection(std::string_view section) const {
    return FindSection(section) < lines_.size();
}

// The pointer leads into lines_, so it must not be used after an edit, which may move or remove
// the line. The same holds for the pointers SectionKeys gives.
const IniLine* IniFileFormat::FindKey(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(section);
    if (header == lines_.size())
        return nullptr;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (IsKey(lines_[i], key))
            return &lines_[i];
    return nullptr;
}

std::vector<const IniLine*> IniFileFormat::SectionKeys(std::string_view section) const {
    std::vector<const IniLine*> keys;
    const size_t header = FindSection(section);
    if (header == lines_.size())
        return keys;
    std::set<std::string_view, CaseBlindLess> seen;
    const size_t end = SectionEnd(header);
    // insert reports true only for a name not seen yet, so "Size" followed by "SIZE" yields just
    // the first line.
    for (size_t i = header + 1; i < end; ++i)
        if (lines_[i].Kind == IniLineKind::Key && seen.insert(lines_[i].Name).second)
            keys.push_back(&lines_[i]);
    return keys;
}

std::vector<std::string> IniFileFormat::SectionNames() const {
    std::vector<std::string> names;
    // The views look into lines_, which stays put here, and not into names, whose strings may move
    // as it grows.
    std::set<std::string_view, CaseBlindLess> seen;
    for (const IniLine& line : lines_)
        if (line.Kind == IniLineKind::Section && seen.insert(line.Name).second)
            names.push_back(line.Name);
    return names;
}

std::string_view IniFileFormat::Unstorable(std::string_view section, std::string_view key,
                                           std::string_view value) {
    const auto breaksLine = [](std::string_view text) {
        // The length of 3 is needed to get the NUL into the set; a plain literal would end before
        // it.
        return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
    };
    if (breaksLine(section) || breaksLine(key) || breaksLine(value))
        return "line break or NUL byte";
    // Classify ends the name at the first ']', so "a]b" would read back as "a".
    if (section.find(']') != std::string_view::npos)
        return "']' in the section name";
    if (Trim(section) != section || Trim(key) != key)
        return "blanks around a name";
    // Must come before the look at key[0] below, which needs at least one character.
    if (key.empty())
        return "empty key";
    // The key "a=b" with the value "c" would read back as the key "a" with the value "b=c".
    if (key.find('=') != std::string_view::npos)
        return "'=' in the key";
    // Classify would take such a line for a comment or a section header.
    if (key[0] == ';' || key[0] == '#' || key[0] == '[')
        return "key begins with ';', '#' or '['";
    return {};
}

bool IniFileFormat::SetKey(std::string_view section, std::string_view key, std::string_view value) {
    if (!Unstorable(section, key, value).empty())
        return false;
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    const size_t header = FindSection(section);
    // A missing section goes at the end of the file, set off by a blank line unless the file is
    // empty or already ends with one.
    if (header == lines_.size()) {
        if (!lines_.empty() && lines_.back().Kind != IniLineKind::Blank)
            lines_.push_back(Classify(""));
        std::string headerLine(1, '[');
        lines_.push_back(Classify(headerLine.append(section).append("]")));
        lines_.push_back(Classify(keyLine));
        return true;
    }
    const size_t end = SectionEnd(header);
    // Ends up just below the last key line, so blanks and comments that close the section stay
    // below the new key. With the header at 0, keys at 1 and 2 and a blank at 3, the key goes in
    // at 3; in a section without keys it goes right under the header.
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < end; ++i) {
        IniLine& line = lines_[i];
        if (line.Kind != IniLineKind::Key)
            continue;
        // Everything up to and including the '=' is kept, so setting "Size = 5" to 7 gives "Size
        // =7".
        if (AnsiSameText(line.Name, key)) {
            // The key keeps its spelling and layout; only the value part changes.
            std::string text = line.Text.substr(0, line.Text.find('=') + 1).append(value);
            // An identical line counts as no change, which lets the caller see that there is
            // nothing new to write.
            if (text == line.Text)
                return false;
            line = Classify(std::move(text));
            return true;
        }
        insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Classify(keyLine));
    return true;
}

bool IniFileFormat::DeleteKey(std::string_view section, std::string_view key) {
    const size_t header = FindSection(section);
    if (header == lines_.size())
        return false;
    const auto first = lines_.begin() + static_cast<std::ptrdiff_t>(header + 1);
    const auto last = lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header));
    // remove_if moves the lines that stay to the front of the section's range and returns where
    // they end. Erasing from there to last, and not to the end of the file, leaves the following
    // sections whole.
    const auto kept =
        std::remove_if(first, last, [key](const IniLine& line) { return IsKey(line, key); });
    if (kept == last)
        return false;
    lines_.erase(kept, last);
    return true;
}

bool IniFileFormat::EraseSection(std::string_view section) {
    std::vector<IniLine> kept;
    kept.reserve(lines_.size());
    bool erased = false;
    for (size_t i = 0; i < lines_.size();) {
        if (lines_[i].Kind != IniLineKind::Section || !AnsiSameText(lines_[i].Name, section)) {
            kept.push_back(std::move(lines_[i++]));
            continue;
        }
        erased = true;
        // Looks only at lines after i, which have not been moved from yet. A damaged header also
        // stops it, so that header and the keys under it are kept by the outer loop.
        const size_t end = SectionEnd(i);
        for (++i; i < end; ++i)
            if (lines_[i].Kind == IniLineKind::Unreadable)
                kept.push_back(std::move(lines_[i]));
    }
    // Needed even when nothing was erased, because the lines have by then been moved out of
    // lines_.
    lines_ = std::move(kept);
    return erased;
}

std::string IniValueText(std::string_view value) {
    std::string text = Trim(value);
    // The minimum of two characters keeps a lone quote from serving as both opening and closing
    // mark. Blanks inside the quotes survive, and a pair that does not match is left as it is.
    if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0])
        return text.substr(1, text.size() - 2);
    return text;
}
