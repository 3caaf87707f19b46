// The character sets documents and forms arrive in, and their conversion into code page 1251,
// the code page of every internal text (a character 1251 lacks becomes "?"), and out of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

enum class Charset {
    Windows1251,
    Windows1252,
    Iso8859_1,
    Iso8859_5,
    Koi8R,
    Cp866,
    Utf8,
    Utf16LE,
    Utf16BE,
};

// The character set an HTML page names ("utf-8", "Windows-1251", "koi8-r", "latin1" ...),
// letter case ignored, surrounding blanks and quotes dropped. A name we do not know gives
// ISO-8859-1.
Charset CharsetFromHtmlName(std::string_view name);
// The same names; false for one we do not know.
bool CharsetFromName(std::string_view name, Charset& charset);

// The character set of a Windows code page number (1251, 1252, 866, 20866, 28591, 28595,
// 65001, 1200, 1201). False for any other code page.
bool CharsetFromCodePage(int codePage, Charset& charset);

// The text in 1251, replacing what ansi held. A leading byte-order mark is dropped; in UTF-16
// it decides the byte order whatever the charset said. False when some bytes formed no
// character of the charset (each such byte, or UTF-16 unit, became "?"); the rest is still
// converted.
bool ConvertToAnsi(std::string_view text, Charset from, std::string& ansi);

// The 1251 text in UTF-8 or in a single-byte charset of the enum (UTF-16 is never written). A
// character the charset lacks is written as lacking gives it, from its Unicode value; byte
// 0x98, which 1251 leaves undefined, is U+FFFD.
std::string ConvertFromAnsi(std::string_view ansi, Charset to,
                            const std::function<std::string(char32_t)>& lacking);

// One Unicode character in 1251; "?" when 1251 lacks it.
char AnsiCharFromUnicode(char32_t character);

// DOS (code page 866) text in 1251 through a fixed table, whatever the machine's settings.
// Letters and signs map to their 1251 forms; box-drawing characters to "+", "-", "=" and "|",
// shades and blocks to "#", so a DOS table stays readable; the rest 1251 lacks to "?". Every
// byte is converted, zero bytes included.
std::string OemToCharA(std::string_view oemText);
