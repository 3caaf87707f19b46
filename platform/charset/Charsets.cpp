// Character-set conversion into 1251 over glibc iconv. The single-byte sets become 256-entry
// tables once, so a converter that switches sets often pays nothing per call; UTF-8 and UTF-16
// are decoded by iconv in bounded pieces.
#include "platform/charset/Charsets.h"

#include "platform/charset/Cp1251.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <utility>
#include <vector>

namespace {

// The UTF-16 names carry their byte order, so iconv does not take off a byte order mark;
// ConvertMultiByte does that itself.
const char* IconvName(Charset charset) {
    switch (charset) {
    case Charset::Windows1251:
        return "CP1251";
    case Charset::Windows1252:
        return "CP1252";
    case Charset::Iso8859_1:
        return "ISO-8859-1";
    case Charset::Iso8859_5:
        return "ISO-8859-5";
    case Charset::Koi8R:
        return "KOI8-R";
    case Charset::Cp866:
        return "CP866";
    case Charset::Utf8:
        return "UTF-8";
    case Charset::Utf16LE:
        return "UTF-16LE";
    case Charset::Utf16BE:
        return "UTF-16BE";
    }
    return "";
}

// Owns one iconv descriptor, which is why it cannot be copied: two owners would close it twice.
// The target names its byte order, so iconv writes no byte order mark and each character comes out
// as exactly four bytes.
class Iconv {
public:
    explicit Iconv(Charset from) : cd_(iconv_open("UTF-32LE", IconvName(from))) {}
    ~Iconv() {
        if (IsOpen())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // iconv_open reports failure as -1, not as null.
    bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return cd_; }

private:
    iconv_t cd_;
};

// Put together byte by byte, lowest first, so neither the host's byte order nor the buffer's
// alignment matters: 10 04 00 00 gives U+0410.
char32_t ReadUtf32(const unsigned char* bytes) {
    return static_cast<char32_t>(bytes[0]) | static_cast<char32_t>(bytes[1]) << 8 |
           static_cast<char32_t>(bytes[2]) << 16 | static_cast<char32_t>(bytes[3]) << 24;
}

// Gives false when the converter did not open, when the set has no character for the byte, or when
// the output is not exactly one character; character is then left as it was.
bool DecodeByte(const Iconv& converter, unsigned char byte, char32_t& character) {
    if (!converter.IsOpen())
        return false;
    // Null buffers put the converter back in its initial state, so a byte that failed before
    // cannot affect this one.
    iconv(converter.Handle(), nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char* inPtr = &in;
    size_t inLeft = 1;
    unsigned char out[8];
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    if (iconv(converter.Handle(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        sizeof out - outLeft != 4)
        return false;
    character = ReadUtf32(out);
    return true;
}

constexpr size_t kSingleByteCharsets = 6; // Windows1251 .. Cp866, in the enum's order

// A '?' in ansi can mean two things: the set does not define the byte, or it does but 1251 lacks
// the character. Only the first sets the bit in undefined, and only that makes ConvertSingleByte
// report malformed text.
struct SingleByteTable {
    std::array<char, 256> ansi{};
    std::bitset<256> undefined;
};

struct Tables {
    // 1251's characters above ASCII, sorted by code point.
    std::vector<std::pair<char32_t, char>> fromUnicode;
    // Indexed by the Charset value itself, so the single-byte sets must stay the first ones of the
    // enum.
    std::array<SingleByteTable, kSingleByteCharsets> singleByte;
    // The Unicode character of each 1251 byte above ASCII, and its byte in each single-byte
    // set (0 where the set lacks it).
    std::array<char32_t, 128> unicode{};
    std::array<std::array<unsigned char, 128>, kSingleByteCharsets> toSingleByte{};
};

// Needs fromUnicode sorted by code point, for the binary search. ASCII is answered without the
// table, which holds only the upper half; a character 1251 lacks gives '?'.
char LookUp(const std::vector<std::pair<char32_t, char>>& fromUnicode, char32_t character) {
    if (character < 0x80)
        return static_cast<char>(character);
    const auto it = std::lower_bound(
        fromUnicode.begin(), fromUnicode.end(), character,
        [](const std::pair<char32_t, char>& entry, char32_t key) { return entry.first < key; });
    return it != fromUnicode.end() && it->first == character ? it->second : '?';
}

// The steps depend on each other: the 1251 pairs are decoded and sorted first, because the loop
// over the other sets finds its 1251 bytes through LookUp.
Tables BuildTables() {
    Tables tables;
    const Iconv cp1251(Charset::Windows1251);
    for (int byte = 0x80; byte < 0x100; ++byte) {
        char32_t character = 0;
        if (DecodeByte(cp1251, static_cast<unsigned char>(byte), character))
            tables.fromUnicode.emplace_back(character, static_cast<char>(byte));
    }
    std::sort(tables.fromUnicode.begin(), tables.fromUnicode.end());
    // A 1251 byte that iconv does not decode keeps U+FFFD, the replacement character, and
    // ConvertFromAnsi passes that on.
    tables.unicode.fill(0xFFFD);
    for (const auto& [character, byte] : tables.fromUnicode)
        tables.unicode[static_cast<unsigned char>(byte) - 0x80] = character;
    for (size_t index = 0; index < kSingleByteCharsets; ++index) {
        SingleByteTable& table = tables.singleByte[index];
        const Iconv converter(static_cast<Charset>(index));
        for (int byte = 0; byte < 0x100; ++byte) {
            char32_t character = 0;
            if (byte < 0x80) {
                table.ansi[byte] = static_cast<char>(byte);
            } else if (DecodeByte(converter, static_cast<unsigned char>(byte), character)) {
                table.ansi[byte] = LookUp(tables.fromUnicode, character);
                const auto ansi = static_cast<unsigned char>(table.ansi[byte]);
                // The '?' for a character missing from 1251 is below 0x80 and so makes no reverse
                // entry. KOI8-R byte 0xE1 is U+0410, which is 0xC0 in 1251, so entry 0x40 of that
                // set's row becomes 0xE1.
                if (ansi >= 0x80)
                    tables.toSingleByte[index][ansi - 0x80] = static_cast<unsigned char>(byte);
            } else {
                // When the converter did not open, each byte of the set above ASCII ends up here.
                table.ansi[byte] = '?';
                table.undefined.set(byte);
            }
        }
    }
    return tables;
}

// Built at the first call; the language lets only one thread do it while others wait. Afterwards
// the tables are only read, so threads share them without a lock.
const Tables& SharedTables() {
    static const Tables tables = BuildTables();
    return tables;
}

// substr cuts the count to what is there, so a text shorter than the prefix simply compares
// unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// iconv keeps state, so each thread has its own converters.
const Iconv& Decoder(Charset charset) {
    // The first call on a thread opens all three, whichever is asked for, and they stay open until
    // the thread ends. A converter may thus come back with state from an earlier text, and the
    // caller resets it before use.
    thread_local const Iconv utf8(Charset::Utf8);
    thread_local const Iconv utf16le(Charset::Utf16LE);
    thread_local const Iconv utf16be(Charset::Utf16BE);
    switch (charset) {
    case Charset::Utf16LE:
        return utf16le;
    case Charset::Utf16BE:
        return utf16be;
    default:
        return utf8;
    }
}

// One byte in, one byte out. An undefined byte makes the result false but does not stop the
// conversion, so ansi is filled to the full length either way.
bool ConvertSingleByte(std::string_view text, Charset from, std::string& ansi) {
    const SingleByteTable& table = SharedTables().singleByte[static_cast<size_t>(from)];
    ansi.resize(text.size());
    bool wellFormed = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        ansi[i] = table.ansi[byte];
        wellFormed = wellFormed && !table.undefined.test(byte);
    }
    return wellFormed;
}

// Decodes in pieces of a fixed buffer, so a large text never needs four times its size.
bool ConvertMultiByte(std::string_view text, Charset from, std::string& ansi) {
    // The smallest step by which a malformed place can be skipped: one byte in UTF-8, two in
    // UTF-16, so that the following units stay aligned.
    const size_t unit = from == Charset::Utf8 ? 1 : 2;
    // Left in place, the mark would decode to U+FEFF, which 1251 lacks, and put a '?' before the
    // text.
    if (from == Charset::Utf8 && StartsWith(text, "\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    } else if (from != Charset::Utf8 && StartsWith(text, "\xFF\xFE")) {
        // The mark in the text outweighs the byte order the caller named: text that starts with FE
        // FF is read as big-endian even when from says Utf16LE.
        from = Charset::Utf16LE;
        text.remove_prefix(2);
    } else if (from != Charset::Utf8 && StartsWith(text, "\xFE\xFF")) {
        from = Charset::Utf16BE;
        text.remove_prefix(2);
    }
    const Iconv& decoder = Decoder(from);
    if (!decoder.IsOpen()) {
        // Without a converter each unit becomes one '?', a cut-off last one included: five bytes
        // of UTF-16 give (5 + 1) / 2 = 3.
        ansi.assign((text.size() + unit - 1) / unit, '?');
        return text.empty();
    }
    std::string result;
    result.reserve(text.size() / unit);
    const auto& fromUnicode = SharedTables().fromUnicode;
    iconv(decoder.Handle(), nullptr, nullptr, nullptr, nullptr);
    // iconv's signature wants a non-const pointer, but it only moves the pointer and does not
    // write to the input.
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    bool wellFormed = true;
    unsigned char buffer[4096];
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t status = iconv(decoder.Handle(), &in, &inLeft, &out, &outLeft);
        // Saved at once, since the calls below may change errno before it is looked at.
        const int error = errno;
        // Counted before the status is tested, because a call that stops at an error has still
        // delivered the characters before it. One pass yields at most 4096 / 4 = 1024.
        const size_t decoded = (sizeof buffer - outLeft) / 4;
        for (size_t i = 0; i < decoded; ++i)
            result.push_back(LookUp(fromUnicode, ReadUtf32(buffer + 4 * i)));
        // E2BIG only says that the buffer is full: in and inLeft already point past what was
        // decoded, and the next pass goes on from there.
        if (status != static_cast<size_t>(-1) || error == E2BIG)
            continue;
        // A unit that starts no character, or a sequence cut off by the end of the text.
        wellFormed = false;
        result.push_back('?');
        // EINVAL means the text ends inside a character, so all that remains becomes one '?' and
        // the loop ends. Otherwise one unit is skipped and decoding resumes: UTF-8 bytes 41 FF 42
        // give "A?B". At least one byte goes each time, so the loop cannot hang.
        const size_t skip = error == EINVAL ? inLeft : std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
        iconv(decoder.Handle(), nullptr, nullptr, nullptr, nullptr);
    }
    // ansi is written only here, after the last read of the input, so on this path text may be a
    // view into ansi's old contents.
    ansi = std::move(result);
    return wellFormed;
}

struct NamedCharset {
    std::string_view name;
    Charset charset;
};

// Names are compared without regard to case. UTF-16 names that state no byte order stand for
// little-endian here; a byte order mark in the text can still correct that in ConvertMultiByte.
constexpr NamedCharset kHtmlNames[] = {
    {"utf-8", Charset::Utf8},
    {"utf8", Charset::Utf8},
    {"unicode-1-1-utf-8", Charset::Utf8},
    {"utf-16", Charset::Utf16LE},
    {"utf-16le", Charset::Utf16LE},
    {"unicode", Charset::Utf16LE},
    {"ucs-2", Charset::Utf16LE},
    {"csunicode", Charset::Utf16LE},
    {"iso-10646-ucs-2", Charset::Utf16LE},
    {"utf-16be", Charset::Utf16BE},
    {"unicodefffe", Charset::Utf16BE},
    {"windows-1251", Charset::Windows1251},
    {"cp1251", Charset::Windows1251},
    {"x-cp1251", Charset::Windows1251},
    {"win-1251", Charset::Windows1251},
    {"win1251", Charset::Windows1251},
    {"windows-1252", Charset::Windows1252},
    {"cp1252", Charset::Windows1252},
    {"x-cp1252", Charset::Windows1252},
    {"iso-8859-1", Charset::Iso8859_1},
    {"iso8859-1", Charset::Iso8859_1},
    {"iso_8859-1", Charset::Iso8859_1},
    {"iso_8859-1:1987", Charset::Iso8859_1},
    {"iso-ir-100", Charset::Iso8859_1},
    {"latin1", Charset::Iso8859_1},
    {"l1", Charset::Iso8859_1},
    {"cp819", Charset::Iso8859_1},
    {"ibm819", Charset::Iso8859_1},
    {"csisolatin1", Charset::Iso8859_1},
    {"iso-8859-5", Charset::Iso8859_5},
    {"iso8859-5", Charset::Iso8859_5},
    {"iso_8859-5", Charset::Iso8859_5},
    {"iso_8859-5:1988", Charset::Iso8859_5},
    {"iso-ir-144", Charset::Iso8859_5},
    {"cyrillic", Charset::Iso8859_5},
    {"csisolatincyrillic", Charset::Iso8859_5},
    {"koi8-r", Charset::Koi8R},
    {"koi8r", Charset::Koi8R},
    {"koi8_r", Charset::Koi8R},
    {"koi8", Charset::Koi8R},
    {"koi", Charset::Koi8R},
    {"cskoi8r", Charset::Koi8R},
    {"cp866", Charset::Cp866},
    {"ibm866", Charset::Cp866},
    {"866", Charset::Cp866},
    {"csibm866", Charset::Cp866},
    {"dos-866", Charset::Cp866},
};

struct NumberedCharset {
    int codePage;
    Charset charset;
};

constexpr NumberedCharset kCodePages[] = {
    {1251, Charset::Windows1251}, {1252, Charset::Windows1252}, {28591, Charset::Iso8859_1},
    {28595, Charset::Iso8859_5},  {20866, Charset::Koi8R},      {866, Charset::Cp866},
    {65001, Charset::Utf8},       {1200, Charset::Utf16LE},     {1201, Charset::Utf16BE},
};

// Takes blanks and quotes off both ends, so that "koi8-r" in quotes is still found. A name of
// nothing else gives an empty view, which matches no entry. The result points into the caller's
// text and lives no longer than it.
std::string_view TrimName(std::string_view name) {
    constexpr std::string_view kLoose = " \t\r\n\"'";
    const size_t first = name.find_first_not_of(kLoose);
    if (first == std::string_view::npos)
        return {};
    return name.substr(first, name.find_last_not_of(kLoose) - first + 1);
}

// Code page 866 above ASCII, byte 0x80 first.
constexpr unsigned char kOemToAnsi[128] = {
    // 0x80-0xAF: А..Я, а..п
    0xC0,
    0xC1,
    0xC2,
    0xC3,
    0xC4,
    0xC5,
    0xC6,
    0xC7,
    0xC8,
    0xC9,
    0xCA,
    0xCB,
    0xCC,
    0xCD,
    0xCE,
    0xCF,
    0xD0,
    0xD1,
    0xD2,
    0xD3,
    0xD4,
    0xD5,
    0xD6,
    0xD7,
    0xD8,
    0xD9,
    0xDA,
    0xDB,
    0xDC,
    0xDD,
    0xDE,
    0xDF,
    0xE0,
    0xE1,
    0xE2,
    0xE3,
    0xE4,
    0xE5,
    0xE6,
    0xE7,
    0xE8,
    0xE9,
    0xEA,
    0xEB,
    0xEC,
    0xED,
    0xEE,
    0xEF,
    // 0xB0-0xDF: shades, box drawing, blocks
    '#',
    '#',
    '#',
    '|',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '|',
    '+',
    '+',
    '+',
    '+',
    '+', //
    '+',
    '+',
    '+',
    '+',
    '-',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '=',
    '+',
    '+', //
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '#',
    '#',
    '#',
    '#',
    '#', //
    // 0xE0-0xEF: р..я
    0xF0,
    0xF1,
    0xF2,
    0xF3,
    0xF4,
    0xF5,
    0xF6,
    0xF7,
    0xF8,
    0xF9,
    0xFA,
    0xFB,
    0xFC,
    0xFD,
    0xFE,
    0xFF,
    // 0xF0-0xFF: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ no-break space
    0xA8,
    0xB8,
    0xAA,
    0xBA,
    0xAF,
    0xBF,
    0xA1,
    0xA2,
    0xB0,
    0xB7,
    0xB7,
    '?',
    0xB9,
    0xA4,
    '#',
    0xA0,
};

} // namespace

Charset CharsetFromHtmlName(std::string_view name) {
    Charset charset = Charset::Iso8859_1;
    // The result can be ignored: an unknown or empty name leaves charset untouched, so the
    // ISO-8859-1 set above is the answer.
    CharsetFromName(name, charset);
    return charset;
}

bool CharsetFromName(std::string_view name, Charset& charset) {
    const std::string_view trimmed = TrimName(name);
    for (const NamedCharset& named : kHtmlNames) {
        if (AnsiSameText(trimmed, named.name)) {
            charset = named.charset;
            return true;
        }
    }
    return false;
}

// As with names, charset changes only when the number is found, so a caller may preset its
// default.
bool CharsetFromCodePage(int codePage, Charset& charset) {
    for (const NumberedCharset& numbered : kCodePages) {
        if (numbered.codePage == codePage) {
            charset = numbered.charset;
            return true;
        }
    }
    return false;
}

// False tells that some of the input was malformed; ansi is filled all the same, with '?' in those
// places. A valid character that 1251 lacks also becomes '?' but does not make the result false.
bool ConvertToAnsi(std::string_view text, Charset from, std::string& ansi) {
    switch (from) {
    case Charset::Windows1251:
        // Copied as it stands, with no look at the bytes, hence always true.
        ansi.assign(text);
        return true;
    case Charset::Utf8:
    case Charset::Utf16LE:
    case Charset::Utf16BE:
        return ConvertMultiByte(text, from, ansi);
    default:
        return ConvertSingleByte(text, from, ansi);
    }
}

// lacking is called with the Unicode character for each one the target cannot express, and what it
// returns is inserted unchanged, so it must already be in the target's encoding.
std::string ConvertFromAnsi(std::string_view ansi, Charset to,
                            const std::function<std::string(char32_t)>& lacking) {
    if (to == Charset::Windows1251)
        return std::string(ansi);
    const Tables& tables = SharedTables();
    const auto single = static_cast<size_t>(to);
    std::string text;
    text.reserve(ansi.size());
    for (size_t i = 0; i < ansi.size(); ++i) {
        // A run of ASCII, the most of a page, goes over whole.
        size_t end = i;
        while (end < ansi.size() && static_cast<unsigned char>(ansi[end]) < 0x80)
            ++end;
        if (end > i) {
            text.append(ansi, i, end - i);
            i = end;
            // The run may have reached the end, and then there is no byte left to read below.
            if (i == ansi.size())
                break;
        }
        const auto byte = static_cast<unsigned char>(ansi[i]);
        const char32_t character = tables.unicode[byte - 0x80];
        if (to == Charset::Utf8) {
            // Every character of 1251 lies in the Basic Multilingual Plane.
            if (character < 0x800) {
                // Two bytes: U+0410 gives 0xC0 | 0x10 = D0, then 0x80 | 0x10 = 90. The one-byte
                // form is not needed, as ASCII was copied above.
                text += static_cast<char>(0xC0 | (character >> 6));
            } else {
                // Three bytes: U+2116 gives E2, then 84, and the shared last step adds 96.
                text += static_cast<char>(0xE0 | (character >> 12));
                text += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
            }
            text += static_cast<char>(0x80 | (character & 0x3F));
        } else if (single < kSingleByteCharsets && tables.toSingleByte[single][byte - 0x80] != 0) {
            // Only bytes from 0x80 up are ever stored in the table, so 0 can stand for a missing
            // character without being mistaken for one.
            text += static_cast<char>(tables.toSingleByte[single][byte - 0x80]);
        } else {
            // Also reached by every character above ASCII when the target is UTF-16, which has no
            // row in the table.
            text += lacking(character);
        }
    }
    return text;
}

// A '?' may be the character itself or stand for one that 1251 lacks; the caller cannot tell them
// apart from the result.
char AnsiCharFromUnicode(char32_t character) {
    return LookUp(SharedTables().fromUnicode, character);
}

// Uses the fixed table instead of iconv, so line drawing keeps a likeness: 0xB3 becomes '|', where
// ConvertToAnsi from Cp866 gives '?'. The length never changes, and ASCII passes through: only
// bytes from 0x80 index the table, so 0x80 takes entry 0, which is 0xC0.
std::string OemToCharA(std::string_view oemText) {
    std::string ansi(oemText);
    for (char& c : ansi) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            c = static_cast<char>(kOemToAnsi[byte - 0x80]);
    }
    return ansi;
}
