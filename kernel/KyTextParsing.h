// The splitters every text format of the system is cut apart with: list entries, field
// definitions and values, command clauses, request parameters, schedule strings. Their
// rules for quotes, "[[...]]" stretches, blanks and empty items decide how those formats
// read, so they live in one place. Trimming removes every character of code 32 or less.
#pragma once

#include <string>
#include <string_view>

class TStringList;

// The text before the first separator; the source loses it and the separator's first
// character. Without a separator: the first 1000 characters, and the source becomes empty.
std::string FetchToken(std::string& source, const std::string& separator);

// The trimmed items between separators (quotes kept); separators inside double quotes do
// not count; a trailing empty item is dropped.
void SplitText(const std::string& text, TStringList& list, const std::string& separator);

// The first comma-separated item, trimmed; commas inside double quotes or inside the first
// "[[...]]" stretch do not count. An empty first item gives the rest, untrimmed.
std::string CutNextItem(std::string& text);

// The text between the first opening character and the closing one that balances it;
// quoted characters and the first "[[...]]" stretch are skipped.
std::string ExtractBetween(const std::string& text, char open, char close);

// Trimmed, then without one leading and one trailing double quote.
std::string Unquote(std::string_view text);

// Every occurrence replaced, including those a replacement creates.
std::string StringReplaceAll(const std::string& text, const std::string& search,
                             const std::string& replacement);

// Without the characters before the first and after the last letter or digit (ASCII or the
// 1251 letters 0xC0..0xFF).
std::string TrimToAlnum(std::string_view text);
