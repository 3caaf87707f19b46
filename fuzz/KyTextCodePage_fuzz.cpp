// Any bytes as a text file, whole or as the head of a larger one: a code page of 0 or 1, the
// same for the head cut to its sample and Windows for a sample without high bytes, and a text
// in 1251 no longer than the bytes, ending before any zero character.
#include "CONVERTERS/KyDocumentFile.h"
#include "CONVERTERS/KyTextCodePage.h"
#include "platform/win/MessageSink.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetPlatformLogTarget([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KyDocumentFile document;
    document.Bytes.assign(reinterpret_cast<const char*>(data), size);
    // An odd length stands for the head of a file ten times larger.
    document.Cut = size % 2 == 1;
    document.Size = static_cast<int64_t>(document.Cut ? size * 10 : size);
    const int codePage = DetectTextCodePage(document.Bytes, document.Size);
    Check(codePage == 0 || codePage == 1);
    const int64_t sample =
        document.Size < 2560 ? document.Size : std::min<int64_t>(document.Size - 1280, 8192);
    const std::string_view head = std::string_view(document.Bytes).substr(0, sample);
    Check(DetectTextCodePage(head, document.Size) == codePage);
    // A sample of ASCII and control bytes holds no letter of either code page.
    const bool high = std::any_of(head.begin(), head.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    Check(high || codePage == 1);
    const std::string text = TextFileToAnsi("C:\\fuzz.txt", document);
    Check(text.size() <= size);
    Check(text.find('\0') == std::string::npos);
    return 0;
}
