// Any bytes as a page, whole or as the head of a larger file: the title is one line, the body
// holds no control character but line feeds, neither grows past the page as a list of lines.
// The same bytes as a text of character references: decoding never lengthens it and adds no
// control character.
#include "CONVERTERS/KyCharacterReferences.h"
#include "CONVERTERS/KyHtmlConverter.h"
#include "platform/win/MessageSink.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckControls(const std::string& text, bool lineFeeds) {
    for (const char c : text)
        Check(static_cast<unsigned char>(c) >= ' ' || (lineFeeds && c == '\n'));
}

size_t CountControls(std::string_view text) {
    size_t count = 0;
    for (const char c : text)
        count += static_cast<unsigned char>(c) < ' ' ? 1 : 0;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetPlatformLogTarget([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    KyHtmlConverter converter(page, size % 2 == 1);
    converter.Convert();
    const std::string& title = converter.Title();
    CheckControls(title, false);
    Check(title.empty() || (title.front() != ' ' && title.back() != ' '));
    CheckControls(converter.Body(), true);
    Check(title.size() + converter.Body().size() <= 2 * size + 2);

    const std::string decoded = DecodeCharacterReferences(page);
    Check(decoded.size() <= size);
    Check(CountControls(decoded) <= CountControls(page));
    Check(page.find('&') != std::string_view::npos || decoded == page);
    return 0;
}
