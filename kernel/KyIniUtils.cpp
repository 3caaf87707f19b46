/*
 * Reads and writes single values, whole sections and numbered lists in ini files. Each function
 * makes its own TIniFile, so no state is kept between calls. ReadIniList and WriteIniList agree on
 * one layout, a Count and one numbered key per item, and both use ListEntryName and
 * ListEntryIndexes to go between key names and numbers.
 */
#include "kernel/KyIniUtils.h"

#include "kernel/KyListEntries.h"
#include "platform/vcl/TIniFile.h"
#include "platform/vcl/TStringList.h"

#include <climits>
#include <vector>

std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key) {
    // A missing key and a key with an empty text look the same to the caller.
    return TIniFile(file).ReadString(section, key, "");
}

int ReadIniInteger(const std::string& file, const std::string& section, const std::string& key) {
    return TIniFile(file).ReadInteger(section, key, 0);
}

void WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& text) {
    TIniFile(file).WriteString(section, key, text);
}

void WriteIniInteger(const std::string& file, const std::string& section, const std::string& key,
                     int number) {
    TIniFile(file).WriteInteger(section, key, number);
}

int ReadIniSection(const std::string& file, const std::string& section, TStringList& lines) {
    lines.Clear();
    TIniFile(file).ReadSectionValues(section, lines);
    return lines.Count();
}

int ReadIniList(const std::string& file, const std::string& section, TStringList& list) {
    list.Clear();
    const TIniFile ini(file);
    const int count = ini.ReadInteger(section, "Count", 0);
    TStringList keys;
    ini.ReadSection(section, keys);
    std::vector<std::string> names;
    for (int i = 0; i < keys.Count(); ++i)
        names.push_back(keys.Strings(i));
    // The section's real keys are passed along with Count, so the loop does not simply count up to
    // whatever number the file holds.
    for (const int index : ListEntryIndexes(names, count)) {
        const std::string entry = ini.ReadString(section, ListEntryName(index), "");
        if (!entry.empty())
            list.Add(entry);
    }
    // This can exceed the list's length: with a Count of 3 and one empty entry the list gets two
    // items and 3 is returned. Use list.Count() to walk the items.
    return count;
}

int WriteIniList(const std::string& file, const std::string& section, const TStringList& list) {
    TIniFile ini(file);
    bool written = ini.WriteInteger(section, "Count", list.Count());
    // The first failed write ends the work, and the entries written before it stay in the file.
    for (int i = 0; i < list.Count() && written; ++i)
        written = ini.WriteString(section, ListEntryName(i), list.Strings(i));
    // The entries of a longer list written before go, so no removed item stays in the file.
    TStringList keys;
    ini.ReadSection(section, keys);
    std::vector<std::string> names;
    for (int i = 0; i < keys.Count(); ++i)
        names.push_back(keys.Strings(i));
    // INT_MAX lifts the limit that Count sets when reading, so leftovers are found too. After five
    // items are replaced by three, the entries with indexes 3 and 4 are deleted.
    for (const int index : ListEntryIndexes(names, INT_MAX))
        if (index >= list.Count() && written)
            written = ini.DeleteKey(section, ListEntryName(index));
    return written ? list.Count() : -1;
}
