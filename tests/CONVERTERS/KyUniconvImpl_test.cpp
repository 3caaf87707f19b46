/*
 * Checks how a document file is classed by its name and bytes, which runs of characters pass as
 * words and what text is drawn from a whole file. SelectReadMode, AcceptWord and ExtractWords are
 * called directly on tables of cases, the files being written into a temporary folder that lasts
 * as long as the test. The conversion is then asked for as a client would, by class name from the
 * registered library, with fields, status and flags compared. Last, a source object is driven by
 * hand without a file.
 */
#include "CONVERTERS/KyDocumentFile.h"
#include "CONVERTERS/KyUniconvImpl.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinFiles.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// DOS text: the 1251 text in code page 866.
std::string Dos(std::string_view utf8) {
    // Goes byte by byte over the 1251 text: 0xC0 (А) becomes 0x80 and 0xEF (п) becomes 0xAF, while
    // 0xF0 (р) becomes 0xE0, since code page 866 keeps its letters in two separate ranges. Every
    // other byte passes unchanged, so the texts given to it keep to ASCII and the letters А to я.
    std::string dos;
    for (char c : Cp1251(utf8)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xC0 && byte <= 0xEF)
            dos += static_cast<char>(byte - 0x40); // А..п
        else if (byte >= 0xF0)
            dos += static_cast<char>(byte - 0x10); // р..я
        else
            dos += c;
    }
    return dos;
}

// The eight bytes that open an OLE compound file, the container of binary Word and Excel
// documents. None of them is zero, so the string built from the literal keeps them all.
const std::string kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

TEST(KyUniconv, SelectReadMode) {
    struct Case {
        const char* name;
        const char* file; // none: the file is missing
        std::string bytes;
        UniconvReadMode mode;
    };
    const std::string dosText = Dos("Привет, мир! Это текст DOS.");
    // For .doc and .xls the extension and the signature decide together, while the HTML extensions
    // win whatever the bytes are. The 27 bytes of dosText alone give ReadModeDosText, but ten
    // zeros after them, or 1004 other bytes before them, give ReadModeAnyFile. ReadModeNone stands
    // for a missing file, not for an empty one.
    const Case cases[] = {
        {"a missing file", nullptr, "", ReadModeNone},
        {"a compound file named .doc", "a.doc", kCompoundSignature + "rest", ReadModeWordFile},
        {"the extension in any case", "b.Doc", kCompoundSignature, ReadModeWordFile},
        {"a compound file named .xls", "c.XLS", kCompoundSignature, ReadModeExcelFile},
        {"an HTML page", "d.htm", "<p>text</p>", ReadModeHtml},
        {"an HTML page, long extension", "e.HTML", dosText, ReadModeHtml},
        {"a server-side page, even a compound file", "f.shtml", kCompoundSignature, ReadModeHtml},
        {"a .doc that is no compound file", "g.doc", "Plain words.", ReadModeAnyFile},
        {"a compound file of another name", "h.txt", kCompoundSignature, ReadModeAnyFile},
        {"DOS text", "i.txt", dosText, ReadModeDosText},
        {"Windows text", "j.txt", Cp1251("Привет, мир! Это текст Windows."), ReadModeAnyFile},
        {"DOS text among many zeros", "k.bin", dosText + std::string(10, '\0'), ReadModeAnyFile},
        {"an empty file", "l.txt", "", ReadModeAnyFile},
        {"DOS letters past the first 1000 bytes", "m.txt",
         Cp1251(std::string(1000, 'x') + "ёжик") + dosText, ReadModeAnyFile},
    };
    TempProgramFolder folder;
    for (const Case& c : cases) {
        if (c.file)
            folder.WriteFile(c.file, c.bytes);
        // A new document for each case, so that nothing read for one file can reach the next.
        KyDocumentFile document;
        EXPECT_EQ(SelectReadMode(folder.WinPath(c.file ? c.file : "missing.txt"), document), c.mode)
            << c.name;
    }
}

TEST(KyUniconv, AcceptWord) {
    struct Case {
        const char* run;
        UniconvReadMode mode;
        bool accepted;
    };
    // Four equal characters in a row pass and five do not, and an @ needs a dot after it: the one
    // in a.b@host comes too early. The Word and Excel modes refuse more, such as TOC12, though
    // TOC1 passes. There the first character may fill half of the run but no more: four in eight
    // pass, five in nine do not. The run zz passes although it is all one character, so that limit
    // does not reach a run so short.
    const Case cases[] = {
        {"", ReadModeAnyFile, false},
        {"words", ReadModeAnyFile, true},
        {"AAAAA", ReadModeAnyFile, false},
        {"xAAAAAy", ReadModeAnyFile, false},
        {"AAAA", ReadModeAnyFile, true},
        {"name@host", ReadModeAnyFile, false},
        {"name@host.ru", ReadModeAnyFile, true},
        {"a.b@host", ReadModeAnyFile, false},
        {"TOC12", ReadModeAnyFile, true},
        {"TOC12", ReadModeWordFile, false},
        {"REF12", ReadModeExcelFile, false},
        {"TOC1", ReadModeWordFile, true},
        {"TOCs", ReadModeWordFile, true},
        {"OCRUNCERTAIN1", ReadModeWordFile, false},
        {"OCRUNCERTAIN", ReadModeWordFile, true},
        {"zz", ReadModeWordFile, true},
        {"abacadaea", ReadModeWordFile, false},  // "a" five times in nine
        {"abacadae", ReadModeWordFile, true},    // four times in eight
        {"Xaxaxaxaxa", ReadModeWordFile, false}, // the second character more than 10/3 times
        {"Xaxaxaxaxa", ReadModeAnyFile, true},
        {"banana split", ReadModeWordFile, true}, // "a" three times in twelve
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptWord(c.run, c.mode), c.accepted) << c.run << " in mode " << c.mode;
}

TEST(KyUniconv, ExtractWords) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        std::string text;
    };
    // Holds 130 characters in spite of its name: thirteen rounds of ten, to be cut into runs of
    // 60, 60 and 10.
    std::string sixty;
    while (sixty.size() < 130)
        sixty += "abcdefghij";
    sixty.resize(130);
    // An accepted run is followed by one blank and a refused one leaves nothing. Blanks inside a
    // run stay, so "Hello " and " world" around the DOS letters come out with three blanks between
    // the words. Some literals are split after \x07 because a hex escape takes in every hex digit
    // that follows it: the A of AAAAA, the C of Cell and the d of don't would become part of the
    // number.
    const Case cases[] = {
        {"the printable runs of a binary file", "a.bin",
         "\x07Hello world\x07"
         "AAAAA\x07user@host\x07user@host.ru\x07TOC12\x07\x01\x02\xC8\xFF\x07",
         "Hello world user@host.ru TOC12 "},
        {"the Word filters", "b.doc",
         kCompoundSignature + "\x07TOC12\x07REF12\x07TOC1\x07OCRUNCERTAIN1\x07Kept words\x07",
         "TOC1 Kept words "},
        {"the Excel filters", "c.xls",
         kCompoundSignature + "\x07REF12\x07Xaxaxaxaxa\x07"
                              "Cell\x07",
         "Cell "},
        {"HTML tags skipped", "d.html",
         "<html><body><b>Bold</b> text and <a href=\"x\">a link</a></body></html>",
         "Bold  text and  a link "},
        {"UTF-16 text", "e.txt", Utf16(u"Wide text\r\nline two"), "Wide text\r\nline two "},
        {"Cyrillic letters of Windows text are skipped", "f.txt",
         Cp1251("Привет, world! абв\tЁж, "), ", world!  ,  "},
        {"Cyrillic letters of DOS text end runs, line ends vanish", "g.txt",
         Dos("Hello Мир world\r\nnext {x}"), "Hello   worldnext x "},
        {"runs end at 60 characters", "h.txt", sixty,
         sixty.substr(0, 60) + " " + sixty.substr(60, 60) + " " + sixty.substr(120) + " "},
        {"_, - and ' begin no run", "i.txt",
         "\x07-dash\x07_under\x07'quote\x07"
         "don't\x07",
         "dash under quote don't "},
        {"nothing printable", "j.bin", std::string("\x01\x02\x80\x90\x07\x07", 6), ""},
    };
    TempProgramFolder folder;
    for (const Case& c : cases) {
        folder.WriteFile(c.file, c.bytes);
        EXPECT_EQ(ExtractWords(folder.WinPath(c.file)), c.text) << c.name;
    }
    // A missing file gives the same empty text as a file with nothing printable, so the result
    // alone does not tell them apart.
    EXPECT_EQ(ExtractWords(folder.WinPath("missing.bin")), "");
}

TEST(KyUniconv, ConvertsThroughTheLibrary) {
    TempProgramFolder folder;
    // Has to come before the first SelectDocument, which asks for the class by its name; a failure
    // ends the test here.
    ASSERT_EQ(RegisterServerLibrary(TestLibraryWinPath(KESTRO_COMDS4_LIBRARY)), S_OK);
    const std::vector<std::string> fields = {"NAME", "FOLDER", "DATE", "TIME", "SIZE", "DT", "TXT"};
    struct Case {
        const char* fixture;
        std::string body; // the runs of the document's text, among the file's other runs
    };
    const Case cases[] = {
        {"word97-two-paragraphs.doc",
         " Kestrova fixture: the first paragraph.\r\rThe second paragraph , with a tab here.\r "},
        // Cyrillic letters are no part of a run: of the text only its commas, full stops and
        // blanks are left.
        {"word97-russian-two-paragraphs.doc", "    ,     .\r "},
    };
    for (const Case& c : cases) {
        folder.WriteFile(c.fixture, FixtureBytes(c.fixture));
        const ConverterAnswer answer = SelectDocument("KyUniconv", folder.WinPath(c.fixture));
        const std::string text = answer.Value("TXT");
        EXPECT_EQ(answer.status, 1) << c.fixture;
        EXPECT_EQ(answer.Names(), fields) << c.fixture;
        // Searched for, not compared whole, because runs from other parts of the file stand around
        // the body.
        EXPECT_NE(text.find(c.body), std::string::npos) << c.fixture << "\n" << text;
        // The cast matters where char is signed: a byte such as 0xC8 would be negative there,
        // never reach 0x80, and the check would pass on any text.
        EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char ch) {
            return static_cast<unsigned char>(ch) >= 0x80;
        })) << c.fixture;
        EXPECT_EQ(answer.flags, DS_TEMPORY) << c.fixture << ": the answer is not complete";
    }
    EXPECT_FALSE(FileExists(GetTempPathA() + "~kyuc.txt")) << "no text is left on disk";

    // A missing document shows in the answer, not in the creation: the object is made, but the
    // status is 0 and there are no fields.
    const ConverterAnswer missing = SelectDocument("KyUniconv", folder.WinPath("missing.doc"));
    EXPECT_TRUE(missing.created);
    EXPECT_EQ(missing.status, 0);
    EXPECT_TRUE(missing.fields.empty());
}

// A source made for one command: Fetch answers at once and leaves the set's flags alone.
TEST(KyUniconv, FetchLeavesTheSet) {
    IKyDataSource* source = new KyUniconvImpl(); // its last Release deletes it
    KyDataSet set;
    // Set to something other than the source's own DS_TEMPORY, so that a Fetch which copied its
    // flags into the set would be noticed.
    set.Flags = DS_COMPLEX;
    EXPECT_EQ(source->Fetch(&set, 0), 1);
    EXPECT_EQ(set.Flags, DS_COMPLEX);
    EXPECT_EQ(source->GetFlags(), DS_TEMPORY);
    source->Release();
}

} // namespace
