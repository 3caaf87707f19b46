/*
 * Checks how Word documents become the TXT field of a converter's record. Small builders put
 * together a WordDocument stream by hand, either with one text range or with a piece table, and
 * WordFile wraps it in a compound file. The fixture writes that file to its folder, converts it,
 * and the tests compare status, flags, fields and log lines. Two tests use real fixture files or
 * the record layout and go through SelectDocument by name, so they call RegisterLibrary first. The
 * builders return sound streams, and the broken cases are then made by overwriting single header
 * or table values in place.
 */
#include "CONVERTERS/KyMSWordImpl.h"
#include "CONVERTERS/KyWordText.h"
#include "kernel/KyFlags.h"
#include "platform/win/LittleEndian.h"
#include "tests/support/CompoundFileWriter.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/LocalWriteTime.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Overwrites two bytes in place and checks no bounds, so the string must already reach at + 2.
// That is why the builders append zeros first and patch numbers in afterwards.
void Put16(std::string& bytes, size_t at, uint16_t value) {
    PutLE16(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
}

// Takes int64_t so that sizes and negative values both fit, then keeps the low 32 bits: -5 is
// stored as 0xFFFFFFFB, which a reader of signed fields sees as -5 again. Like Put16, it needs the
// bytes to exist already.
void Put32(std::string& bytes, size_t at, int64_t value) {
    PutLE32(reinterpret_cast<uint8_t*>(bytes.data()) + at, static_cast<uint32_t>(value));
}

// FIB offsets of the Word 6.0/95 layout.
constexpr size_t kFlags = 0x0A;
constexpr size_t kFcMin = 0x18;
constexpr size_t kFcMac = 0x1C;
constexpr size_t kCcpText = 0x34;
constexpr size_t kCcpFtn = 0x38;
constexpr size_t kFcClx = 0x160;
constexpr size_t kLcbClx = 0x164;
constexpr uint16_t kComplex = 0x0004;
constexpr uint16_t kEncrypted = 0x0100;
// Text starts beyond the last header field set here, kLcbClx, which ends at 0x168. Moving it below
// that would let the header writes overwrite the text.
constexpr size_t kTextAt = 0x400;

// A WordDocument stream of Word 95 (nFib 104) or Word 97 (nFib 193) with one text range at
// 0x400; the stream goes on with a paragraph mark and zeros.
std::string WordStream(uint16_t nFib, const std::string& text, uint16_t flags = 0) {
    // Header fields that are not set below stay zero, so a document has no footnote text and no
    // Clx unless a test patches one in.
    std::string stream(kTextAt, '\0');
    stream += text;
    // This mark lies just past fcMac, which counts the text alone. The expected TXT of one-range
    // documents still ends in \r, while that of piece-table documents ends with the last piece.
    stream += '\r';
    stream += std::string(64, '\0');
    Put16(stream, 0, nFib < 193 ? 0xA5DC : 0xA5EC);
    Put16(stream, 2, nFib);
    Put16(stream, kFlags, flags);
    Put32(stream, kFcMin, kTextAt);
    Put32(stream, kFcMac, kTextAt + text.size());
    // Counts bytes, not characters: for UTF-16 text the value is twice the number of characters.
    Put32(stream, kCcpText, static_cast<int64_t>(text.size()));
    return stream;
}

std::string Word95(const std::string& text, uint16_t flags = 0) {
    return WordStream(104, text, flags);
}

// A Word 95 document saved complex: the pieces' bytes lie in the stream in the given order
// (indexes into pieces), the piece table lists them in text order, after a property list.
struct ComplexWord95 {
    // The two offsets below let a test damage one table entry without working out the layout
    // again. They hold as long as the stream is only overwritten, not lengthened before the table.
    std::string stream;
    size_t cpArray = 0;     // where the piece table's CPs start
    size_t descriptors = 0; // and its piece descriptors
};

// Writes the piece bytes first and notes where each one landed, then the Clx: 6 bytes of property
// list, the 0x02 mark, a 4-byte table length, the CPs and the 8-byte descriptors. With lengths 13,
// 14 and 6 and stream order {2, 1, 0}, the CPs are 0, 13, 27, 33 and the file positions 0x414,
// 0x406, 0x400.
ComplexWord95 ComplexDocument(const std::vector<std::string>& pieces,
                              const std::vector<size_t>& streamOrder) {
    ComplexWord95 document;
    std::string& stream = document.stream;
    stream.assign(kTextAt, '\0');
    // A piece whose index is missing from streamOrder keeps position 0 and adds no bytes, so a
    // caller who leaves one out has to patch its descriptor.
    std::vector<size_t> fc(pieces.size());
    for (size_t index : streamOrder) {
        fc[index] = stream.size();
        stream += pieces[index];
    }
    stream += std::string(16, '\0');
    const size_t clx = stream.size();
    stream += std::string("\x01\x03\x00", 3) + "abc"; // a property list, skipped
    stream += '\x02';
    // There is one CP more than there are pieces, because each piece runs from its own CP to the
    // next. Three pieces give 4 * 4 + 8 * 3 = 40 bytes.
    const size_t tableLength = 4 * (pieces.size() + 1) + 8 * pieces.size();
    stream += std::string(4 + tableLength, '\0');
    // The length field sits at clx + 7, after the 6 bytes of the property list and the 0x02 mark.
    // Its own 4 bytes bring the CPs to clx + 11, and tests count back from cpArray by these same
    // distances.
    Put32(stream, clx + 7, static_cast<int64_t>(tableLength));
    document.cpArray = clx + 11;
    document.descriptors = document.cpArray + 4 * (pieces.size() + 1);
    int64_t cp = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        Put32(stream, document.cpArray + 4 * k, cp);
        // The file position lies 2 bytes into its 8-byte descriptor, and the other bytes stay
        // zero.
        Put32(stream, document.descriptors + 8 * k + 2, static_cast<int64_t>(fc[k]));
        cp += static_cast<int64_t>(pieces[k].size());
    }
    // The closing CP equals the total text length, which also goes into ccpText below. The two
    // must agree, or the table does not reach the end of the text.
    Put32(stream, document.cpArray + 4 * pieces.size(), cp);
    stream += std::string(32, '\0');
    Put16(stream, 0, 0xA5DC);
    Put16(stream, 2, 104);
    Put16(stream, kFlags, kComplex);
    Put32(stream, kCcpText, cp);
    Put32(stream, kFcClx, static_cast<int64_t>(clx));
    // The Clx length takes in the 32 zeros appended above, so for one piece it is 11 + 16 + 32 =
    // 59 bytes.
    Put32(stream, kLcbClx, static_cast<int64_t>(stream.size() - clx));
    return document;
}

// Adds a second stream of plain T bytes beside the document, so reading text from the wrong stream
// would show up in TXT.
std::string WordFile(const std::string& wordDocument, const CompoundOptions& options = {}) {
    return BuildCompoundFile({{u"WordDocument", wordDocument}, {u"1Table", std::string(600, 'T')}},
                             options);
}

TEST(DecodeTextBytes, RunsOfUtf16AndOf8BitText) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // Byte strings that hold zeros are built with an explicit length, since a plain literal would
    // end at its first zero: 2 + 3 + 2 + 10 gives the 17. A short run is dropped only after
    // skipped bytes, as "ab" at the start is kept. The last case has 22 bytes of UTF-16 and one
    // more, which is read as an 8-bit character.
    const Case cases[] = {
        {"a few bytes", "ab", "ab"},
        {"a UTF-16 run with a character 1251 lacks is no text", Utf16(u"Greek \u03B1\u03B2 text"),
         ""},
        {"question marks of the text itself", Utf16(u"Why? Because."), "Why? Because."},
        {"a zero unit after a run ends its paragraph",
         Utf16(u"Line one") + std::string(2, '\0') + Utf16(u"Second line"),
         "Line one\r Second line"},
        {"FE FF bytes are skipped", "\xFE\xFFText here", "Text here"},
        {"a short byte run after skipped bytes is dropped",
         std::string("\0\0abc\0\0Longer run", 17), "Longer run"},
        {"a range ending inside a unit", Utf16(u"Hello world") + "X", "Hello worldX"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeTextBytes(c.bytes, WordCharTable), c.text) << c.name;
}

class KyMSWordTest : public ConverterTest {
protected:
    // The loops below pass the same name for every case, so each call has to replace the bytes of
    // the one before. The class is passed directly, so these tests need no RegisterLibrary call.
    ConverterAnswer ConvertFile(const std::string& name, const std::string& bytes) {
        folder.WriteFile(name, bytes);
        return SelectDocumentHere<KyMSWordImpl>(folder.WinPath(name));
    }
};

struct TextCase {
    const char* name;
    std::string wordDocument;
    std::string text; // TXT, in 1251
};

TEST_F(KyMSWordTest, TheTextOfWordDocuments) {
    ComplexWord95 reversed =
        ComplexDocument({"First piece, ", "second piece, ", "third."}, {2, 1, 0});
    // The CPs here are 0, 1, 2, 4, 8 and 11, while the last piece comes first in the stream. The
    // expected text shows that even a piece of one character is kept and that quotes are replaced
    // inside pieces too.
    ComplexWord95 tiny = ComplexDocument({"A", "b", "cd", "efgh", "\x93q\x94"}, {4, 0, 3, 1, 2});
    std::string word97Complex = WordStream(193, Utf16(u"Plain text."), kComplex);
    // Where a Word 6.0/95 FIB keeps its Clx, a Word 97 FIB keeps other offsets.
    Put32(word97Complex, kFcClx, kTextAt);
    // Both fields now point at the text itself. The same setting in a Word 95 file gives an empty
    // text and a "no piece table" line (clxGarbage below), so getting the text here shows that the
    // fields are not read as a Clx for nFib 193.
    Put32(word97Complex, kLcbClx, 24);
    // Literals are split where a hex escape comes before a hex digit, because "\x0Bb" would be
    // read as one escape. Blanking keeps the length: " PAGEREF _Toc1 " becomes 15 spaces, and the
    // 29 characters after "A" in the TOCHeading case, x included, become 29 spaces. Word 95 text
    // has its quotes turned into plain ones, while the UTF-16 text of Word 97 keeps its
    // typographic quotes.
    const std::vector<TextCase> cases = {
        {"cell ends, curly quotes and breaks",
         Word95("Cell\x07two\x07\x07\x93Quoted\x94 line\x0B"
                "break\x0Cpage\x0Dnext\x0E"
                "column, \x91x\x92, \xAB"
                "a\xBB, non\x1E"
                "breaking\xA0space"),
         "Cell\ttwo\t\t\"Quoted\" line\rbreak\rpage\rnext\rcolumn, `x', \"a\", non-breaking "
         "space\r"},
        {"a Russian Word 95 text in 1251", Word95(Cp1251("Привет, мир — «ёлка»")),
         Cp1251("Привет, мир — \"ёлка\"\r")},
        {"pieces out of stream order", reversed.stream, "First piece, second piece, third."},
        {"pieces of one character and a few", tiny.stream, "Abcdefgh\"q\""},
        {"a field code", Word95("See \x13 PAGEREF _Toc1 \\h \x14 3\x15 end"),
         "See \r" + std::string(15, ' ') + "\\h \t 3\r end\r"},
        {"TOC, PAGE and EMBED in longer words", Word95("A TOCHeading PAGES x EMBEDDED y."),
         "A" + std::string(29, ' ') + "y.\r"},
        {"Word 97 UTF-16 text with typographic punctuation",
         WordStream(193, Utf16(u"Don’t stop – ever… “Quoted” Ёлка — №1\rEnd.")),
         Cp1251("Don’t stop – ever… “Quoted” Ёлка — №1\rEnd.\r")},
        {"Word 97 with fComplex reads its one range", word97Complex, "Plain text.\r"},
        {"encrypted Word 95", Word95("Secret words", kEncrypted), ""},
        {"encrypted Word 97", WordStream(193, Utf16(u"Secret words"), kEncrypted), ""},
    };
    for (const TextCase& c : cases) {
        const ConverterAnswer answer = ConvertFile("case.doc", WordFile(c.wordDocument));
        // Encrypted documents also answer with status 1 and the complete flag, so only the empty
        // TXT sets them apart from readable ones.
        EXPECT_EQ(answer.status, 1) << c.name;
        EXPECT_EQ(answer.flags, DS_PERSISTENT | DS_COMPLETE) << c.name;
        EXPECT_EQ(answer.Value("TXT"), c.text) << c.name;
    }
}

TEST_F(KyMSWordTest, LibreOfficeDocumentsYieldTheirWords) {
    ASSERT_EQ(RegisterLibrary(), S_OK);
    struct Case {
        const char* fixture;
        std::string text;
    };
    const Case cases[] = {
        {"word97-two-paragraphs.doc",
         "Kestrova fixture: the first paragraph.\r\rThe second paragraph, with a tab\there.\r"},
        {"word97-russian-two-paragraphs.doc",
         Cp1251("Кестрова: первый абзац на русском языке.\rВторой абзац — с «кавычками», "
                "табуляцией\tи словом ёлка.\r")},
    };
    for (const Case& c : cases) {
        const std::string bytes = FixtureBytes(c.fixture);
        // Without this stop, a fixture that cannot be read would be written out as an empty file,
        // and the failures after it would point at the converter.
        ASSERT_FALSE(bytes.empty()) << c.fixture;
        folder.WriteFile(c.fixture, bytes);
        const ConverterAnswer answer = SelectDocument("KyMSWord", folder.WinPath(c.fixture));
        EXPECT_EQ(answer.status, 1) << c.fixture;
        EXPECT_EQ(answer.Value("TXT"), c.text) << c.fixture;
        EXPECT_EQ(answer.Value("NAME"), c.fixture) << c.fixture;
        EXPECT_EQ(answer.Value("SIZE"), std::to_string(bytes.size())) << c.fixture;
    }
}

TEST_F(KyMSWordTest, TheRecordHoldsTheFileFieldsInOrder) {
    ASSERT_EQ(RegisterLibrary(), S_OK);
    folder.MakeDir("docs");
    folder.WriteFile("docs/report.doc", WordFile(Word95("Words.")));
    // 2004-01-29 9:05:07 local time: the DOS form keeps even seconds.
    SetLocalWriteTime(folder.Path("docs/report.doc"), 2004, 1, 29, 9, 5, 7);

    const ConverterAnswer answer = SelectDocument("KyMSWord", folder.WinPath("docs/report.doc"));
    ASSERT_EQ(answer.status, 1);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"NAME", "report.doc"},
        {"FOLDER", folder.WinPath("docs")},
        {"DATE", "2004.01.29"},
        {"TIME", "9:05:06"},
        {"SIZE", std::to_string(std::filesystem::file_size(folder.Path("docs/report.doc")))},
        {"DT", "38015"},
        {"TXT", "Words.\r"},
    };
    // Compares the fields as an ordered list of pairs, so a field that is added, lost or moved
    // fails the test as well as a wrong value does.
    EXPECT_EQ(answer.fields, expected);
}

struct BrokenCase {
    const char* name;
    // Empty means that nothing is written: the test then opens the case's name plus ".doc"
    // instead. A file of zero bytes therefore cannot be tested through this table.
    std::string file;
    int status;
    std::string text; // TXT when the status is 1
    // Part of an expected log line. An empty string leaves the log unchecked; it does not demand
    // silence.
    const char* logged;
};

TEST_F(KyMSWordTest, BrokenDocumentsGiveAStatusAndAnEmptyOrPartialText) {
    const std::string sound = WordFile(Word95("Sound text of the document."));

    ComplexWord95 outside = ComplexDocument({"Kept one. ", "Lost. ", "Kept two."}, {0, 1, 2});
    // Moves only the second piece (8 bytes into the descriptors, 2 into its own) out of the
    // stream. The pieces around it must still come through.
    Put32(outside.stream, outside.descriptors + 8 + 2, 0x7FFFFF00);
    ComplexWord95 negative = ComplexDocument({"Text."}, {0});
    // cpArray - 11 is where the Clx starts, and the length of the property list follows its first
    // byte.
    Put16(negative.stream, negative.cpArray - 11 + 1, 0xFFFD); // property list length -3
    ComplexWord95 noEnd = ComplexDocument({"Text."}, {0});
    Put32(noEnd.stream, kCcpText, 0x7FFFFFF0);
    ComplexWord95 hugeTable = ComplexDocument({"Text."}, {0});
    Put32(hugeTable.stream, hugeTable.cpArray - 4, 0x7FFFFFFF);
    ComplexWord95 otherText = ComplexDocument({"Text."}, {0});
    // With the 5 characters of "Text." the true sum is 5 - 2 * 2147483647 = -4294967289. Kept in
    // 32 bits it would wrap to 7 and look like a usable length.
    Put32(otherText.stream, kCcpFtn, -0x7FFFFFFF); // ccp sums that overflow 32 bits
    Put32(otherText.stream, kCcpFtn + 4, -0x7FFFFFFF);

    // Two thousand pieces, each claiming the same 4000 bytes of text.
    std::vector<std::string> sameText(2000);
    sameText[0] = std::string(4000, 'w');
    ComplexWord95 repeated = ComplexDocument(sameText, {0});
    // The builder gave the 1999 empty pieces equal CPs. These loops spread the CPs 4000 apart and
    // point every descriptor at the one real piece, claiming 8,000,000 characters in all.
    for (size_t k = 0; k <= 2000; ++k)
        Put32(repeated.stream, repeated.cpArray + 4 * k, static_cast<int64_t>(4000 * k));
    for (size_t k = 0; k < 2000; ++k)
        Put32(repeated.stream, repeated.descriptors + 8 * k + 2, kTextAt);
    Put32(repeated.stream, kCcpText, 4000 * 2000);
    // The stream is 29087 bytes long, so 7 whole pieces, 28000 characters, are expected; an eighth
    // would pass the stream's size. Changing the builder's padding or the number of pieces moves
    // this limit.
    const std::string repeatedText(4000 * (repeated.stream.size() / 4000), 'w');

    std::string garbageRange = Word95("Some text.");
    Put32(garbageRange, kFcMin, -5);
    Put32(garbageRange, kFcMac, 0x7FFFFFFF);
    std::string reversedRange = Word95("Some text.");
    Put32(reversedRange, kFcMin, 0x500);
    Put32(reversedRange, kFcMac, 0x400);
    std::string pastEnd = Word95("Some text.");
    Put32(pastEnd, kFcMin, 0x7FFFFFF0);
    // Start and length add up to 0x80000000, one more than a signed 32-bit number holds. With the
    // Clx starting outside the stream, the one text range is expected instead. In the next two
    // cases it starts inside the stream, and the expected text is empty.
    std::string clxOutside = Word95("Simple read instead.", kComplex);
    Put32(clxOutside, kFcClx, 0x7FFFFFF0);
    Put32(clxOutside, kLcbClx, 16);
    std::string clxGarbage = Word95("No table here.", kComplex);
    Put32(clxGarbage, kFcClx, kTextAt);
    Put32(clxGarbage, kLcbClx, 8);
    std::string clxTooLong = Word95("No table here.", kComplex);
    Put32(clxTooLong, kFcClx, kTextAt);
    Put32(clxTooLong, kLcbClx, 0x7FFFFFFF);

    // The cases for the cycle and for the chain past the file use 5000 characters, which makes a
    // stream of 6089 bytes. Compound files keep streams below 4096 bytes in the mini stream, so a
    // shorter text would not have its chain in the FAT.
    CompoundOptions fatCycle;
    fatCycle.damage = CompoundDamage::FatCycle;
    CompoundOptions pastFile;
    pastFile.damage = CompoundDamage::SectorPastEnd;
    // A forged size gets the whole file refused with status 0, whereas a damaged sector chain
    // still gives a record with an empty TXT.
    CompoundOptions forged;
    forged.damage = CompoundDamage::ForgedSize;
    forged.forgedSize = 0xFFFFFF00;
    CompoundOptions fragmented;
    fragmented.fragmented = true;

    const std::vector<BrokenCase> cases = {
        {"not a compound file", "Just some text, no Word document.", 0, "", "refused"},
        {"a folder, not a file", "", 0, "", "Cannot open"},
        {"cut to its header", sound.substr(0, 512), 0, "", "refused"},
        {"cut short", sound.substr(0, sound.size() - 1024), 1, "",
         "no readable WordDocument stream"},
        {"a cycle in the FAT", WordFile(Word95(std::string(5000, 'c')), fatCycle), 1, "",
         "no readable WordDocument stream"},
        {"a chain past the file", WordFile(Word95(std::string(5000, 'c')), pastFile), 1, "",
         "no readable WordDocument stream"},
        {"a forged stream size", WordFile(Word95("Text."), forged), 0, "", "refused"},
        {"no WordDocument stream", BuildCompoundFile({{u"Workbook", std::string(700, 'x')}}), 1, "",
         "no readable WordDocument stream"},
        {"an empty WordDocument stream", WordFile(""), 1, "", "too short"},
        {"a stream shorter than the Word 95 FIB", WordFile(Word95("x").substr(0, 0x100)), 1, "",
         "too short"},
        {"fcMin before the stream, fcMac past it", WordFile(garbageRange), 1, "",
         "outside the stream"},
        {"fcMin after fcMac", WordFile(reversedRange), 1, "", "outside the stream"},
        {"fcMin past the stream", WordFile(pastEnd), 1, "", "outside the stream"},
        {"a Clx past the stream", WordFile(clxOutside), 1, "Simple read instead.\r", ""},
        {"a Clx without a piece table", WordFile(clxGarbage), 1, "", "no piece table"},
        {"a Clx longer than the stream", WordFile(clxTooLong), 1, "", "outside the stream"},
        {"a negative property list length", WordFile(negative.stream), 1, "", "negative"},
        {"a CP array that never ends the text", WordFile(noEnd.stream), 1, "",
         "does not reach the end"},
        {"a piece table longer than its Clx", WordFile(hugeTable.stream), 1, "",
         "runs past its place"},
        {"text lengths that overflow 32 bits", WordFile(otherText.stream), 1, "", "negative"},
        {"a piece outside the stream", WordFile(outside.stream), 1, "Kept one. Kept two.",
         "a piece lies outside the stream"},
        {"pieces claiming more text than the stream", WordFile(repeated.stream, fragmented), 1,
         repeatedText, "more text than the stream"},
    };
    // The name must match the case's name plus ".doc". If only one of them changes, the case opens
    // a path that does not exist rather than a folder.
    folder.MakeDir("a folder, not a file.doc");
    for (const BrokenCase& c : cases) {
        // Created anew in each round, so that a line logged for one case cannot satisfy the next.
        LogCapture log;
        const ConverterAnswer answer =
            c.file.empty()
                ? SelectDocumentHere<KyMSWordImpl>(folder.WinPath(std::string(c.name) + ".doc"))
                : ConvertFile("broken.doc", c.file);
        EXPECT_EQ(answer.status, c.status) << c.name;
        // A refused file must leave no fields at all, while status 1 must bring a record even when
        // its text is empty.
        EXPECT_EQ(answer.fields.empty(), c.status != 1) << c.name;
        if (c.status == 1) {
            // Comparing the sizes first gives a readable message, and EXPECT_TRUE on the next line
            // keeps a failure from printing texts of up to 28000 characters.
            EXPECT_EQ(answer.Value("TXT").size(), c.text.size()) << c.name;
            EXPECT_TRUE(answer.Value("TXT") == c.text) << c.name;
        }
        if (*c.logged) {
            EXPECT_GE(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        }
    }
}

// The stress case: a field code every 12 bytes, blanked in one pass each.
TEST_F(KyMSWordTest, TenMegabytesOfFieldCodes) {
    // Split after \x14, because the digits 1 and 2 would otherwise become part of the escape. The
    // field is 1 + 6 + 1 + 2 + 1 + 1 = 12 bytes.
    const std::string field = "\x13 PAGE \x14"
                              "12\x15 ";
    const size_t fields = 10'000'000 / field.size();
    std::string text;
    std::string blanked;
    text.reserve(fields * field.size());
    blanked.reserve(fields * field.size() + 1);
    for (size_t i = 0; i < fields; ++i) {
        text += field;
        // Each field turns into a \r for its 0x13 and 11 spaces for the rest, the result "12"
        // included. 833333 fields make 9,999,996 bytes, and one more \r ends the text.
        blanked += '\r';
        blanked.append(field.size() - 1, ' ');
    }
    blanked += '\r';
    const ConverterAnswer answer = ConvertFile("fields.doc", WordFile(Word95(text)));
    EXPECT_EQ(answer.status, 1);
    EXPECT_TRUE(answer.Value("TXT") == blanked);
}

} // namespace
