/*
 * Turns a list index into its entry name and recovers the sorted, distinct indexes from a set of
 * stored names.
 */
#include "kernel/KyListEntries.h"

#include "platform/charset/Cp1251.h"

#include <algorithm>
#include <charconv>

std::string ListEntryName(int index) {
    return "Data" + std::to_string(index);
}

std::vector<int> ListEntryIndexes(const std::vector<std::string>& names, int count) {
    std::vector<int> indexes;
    for (const std::string& name : names) {
        // The prefix is matched without case, and at least one character must follow it.
        if (name.size() < 5 || !AnsiSameText(std::string_view(name).substr(0, 4), "Data"))
            continue;
        const char* digits = name.data() + 4;
        const char* end = name.data() + name.size();
        if (*digits == '0' && end - digits > 1)
            continue; // "Data07" is not the name of entry 7
        int index = -1;
        const auto [ptr, ec] = std::from_chars(digits, end, index);
        // A partly numeric name such as "Data3x" fails on ptr, an overflowing one on ec.
        if (ec == std::errc() && ptr == end && index >= 0 && index < count)
            indexes.push_back(index);
    }
    // "Data3" and "DATA3" give the same index; unique drops only neighbouring repeats, so the sort
    // comes first.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}
