/*
 * Reads a page charset from an option's text and converts finished pages to it, falling back on
 * 1251.
 */
#include "server/PageCharsets.h"

bool PageCharsetOf(const std::string& option, Charset& charset) {
    if (option.find_first_not_of(" \t") == std::string::npos) {
        charset = Charset::Windows1251;
        return true;
    }
    // A local, so that a refused name leaves the caller's charset untouched. A charset that
    // CharsetFromName knows is still refused unless it is one of the three.
    Charset named = Charset::Windows1251;
    if (!CharsetFromName(option, named) ||
        (named != Charset::Utf8 && named != Charset::Koi8R && named != Charset::Windows1251))
        return false;
    charset = named;
    return true;
}

Charset PageCharsetOrAnsi(const std::string& option) {
    Charset charset = Charset::Windows1251;
    return PageCharsetOf(option, charset) ? charset : Charset::Windows1251;
}

std::string PageCharsetName(Charset charset) {
    switch (charset) {
    case Charset::Utf8:
        return "utf-8";
    case Charset::Koi8R:
        return "koi8-r";
    default:
        return "windows-1251";
    }
}

std::string PageInCharset(const std::string& page, Charset charset) {
    // The code point goes out in decimal: an em dash, which KOI8-R lacks, becomes "&#8212;".
    return ConvertFromAnsi(page, charset, [](char32_t character) {
        return "&#" + std::to_string(static_cast<uint32_t>(character)) + ";";
    });
}
