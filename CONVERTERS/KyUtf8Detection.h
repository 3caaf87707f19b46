// Telling UTF-8 documents apart: Cyrillic UTF-8 also passes the single-byte tests (it looks
// like DOS text, or like KOI8-R), so the converters ask this first.
#pragma once

#include <string_view>

// True when the text holds bytes of 0x80 or more and every one of them belongs to a well-made
// UTF-8 sequence (no overlong forms, no surrogates, nothing past U+10FFFF). With cutAtEnd (the
// text is the head of a larger file) a sequence that the end breaks off still counts.
bool LooksUtf8(std::string_view text, bool cutAtEnd);

// The text without the UTF-8 sequence its end breaks off, if it ends inside one: the head of
// a larger file is decoded up to its last whole character.
std::string_view WithoutBrokenEnd(std::string_view text);
