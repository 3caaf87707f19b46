// The class library's text and file-name helpers the system uses.
#pragma once

#include <string>
#include <string_view>

std::string IntToStr(long long value);
// The whole text read as a decimal number (blanks around it allowed), else the default.
int StrToIntDef(std::string_view text, int defaultValue);
// Strips characters of code 32 or less.
std::string Trim(std::string_view text);
std::string_view TrimView(std::string_view text);

// Windows-form path helpers.
std::string ExtractFilePath(const std::string& path); // up to and including the last "\" or ":"
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path); // with its dot; empty when none
std::string IncludeTrailingBackslash(const std::string& path);
std::string ExcludeTrailingBackslash(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

struct FILETIME;

// The last-write time of an open file as a DOS date-time (date word high, time word low),
// in local time; -1 when it cannot be read.
int FileGetDate(void* fileHandle);
// The same form of a last-write time a listing gave (UTC), so that a listed file's date and
// its open file's date compare equal.
int FileTimeToFileDate(const FILETIME& lastWrite);
// A DOS date-time as a TDateTime (days since 1899-12-30).
double FileDateToDateTime(int dosDateTime);
