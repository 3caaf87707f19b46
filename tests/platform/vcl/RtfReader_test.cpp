/*
 * Feeds short rich text documents to ReadRtfText as tables of cases and compares the text and the
 * reported problems, then loads whole files through TRichEdit::LoadFromFile and compares lines,
 * return value and log together. The reader cases state the expected text as bytes of code page
 * 1251, so a character that page lacks is expected as a question mark. CheckReader is shared by
 * the reader tests; the TRichEdit tests set up files and a LogCapture of their own before each
 * load. A problem the reader reports is expected in the log once the same kind of text comes from
 * a file.
 */
#include "platform/vcl/RtfReader.h"

#include "platform/vcl/TRichEdit.h"
#include "platform/win/WinPaths.h"
#include "tests/support/AnsiText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One document and what must come out of it. A case that leaves problems out demands that none are
// reported, because CheckReader compares the counts as well as the wording.
struct ReaderCase {
    std::string name;
    std::string rtf;
    std::string expected;
    std::vector<std::string> problems = {}; // a part of each expected problem line
};

// Problems are matched by position, so their order is part of the expectation: for a hex escape
// cut short, "break off" must come before "hex". Only a fragment of each line is searched for,
// which leaves the rest of the wording free to change.
void CheckReader(const std::vector<ReaderCase>& cases) {
    for (const ReaderCase& c : cases) {
        const RtfText read = ReadRtfText(c.rtf);
        EXPECT_EQ(read.Text, c.expected) << c.name;
        EXPECT_EQ(read.Problems.size(), c.problems.size()) << c.name;
        // The size check above does not stop the test, so the loop is bounded by both lists and
        // cannot index past the shorter one.
        for (size_t i = 0; i < c.problems.size() && i < read.Problems.size(); ++i)
            EXPECT_NE(read.Problems[i].find(c.problems[i]), std::string::npos)
                << c.name << ": " << read.Problems[i];
    }
}

// A cell adds a tab only between cells: a row of A2 and an empty cell gives "A2", one tab and a
// line break. Section and page breaks become line breaks too. An optional hyphen vanishes while a
// non-breaking one becomes "-". Some expected literals are split because a hex escape in C++ takes
// every hex digit after it, so "\xA0" followed directly by "d" would be read as one escape.
TEST(RtfReader, GroupsAndBreaks) {
    CheckReader({
        {"groups keep their text", R"({\rtf1\ansi Hello {\b bold {\i deep}} world})",
         "Hello bold deep world"},
        {"paragraph, line and tab", R"({\rtf1 one\par two\line three\tab four\par})",
         "one\r\ntwo\r\nthree\tfour\r\n"},
        {"section and page breaks", R"({\rtf1 a\sect b\page c})", "a\r\nb\r\nc"},
        {"table rows of tab-separated cells",
         R"({\rtf1\trowd\cellx100\cellx200\intbl A1\cell B1\cell\row)"
         R"(\trowd\cellx100\cellx200\intbl A2\cell\cell\row})",
         "A1\tB1\r\nA2\t\r\n"},
        {"nested table cells", R"({\rtf1 x\nestcell y\nestcell\nestrow})", "x\ty\r\n"},
        {"line characters are not text", "{\\rtf1 split\r\n word\n}", "split word"},
        {"backslash before a line break is a paragraph", "{\\rtf1 a\\\nb\\\r\nc}", "a\r\nb\r\nc"},
        {"escaped and special symbols", R"({\rtf1 \{x\} a\\b c\~d e\_f g\-h})",
         "{x} a\\b c\xA0"
         "d e-f gh"},
        {"named characters", R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})",
         "\x97\x96\x95\x91\x92\x93\x94"},
        {"unknown control words are passed over", R"({\rtf1 a\zzunknown7 b\xyz-3c})",
         "ab"
         "c"},
        {"text after the outermost group is not read", R"({\rtf1 inside}outside)", "inside"},
        {"literal tab", "{\\rtf1 a\tb}", "a\tb"},
    });
}

// Bytes \'e9 and \'80 tell the pages apart. In 1252 they are an accented e, which 1251 lacks and
// so gives "?", and the euro sign, which 1251 holds at 0x88. Read as 1251 they would come through
// as the unchanged bytes 0xE9 and 0x80. The UTF-8 case needs neighbouring escapes gathered before
// decoding, since \'d0\'9f is a single letter.
TEST(RtfReader, CodePagesOfHexEscapes) {
    // Four ways a font can settle the page: f0 with charset 0 follows the document, f1 with
    // charset 204 means 1251, f2 names page 866 outright, and f3 has a charset the reader does not
    // map, which is expected to read as 1252 even when the document says 1251.
    const std::string fonts =
        R"({\fonttbl{\f0\froman\fcharset0 Times New Roman;}{\f1\fswiss\fcharset204 Arial Cyr;})"
        R"({\f2\fmodern\cpg866 Terminal;}{\f3\fnil\fcharset238 Arial CE;}})";
    // In the font switching case the first f1 ends with its group, while the later \f1 and \f0
    // stand in the open and last until the next switch. The default font case checks that \plain
    // goes back to the font of \deff1, so both words come out in 1251.
    CheckReader({
        {"ansicpg1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", Cp1251("Привет")},
        {"no ansicpg reads 1252", R"({\rtf1\ansi caf\'e9 \'80})", "caf? \x88"},
        {"fcharset204 font switching mid-text",
         R"({\rtf1\ansi\deff0)" + fonts +
             R"(caf\'e9 {\f1 \'cf\'f0\'e8\'e2\'e5\'f2} caf\'e9 \f1\'ec\'e8\'f0\f0 \'e9})",
         "caf? " + Cp1251("Привет") + " caf? " + Cp1251("мир") + "?"},
        {"ANSI fonts follow the document's code page",
         R"({\rtf1\ansi\ansicpg1251\deff0)" + fonts + R"(\'cf\'f0\'e8{\f1\'e2\'e5\'f2}})",
         Cp1251("Привет")},
        {"default font from deff", R"({\rtf1\ansi\deff1)" + fonts + R"(\'e4\'e0 \plain\'e4\'e0})",
         Cp1251("да да")},
        {"font code page 866", R"({\rtf1\ansi)" + fonts + R"(\f2\'8f\'e0\'a8\'a2\'a5\'e2})",
         Cp1251("Привет")},
        {"unknown font charset reads 1252",
         R"({\rtf1\ansi\ansicpg1251)" + fonts + R"(\f3 \'e9\'80})", "?\x88"},
        {"unknown ansicpg reads 1252", R"({\rtf1\ansi\ansicpg1250 \'e9\'80})", "?\x88"},
        {"ansicpg of UTF-8", R"({\rtf1\ansi\ansicpg65001 \'d0\'9f\'d1\'80 ok})", Cp1251("Пр ok")},
        {"UTF-16 code page reads 1252", R"({\rtf1\ansi\ansicpg1200 \'80ab})",
         "\x88"
         "ab"},
        {"raw 8-bit text in the code page", "{\\rtf1\\ansi\\ansicpg1251 \xCF\xF0\xE8}",
         Cp1251("При")},
        {"fonts beyond the table read the document's code page",
         R"({\rtf1\ansi\ansicpg1251)" + fonts + R"(\f77\'e4\'e0})", Cp1251("да")},
    });
}

TEST(RtfReader, UnicodeEscapes) {
    // Negative numbers have 65536 added: -10179 becomes 55357 and -8704 becomes 56832, a surrogate
    // pair for one character, hence a single "?". A lone low surrogate gives a "?" of its own. A
    // huge uc swallows everything up to the end of its group, \par included, but "ghi" after the
    // group stays. Numbers outside Unicode still yield one "?" and are reported.
    CheckReader({
        {"uc1 skips one fallback character", R"({\rtf1\uc1\u1055?\u1088?\u1080?})", Cp1251("При")},
        {"default is uc1", R"({\rtf1 \u1055\'3f\u1088\'cf!})", Cp1251("Пр!")},
        {"uc0 has no fallback", R"({\rtf1\uc0\u1055\u1088 x})", Cp1251("Прx")},
        {"uc2 skips escapes and words", R"({\rtf1\uc2\u1055\'3f\'3f\u1088 ab\u1080\tab?c})",
         Cp1251("Приc")},
        {"uc is scoped to its group", R"({\rtf1{\uc0\u1055}\u1088?})", Cp1251("Пр")},
        {"a group end cuts the fallback", R"({\rtf1{\uc3\u1055 a}bc})", Cp1251("Пbc")},
        {"negative N counts from 65536", R"({\rtf1 \u-3?\u-32768?|})", "??|"},
        {"surrogate pair is one character", R"({\rtf1 \u-10179?\u-8704?!})", "?!"},
        {"positive surrogate pair", R"({\rtf1 \u55357?\u56832?!})", "?!"},
        {"lone low surrogate", R"({\rtf1 a\u-8704?b})", "a?b"},
        {"characters 1251 lacks", R"({\rtf1 \u233?\u20013?\u8470?})", "??\xB9"},
        {"huge N", R"({\rtf1 \u99999999999999999999?x})", "?x", {"outside Unicode"}},
        {"huge negative N", R"({\rtf1 \u-99999999999?x})", "?x", {"outside Unicode"}},
        {"huge uc", R"({\rtf1{\uc99999999999999 \u1055 abc\par def}ghi})", Cp1251("П") + "ghi"},
        {"negative uc is none", R"({\rtf1\uc-4\u1055 a})", Cp1251("П") + "a"},
        {"zero and control characters are dropped", R"({\rtf1\uc0 a\u0\u7\u9 b})", "a\tb"},
    });
}

// A star in front of an unknown destination hides the whole group, nested groups included; without
// the star the text is kept. In the last case the skipped stylesheet names page 1252: had it taken
// effect, \'e4\'e0 would give two question marks instead of the 1251 word.
TEST(RtfReader, DestinationsWithoutText) {
    CheckReader({
        {"tables, info and generator",
         R"({\rtf1\ansi{\fonttbl{\f0 Times;}}{\colortbl;\red0\green0\blue0;})"
         R"({\stylesheet{\s0 Normal;}}{\info{\title Secret}{\author Ivan}})"
         R"({\*\generator Writer;}body})",
         "body"},
        {"pictures and objects",
         R"({\rtf1 a{\pict\wmetafile8 0123456789abcdef}b{\object\objemb{\*\objdata 0102})"
         R"({\result{\pict 00}}}c})",
         "abc"},
        {"starred unknown destination",
         R"({\rtf1 a{\*\xyzzy hidden {nested} text}b{\*\bkmkstart m}c})", "abc"},
        {"unknown destination without a star keeps its text", R"({\rtf1 a{\xyzzy shown}b})",
         "ashownb"},
        {"field result without its instruction",
         R"({\rtf1 see {\field{\*\fldinst HYPERLINK "http://x/"}{\fldrslt the site}}.})",
         "see the site."},
        {"list numbering text", R"({\rtf1{\listtext 1.\tab}item{\pntext\'b7\tab}two})", "itemtwo"},
        {"skipped text does not change the code page",
         R"({\rtf1\ansi\ansicpg1251{\stylesheet{\f1\ansicpg1252 x;}}\'e4\'e0})", Cp1251("да")},
    });
}

// Damage must cost as little text as possible: what was read before the break is kept, and the
// trouble is reported beside it. A bad hex escape loses only its backslash and quote, so "a\'zzb"
// gives "azzb", and inside a skipped group it is not even reported.
TEST(RtfReader, DamagedAndHostileDocuments) {
    // With the outer group this makes 100001 open groups. Text deeper than 512 is dropped, but
    // braces must still be counted there: 99999 closers, one written by hand and the last one
    // bring the depth back to zero, so " end" is read at the outermost level. The limit is
    // reported once, not once for each group beyond it.
    const std::string deep(100000, '{');
    const std::string shallow(100000, '}');
    // The \bin cases check that the data is stepped over by its length, not scanned: braces and
    // backslashes in it must not open or close groups. In the skipped picture, three of the four
    // closing braces are data and the fourth ends the group, so "x" is text again. The explicit
    // length 20 keeps the zero byte in the string, where a plain literal would end. As a fallback,
    // the control word and its two bytes count as one character.
    CheckReader({
        {"groups break off", R"({\rtf1 abc {\b def)", "abc def", {"break off"}},
        {"cut inside a control word", R"({\rtf1 abc\pa)", "abc", {"break off"}},
        {"cut inside a hex escape", R"({\rtf1 abc\'c)", "abc", {"break off", "hex"}},
        {"cut after a backslash", "{\\rtf1 abc\\", "abc", {"break off"}},
        {"bad hex escape", R"({\rtf1 a\'zzb})", "azzb", {"hex digits"}},
        {"bad hex escape in a skipped group", R"({\rtf1{\pict \'zz}ok})", "ok"},
        {"bin with a forged length",
         R"({\rtf1 ab\bin999999999 cd})",
         "ab",
         {"break off", "claims more"}},
        {"bin data is not text", std::string("{\\rtf1 a\\bin4 {}\\\0b}", 20), "ab"},
        {"bin as a fallback character", std::string("{\\rtf1\\u1055\\bin2 xy!}"),
         Cp1251("П") + "!"},
        {"bin in a skipped group", std::string("{\\rtf1{\\pict\\bin3 }}}}x}"), "x"},
        {"deep nesting",
         "{\\rtf1 start" + deep + "deep\\'cf" + shallow.substr(0, 99999) + "} end}",
         "start end",
         {"deeper than 512"}},
        {"deep nesting that never closes",
         "{\\rtf1 start" + deep,
         "start",
         {"with 100001 still open", "deeper than 512"}},
        {"endless control word", "{\\rtf1 a\\" + std::string(200000, 'x') + " b}", "ab"},
        {"endless number", "{\\rtf1 a\\fs" + std::string(200000, '9') + " b}", "ab"},
        {"font table with too many fonts",
         [] {
             std::string rtf = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl";
             // 5000 fonts are 904 over the limit of 4096, yet the problem is expected once. The
             // text then picks f4999, and its two bytes must still be read in the document's page
             // 1251.
             for (int f = 0; f < 5000; ++f)
                 rtf += "{\\f" + std::to_string(f) + "\\fcharset0 F;}";
             return rtf + "}\\f4999\\'e4\\'e0}";
         }(),
         Cp1251("да"),
         {"more than 4096 fonts"}},
        {"stray close before any group", "}abc", ""},
        {"nothing", "", ""},
    });
}

// The words of real documents, as a word processor saved them.
TEST(TRichEdit, LoadsDocumentsInAnsi) {
    TempProgramFolder folder;
    // Three steps up from this source file lead to the tests folder, so the source tree has to be
    // in place, at the path it was compiled from, when the test runs.
    const std::filesystem::path fixtures =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" /
        "documents";
    struct Case {
        std::string file;
        std::vector<std::string> expected;
    };
    // Table rows are expected as one line with tabs between the cells. In the English document the
    // accented letters become "?" while the dash and the curly quotes survive, because 1251 has
    // those.
    const std::vector<Case> cases = {
        {"english.rtf",
         {"Quarterly Report", "The warehouse inventory was completed on schedule.\tItem\tCount",
          "Second line", "after a break, caf? na?ve \x97 \x93quoted\x94.", "Apples\t120",
          "Pears\t75", "Signed by the manager."}},
        {"russian.rtf",
         {Cp1251("Отчёт о складе"),
          Cp1251("Инвентаризация склада завершена в срок.\tТовар\tКоличество"),
          Cp1251("Ёлка и ёжик; English words inside; знак № 5."), Cp1251("Яблоки\t120"),
          Cp1251("Груши\t75"), Cp1251("Подписано заведующим.")}},
        {"russian-cp1251.rtf",
         {Cp1251("Служебная записка"),
          Cp1251("Прошу выделить два компьютера для отдела снабжения."),
          "Model: Celeron 566, RAM 64 MB", Cp1251("Итого:\t2"), Cp1251("Отдел\tКоличество"),
          Cp1251("Снабжение\t2"), Cp1251("Ёмкость диска — 10 ГБ; intranet"), "",
          Cp1251("Начальник отдела")}},
    };
    for (const Case& c : cases) {
        std::string path;
        // Nothing can be loaded without a path, so a failure here ends the test and the files
        // after it are not tried.
        ASSERT_TRUE(LinuxPathToWin((fixtures / c.file).string(), path)) << c.file;
        // Set up before the load and anew for each file, so that lines logged for one document are
        // not counted against the next.
        LogCapture log;
        TRichEdit edit;
        EXPECT_TRUE(edit.LoadFromFile(path)) << c.file;
        EXPECT_EQ(Lines(edit.Lines), c.expected) << c.file;
        EXPECT_TRUE(log.lines.empty()) << c.file << ": " << log.All();
    }
}

// Text counts as rich only if "{\rtf1" starts at the first byte: one space before it, or
// PlainText, and the markup is shown as it stands. Plain text may break its lines with CR LF, LF
// or CR alone, even mixed in one file.
TEST(TRichEdit, LoadsWhatIsNotRichTextAsText) {
    TempProgramFolder folder;
    struct Case {
        std::string name;
        std::string content;
        bool plainText;
        std::vector<std::string> expected;
        std::string logged;
    };
    // The zero byte case needs its length of 10 for the bytes after the zero to reach the file;
    // "abc", CR LF and "de" take offsets 0 to 6, hence the logged 7. Both that and the unclosed
    // groups are logged, but the load still succeeds with the text read so far.
    const std::vector<Case> cases = {
        {"plain text in 1251",
         "\xCF\xF0\xE8\xE2\xE5\xF2\r\nline two\nthree\rfour",
         false,
         {Cp1251("Привет"), "line two", "three", "four"},
         ""},
        {"text that mentions rtf later",
         " {\\rtf1 not at the start}",
         false,
         {" {\\rtf1 not at the start}"},
         ""},
        {"plain-text mode shows rich text as it is",
         "{\\rtf1 \\b x\\par}",
         true,
         {"{\\rtf1 \\b x\\par}"},
         ""},
        {"a zero byte ends the text",
         std::string("abc\r\nde\0fg", 10),
         false,
         {"abc", "de"},
         "zero byte at 7"},
        {"rich text whose groups break off",
         "{\\rtf1 abc\\par de",
         false,
         {"abc", "de"},
         "break off"},
        {"empty file", "", false, {}, ""},
    };
    for (const Case& c : cases) {
        folder.WriteFile("doc.rtf", c.content);
        LogCapture log;
        TRichEdit edit;
        edit.PlainText = c.plainText;
        // A load replaces the lines and does not add to them; for the empty file this is the only
        // sign that anything was done.
        edit.Lines.Add("left over");
        EXPECT_TRUE(edit.LoadFromFile(folder.WinPath("doc.rtf"))) << c.name;
        EXPECT_EQ(Lines(edit.Lines), c.expected) << c.name;
        // A case without a logged text asks for complete silence, the others for exactly one line
        // with that text.
        if (c.logged.empty())
            EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.All();
        else
            EXPECT_EQ(log.Count(c.logged), 1u) << c.name << ": " << log.All();
    }
}

// A failed load returns false and also empties the control, so a caller who ignores the result
// does not go on showing the previous document.
TEST(TRichEdit, FilesThatCannotBeReadLeaveNoLines) {
    TempProgramFolder folder;
    // A folder named like a document: its ending must not be enough to have it taken for a file.
    folder.MakeDir("folder.rtf");
    struct Case {
        std::string name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"missing file", folder.WinPath("missing.rtf")},
        {"a folder", folder.WinPath("folder.rtf")},
        {"drive not in the table", "Q:\\docs\\a.rtf"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        TRichEdit edit;
        edit.Lines.Add("left over");
        EXPECT_FALSE(edit.LoadFromFile(c.path)) << c.name;
        EXPECT_EQ(edit.Lines.Count(), 0) << c.name;
        EXPECT_EQ(log.Count("cannot open"), 1u) << c.name << ": " << log.All();
    }
}

// A 100 MB line, written on the fly: only its first 64 MiB are read.
TEST(TRichEdit, ReadsOnlyTheHeadOfAHugeFile) {
    TempProgramFolder folder;
    constexpr size_t kHead = 64u << 20;
    constexpr size_t kSize = 100u << 20;
    {
        // The stream lives in its own block so that it is closed, and its buffer written out,
        // before the control opens the file.
        std::ofstream out(folder.Path("huge.txt"), std::ios::binary);
        const std::string chunk(1u << 20, 'a');
        const std::string tail(1u << 20, 'b');
        // Of the 100 blocks of 1 MiB, the first 64 are "a" and the other 36 "b". The change falls
        // exactly on the limit, so one byte too many would bring in a "b" and one too few would
        // show in the size.
        for (size_t written = 0; written < kSize; written += chunk.size())
            out.write(written < kHead ? chunk.data() : tail.data(),
                      static_cast<std::streamsize>(chunk.size()));
        ASSERT_TRUE(out.good());
    }
    LogCapture log;
    TRichEdit edit;
    EXPECT_TRUE(edit.LoadFromFile(folder.WinPath("huge.txt")));
    ASSERT_EQ(edit.Lines.Count(), 1);
    EXPECT_EQ(edit.Lines.Strings(0).size(), kHead);
    EXPECT_EQ(edit.Lines.Strings(0).find('b'), std::string::npos);
    EXPECT_EQ(log.Count("only the first 67108864 are read"), 1u) << log.All();
}

// A file of nothing but line breaks keeps a bounded number of lines and all of its text.
TEST(TRichEdit, BoundsTheNumberOfLines) {
    TempProgramFolder folder;
    // With 65536 lines allowed and 65539 breaks written, the first 65535 lines use up one break
    // each. Four breaks and "last" remain, and they go into the last line unsplit, so no text is
    // lost.
    constexpr int kMaxLines = 1 << 16;
    std::string content;
    for (int i = 0; i < kMaxLines + 3; ++i)
        content += "\n";
    content += "last";
    folder.WriteFile("breaks.txt", content);
    LogCapture log;
    TRichEdit edit;
    EXPECT_TRUE(edit.LoadFromFile(folder.WinPath("breaks.txt")));
    ASSERT_EQ(edit.Lines.Count(), kMaxLines);
    EXPECT_EQ(edit.Lines.Strings(kMaxLines - 1), "\n\n\n\nlast");
    EXPECT_EQ(log.Count("the rest is kept in the last one"), 1u) << log.All();
}

} // namespace
