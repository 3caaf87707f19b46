/*
 * Checks how plain text files in several encodings become 1251 text with a CHARSET field.
 * DetectTextCodePage is tested directly on byte strings for its choice between the Windows and DOS
 * readings, and TextFileToAnsi on a document filled in by hand. The remaining tests send files
 * through the converter and compare the record. Log lines count as part of the result: several
 * tests demand silence as strictly as others demand a message.
 */
#include "CONVERTERS/KyDocumentFile.h"
#include "CONVERTERS/KyTextCodePage.h"
#include "CONVERTERS/KyTextImpl.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/LocalWriteTime.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

using KyTextTest = ConverterTest;

TEST_F(KyTextTest, ConvertsTextsOfEveryCodePage) {
    ASSERT_EQ(RegisterLibrary(), S_OK);
    // One text stands behind seven fixtures in different encodings, so each of them must give
    // exactly the same TXT.
    const std::string order = "Приказ по складу\r\n"
                              "Сотрудникам отдела снабжения прибыть к девяти часам.\r\n"
                              "Ёлки и ёжики на склад не принимать; ответственный - Петров.\r\n";
    struct Case {
        std::string file;
        std::string txt; // UTF-8 here, 1251 in the record
    };
    // 1251 has no line-drawing characters, so the expected text shows DOS boxes in ASCII: + for
    // corners, = and - for lines, | for sides and # for blocks.
    const std::vector<Case> cases = {
        {"text-cp1251.txt", order},
        {"text-cp866.txt", order},
        {"text-koi8r.txt", order},
        {"text-utf8.txt", order},
        {"text-utf8-bom.txt", order},
        {"text-utf16le-bom.txt", order},
        {"text-utf16be-bom.txt", order},
        {"text-english.txt", "Quarterly stock report\r\nApples: 120 boxes, pears: 75 boxes.\r\n"},
        // Typographic punctuation and signs, which the other code page reads as lone letters.
        {"text-english-cp1251-typographic.txt",
         "Notes from the staff meeting\r\n"
         "We didn’t finish the “winter plan” — it’s moved to Friday.\r\n"
         "Heating costs rose to €2,400 a month (early – late season), so doors stay shut…\r\n"
         "© Facilities office, «internal use».\r\n"},
        {"text-english-cp1251-degree-euro.txt",
         "Greenhouse log\r\nKeep the seedlings at 20 °C by day and 16 °C by night.\r\n"
         "The new lamps cost €45 each.\r\n"},
        {"text-english-cp866-degree.txt",
         "Greenhouse log\r\nKeep the seedlings at 20 °C by day and 16 °C by night.\r\n"
         "Water them when the soil is below 12 °C.\r\n"},
        {"text-english-cp866-graphics.txt", "+==============================+\r\n"
                                            "| Warehouse stock, 20 °C       |\r\n"
                                            "+==============================+\r\n"
                                            "+--------+-----+\r\n"
                                            "| apples |  120|\r\n"
                                            "+--------+-----+\r\n"
                                            "| pears  |   75|\r\n"
                                            "+--------+-----+\r\n"
                                            "Filled: ###### 66%\r\n"},
        {"text-russian-cp1251-typographic.txt",
         "Приказ № 12\r\n«Зимний план» — перенести на пятницу…\r\n"
         "Отопление обходится в €2400 в месяц, в цехе не ниже 18 °C.\r\n"},
        {"text-russian-cp866-degree.txt",
         "Приказ № 12\r\nВ цехе держать не ниже 18 °C; ёлки убрать на склад.\r\n"
         "+--------+\r\n| Зима   |\r\n+--------+\r\n"},
        {"text-koi8r-degree.txt",
         "Отчёт о теплице\r\nрассаду держать при 20 °C, поливать утром и вечером.\r\n"},
    };
    // In this record DT comes before SIZE and CHARSET is last, unlike the order the Word and RTF
    // tests expect.
    const std::vector<std::string> fields = {"NAME", "FOLDER", "DATE", "TIME",
                                             "DT",   "SIZE",   "TXT",  "CHARSET"};
    for (const Case& c : cases)
        ASSERT_NO_FATAL_FAILURE(
            ExpectFixtureConverted<KyTextImpl>("KyText", c.file, fields, c.txt, DS_PERSISTENT));
}

TEST_F(KyTextTest, RecordsTheFile) {
    ASSERT_EQ(RegisterLibrary(), S_OK);
    folder.WriteFile("notes/a.txt", "abc");
    SetLocalWriteTime(folder.Path("notes/a.txt"), 2004, 1, 29, 9, 5, 6);
    const ConverterAnswer answer = SelectDocument("KyText", folder.WinPath("notes\\a.txt"));
    EXPECT_EQ(answer.status, 1);
    // The comparison covers the order of the fields too. Pure ASCII gives no hint of its code
    // page, and the record then names windows-1251.
    EXPECT_EQ(answer.fields,
              (std::vector<std::pair<std::string, std::string>>{{"NAME", "a.txt"},
                                                                {"FOLDER", folder.WinPath("notes")},
                                                                {"DATE", "2004.01.29"},
                                                                {"TIME", "9:05:06"},
                                                                {"DT", "38015"},
                                                                {"SIZE", "3"},
                                                                {"TXT", "abc"},
                                                                {"CHARSET", "windows-1251"}}));
}

// The judgement on the head of a file of the given size.
TEST(KyTextCodePage, DetectJudgesASampleOfTheHead) {
    const auto repeat = [](size_t count, char c) { return std::string(count, c); };
    const std::string dosWord = "\x8F\xE0\xA8\xA2\xA5\xE2"; // Привет in 866
    struct Case {
        std::string name;
        std::string head;
        int64_t size; // -1: the head's own size
        // 1 is the Windows reading and 0 the DOS one. 1 is also expected where nothing speaks for
        // DOS, as with an empty head or pure ASCII.
        int expected;
    };
    // The cases come in pairs on either side of a limit. With 1717 letters and a space, only two
    // bytes of the DOS word fall within the first 1720, and two letters make no word; with one
    // letter fewer, three do, and the answer turns to 0. The 8192 pair works the same way. For
    // zeros, 2 of 20 bytes is exactly a tenth and still text, while 2 of 5 is binary. The last
    // case has 10 zeros in a head of 13 bytes, but they are weighed against a size of 100000.
    const std::vector<Case> cases = {
        {"nothing", "", -1, 1},
        {"pure ASCII", "plain text", -1, 1},
        {"DOS letters", dosWord, -1, 0},
        {"Windows letters", "\xCF\xF0\xE8\xE2\xE5\xF2", -1, 1},
        {"three DOS letters make a word", "\x8F\xE0\xA8", -1, 0},
        {"two DOS letters make none", "\x8F\xE0", -1, 1},
        // The Windows word мир reads as a DOS word too.
        {"the reading with more letters in words wins", dosWord + " \xEC\xE8\xF0", -1, 0},
        {"as many in each reading: the signs decide", "\xE0\xE0\xE0", -1, 1},
        {"Windows quotes, dashes and euro", "don\x92t \x93say\x94 \x97 \x88 20\x85", -1, 1},
        {"an ellipsis before a closing quote", "\x93Wait\x85\x94 \x96 \xABno\xBB", -1, 1},
        {"the DOS degree sign", "it is 20\xF8 outside", -1, 0},
        {"a DOS box line reads as Windows capitals", "\xC9\xCD\xCD\xCD\xCD\xBB", -1, 0},
        {"a short DOS box", "\xDA\xC4\xC4\xBF\r\n\xC0\xC4\xC4\xD9", -1, 0},
        {"a Windows word in capitals", "\xCF\xD0\xC8\xCA\xC0\xC7 12", -1, 1},
        {"KOI8-R small letters read as Windows capitals", "\xCD\xC9\xD2 \xC4\xCF\xCD", -1, 1},
        {"zeros over a tenth of the size: binary", std::string("\x80\x80\x80\0\0", 5), -1, 1},
        {"zeros at a tenth of the size", repeat(18, '\x80') + std::string(2, '\0'), -1, 0},
        {"a file below 2560 bytes is judged whole", repeat(2555, 'a') + " \x8F\xE0\xA8", -1, 0},
        {"a file of 3000 bytes on its first 1720",
         repeat(1717, 'a') + " " + dosWord + repeat(1276, 'a'), -1, 1},
        {"the 1720th byte of 3000 counts", repeat(1716, 'a') + " " + dosWord + repeat(1277, 'a'),
         -1, 0},
        {"a file of 100000 bytes on its first 8192",
         repeat(8189, 'a') + " " + dosWord + repeat(91804, 'a'), -1, 1},
        {"the 8192nd byte of 100000 counts", repeat(8188, 'a') + " " + dosWord + repeat(91805, 'a'),
         -1, 0},
        {"a head shorter than the sample", repeat(10, '\x80'), 100000, 0},
        {"zeros counted against the whole size", std::string(10, '\0') + "\x80\x80\x80", 100000, 0},
    };
    for (const Case& c : cases) {
        // A separate size stands for a file larger than the head passed in, since both the sample
        // length and the share of zeros depend on it.
        const int64_t size = c.size < 0 ? static_cast<int64_t>(c.head.size()) : c.size;
        EXPECT_EQ(DetectTextCodePage(c.head, size), c.expected) << c.name;
    }
}

// Real files: what the judgement and the decoding make of them, with their log lines.
TEST_F(KyTextTest, DecodesAsTheBytesSay) {
    struct Case {
        std::string name;
        std::string content;
        std::string txt;
        // Unlike an empty entry in the Word table, an empty string here demands that nothing at
        // all is logged.
        std::string logged;  // a log line holds this; empty: no log line
        std::string charset; // the record's CHARSET, which the server names
    };
    // Judged on the head alone, the whole file would read the other way.
    const std::string windowsHead = std::string(1720, '\xE0') + std::string(1280, '\x80');
    // The 8192 bytes of 0xA0 are letters in 866 only, and the 91808 bytes of 0xF8 are letters in
    // 1251 only, so a count over the whole file would choose Windows. With the DOS reading, 0xA0
    // becomes 0xE0 and 0xF8, the degree sign, becomes 0xB0.
    const std::string dosHead = std::string(8192, '\xA0') + std::string(91808, '\xF8');
    // Strings with zero bytes carry their length, because a literal alone would end at the first
    // zero. Offsets in the log count from the start of the file, mark included: 2 bytes of mark
    // and two characters put the zero character at 6. A byte sequence that forms no character
    // gives "?" and a log line, while a valid character that 1251 lacks gives "?" silently.
    const std::vector<Case> cases = {
        {"a Windows head of 3000 bytes keeps the whole text", windowsHead, windowsHead, "",
         "windows-1251"},
        {"a DOS head of 100000 bytes converts the whole text", dosHead,
         std::string(8192, '\xE0') + std::string(91808, '\xB0'), "", "ibm866"},
        {"a zero byte ends the text", std::string("abc\0def", 7), "abc", "zero byte at offset 3",
         "windows-1251"},
        {"UTF-16 ends at its first zero character",
         std::string("\xFF\xFE"
                     "a\0b\0\0\0c\0",
                     10),
         "ab", "zero byte at offset 6", "utf-16le"},
        {"UTF-16 with an odd byte at its end",
         std::string("\xFF\xFE"
                     "a\0b",
                     5),
         "a?", "form no character", "utf-16le"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0a\0b", 6), "ab", "", "utf-16be"},
        {"a UTF-8 mark with a broken byte",
         "\xEF\xBB\xBF"
         "a\xFF"
         "b",
         "a?b", "form no character", "utf-8"},
        {"UTF-8 with a character 1251 lacks", "caf\xC3\xA9 \xD0\xB4\xD0\xB0",
         "caf? " + Cp1251("да"), "", "utf-8"},
        {"KOI8-R text", "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2", Cp1251("Привет мир"), "",
         "koi8-r"},
        {"1251 text", Cp1251("Привет мир"), Cp1251("Привет мир"), "", "windows-1251"},
        {"an empty file", "", "", "", "windows-1251"},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the check for an empty log from seeing lines of
        // earlier cases.
        LogCapture log;
        folder.WriteFile("text.txt", c.content);
        const ConverterAnswer answer = SelectDocumentHere<KyTextImpl>(folder.WinPath("text.txt"));
        EXPECT_EQ(answer.status, 1) << c.name;
        EXPECT_EQ(answer.Value("TXT"), c.txt) << c.name;
        EXPECT_EQ(answer.Value("CHARSET"), c.charset) << c.name;
        if (c.logged.empty())
            EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.All();
        else
            EXPECT_EQ(log.Count(c.logged), 1u) << c.name << ": " << log.All();
    }
}

TEST_F(KyTextTest, RefusesWhatIsNoFile) {
    // Runs the same shared checks as the RTF test, with this converter's class and extension.
    ExpectRefusesWhatIsNoFile<KyTextImpl>(".txt");
}

// The head of a larger file is decoded up to its last whole character.
TEST(KyTextCodePage, DecodesTheHeadOfALargerFile) {
    struct Case {
        std::string name;
        std::string head;
        std::string txt;
    };
    // The incomplete bytes at the end are dropped: one byte of a two-byte character in the first
    // case, two bytes of 0xE2 0x80 in the third. In 1251 each byte is a whole character, so
    // nothing is lost.
    const std::vector<Case> cases = {
        {"UTF-8 cut inside a character", "\xD0\xB4\xD0\xB0 \xD0\xB4\xD0", Cp1251("да д")},
        {"UTF-8 cut after a character", "\xD0\xB4\xD0\xB0", Cp1251("да")},
        {"UTF-8 with its mark cut inside a character", "\xEF\xBB\xBF\xD0\xB4\xE2\x80", Cp1251("д")},
        {"1251 keeps every byte", Cp1251("дом"), Cp1251("дом")},
    };
    for (const Case& c : cases) {
        LogCapture log;
        KyDocumentFile document;
        document.Bytes = c.head;
        // Size larger than Bytes, together with Cut, describes a file of which only the head was
        // read. Without a cut, broken UTF-8 is expected to give "?" and a log line, as in
        // DecodesAsTheBytesSay; here the log must stay empty.
        document.Size = 1000;
        document.Cut = true;
        // The test creates no file at this path, as the bytes come from the document object.
        EXPECT_EQ(TextFileToAnsi("C:\\big.txt", document), c.txt) << c.name;
        EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.All();
    }
}

// One 100 MB line: converted from its first 64 MiB, with one log line for the cut.
TEST_F(KyTextTest, ConvertsTheHeadOfAHugeLineStress) {
    const std::string word = Cp1251("слово ");
    {
        std::string chunk;
        // Adds whole words of 6 bytes until the chunk reaches 1 MiB, which gives 1048578 bytes.
        // The line thus has no broken word where two chunks meet.
        while (chunk.size() < (1 << 20))
            chunk += word;
        // Closed at the end of the block, so the whole file is on disk before it is converted and
        // measured.
        std::ofstream out(folder.Path("huge.txt"), std::ios::binary);
        for (int i = 0; i < 100; ++i)
            out << chunk;
    }
    LogCapture log;
    const ConverterAnswer answer = SelectDocumentHere<KyTextImpl>(folder.WinPath("huge.txt"));
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.Value("SIZE"), std::to_string(fs::file_size(folder.Path("huge.txt"))));
    const std::string txt = answer.Value("TXT");
    // The text is 1251 already, one byte for each character, so the 64 MiB that are read give
    // exactly as many bytes of TXT.
    EXPECT_EQ(txt.size(), size_t{64} << 20);
    EXPECT_EQ(txt.substr(0, 12), Cp1251("слово слово "));
    // Together with the next check, this shows that the notice about the cut is the only line
    // logged.
    EXPECT_EQ(log.lines.size(), 1u) << log.All();
    EXPECT_EQ(log.Count("is converted from its first 67108864"), 1u) << log.All();
}

} // namespace
