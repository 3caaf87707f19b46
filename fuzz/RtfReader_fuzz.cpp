// Any bytes read as rich text: never more text than bytes, no control characters but tabs and
// CR LF line ends, at most one problem line of each kind.
#include "platform/vcl/RtfReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckLineEnds(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r')
            Check(i + 1 < text.size() && text[i + 1] == '\n');
        else if (c == '\n')
            Check(i > 0 && text[i - 1] == '\r');
        else
            Check(c >= 0x20 || c == '\t');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const RtfText read = ReadRtfText(input);
    Check(read.Text.size() <= size);
    Check(read.Problems.size() <= 7);
    CheckLineEnds(read.Text);
    return 0;
}
