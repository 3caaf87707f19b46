// Any bytes as a text file, whole or as the head of a larger one: a code page of 0 or 1, and a
// text in 1251 no longer than the bytes, ending before any zero character.
#include "CONVERTERS/KyDocumentFile.h"
#include "CONVERTERS/KyTextCodePage.h"
#include "platform/win/MessageSink.h"

#include <cstdint>
#include <cstdlib>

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
    const std::string text = TextFileToAnsi("C:\\fuzz.txt", document);
    Check(text.size() <= size);
    Check(text.find('\0') == std::string::npos);
    return 0;
}
