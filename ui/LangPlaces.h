// A language text whose "%s" places take the given values in order; places beyond the values
// stay empty, so a translation can leave a value out but never print another.
#pragma once

#include "core/LanguageTexts.h"

#include <initializer_list>
#include <string>

inline std::string FillLangPlaces(const std::string& key,
                                  std::initializer_list<std::string> values) {
    const std::string format = GetLangString(key);
    std::string text;
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next != values.end())
                text += *next++;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}
