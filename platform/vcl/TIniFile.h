// Ini files with the platform's profile semantics: sections and keys compared without regard
// to case, values trimmed (and freed of one pair of enclosing quotes), the first of
// duplicate sections or keys wins, the file and the section made on first write, every other
// line (comments, other sections, lines we cannot read) kept as it stands. Each call reads
// the file's current version; a write replaces the file through a temporary file, under one
// process-wide lock. Paths are in Windows form.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TStringList;

class TIniFile {
public:
    explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal, or hexadecimal after "0x"; the default when missing or not a number.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // False, with a log line, when the file could not be written; nothing is lost then.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);
    // Every key of the section set to its value in one replacement of the file (none when
    // nothing changes), so a reader sees all of them or none. A pair that cannot be stored is
    // logged and left out, and the result is false, as WriteString's for it.
    bool WriteStrings(const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& values);

    // The keys of a section, in file order.
    void ReadSection(const std::string& section, TStringList& keys) const;
    void ReadSections(TStringList& sections) const;
    // One "key=value" line per key of the section.
    void ReadSectionValues(const std::string& section, TStringList& lines) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    bool EraseSection(const std::string& section);
    bool DeleteKey(const std::string& section, const std::string& key);

private:
    std::string fileName_;
};
