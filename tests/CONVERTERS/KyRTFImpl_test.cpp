/*
 * Checks the conversion of RTF files to 1251 text and the record around it. Real fixtures cover
 * whole documents in English and Russian, and short strings written to the test folder cover the
 * field order and malformed input. A sparse file of 100 MiB covers the limit on how much is read.
 * Tests that reach the converter by the name "KyRTF" register the library first, while the others
 * pass the class directly. The cases with malformed input and the huge file also look at the
 * captured log.
 */
#include "CONVERTERS/KyRTFImpl.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/LocalWriteTime.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

using KyRTFTest = ConverterTest;

TEST_F(KyRTFTest, ConvertsDocumentsOfAWordProcessor) {
    ASSERT_EQ(RegisterLibrary(), S_OK);
    struct Case {
        std::string file;
        std::string txt; // UTF-8 here, 1251 in the record
    };
    // Each paragraph ends in \r\n, the last one included, and characters such as & and < come
    // through as they are, without any escaping.
    const std::vector<Case> cases = {
        {"note-english.rtf", "Library Opening Hours\r\n"
                             "The reading room opens at nine & closes at six.\r\n"
                             "Bring your card; visitors sign the \"guest\" book <at the desk>.\r\n"
                             "Monday\t9-18\r\n"
                             "Saturday\t10-14\r\n"
                             "Closed on public holidays.\r\n"},
        {"note-russian.rtf", "Часы работы библиотеки\r\n"
                             "Читальный зал открыт с девяти & до шести.\r\n"
                             "Ёжик и ёлка; пропуск № 5 обязателен.\r\n"
                             "Понедельник\t9-18\r\n"
                             "Суббота\t10-14\r\n"
                             "В праздничные дни закрыто.\r\n"},
    };
    const std::vector<std::string> fields = {"NAME", "FOLDER", "DATE", "TIME", "SIZE", "DT", "TXT"};
    // An ASSERT inside a helper returns only from that helper. ASSERT_NO_FATAL_FAILURE carries the
    // stop over to this test, so the loop does not go on after a fatal failure.
    for (const Case& c : cases)
        ASSERT_NO_FATAL_FAILURE(
            ExpectFixtureConverted<KyRTFImpl>("KyRTF", c.file, fields, c.txt, DS_PERSISTENT));
}

TEST_F(KyRTFTest, RecordsTheFile) {
    ASSERT_EQ(RegisterLibrary(), S_OK);
    folder.WriteFile("letters/a.rtf", "{\\rtf1 Hello}");
    // An even second reads the same whether or not the time is rounded to the two-second steps of
    // DOS times, so this test does not depend on that rounding.
    SetLocalWriteTime(folder.Path("letters/a.rtf"), 2004, 1, 29, 9, 5, 6);
    const ConverterAnswer answer = SelectDocument("KyRTF", folder.WinPath("letters\\a.rtf"));
    EXPECT_EQ(answer.status, 1);
    // SIZE is the length of the file, not of the text: "{\rtf1 Hello}" has 13 bytes, while its TXT
    // has 7.
    EXPECT_EQ(answer.fields, (std::vector<std::pair<std::string, std::string>>{
                                 {"NAME", "a.rtf"},
                                 {"FOLDER", folder.WinPath("letters")},
                                 {"DATE", "2004.01.29"},
                                 {"TIME", "9:05:06"},
                                 {"SIZE", "13"},
                                 {"DT", "38015"},
                                 {"TXT", "Hello\r\n"}}));
}

// Documents from anyone: a status and what text there is, a log line for what is wrong.
TEST_F(KyRTFTest, SurvivesBrokenDocuments) {
    struct Case {
        std::string name;
        std::string content;
        std::string txt;
        bool logged; // the control logs a fault
    };
    // Opens 100000 nested groups and closes none. The expected text keeps "top ", which comes
    // before the nesting, and lacks "inner" from its bottom.
    std::string deep = "{\\rtf1 top ";
    for (int i = 0; i < 100000; ++i)
        deep += "{\\b ";
    deep += "inner";
    // Text after the brace that closes the document is dropped without a log line, while groups
    // left open keep their text and log one. An empty file gives an empty TXT, without the \r\n
    // that ends the others.
    const std::vector<Case> cases = {
        {"groups that never close", "{\\rtf1 one {\\b two} {\\i three", "one two three\r\n", true},
        {"closes without opens", "{\\rtf1 one}}} two", "one\r\n", false},
        {"deep nesting that never closes", deep, "top \r\n", true},
        {"text that is no rich text", "plain\r\nlines", "plain\r\nlines\r\n", false},
        {"an empty file", "", "", false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        folder.WriteFile("doc.rtf", c.content);
        const ConverterAnswer answer = SelectDocumentHere<KyRTFImpl>(folder.WinPath("doc.rtf"));
        EXPECT_EQ(answer.status, 1) << c.name;
        EXPECT_EQ(answer.Value("TXT"), c.txt) << c.name;
        // Checks both ways: a fault that must be logged, and silence where the input counts as
        // acceptable.
        EXPECT_EQ(!log.lines.empty(), c.logged) << c.name << ": " << log.All();
    }
}

TEST_F(KyRTFTest, RefusesWhatIsNoFile) {
    ExpectRefusesWhatIsNoFile<KyRTFImpl>(".rtf");
}

// A file of one 100 MB line, whose document closes after its first megabyte: the control
// reads only the file's first 64 MiB, and says so.
TEST_F(KyRTFTest, ConvertsTheHeadOfAHugeLineStress) {
    const std::string path = folder.Path("huge.rtf");
    {
        std::string words;
        while (words.size() < (1 << 20))
            words += "word ";
        // The stream has to be closed at the end of this block, so that its buffered bytes are on
        // disk before the file is resized.
        std::ofstream out(path, std::ios::binary);
        out << "{\\rtf1\\ansi " << words << "}";
    }
    fs::resize_file(path, 100 << 20); // the rest of the line: zero bytes, no disk
    LogCapture log;
    const ConverterAnswer answer = SelectDocumentHere<KyRTFImpl>(folder.WinPath("huge.rtf"));
    EXPECT_EQ(answer.status, 1);
    // SIZE gives the full 104857600 bytes, although only the head is read.
    EXPECT_EQ(answer.Value("SIZE"), std::to_string(100 << 20));
    const std::string txt = answer.Value("TXT");
    EXPECT_EQ(txt.substr(0, 10), "word word ");
    // The words take 1048580 bytes, so a text within 2 MiB shows that the zeros after the closing
    // brace add nothing of that order.
    EXPECT_LE(txt.size(), size_t{2} << 20);
    EXPECT_EQ(log.Count("only the first 67108864 are read"), 1u) << log.All();
}

} // namespace
