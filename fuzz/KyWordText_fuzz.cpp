// Arbitrary bytes as a Word document's WordDocument stream: its text is read through the FIB
// and the piece table and its field codes blanked; the same bytes are decoded as one range.
#include "CONVERTERS/KyWordText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    std::string text;
    std::string fault;
    TSDoc(stream).GetText(text, fault);
    BlankFieldCodes(text);
    std::string range = DecodeTextBytes(stream, WordCharTable);
    BlankFieldCodes(range);
    return 0;
}
