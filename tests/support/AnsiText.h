// Texts written in UTF-8 in a test and compared in 1251, the code page of the language files,
// the dictionaries and the documents' ANSI texts.
#pragma once

#include "platform/charset/Utf8Conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

inline std::string Cp1251(std::string_view utf8) {
    std::string ansi;
    EXPECT_TRUE(Utf8ToAnsi(utf8, ansi)) << utf8;
    return ansi;
}

inline std::string Utf8(std::string_view ansi) {
    std::string utf8;
    EXPECT_TRUE(AnsiToUtf8(ansi, utf8));
    return utf8;
}
