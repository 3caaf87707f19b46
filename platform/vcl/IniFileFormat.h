// The text of an ini file as its lines, kept verbatim and classified, with the profile's
// lookups and edits. TIniFile reads and writes through it; a line no edit touched is written
// back byte for byte, so comments and lines we cannot read survive every write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class IniLineKind { Blank, Comment, Section, Key, Unreadable };

struct IniLine {
    std::string Text; // as in the file, without its line break
    IniLineKind Kind = IniLineKind::Blank;
    std::string Name;         // section lines: the name; key lines: the key (both trimmed)
    std::string Value;        // key lines: the text after the first "=", trimmed, quotes kept
    std::string_view Problem; // unreadable lines: what is wrong with it

    bool operator==(const IniLine&) const = default;
};

class IniFileFormat {
public:
    // Lines end at CR LF, LF or CR.
    static IniFileFormat Parse(std::string_view text);
    // Every line followed by CR LF.
    std::string Serialize() const;

    // Line i is line i + 1 of the text parsed.
    const std::vector<IniLine>& Lines() const { return lines_; }

    // Names compare without regard to case; the first of duplicate sections or keys wins.
    bool HasSection(std::string_view section) const;
    const IniLine* FindKey(std::string_view section, std::string_view key) const;
    // The first line of each key of the section, in file order.
    std::vector<const IniLine*> SectionKeys(std::string_view section) const;
    // Each section name once, as first spelt.
    std::vector<std::string> SectionNames() const;

    // Empty when "[section]" and "key=value" would read back as these names and this value;
    // otherwise what stands in the way.
    static std::string_view Unstorable(std::string_view section, std::string_view key,
                                       std::string_view value);
    // Each edit returns whether it changed a line. SetKey changes nothing when Unstorable
    // objects.
    bool SetKey(std::string_view section, std::string_view key, std::string_view value);
    // Every line of the key in the section that reads see.
    bool DeleteKey(std::string_view section, std::string_view key);
    // Every section of that name, up to the next section header; unreadable lines stay.
    bool EraseSection(std::string_view section);

private:
    // Index of the header of the first section of that name, or lines_.size().
    size_t FindSection(std::string_view section) const;
    // Index of the first line after the section whose header is at header.
    size_t SectionEnd(size_t header) const;

    std::vector<IniLine> lines_;
};

// A value as reads give it: trimmed, then one pair of enclosing quotes (" or ') removed.
std::string IniValueText(std::string_view value);
