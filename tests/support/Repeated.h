// A text written over and over, for inputs at and past a length limit.
#pragma once

#include <string>

inline std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}
