// The charsets the server writes its pages in and reads their forms from: those that hold
// every letter of the pages' texts, English and Russian. The pages are made in 1251, the code
// page of every internal text, and written in the chosen charset as they are sent.
#pragma once

#include "platform/charset/Charsets.h"

#include <string>

// The charset an option's text names ("utf-8", "KOI8-R", "cp1251" ...); false for one the
// pages cannot be written in. An empty text names 1251, in which the pages are made.
bool PageCharsetOf(const std::string& option, Charset& charset);

// The charset of the option, or 1251 when the pages cannot be written in the one it names: a
// page always says the charset it is written in.
Charset PageCharsetOrAnsi(const std::string& option);

// The name a page gives its charset: "utf-8", "koi8-r" or "windows-1251".
std::string PageCharsetName(Charset charset);

// A page made in 1251 in the charset; a character the charset lacks as a numeric character
// reference, which every browser reads whatever the page's charset.
std::string PageInCharset(const std::string& page, Charset charset);
