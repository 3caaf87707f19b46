#include "kernel/KyDocKey.h"

#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"

#include <cstdint>

namespace {
bool StartsPart(unsigned char previous) {
    return previous == ' ' || previous == '\\' || previous == '/';
}
bool IsInitial(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
}
} // namespace

std::string MakeDocKey(const std::string& path, int length) {
    const size_t n = path.size();
    uint32_t sum = 0; // a signed 32-bit sum that wraps; unsigned arithmetic keeps it defined
    std::string initials;
    for (size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (StartsPart(static_cast<unsigned char>(path[i - 1])) && IsInitial(c))
            initials += static_cast<char>(c);
        // The byte counts as a signed 8-bit value: bytes from 0x80 up weigh negative.
        const int32_t weight = c < 0x80 ? c : c - 256;
        sum += static_cast<uint32_t>(weight) * static_cast<uint32_t>(i) * 32u;
    }
    const auto signedSum = static_cast<int32_t>(sum);
    // The absolute value as a 32-bit integer gives it: the most negative sum stays negative.
    const std::string sumText = signedSum == INT32_MIN
                                    ? std::to_string(signedSum)
                                    : std::to_string(signedSum < 0 ? -signedSum : signedSum);
    std::string key = AnsiUpperCase(sumText + std::to_string(n) + initials);
    if (length >= 0 && key.size() > static_cast<size_t>(length))
        key.resize(static_cast<size_t>(length));
    return key;
}

std::string FolderOfFile(const std::string& path) {
    if (path.empty())
        return {};
    return ExcludeTrailingBackslash(ExtractFilePath(path));
}
