// Texts, integers and lists in the registry. Each call opens and closes its key and keeps
// nothing between calls. A list is a key holding "Count" and one text "Data<n>" per entry.
#pragma once

#include "platform/win/WinRegistry.h"

#include <string>

class TStringList;

// The text of the value, of any length; empty when the key or value is missing.
std::string RegReadString(HKEY hive, const std::string& key, const std::string& value);
// -1 when the key cannot be opened; 0 when the value is missing or not a REG_DWORD.
int RegReadInt(HKEY hive, const std::string& key, const std::string& value);
// Create the key when needed; 1 on success, 0 on failure.
int RegWriteString(HKEY hive, const std::string& key, const std::string& value,
                   const std::string& text);
int RegWriteInt(HKEY hive, const std::string& key, const std::string& value, int number);

// Appends the non-empty entries Data0..Data<Count-1> (the list is not cleared first);
// gives Count as read (-1 or 0: no entries).
int RegReadList(HKEY hive, const std::string& key, TStringList& list);
// Writes Count, then every entry; gives the number of entries, 0 when Count failed.
// Old entries beyond the new Count stay: Count bounds every later reading.
int RegWriteList(HKEY hive, const std::string& key, const TStringList& list);
