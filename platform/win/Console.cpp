/*
 * Converts ANSI text to UTF-8 and writes it as one flushed line to stdout or stderr, sending the
 * text as it came when conversion fails.
 */
#include "platform/win/Console.h"

#include "platform/charset/Utf8Conversion.h"

#include <cstdio>

namespace {
void WriteLine(std::FILE* stream, const std::string& ansiText) {
    std::string utf8;
    if (!AnsiToUtf8(ansiText, utf8))
        utf8 = ansiText;
    std::fprintf(stream, "%s\n", utf8.c_str());
    std::fflush(stream);
}
} // namespace

void WriteConsoleLine(const std::string& ansiText) {
    WriteLine(stdout, ansiText);
}
void WriteErrorLine(const std::string& ansiText) {
    WriteLine(stderr, ansiText);
}
