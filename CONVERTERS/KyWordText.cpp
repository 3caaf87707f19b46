#include "CONVERTERS/KyWordText.h"

#include "platform/charset/Charsets.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>

namespace {

// FIB fields at the same place in the Word 6.0/95 and the Word 97-2003 layouts.
constexpr int64_t kFibVersion = 0x02; // nFib
constexpr int64_t kFibFlags = 0x0A;
constexpr int64_t kFibTextStart = 0x18; // fcMin
constexpr int64_t kFibTextEnd = 0x1C;   // fcMac
constexpr int64_t kFibBaseSize = 0x20;
// Word 6.0/95 layout only.
constexpr int64_t kFibMainTextLength = 0x34;   // ccpText
constexpr int64_t kFibOtherTextLengths = 0x38; // ccpFtn ... ccpHdrTxbx, seven int32
constexpr int kOtherTextLengthCount = 7;
constexpr int64_t kFibClxStart = 0x160;  // fcClx
constexpr int64_t kFibClxLength = 0x164; // lcbClx
constexpr int64_t kWord6FibSize = 0x168;

constexpr uint16_t fComplex = 0x0004;
constexpr uint16_t fEncrypted = 0x0100;
// nFib of Word 97 and every later version; Word 6.0 and 95 write 101 to 105.
constexpr uint16_t kWord97Version = 193;

constexpr uint8_t kClxProperties = 1; // a property list before the piece table
constexpr uint8_t kClxPieceTable = 2;
constexpr int64_t kPieceDescriptorSize = 8;
constexpr int64_t kPieceDescriptorFc = 2;

// A wide run shorter than this is taken for chance bytes, not text.
constexpr int64_t kShortestWideRun = 8;
// A byte run that does not continue accepted text is kept only when longer than this.
constexpr int64_t kShortestByteRun = 4;

constexpr char16_t kLeftDoubleQuote = 0x201C;
constexpr char16_t kRightDoubleQuote = 0x201D;

uint16_t UnitAt(const uint8_t* bytes, int64_t at) {
    return GetLE16(bytes + at);
}

// A UTF-16 unit that continues a wide run: Latin, Greek, Cyrillic and the like (high byte below
// 7, low byte not 0), or punctuation that 1251 has. Documents made by current word processors
// hold their text in UTF-16 with typographic apostrophes and dashes, which used to break the run
// and had the rest of the word read as 8-bit bytes.
bool ContinuesWideRun(uint16_t unit) {
    const auto low = static_cast<uint8_t>(unit);
    const auto high = static_cast<uint8_t>(unit >> 8);
    if (high < 7)
        return low != 0;
    return unit >= 0x2000 && AnsiCharFromUnicode(unit) != '?';
}

KyCharTable MakeWordCharTable() {
    KyCharTable table;
    for (size_t byte = 0; byte < table.size(); ++byte)
        table[byte] = static_cast<unsigned char>(byte);
    for (unsigned char byte : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x0F, 0x10,
                               0x11, 0x12, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D})
        table[byte] = 0;
    for (unsigned char byte : {0x07, 0x09, 0x14})
        table[byte] = '\t';
    for (unsigned char byte : {0x0B, 0x0C, 0x0D, 0x0E, 0x13, 0x15})
        table[byte] = '\r';
    table[0x1E] = table[0x1F] = '-';
    table[0x91] = '`';
    table[0x92] = '\'';
    table[0x93] = table[0x94] = table[0xAB] = table[0xBB] = '"';
    table[0xA0] = ' ';
    return table;
}

} // namespace

const KyCharTable WordCharTable = MakeWordCharTable();

// Every look-ahead is bounded by the range, and a range starts as accepted text, so a piece of
// a few bytes keeps its text and nothing is read past either end.
std::string DecodeTextBytes(std::string_view text, const KyCharTable& table) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto count = static_cast<int64_t>(text.size());
    const unsigned char* map = table.data();
    std::string out;
    int64_t pos = 0;
    bool accepting = true;
    while (pos < count) {
        if (pos + 1 < count && ((bytes[pos] >= 0xFE && bytes[pos + 1] >= 0xFE) ||
                                (bytes[pos] == 0 && bytes[pos + 1] == 0))) {
            pos += 2;
            accepting = false;
            continue;
        }
        // UTF-16 text met at its high byte is read from one byte earlier.
        if (pos > 0 && pos + 2 < count && bytes[pos] < 7 && bytes[pos + 2] < 7)
            --pos;
        const bool wide = (pos + 3 < count && bytes[pos + 1] < 7 && bytes[pos + 3] < 7) ||
                          (pos + 1 < count && (UnitAt(bytes, pos) == kLeftDoubleQuote ||
                                               UnitAt(bytes, pos) == kRightDoubleQuote));
        if (wide) {
            int64_t end = pos;
            int64_t questionMarks = 0;
            while (end + 1 < count && ContinuesWideRun(UnitAt(bytes, end))) {
                questionMarks += UnitAt(bytes, end) == '?';
                end += 2;
            }
            if (end - pos > kShortestWideRun) {
                if (!accepting)
                    out += ' ';
                accepting = true;
                std::string run;
                run.reserve(static_cast<size_t>((end - pos) / 2));
                for (int64_t at = pos; at < end; at += 2) {
                    char c = AnsiCharFromUnicode(UnitAt(bytes, at));
                    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r')
                        c = ' ';
                    run += c;
                }
                // A run holding characters 1251 lacks was no text.
                if (std::count(run.begin(), run.end(), '?') == questionMarks) {
                    out += run;
                    if (end < count && bytes[end] == 0)
                        out += '\r';
                }
                pos = end;
                continue;
            }
            pos += 2;
            accepting = false;
            if (pos >= count)
                break;
        }
        const int64_t start = pos;
        while (pos < count && map[bytes[pos]] != 0)
            ++pos;
        const int64_t mappedEnd = pos;
        if (pos < count)
            ++pos; // the byte that stopped the run stays as it is
        if (accepting || pos - start > kShortestByteRun) {
            accepting = true;
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(mappedEnd - start));
            char* to = out.data() + at;
            for (int64_t from = start; from < mappedEnd; ++from)
                *to++ = static_cast<char>(map[bytes[from]]);
            // The run's text ends at a zero byte.
            if (mappedEnd < pos && bytes[mappedEnd] != 0)
                out += static_cast<char>(bytes[mappedEnd]);
        }
    }
    return out;
}

// Each search resumes after the field just blanked: the result is the same as searching from
// the start each time, without the quadratic cost on a document full of fields.
void BlankFieldCode(std::string& text, std::string_view word) {
    if (word.empty())
        return;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(word, from);
        if (at == std::string::npos)
            return;
        char* const chars = text.data();
        size_t stop = at + word.size() + 2;
        while (stop < text.size() && chars[stop] != ' ' && chars[stop] != '\r')
            ++stop;
        const size_t end = std::min(stop + 1, text.size());
        std::fill(chars + at, chars + end, ' ');
        from = end;
    }
}

void BlankFieldCodes(std::string& text) {
    for (const char* word : {"GOTOBUTTON", "PAGEREF", "EMBED", "PAGE", "TOC"})
        BlankFieldCode(text, word);
}

TSDoc::TSDoc(std::string_view wordDocument) : stream_(wordDocument) {}

int32_t TSDoc::FibInt32(int64_t offset) const {
    uint32_t value = 0;
    ByteReader(stream_).U32(static_cast<size_t>(offset), value);
    return static_cast<int32_t>(value);
}

bool TSDoc::FindPieceTable(std::string& fault) {
    const auto size = static_cast<int64_t>(stream_.size());
    const int64_t clxStart = FibInt32(kFibClxStart);
    const int64_t clxEnd = clxStart + FibInt32(kFibClxLength);
    if (clxStart <= 0 || clxEnd > size || clxEnd <= clxStart) {
        fault = "its piece table lies outside the stream";
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream_.data());
    int64_t pos = clxStart;
    while (pos < clxEnd && bytes[pos] == kClxProperties) {
        if (pos + 3 > clxEnd) {
            fault = "its piece table is cut short";
            return false;
        }
        const auto length = static_cast<int16_t>(GetLE16(bytes + pos + 1));
        if (length < 0) {
            fault = "its piece table holds a negative length";
            return false;
        }
        pos += 3 + length;
    }
    if (pos + 5 > clxEnd || bytes[pos] != kClxPieceTable) {
        fault = "no piece table was found";
        return false;
    }
    const int64_t tableLength = static_cast<int32_t>(GetLE32(bytes + pos + 1));
    cpStart_ = pos + 5;
    tableEnd_ = cpStart_ + tableLength;
    if (tableLength <= 0 || tableEnd_ > clxEnd) {
        fault = "its piece table runs past its place";
        return false;
    }
    int64_t otherText = 0;
    for (int i = 0; i < kOtherTextLengthCount; ++i)
        otherText += FibInt32(kFibOtherTextLengths + 4 * i);
    const int64_t lastCp = FibInt32(kFibMainTextLength) + (otherText != 0 ? otherText + 1 : 0);
    if (lastCp < 0) {
        fault = "its text lengths are negative";
        return false;
    }
    for (int64_t at = cpStart_; at + 4 <= tableEnd_; at += 4) {
        if (static_cast<int32_t>(GetLE32(bytes + at)) >= lastCp) {
            pieceCount_ = (at - cpStart_) / 4;
            descriptorStart_ = at + 4;
            return true;
        }
    }
    fault = "its piece table does not reach the end of the text";
    return false;
}

std::string TSDoc::ReadRange(int64_t first, int64_t last) const {
    const auto size = static_cast<int64_t>(stream_.size());
    last = std::min(last, size - 1);
    if (first < 0 || first >= size || first > last)
        return {};
    std::string text = DecodeTextBytes(
        stream_.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)),
        WordCharTable);
    if (last + 1 < size && stream_[static_cast<size_t>(last + 1)] == '\r')
        text += '\r';
    return text;
}

bool TSDoc::GetText(std::string& text, std::string& fault) {
    text.clear();
    fault.clear();
    const auto size = static_cast<int64_t>(stream_.size());
    if (size < kFibBaseSize) {
        fault = "the stream is too short for a file information block";
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream_.data());
    const uint16_t flags = GetLE16(bytes + kFibFlags);
    if (flags & fEncrypted) {
        fault = "the document is encrypted";
        return false;
    }
    // Word 97 and later keep the piece table in a table stream with offsets of their own; their
    // text is read as one range, which is where the word processors write it.
    const bool word6Layout = GetLE16(bytes + kFibVersion) < kWord97Version;
    if (word6Layout && size < kWord6FibSize) {
        fault = "the stream is too short for a Word 6.0/95 file information block";
        return false;
    }
    if (word6Layout && (flags & fComplex) && FibInt32(kFibClxLength) != 0 &&
        FibInt32(kFibClxStart) > 0 && FibInt32(kFibClxStart) < size) {
        if (!FindPieceTable(fault))
            return false;
        if (pieceCount_ > (tableEnd_ - descriptorStart_) / kPieceDescriptorSize) {
            pieceCount_ = (tableEnd_ - descriptorStart_) / kPieceDescriptorSize;
            fault = "its piece table lacks descriptors";
        }
        // Pieces describe distinct text, so together they never hold more than the stream.
        int64_t textLeft = size;
        for (int64_t k = 0; k < pieceCount_; ++k) {
            const int64_t cp = static_cast<int32_t>(GetLE32(bytes + cpStart_ + 4 * k));
            const int64_t nextCp = static_cast<int32_t>(GetLE32(bytes + cpStart_ + 4 * k + 4));
            const int64_t fc = static_cast<int32_t>(
                GetLE32(bytes + descriptorStart_ + kPieceDescriptorSize * k + kPieceDescriptorFc));
            const int64_t length = nextCp - cp;
            if (length <= 0)
                continue;
            const bool inside = fc >= 0 && fc < size;
            if (!inside || length > size - fc)
                fault = "a piece lies outside the stream";
            textLeft -= inside ? std::min(length, size - fc) : 0;
            if (textLeft < 0) {
                fault = "its pieces hold more text than the stream";
                return false;
            }
            text += ReadRange(fc, fc + length - 1);
        }
        return fault.empty();
    }
    const int64_t textStart = FibInt32(kFibTextStart);
    const int64_t textEnd = FibInt32(kFibTextEnd);
    if (textStart < 0 || textEnd > size || textStart > textEnd)
        fault = "its text range lies outside the stream";
    text = ReadRange(textStart, textEnd - 1);
    return fault.empty();
}
