// Texts, integers, sections and lists in ini files; each call opens and closes the file.
// A list is the section of its name holding "Count" and "Data<n>" entries.
#pragma once

#include <string>

class TStringList;

std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key);
// 0 when missing or not a number.
int ReadIniInteger(const std::string& file, const std::string& section, const std::string& key);
void WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& text);
void WriteIniInteger(const std::string& file, const std::string& section, const std::string& key,
                     int number);

// One "key=value" line per key of the section (lines cleared first); gives their number.
int ReadIniSection(const std::string& file, const std::string& section, TStringList& lines);
// Clears the list, then appends the non-empty entries; gives Count as read (0 when missing).
int ReadIniList(const std::string& file, const std::string& section, TStringList& list);
// Writes Count and every entry and drops the entries past them; gives the number of entries,
// or -1 when the file could not be written (logged).
int WriteIniList(const std::string& file, const std::string& section, const TStringList& list);
