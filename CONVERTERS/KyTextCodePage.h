// How the text converter reads a text file: Unicode when the file says so or its bytes are
// UTF-8, else DOS or Windows Cyrillic by the letters of their words, KOI8-R when the Windows
// reading has its letter cases the wrong way round.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct KyDocumentFile;

// 0 (DOS text) or 1 (Windows text), from a sample of the file's head: the whole file when it
// is below 2560 bytes, otherwise its first min(size - 1280, 8192) bytes. The reading with more
// letters in Cyrillic words wins; with none in either, the one in which the high bytes are
// signs rather than lone letters (the rule is at its definition). Windows anyway when the
// sample holds more zero bytes than a tenth of the file's size (a binary file), or no byte of
// 0x80 or more. head: the first bytes of a file of that size (a head shorter than the sample is
// judged on what there is).
int DetectTextCodePage(std::string_view head, int64_t size);

// The file's text in 1251. A UTF-16 byte-order mark, a UTF-8 one, or bytes that are UTF-8
// decide the decoding; other text is DOS or Windows text by DetectTextCodePage, and Windows
// text that KyHtmlConverter::LooksKoi8 takes for KOI8-R is decoded from KOI8-R. The text ends
// at its first zero character. Faults go to the log under the path. charset, when given, gets
// the name of the charset the file was read in ("utf-8", "ibm866", "windows-1251" ...).
std::string TextFileToAnsi(const std::string& path, const KyDocumentFile& document,
                           std::string* charset = nullptr);
