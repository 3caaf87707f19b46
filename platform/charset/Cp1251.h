// Letter case in Windows code page 1251, the code page of every internal text.
// Our own tables: the C locale never decides what a letter is.
#pragma once

#include <string>
#include <string_view>

char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);

// Case-blind comparison: both texts upper-cased, then compared byte by byte (unsigned).
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
