// The boundary with Linux: file names, arguments and environment values are UTF-8 outside,
// code page 1251 inside. A text with no form on the other side is refused, never mapped.
#pragma once

#include <string>
#include <string_view>

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi);
bool AnsiToUtf8(std::string_view ansi, std::string& utf8);
