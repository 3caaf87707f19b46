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

// Code page 866: А-Я а-п at 0x80-0xAF, р-я Ё ё at 0xE0-0xF1.
bool IsDosLetter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x80 && byte <= 0xAF) || (byte >= 0xE0 && byte <= 0xF1);
}

// Pseudo-graphics, and ° ∙ · √ № ¤ ■ and the no-break space.
bool IsDosSign(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0xB0 && byte <= 0xDF) || byte >= 0xF8;
}

// Code page 1251: А-Я at 0xC0-0xDF, а-я at 0xE0-0xFF.
bool IsWindowsLetter(char c) {
    return static_cast<unsigned char>(c) >= 0xC0;
}

bool IsWindowsSmallLetter(char c) {
    return static_cast<unsigned char>(c) >= 0xE0;
}

// 1251's punctuation and signs among 0x80-0xBF, one bit each: quotes, dashes, ellipsis, €, ™,
// «», ©, ®, §, °, ±, №, the no-break space and the like.
bool IsWindowsSign(char c) {
    constexpr uint64_t kSigns = 0x0AE37AD10AFE0BF4;
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte < 0xC0 && (kSigns >> (byte - 0x80) & 1) != 0;
}

constexpr size_t kWordLength = 3;

// Calls take(run) for each longest run of bytes that are letters by isLetter.
template <class IsLetter, class Take>
void ForEachRun(std::string_view bytes, IsLetter isLetter, Take take) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (!isLetter(bytes[i])) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < bytes.size() && isLetter(bytes[end]))
            ++end;
        take(bytes.substr(i, end - i));
        i = end;
    }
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

// Letters count only where they stand in words, in each reading: the typographic quotes,
// dashes and euro sign of an English Windows text read as lone DOS capitals (0x80-0x9F), the
// degree sign of an English DOS text as a lone Windows letter. A word is a run of at least
// three Cyrillic letters of that reading; a Windows word must hold a small letter, since DOS
// pseudo-graphics (0xB0-0xDF) read as runs of Windows capitals ("НННН"). The reading with more
// letters in words wins. With as many in each (mostly none), the high bytes are taken for what
// they read as more plainly: DOS pseudo-graphics and signs, or Windows punctuation and signs
// and capital words, runs of Windows capitals with no letter doubled (box lines repeat theirs).
// Capital words keep all-caps Windows texts, and KOI8-R texts, whose small letters read as
// Windows capitals, on the Windows side, where KOI8-R is told apart.
int DetectTextCodePage(std::string_view head, int64_t size) {
    const auto sample = static_cast<size_t>(
        std::min<int64_t>(std::max<int64_t>(SampleLength(size), 0), head.size()));
    const std::string_view bytes = head.substr(0, sample);
    const auto zeros = static_cast<int64_t>(std::count(bytes.begin(), bytes.end(), '\0'));
    if (zeros > size / 10)
        return 1;
    int64_t dosWordLetters = 0;
    ForEachRun(bytes, IsDosLetter, [&](std::string_view run) {
        if (run.size() >= kWordLength)
            dosWordLetters += static_cast<int64_t>(run.size());
    });
    int64_t windowsWordLetters = 0;
    int64_t capitalWordLetters = 0;
    ForEachRun(bytes, IsWindowsLetter, [&](std::string_view run) {
        if (run.size() < kWordLength)
            return;
        if (std::any_of(run.begin(), run.end(), IsWindowsSmallLetter))
            windowsWordLetters += static_cast<int64_t>(run.size());
        else if (std::adjacent_find(run.begin(), run.end()) == run.end())
            capitalWordLetters += static_cast<int64_t>(run.size());
    });
    if (dosWordLetters != windowsWordLetters)
        return dosWordLetters > windowsWordLetters ? 0 : 1;
    const auto dosSigns =
        static_cast<int64_t>(std::count_if(bytes.begin(), bytes.end(), IsDosSign));
    const auto windowsSigns =
        static_cast<int64_t>(std::count_if(bytes.begin(), bytes.end(), IsWindowsSign));
    // Capital words are Windows letters 0xC0-0xDF, each of them a DOS sign as well.
    return dosSigns - capitalWordLetters > windowsSigns + capitalWordLetters ? 0 : 1;
}

std::string TextFileToAnsi(const std::string& path, const KyDocumentFile& document,
                           std::string* charset) {
    std::string read;
    std::string& name = charset ? *charset : read;
    const std::string_view bytes = document.Bytes;
    if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
        name = bytes[0] == '\xFF' ? "utf-16le" : "utf-16be";
        return Utf16ToAnsi(path, bytes);
    }
    std::string_view text = bytes;
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        LogZeroEnd(path, zero);
        text = text.substr(0, zero);
    }
    const bool cutAtEnd = document.Cut && zero == std::string_view::npos;
    if (StartsWith(text, "\xEF\xBB\xBF") || LooksUtf8(text, cutAtEnd)) {
        name = "utf-8";
        return Utf8ToAnsiText(path, cutAtEnd ? WithoutBrokenEnd(text) : text);
    }
    if (DetectTextCodePage(bytes, document.Size) == 0) {
        name = "ibm866";
        return OemToCharA(text);
    }
    if (KyHtmlConverter::LooksKoi8(text)) {
        name = "koi8-r";
        std::string ansi;
        ConvertToAnsi(text, Charset::Koi8R, ansi); // every KOI8-R byte is a character
        return ansi;
    }
    name = "windows-1251";
    return std::string(text);
}
