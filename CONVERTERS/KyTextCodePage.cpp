#include "CONVERTERS/KyTextCodePage.h"

#include "CONVERTERS/KyDocumentFile.h"
#include "CONVERTERS/KyHtmlConverter.h"
#include "CONVERTERS/KyUtf8Detection.h"
#include "platform/charset/Charsets.h"
#include "platform/win/MessageSink.h"

#include <algorithm>
#include <cstddef>

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

int64_t SampleLength(int64_t size) {
    return size < 2560 ? size : std::min<int64_t>(size - 1280, 8192);
}

void LogZeroEnd(const std::string& path, size_t offset) {
    PlatformLog("The text " + path + " ends at a zero byte at offset " + std::to_string(offset));
}

// UTF-16 after its mark, up to the first zero character.
std::string Utf16ToAnsi(const std::string& path, std::string_view bytes) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == '\0' && bytes[i + 1] == '\0') {
            LogZeroEnd(path, i);
            bytes = bytes.substr(0, i);
            break;
        }
    }
    std::string ansi;
    if (!ConvertToAnsi(bytes, Charset::Utf16LE, ansi))
        PlatformLog("The UTF-16 text " + path +
                    " holds units that form no character; each became \"?\"");
    return ansi;
}

std::string Utf8ToAnsiText(const std::string& path, std::string_view text) {
    std::string ansi;
    if (!ConvertToAnsi(text, Charset::Utf8, ansi))
        PlatformLog("The UTF-8 text " + path +
                    " holds bytes that form no character; each became \"?\"");
    return ansi;
}

} // namespace

int DetectTextCodePage(std::string_view head, int64_t size) {
    const auto sample = static_cast<size_t>(
        std::min<int64_t>(std::max<int64_t>(SampleLength(size), 0), head.size()));
    int64_t zeros = 0;
    int64_t dosLetters = 0;     // 0x80-0xAF
    int64_t windowsLetters = 0; // 0xC0-0xFF
    for (size_t i = 0; i < sample; ++i) {
        const auto byte = static_cast<unsigned char>(head[i]);
        if (byte == 0)
            ++zeros;
        else if (byte >= 0x80 && byte <= 0xAF)
            ++dosLetters;
        else if (byte >= 0xC0)
            ++windowsLetters;
    }
    if (zeros > size / 10 || (dosLetters == 0 && windowsLetters == 0))
        return 1;
    return windowsLetters / 2 < dosLetters ? 0 : 1;
}

std::string TextFileToAnsi(const std::string& path, const KyDocumentFile& document) {
    const std::string_view bytes = document.Bytes;
    if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF"))
        return Utf16ToAnsi(path, bytes);
    std::string_view text = bytes;
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        LogZeroEnd(path, zero);
        text = text.substr(0, zero);
    }
    const bool cutAtEnd = document.Cut && zero == std::string_view::npos;
    if (StartsWith(text, "\xEF\xBB\xBF") || LooksUtf8(text, cutAtEnd))
        return Utf8ToAnsiText(path, cutAtEnd ? WithoutBrokenEnd(text) : text);
    if (DetectTextCodePage(bytes, document.Size) == 0)
        return OemToCharA(text);
    if (KyHtmlConverter::LooksKoi8(text)) {
        std::string ansi;
        ConvertToAnsi(text, Charset::Koi8R, ansi); // every KOI8-R byte is a character
        return ansi;
    }
    return std::string(text);
}
