#include "CONVERTERS/KyUtf8Detection.h"

#include <cstddef>

namespace {

// The length of the sequence a lead byte starts and the range its second byte must lie in;
// 0 for a byte that starts no sequence.
struct SequenceStart {
    size_t length;
    unsigned char secondLow;
    unsigned char secondHigh;
};

SequenceStart StartOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF}; // shorter forms are overlong
    if (lead == 0xED)
        return {3, 0x80, 0x9F}; // D800-DFFF are surrogates
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F}; // nothing past U+10FFFF
    return {0, 0, 0};
}

} // namespace

bool LooksUtf8(std::string_view text, bool cutAtEnd) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    bool high = false;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        high = true;
        const SequenceStart start = StartOf(lead);
        if (start.length == 0)
            return false;
        for (size_t k = 1; k < start.length; ++k) {
            if (i + k == text.size())
                return cutAtEnd;
            const unsigned char next = bytes[i + k];
            const unsigned char low = k == 1 ? start.secondLow : 0x80;
            const unsigned char highest = k == 1 ? start.secondHigh : 0xBF;
            if (next < low || next > highest)
                return false;
        }
        i += start.length;
    }
    return high;
}

std::string_view WithoutBrokenEnd(std::string_view text) {
    // A sequence is at most four bytes: its lead lies among the last four.
    for (size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if (byte < 0x80)
            return text;
        if (byte >= 0xC0) {
            const size_t length = StartOf(byte).length;
            return length > back ? text.substr(0, text.size() - back) : text;
        }
    }
    return text;
}
