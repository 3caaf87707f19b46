// The lines of a string list as a vector, for comparing with an expected list.
#pragma once

#include "platform/vcl/TStringList.h"

#include <string>
#include <vector>

inline std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Strings(i));
    return lines;
}
