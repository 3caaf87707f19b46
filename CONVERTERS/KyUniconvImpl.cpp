#include "CONVERTERS/KyUniconvImpl.h"

#include "CONVERTERS/KyDocumentFields.h"
#include "CONVERTERS/KyDocumentFile.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"

#include <algorithm>

namespace {

// The reader ends a run here and goes on with the rest as the next run. No run is dropped
// for its length: runs take in blanks and line ends, so a limit would drop lines of text.
constexpr size_t kRunLimit = 60;
constexpr size_t kModeSampleBytes = 1000;
constexpr unsigned char kCompoundFileSignature[4] = {0xD0, 0xCF, 0x11, 0xE0};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsRunBreak(unsigned char c) {
    return !(c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7F));
}

// The runs of one document's bytes, read as its mode says.
class RunReader {
public:
    RunReader(std::string_view bytes, UniconvReadMode mode) : bytes_(bytes), mode_(mode) {}

    // The next accepted run; false at the end of the bytes.
    bool ReadWordRun(std::string& run) {
        while (More()) {
            run.clear();
            bool inTag = false;
            while (More() && run.size() < kRunLimit) {
                const unsigned char c = mode_ == ReadModeDosText ? ReadDosChar() : ReadWideChar();
                if (mode_ == ReadModeHtml) {
                    if (inTag) {
                        if (c == '>')
                            break;
                        continue;
                    }
                    if (c == '<') {
                        inTag = true;
                        continue;
                    }
                }
                if (c == '_' || c == '-' || c == '\'') {
                    if (run.empty())
                        break;
                    run += static_cast<char>(c);
                    continue;
                }
                if (c == 0)
                    continue;
                if (IsRunBreak(c))
                    break;
                run += static_cast<char>(c);
            }
            if (AcceptWord(run, mode_))
                return true;
        }
        return false;
    }

private:
    bool More() const { return pos_ < bytes_.size(); }
    unsigned char Next() { return static_cast<unsigned char>(bytes_[pos_++]); }

    // A DOS character: the Cyrillic letters of code page 866 to their 1251 places (Yo and yo
    // to 0x85), control characters, braces and pseudo-graphics to 0.
    unsigned char ReadDosChar() {
        const unsigned char b = Next();
        if (b >= 0x20 && b <= 0x7A)
            return b;
        if (b >= 0x80 && b <= 0xAF)
            return static_cast<unsigned char>(b + 0x40);
        if (b >= 0xE0 && b <= 0xEF)
            return static_cast<unsigned char>(b + 0x10);
        if (b == 0xF0 || b == 0xF1)
            return 0x85;
        return 0;
    }

    // An ASCII character of 8-bit or UTF-16 text; 0 for anything else. A byte of 5 or more
    // after the first is read as the next character (8-bit text); a lone last byte is read so.
    unsigned char ReadWideChar() {
        auto c = Next();
        if (More()) {
            const auto b = static_cast<unsigned char>(bytes_[pos_]);
            if (b < 5) {
                ++pos_;
                if (b == 4)
                    c = static_cast<unsigned char>(c - 0x50); // Cyrillic U+0410.. to 0xC0..
                else if (b != 0)
                    return 0;
            }
        }
        return c < 0x80 ? c : 0;
    }

    std::string_view bytes_;
    size_t pos_ = 0;
    UniconvReadMode mode_;
};

} // namespace

UniconvReadMode SelectReadMode(const std::string& path, KyDocumentFile& document) {
    if (!ReadDocumentFile(path, document))
        return ReadModeNone;
    const std::string& bytes = document.Bytes;
    const std::string extension = ExtractFileExt(path);
    const bool compoundFile =
        bytes.size() >= sizeof kCompoundFileSignature &&
        std::equal(std::begin(kCompoundFileSignature), std::end(kCompoundFileSignature),
                   bytes.begin(),
                   [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
    if (compoundFile && AnsiSameText(extension, ".DOC"))
        return ReadModeWordFile;
    if (compoundFile && AnsiSameText(extension, ".XLS"))
        return ReadModeExcelFile;
    if (AnsiSameText(extension, ".HTM") || AnsiSameText(extension, ".HTML") ||
        AnsiSameText(extension, ".SHTML"))
        return ReadModeHtml;
    const size_t sampled = std::min(bytes.size(), kModeSampleBytes);
    size_t zeros = 0;
    size_t dosLetters = 0;   // 0x80-0xAF: the first 48 Cyrillic letters of code page 866
    size_t upperLetters = 0; // 0xC0-0xFF: where 1251 has them
    for (size_t i = 0; i < sampled; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        zeros += byte == 0;
        dosLetters += byte >= 0x80 && byte <= 0xAF;
        upperLetters += byte >= 0xC0;
    }
    if (zeros * 10 > sampled || (dosLetters == 0 && upperLetters == 0))
        return ReadModeAnyFile;
    return dosLetters * 2 > upperLetters ? ReadModeDosText : ReadModeAnyFile;
}

std::string ExtractWords(const std::string& path) {
    KyDocumentFile document;
    const UniconvReadMode mode = SelectReadMode(path, document);
    if (mode == ReadModeNone)
        return {};
    // The runs are gathered in memory: a temporary file would keep the last document's text
    // on disk for anyone to read.
    RunReader reader(document.Bytes, mode);
    std::string text;
    std::string run;
    while (reader.ReadWordRun(run)) {
        text += run;
        text += ' ';
    }
    return text;
}

bool AcceptWord(std::string_view run, UniconvReadMode mode) {
    if (run.empty())
        return false;
    const size_t lastDot = run.rfind('.');
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i] == '@' && (lastDot == std::string_view::npos || lastDot < i))
            return false;
        if (i + 4 < run.size() &&
            run.substr(i + 1, 4).find_first_not_of(run[i]) == std::string_view::npos)
            return false;
    }
    if (mode != ReadModeWordFile && mode != ReadModeExcelFile)
        return true;
    const size_t n = run.size();
    if (n > 4 && (run.starts_with("TOC") || run.starts_with("REF")) && IsDigit(run[3]))
        return false;
    if (n > 12 && run.starts_with("OCRUNCERTAIN") && IsDigit(run[12]))
        return false;
    if (n < 4)
        return true;
    const auto most = static_cast<std::ptrdiff_t>(n > 9 ? n / 3 : 4);
    return std::count(run.begin(), run.end(), run[0]) <= most &&
           std::count(run.begin() + 1, run.end(), run[1]) <= most;
}

int KyUniconvImpl::OnSelect(KyDataSet* set) {
    const std::string path = engine_.RequestName();
    return ConvertGuarded("The document", path, [&] {
        KyDocumentFields fields;
        if (!ReadDocumentFields(path, fields))
            return 0;
        KyRecBlock& record = *set->Records;
        AddDocumentFields(record, fields, KyFieldOrder::SizeBeforeDT);
        record.AddValue("TXT", ExtractWords(path));
        return 1;
    });
}
