/*
 * Checks the HTML converter at two levels. KyHtmlConverter is fed pages as byte strings, and its
 * title, body and result are compared; KyHtmlImpl is run on files in a temporary folder, and the
 * record's fields, status, flags and log lines are compared. The two levels join in the TXT field,
 * which is the title, a line feed and then the body, so a page without a title still starts its
 * TXT with a line feed. Expected text is in 1251, written as byte escapes or converted from the
 * UTF-8 of this source.
 */
#include "CONVERTERS/KyHtmlConverter.h"
#include "CONVERTERS/KyHtmlImpl.h"
#include "kernel/KyRegistryUtils.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/LocalWriteTime.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

using KyHtmlTest = ConverterTest;

// The same order, in 1251, in the pages of each character set.
const std::string kOrderTitle = "Приказ по складу";
// One expected text serves six pages, so a character set that is detected or decoded wrongly shows
// up as a difference from its neighbours.
const std::string kOrderBody = "\n Приказ по складу\n Сотрудникам отдела снабжения прибыть к "
                               "девяти часам.\n\nЁлки и ёжики на склад не принимать.\n\n";

// The same order with its punctuation and signs written as character references.
const std::string kReferencesTitle = "Приказ № 12 — «Зимний план»";
// Each sign used here has a place in 1251, so none of them may turn into a blank or a question
// mark.
const std::string kReferencesBody =
    "\n Приказ № 12\n «Зимний план» — перенести на пятницу…\n\nОтопление обходится в €2400 в "
    "месяц – в цехе не ниже 18°C.\n Сотрудники отдела: “Петров” & «д’Артаньян».\n\n";

// Runs the stored pages through the whole converter. TITLE is among the expected fields because
// each of these pages has a title, and the same title must open the TXT.
TEST_F(KyHtmlTest, ConvertsPagesOfEveryCharacterSet) {
    ASSERT_EQ(RegisterLibrary(), S_OK);
    struct Case {
        std::string file;
        std::string txt; // UTF-8 here, 1251 in the record
    };
    const std::vector<Case> cases = {
        {"page-utf8.html", kOrderTitle + "\n" + kOrderBody},
        {"page-utf8-meta.html", kOrderTitle + "\n" + kOrderBody},
        {"page-cp1251.html", kOrderTitle + "\n" + kOrderBody},
        {"page-cp1251-meta.html", kOrderTitle + "\n" + kOrderBody},
        {"page-koi8r.html", kOrderTitle + "\n" + kOrderBody},
        {"page-koi8r-meta.html", kOrderTitle + "\n" + kOrderBody},
        // As a word processor saved them: its lines break inside paragraphs, and &quot; leaves
        // its padding blank after the quote.
        {"note-english.html",
         "Library Opening Hours\n\n\nLibrary Opening Hours\n The reading room\n\nopens at nine & "
         "closes at six.\n Bring your card;\n\nvisitors sign the \" guest\" book < at the desk> "
         ".\n Monday\n 9-18\n Saturday\n 10-14\n Closed on public\n\nholidays.\n\n"},
        // Punctuation and signs written as references, in the title too; one page writes its
        // Cyrillic letters so. References to characters 1251 lacks leave blanks.
        {"page-utf8-references.html", kReferencesTitle + "\n" + kReferencesBody},
        {"page-cp1251-references.html", kReferencesTitle + "\n" + kReferencesBody},
        {"page-koi8r-references.html", kReferencesTitle + "\n" + kReferencesBody},
        {"page-ascii-references.html",
         "Часы работы – Opening hours\n\n Читальный зал открыт с девяти до шести.\n\nThe "
         "reading room opens at nine & closes at six — don’t be late…\n Пропуск № 5, © 2004,      "
         "&#12345678;.\n\n"},
        {"note-russian.html",
         "Часы работы библиотеки\n\n\nЧасы работы библиотеки\n Читальный\n\nзал открыт с девяти "
         "& до шести.\n Ёжик и ёлка;\n\nпропуск № 5 обязателен.\n Понедельник\n 9-18\n "
         "Суббота\n 10-14\n В праздничные\n\nдни закрыто.\n\n"},
    };
    const std::vector<std::string> fields = {"NAME", "FOLDER", "DATE", "TIME",
                                             "DT",   "SIZE",   "TXT",  "TITLE"};
    // The converter is never complete: DS_PERSISTENT alone.
    for (const Case& c : cases)
        ASSERT_NO_FATAL_FAILURE(
            ExpectFixtureConverted<KyHtmlImpl>("KyHtml", c.file, fields, c.txt, DS_PERSISTENT));
}

// Checks the fields that describe the file itself: name, folder, date, time and size, for a path
// with Cyrillic letters and for a file directly in a drive's root.
TEST_F(KyHtmlTest, RecordsTheFileAsTheListingDoes) {
    ASSERT_EQ(RegisterLibrary(), S_OK);
    folder.MakeDir("drive");
    // Makes the folder "drive" answer as D:, so that drive/root.html can be opened as D:\root.html
    // and its FOLDER has to be "D:\" with the backslash.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", "D:", folder.Path("drive")), 1);
    struct Case {
        std::string name;
        std::string relative; // below the temporary folder, UTF-8
        std::string winPath;
        std::string nameField;
        std::string folderField;
    };
    const std::vector<Case> cases = {
        {"a Cyrillic name in a folder", "docs/Отчёт.htm",
         folder.WinPath("docs") + "\\" + Cp1251("Отчёт.htm"), Cp1251("Отчёт.htm"),
         folder.WinPath("docs")},
        {"the root of a drive keeps its backslash", "drive/root.html", "D:\\root.html", "root.html",
         "D:\\"},
    };
    for (const Case& c : cases) {
        // The page has 17 bytes, which is the expected SIZE: 7 for the opening tag, 1 for T, 8 for
        // the closing tag and 1 for x. The blank before x in the TXT is what the removed title
        // leaves.
        folder.WriteFile(c.relative, "<title>T</title>x");
        // The time is set as local time, so the expected fields do not depend on the time zone of
        // the machine. DT is the day number counted from 30 December 1899: 1 January 2004 is
        // 37987, and 28 days later is 38015. The hour has no leading zero.
        SetLocalWriteTime(folder.Path(c.relative), 2004, 1, 29, 9, 5, 6);
        const ConverterAnswer answer = SelectDocument("KyHtml", c.winPath);
        EXPECT_EQ(answer.status, 1) << c.name;
        EXPECT_EQ(answer.fields,
                  (std::vector<std::pair<std::string, std::string>>{{"NAME", c.nameField},
                                                                    {"FOLDER", c.folderField},
                                                                    {"DATE", "2004.01.29"},
                                                                    {"TIME", "9:05:06"},
                                                                    {"DT", "38015"},
                                                                    {"SIZE", "17"},
                                                                    {"TXT", "T\n x\n\n"},
                                                                    {"TITLE", "T"}}))
            << c.name;
    }
    // A page without a title has no TITLE field.
    folder.WriteFile("docs/untitled.htm", "x");
    // The field is left out rather than empty, while the TXT keeps the line feed that would have
    // followed a title.
    const ConverterAnswer untitled =
        SelectDocument("KyHtml", folder.WinPath("docs") + "\\untitled.htm");
    EXPECT_EQ(untitled.status, 1);
    EXPECT_EQ(untitled.Value("TXT"), "\nx\n\n");
    EXPECT_EQ(untitled.Names(),
              (std::vector<std::string>{"NAME", "FOLDER", "DATE", "TIME", "DT", "SIZE", "TXT"}));
}

// Pages as bytes straight through the converter: markup, entities and character sets.
TEST(KyHtmlConverter, StripsMarkupAndDecodesCharsets) {
    // wellFormed is the expected result of Convert. It is false for just one case, bytes that are
    // no UTF-8 in a page declared as UTF-8; open tags and unknown character sets still give true.
    struct Case {
        std::string name;
        std::string page;
        std::string title;
        std::string body;
        bool wellFormed = true;
    };
    // The same six letters in three encodings. Whatever the page was written in, the body must
    // hold the 1251 bytes, so the result tells which decoding was applied.
    const std::string privet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string privetKoi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
    const std::string privetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    const std::string mirKoi8 = "\xCD\xC9\xD2";
    const std::string mir1251 = "\xEC\xE8\xF0";
    // A removed tag leaves a blank, and a decoded basic entity leaves a blank after its character,
    // so "x&lt;b&gt;y" gives "x< b> y". That blank also keeps "&amp;lt;" from being decoded twice.
    // An unclosed script loses just "<script", hence "a >var b". Bodies end with two line feeds,
    // except for the empty page and pages whose last tag is never closed, where the rest is
    // blanked. The UTF-16 page contains zero bytes, so its length is given: 2 for the mark, 6 for
    // the tag and 12 for the letters, 20 in all.
    const std::vector<Case> cases = {
        {"entities in any letter case", "a&nbsp;b&NBSP;c&Amp;d&quot;e", "", "a b c& d\" e\n\n"},
        {"entities without their semicolon stay", "&amp &lt &nbsp &quot x", "",
         "&amp &lt &nbsp &quot x\n\n"},
        {"&lt;b&gt; is text, not a tag", "x&lt;b&gt;y", "", "x< b> y\n\n"},
        {"&amp;lt; leaves &lt", "&amp;lt;", "", "& lt;\n\n"},
        {"br, tr and p break lines", "a <br>b <BR>c <tr>d <p>e", "", "a\n b\n c\n d\n e\n\n"},
        {"a p with attributes is only a tag", "a <p class=x>b", "", "a b\n\n"},
        {"script, style and object leave no text",
         "a<script>x()</script>b<STYLE>p{}</STYLE>c<object data=o>z</object>d", "", "a b c d\n\n"},
        {"an unclosed script blanks only its seven characters", "a<script>var b", "",
         "a >var b\n\n"},
        {"a tag runs over lines", "a<span\r\nclass=x>b", "", "a b\n\n"},
        {"a tag left open blanks the rest", "a<b c", "", "a "},
        {"title with an entity and a tag", "<title>Fish &amp; <b>Chips</b></title>x",
         "Fish & Chips", " x\n\n"},
        {"title on several lines", "<title>\n  Two\n  lines </title>x", "Two lines", " x\n\n"},
        {"a 1251 title that looks like a byte-order mark", "<title>\xFF\xFE</title>x", "\xFF\xFE",
         " x\n\n"},
        {"a title without its end is no title", "<title>abc", "", " abc\n\n"},
        {"no title", "abc", "", "abc\n\n"},
        {"content-type names KOI8-R",
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=koi8-r\">" + privetKoi8,
         "", " " + privet1251 + "\n\n"},
        {"the last content-type wins",
         "<META HTTP-EQUIV=Content-Type CONTENT=\"text/html; charset=windows-1251\">"
         "<META HTTP-EQUIV=Content-Type CONTENT=\"text/html; charset=koi8-r\">" +
             privetKoi8,
         "", " " + privet1251 + "\n\n"},
        {"the closing slash of XHTML",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>" + privetUtf8,
         "", " " + privet1251 + "\n\n"},
        {"attributes on several lines",
         "<meta\r\nhttp-equiv=\"Content-Type\"\r\ncontent=\"text/html; charset=koi8-r\">" +
             privetKoi8,
         "", " " + privet1251 + "\n\n"},
        {"the HTML5 charset", "<meta charset='koi8-r'>" + privetKoi8 + " " + mirKoi8, "",
         " " + privet1251 + " " + mir1251 + "\n\n"},
        {"a charset with no 1251 form becomes ?",
         "<meta charset=\"utf-8\"><title>caf\xC3\xA9</title>x", "caf?", " x\n\n"},
        {"an unknown charset reads as ISO-8859-1", "<meta charset=\"x-martian\">caf\xE9", "",
         " caf?\n\n"},
        {"a META without its > is skipped", privet1251 + " <meta charset=koi8-r", "",
         privet1251 + " "},
        {"a declared UTF-16 is read as UTF-8", "<meta charset=utf-16>" + privetUtf8, "",
         " " + privet1251 + "\n\n"},
        {"UTF-8 without a declaration", "<p>" + privetUtf8 + "</p>", "", " " + privet1251 + "\n\n"},
        {"the UTF-8 mark wins over a declaration",
         "\xEF\xBB\xBF<meta charset=windows-1251>" + privetUtf8, "", " " + privet1251 + "\n\n"},
        {"UTF-16 with its mark",
         std::string("\xFF\xFE<\0p\0>\0\x1F\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04", 20), "",
         " " + privet1251 + "\n\n"},
        {"KOI8-R without a declaration when it looks so", privetKoi8 + " " + mirKoi8, "",
         privet1251 + " " + mir1251 + "\n\n"},
        {"1251 without a declaration stays", privet1251 + " " + mir1251, "",
         privet1251 + " " + mir1251 + "\n\n"},
        {"bytes that are no UTF-8 in a UTF-8 page",
         "<meta charset=utf-8>a\xFF"
         "b",
         "", " a?b\n\n", false},
        {"nothing", "", "", ""},
    };
    // The expectations do not stop the loop, so one run reports each failing case by its name.
    for (const Case& c : cases) {
        KyHtmlConverter converter(c.page, false);
        EXPECT_EQ(converter.Convert(), c.wellFormed) << c.name;
        EXPECT_EQ(converter.Title(), c.title) << c.name;
        EXPECT_EQ(converter.Body(), c.body) << c.name;
    }
}

// Character references, read after the conversion to 1251, in the title and the body.
TEST(KyHtmlConverter, DecodesCharacterReferences) {
    // There is no expected result field here: Convert must succeed for each page, since an unknown
    // or malformed reference does not make a page ill-formed.
    struct Case {
        std::string name;
        std::string page;
        std::string title;
        std::string body;
    };
    const std::string privet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string privetKoi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
    // Numbers 128 to 159 pass through windows-1252 first: 128 is the euro sign there, which 1251
    // keeps at 0x88, while 129 is unassigned and 138 is a letter 1251 lacks, so both become
    // blanks. A reference with too many digits stays as text: "&#0000065;" has seven and gives A,
    // "&#00000065;" has eight and stays. KOI8-R is judged on the raw bytes: the page with nine
    // Cyrillic references has five bytes in 0xC0-0xDF and one in 0xE0-0xFF, but counting the
    // decoded letters would add nine to the second group and tip the verdict.
    const std::vector<Case> cases = {
        {"decimal and hexadecimal", "don&#8217;t &#8212; &#x2014; &#X2014; &#171;x&#xbb;", "",
         "don\x92t \x97 \x97 \x97 \xABx\xBB\n\n"},
        {"128-159 read as windows-1252", "&#146;&#150;&#151;&#128;&#x99;", "",
         "\x92\x96\x97\x88\x99\n\n"},
        {"a gap of windows-1252 and its letters 1251 lacks", "a&#129;b&#138;c", "", "a b c\n\n"},
        {"named entities", "&laquo;&raquo;&mdash;&ndash;&hellip;&rsquo;&ldquo;&copy;&deg;&euro;",
         "", "\xAB\xBB\x97\x96\x85\x92\x93\xA9\xB0\x88\n\n"},
        {"&apos; and &numero;", "&apos;&numero;", "", "'\xB9\n\n"},
        {"Cyrillic letters", "&#1055;&#1088;&#1080;&#1074;&#x435;&#x442;", "", privet1251 + "\n\n"},
        {"names are case-sensitive", "&Mdash; &MDASH; &mdash;", "", "&Mdash; &MDASH; \x97\n\n"},
        {"a reference ends with its semicolon", "&mdash &#8212 &#x2014 x", "",
         "&mdash &#8212 &#x2014 x\n\n"},
        {"unknown names and empty references stay", "&bogus; &; &#; &#x; &#xg;", "",
         "&bogus; &; &#; &#x; &#xg;\n\n"},
        {"characters 1251 lacks become blanks", "a&#x4E2D;b&eacute;c&alpha;d", "", "a b c d\n\n"},
        {"zero, controls, surrogates and numbers past U+10FFFF become blanks",
         "a&#0;b&#9;c&#127;d&#xD800;e&#x110000;f&#9999999;g", "", "a b c d e f g\n\n"},
        {"at most 7 decimal or 6 hexadecimal digits",
         "&#0000065;&#x000041; &#00000065; &#x0000041;", "", "AA &#00000065; &#x0000041;\n\n"},
        {"a question mark", "&#63;", "", "?\n\n"},
        {"a decoded ampersand starts no reference", "&#38;#1055; &amp;mdash;", "",
         "&#1055; & mdash;\n\n"},
        {"&amp;#1055; is no reference", "&amp;#1055;", "", "& #1055;\n\n"},
        {"references in the title", "<title>&laquo;Fish&raquo; &#8470;&nbsp;5</title>x",
         "\xAB"
         "Fish\xBB \xB9 5",
         " x\n\n"},
        {"a blank from a reference at either end of the title",
         "<title>&#x4E2D; Fish &#0;</title>x", "Fish", " x\n\n"},
        {"decoded after a declared conversion, not converted again",
         "<meta charset=koi8-r>" + privetKoi8 + "&#1087;", "", " " + privet1251 + "\xEF\n\n"},
        {"decoded letters do not count for KOI8-R",
         privetKoi8 + " &#1084;&#1080;&#1088;&#1084;&#1080;&#1088;&#1084;&#1080;&#1088;", "",
         privet1251 + " \xEC\xE8\xF0\xEC\xE8\xF0\xEC\xE8\xF0\n\n"},
        {"a UTF-8 page", "<meta charset=utf-8>&#8212;\xE2\x80\x94&mdash;", "", " \x97\x97\x97\n\n"},
    };
    for (const Case& c : cases) {
        KyHtmlConverter converter(c.page, false);
        EXPECT_TRUE(converter.Convert()) << c.name;
        EXPECT_EQ(converter.Title(), c.title) << c.name;
        EXPECT_EQ(converter.Body(), c.body) << c.name;
    }
}

// Tests two helpers directly, without a page around them: the squeezing of blanks and the guess at
// KOI8-R for text that declares nothing.
TEST(KyHtmlConverter, CollapsesSpaceAndJudgesKoi8) {
    struct SpaceCase {
        std::string name;
        std::string text;
        std::string collapsed;
    };
    // A run of blanks shrinks to one blank, or to a line feed and a blank when a line feed comes
    // after its first character. The five dots keep the tested run clear of the last four
    // characters, which are treated differently. In "abc.d  \t " the run starts exactly four
    // characters from the end and keeps its length, with the tab turned into a blank; in "ab   \t
    // " it starts five from the end, so it is squeezed right through to the end.
    const std::vector<SpaceCase> spaceCases = {
        {"a run of blanks becomes one", "a    b.....", "a b....."},
        {"a run with a later line feed keeps one", "a \n  b.....", "a\n b....."},
        {"a run whose only line feed comes first", "a\n   b.....", "a b....."},
        {"control characters",
         "a\tb\r\nc\x01"
         "d.....",
         "a b\n\nc d....."},
        {"the last four characters stay", "abc.d  \t ", "abc.d    "},
        {"a run goes on into the last four", "ab   \t ", "ab "},
        {"a single blank or line feed stays", "a b\nc.....", "a b\nc....."},
        {"nothing", "", ""},
    };
    for (const SpaceCase& c : spaceCases)
        EXPECT_EQ(KyHtmlConverter::CollapseSpace(c.text), c.collapsed) << c.name;

    struct Koi8Case {
        std::string name;
        std::string text;
        bool koi8;
    };
    // Text counts as KOI8-R when bytes 0xC0-0xDF are more than twice as many as bytes 0xE0-0xFF,
    // because lower-case Cyrillic letters lie in the first range in KOI8-R and in the second in
    // 1251. With one byte of the second range, two of the first are not enough and three are. In
    // the first case the last byte is left out, which gives four against one. ASCII has none of
    // either, so it is not KOI8-R.
    const std::vector<Koi8Case> koi8Cases = {
        {"KOI8-R lower case", "\xF0\xD2\xC9\xD7\xC5\xD4", true},
        {"1251 lower case", "\xCF\xF0\xE8\xE2\xE5\xF2", false},
        {"ASCII", "plain", false},
        {"the last character is not counted", "a\xC0", false},
        {"twice as many 0xC0-0xDF is not enough", "\xE0\xC0\xC1.", false},
        {"more than twice", "\xE0\xC0\xC1\xC2.", true},
    };
    for (const Koi8Case& c : koi8Cases)
        EXPECT_EQ(KyHtmlConverter::LooksKoi8(c.text), c.koi8) << c.name;
}

// Pages from anyone: a status and what text there is, a log line for what is wrong.
TEST_F(KyHtmlTest, SurvivesBrokenPages) {
    struct Case {
        std::string name;
        std::string page;
        std::string txtStart; // the TXT begins with this
        size_t maxTxt;        // and is at most this long
        std::string logged;   // a log line holds this; empty: no log line
    };
    // A converter that called itself for each level would need 100000 nested calls here. The one
    // word inside must come out within 10 characters, so the blanks of all those tags have to
    // collapse.
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<div>";
    nested += "deep";
    for (int i = 0; i < 100000; ++i)
        nested += "</div>";
    const std::string hugeValue(1 << 20, 'v');
    // If each opening tag searched the rest of the page for its end, this would be 50000 searches
    // over up to 400000 characters. Each tag leaves a blank and its ">", about 100000 characters,
    // which fits the limit of 200000.
    std::string scripts;
    for (int i = 0; i < 50000; ++i)
        scripts += "<script>";
    // The same strain for META: no tag but the last finds a ">" of its own, and the whole row must
    // vanish as a single tag.
    std::string metas;
    for (int i = 0; i < 50000; ++i)
        metas += "<meta ";
    // The start and the greatest length are compared instead of the whole text, which keeps huge
    // results out of the expectations. The huge title is not cut: the limit is its full length
    // plus 10 for the line feeds and the body. The binary page has its length of 9 written out
    // because it contains zero bytes. The broken UTF-8 page ends after two bytes of a three-byte
    // character, which yields one "?" and one log line.
    const std::vector<Case> cases = {
        {"deep nesting", nested, "\n deep", 10, ""},
        {"an unclosed script", "<title>t</title>text<script>alert('x')", "t\n text >alert", 30, ""},
        {"many unclosed scripts", scripts + "x", "\n >", 200000, ""},
        {"a huge attribute", "<p title=\"" + hugeValue + "\">after</p>", "\n after", 20, ""},
        {"a huge META tag", "<meta content=\"" + hugeValue + "\">after", "\n after", 20, ""},
        {"many META tags closed once", metas + ">after", "\n after", 20, ""},
        {"a huge title", "<title>" + hugeValue + "</title>x", std::string(1000, 'v'),
         hugeValue.size() + 10, ""},
        {"binary bytes", std::string("\0\x01\x02<\x7F\x80\xFF>\0", 9) + "z", "\n z", 10, ""},
        {"broken UTF-8 in a UTF-8 page", "<meta charset=utf-8>\xE2\x82", "\n ?", 10,
         "no character"},
        {"an empty file", "", "\n", 1, ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that lines logged for one page are not counted for the
        // next.
        LogCapture log;
        folder.WriteFile("page.html", c.page);
        // The implementation is named by its type here, and this test registers no library.
        const ConverterAnswer answer = SelectDocumentHere<KyHtmlImpl>(folder.WinPath("page.html"));
        EXPECT_EQ(answer.status, 1) << c.name;
        const std::string txt = answer.Value("TXT");
        EXPECT_EQ(txt.substr(0, c.txtStart.size()), c.txtStart) << c.name;
        EXPECT_LE(txt.size(), c.maxTxt) << c.name;
        if (c.logged.empty())
            EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.All();
        else
            EXPECT_EQ(log.Count(c.logged), 1u) << c.name << ": " << log.All();
    }
}

// A path that cannot be read as a file gives status 0 and no fields, not even the name and folder,
// plus one line in the log.
TEST_F(KyHtmlTest, RefusesWhatIsNoFile) {
    folder.MakeDir("folder.html");
    struct Case {
        std::string name;
        std::string winPath;
    };
    const std::vector<Case> cases = {
        {"a missing file", folder.WinPath("missing.html")},
        {"a folder", folder.WinPath("folder.html")},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const ConverterAnswer answer = SelectDocumentHere<KyHtmlImpl>(c.winPath);
        EXPECT_EQ(answer.status, 0) << c.name;
        EXPECT_TRUE(answer.fields.empty()) << c.name << ": the partial record is dropped";
        // DS_COMPLETE is set on a refusal, whereas a converted page answers with DS_PERSISTENT
        // alone.
        EXPECT_EQ(answer.flags, DS_PERSISTENT | DS_COMPLETE) << c.name;
        EXPECT_EQ(log.Count("Cannot open the document"), 1u) << c.name << ": " << log.All();
    }
}

// A page of one 100 MB line: converted from its first 64 MiB, with a log line.
TEST_F(KyHtmlTest, ConvertsTheHeadOfAHugeLineStress) {
    const std::string path = folder.Path("huge.html");
    {
        // The stream lives in its own block, so it is flushed and closed before the converter
        // opens the file and before the file's size is asked for.
        std::ofstream out(path, std::ios::binary);
        out << "<html><title>Huge</title><body>";
        // Whole phrases are added until the chunk reaches 1 MiB, so markup is never broken between
        // chunks. A hundred chunks without a line feed make one line of a little over 100 MiB.
        const std::string chunk = [] {
            std::string words;
            while (words.size() < (1 << 20))
                words += "word &amp; <b>bold</b> and plain words of an ordinary page ";
            return words;
        }();
        for (int i = 0; i < 100; ++i)
            out << chunk;
    }
    LogCapture log;
    const ConverterAnswer answer = SelectDocumentHere<KyHtmlImpl>(folder.WinPath("huge.html"));
    EXPECT_EQ(answer.status, 1);
    // SIZE is that of the whole file, although the text comes from its head.
    EXPECT_EQ(answer.Value("SIZE"), std::to_string(fs::file_size(path)));
    const std::string txt = answer.Value("TXT");
    // The first 39 characters cover the title, its line feed and the start of the first phrase,
    // with the entity decoded and the bold tags gone.
    EXPECT_EQ(txt.substr(0, 39), "Huge\n word & bold and plain words of an");
    // 64 << 20 is 67108864, the number in the log line; the text may not grow beyond the bytes it
    // was made from.
    EXPECT_LE(txt.size(), size_t{64} << 20);
    EXPECT_EQ(log.Count("is converted from its first 67108864"), 1u) << log.All();
}

} // namespace
