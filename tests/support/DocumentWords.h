// A word of letters only, its own for each document: one no other text of a test holds.
#pragma once

#include <string>

inline std::string WordOf(int document) {
    std::string word = "zq";
    for (int n = document; n > 0 || word.size() == 2; n /= 26)
        word += static_cast<char>('a' + n % 26);
    return word + "x";
}
