/*
 * Hands whole HTTP requests to the parser and checks the result code and the parameter lines it
 * fills in. A GET of "/?" and a posted form both end as a command that is split at its dollar
 * signs, while a GET of another path gives that path as the one line. In a form, FormAction is the
 * pattern of the command, and each marker such as #q# is replaced by the joined cells of the grid
 * q. Later tests cover the charset of typed text, the decoding and splitting helpers, and the
 * fields a parser keeps after a request.
 */
#include "platform/vcl/TStringList.h"
#include "server/THTTPParser.h"

#include "tests/support/StringLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Post(const std::string& body) {
    // Content-Length counts the body alone; the line break after it lies outside the length, and
    // the parser must not take it into the last value.
    return "POST /form HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
}

// Grid cells q11 .. q<rows>1 of one column, each "v<row>".
std::string OneColumnCells(int rows) {
    // The pieces begin with "&" so that they can be put straight after other fields: two rows give
    // "&q11=v1&q21=v2". In a cell's name the row comes first and the column last, so row 100 is
    // q1001.
    std::string cells;
    for (int r = 1; r <= rows; ++r)
        cells += "&q" + std::to_string(r) + "1=v" + std::to_string(r);
    return cells;
}

// The text the parser should make of those cells when the row separator is a comma: "v1,v2" for
// two rows.
std::string OneColumnJoined(int rows) {
    std::string joined;
    for (int r = 1; r <= rows; ++r)
        joined += (r > 1 ? "," : "") + std::string("v") + std::to_string(r);
    return joined;
}

TEST(THTTPParser, ParsesRequestsIntoParameterLines) {
    struct Case {
        const char* name;
        std::string request;
        int result;
        std::vector<std::string> lines;
    };
    // The grid parameters are rows, row separator, columns and column separator. "1| |2| " is one
    // row of two columns with spaces between, so q11=annual and q12=report become "annual report"
    // in place of #q#.
    const std::string grid = "FormAction=;Docs|FIND||1234$#q#$1|0||&q.params=1| |2| ";
    // With "2|;|2|," the cells join to "a,b;c,d". Typed text must not act as a separator: %24 in a
    // query comes out as a dollar within its line, and a typed password stays encoded because the
    // command line is divided into fields only later. Separators from the form's own parameters do
    // count, so a "$" between two rows makes two lines. Code 12 stands for a file; refused
    // requests give 10 with no lines.
    const Case cases[] = {
        {"command by GET",
         "GET /?;Docs|FIND||1234$annual+report$2|1||DATE,1| HTTP/1.0\r\n\r\n",
         10,
         {";Docs|FIND||1234", "annual report", "2|1||DATE,1|"}},
        {"command by GET with question marks",
         "GET /?;Docs?FIND??1234 HTTP/1.0\r\n\r\n",
         10,
         {";Docs?FIND??1234"}},
        {"a command encoded whole reads as it always did",
         "GET /?%3BDocs%7CFIND%7C%7C12%24a+%25b%24 HTTP/1.1\r\n\r\n",
         10,
         {";Docs|FIND||12", "a %b"}},
        {"an encoded dollar stays in the query",
         "GET /?;Docs|FIND||12$lighthouse%24harbour$1|0|||| HTTP/1.0\r\n\r\n",
         10,
         {";Docs|FIND||12", "lighthouse$harbour", "1|0||||"}},
        {"the command line stays encoded for its fields",
         "GET /?;Do%7Ccs|FIND||12%3F$q HTTP/1.0\r\n\r\n",
         10,
         {";Do%7Ccs|FIND||12%3F", "q"}},
        {"file", "GET /index.htm HTTP/1.0\r\n\r\n", 12, {"/index.htm"}},
        {"root", "GET / HTTP/1.0\r\n\r\n", 12, {"/"}},
        {"file with a query further on", "GET /a/b.htm?x=1 HTTP/1.0\r\n\r\n", 12, {"/a/b.htm?x=1"}},
        {"decoded file path", "GET /a%20b/c+d.htm HTTP/1.0\r\n\r\n", 12, {"/a b/c d.htm"}},
        {"the version is the request line's last",
         "GET /x HTTP/1.0.htm HTTP/1.0\r\n\r\n",
         12,
         {"/x HTTP/1.0.htm"}},
        {"a version in a later header does not count",
         "GET /x\r\nUser-Agent: a HTTP/1.0\r\n\r\n",
         10,
         {}},
        {"grid form",
         Post(grid + "&q11=annual&q12=report"),
         10,
         {";Docs|FIND||1234", "annual report", "1|0||"}},
        {"an empty cell drops its row",
         Post(grid + "&q11=annual&q12="),
         10,
         {";Docs|FIND||1234", "", "1|0||"}},
        {"a missing cell drops its row",
         Post(grid + "&q11=annual"),
         10,
         {";Docs|FIND||1234", "", "1|0||"}},
        {"two rows, two columns",
         Post("FormAction=[#g#]&g.params=2|;|2|,&g11=a&g12=b&g21=c&g22=d"),
         10,
         {"[a,b;c,d]"}},
        {"only the action: markers stay",
         Post("FormAction=;Docs|FIND||1$#q#$1|0||"),
         10,
         {";Docs|FIND||1", "#q#", "1|0||"}},
        {"first field not FormAction", Post("q11=x&FormAction=;Docs|FIND||1"), 10, {}},
        {"FormAction without a value", Post("FormAction&q11=x"), 10, {}},
        {"an encoded ampersand stays in its value",
         Post("FormAction=;D|FIND||1$#q#$1|0||&q.params=1||1|&q11=a+%26+b"),
         10,
         {";D|FIND||1", "a & b", "1|0||"}},
        {"an encoded equals sign stays in its value",
         Post("FormAction=;D|FIND||1$#q#&q.params=1||1|&q11=x%3Dy"),
         10,
         {";D|FIND||1", "x=y"}},
        {"a typed dollar, bar, question mark, percent and plus stay in the query",
         Post("FormAction=;D|FIND||1$#q#$1|0||&q.params=1||1|&q11=a%24b%7Cc%3Fd%25e%2Bf+g"),
         10,
         {";D|FIND||1", "a$b|c?d%e+f g", "1|0||"}},
        {"a typed password is one encoded field of the command line",
         Post("FormAction=;Zones|LOGIN||#u#,#p#&u.params=1||1|&p.params=1||1|&u11=Admin"
              "&p11=p%24ss%7Cw%3Frd%2C"),
         10,
         {";Zones|LOGIN||Admin,p%24ss%7Cw%3Frd%2C"}},
        {"the form's own separators separate",
         Post("FormAction=;D|FIND||1$#q#$1|0||&q.params=2|$|1|&q11=a&q21=b"),
         10,
         {";D|FIND||1", "a", "b", "1|0||"}},
        {"names match exactly: aq11 is not q11",
         Post("FormAction=[#q#]&q.params=1||1|&aq11=x&xq.params=1||1|"),
         10,
         {"[]"}},
        {"names match exactly: q.paramsX is not q.params",
         Post("FormAction=[#q#]&q.paramsX=1||1|&q11=x"),
         10,
         {"[]"}},
        {"a marker without grid parameters gives nothing",
         Post("FormAction=A#z#B&x=1"),
         10,
         {"AB"}},
        {"a lone marker sign stays", Post("FormAction=A#B&x=1"), 10, {"A#B"}},
        {"a joined 0 gives nothing", Post("FormAction=[#q#]&q.params=1||1|&q11=0"), 10, {"[]"}},
        {"100 rows are read",
         Post("FormAction=#q#&q.params=100|,|1|" + OneColumnCells(100)),
         10,
         {OneColumnJoined(100)}},
        {"101 rows read as none",
         Post("FormAction=[#q#]&q.params=101|,|1|" + OneColumnCells(101)),
         10,
         {"[]"}},
        {"21 columns read as none", Post("FormAction=[#q#]&q.params=1|,|21|,&q11=x"), 10, {"[]"}},
        {"a huge count reads as none",
         Post("FormAction=[#q#]&q.params=99999999999999999999|,|1|&q11=x"),
         10,
         {"[]"}},
        {"grid parameters cut short", Post("FormAction=[#q#]&q.params=1&q11=x"), 10, {"[]"}},
        {"POST without a blank line", "POST /form HTTP/1.0\r\nContent-Length: 3", 10, {}},
        {"body with its line break", Post("FormAction=A") + "ignored", 10, {"A"}},
        {"other method", "PUT / HTTP/1.0\r\n\r\n", 10, {}},
        {"no version", "GET /index.htm", 10, {}},
        {"empty request", "", 10, {}},
    };
    for (const auto& c : cases) {
        THTTPParser parser;
        TStringList list;
        // A line left from before must be gone afterwards, also for the requests that are expected
        // to give no lines at all.
        list.Add("stale");
        EXPECT_EQ(parser.ParseRequest(c.request, list), c.result) << c.name;
        EXPECT_EQ(Lines(list), c.lines) << c.name;
    }
}

TEST(THTTPParser, AFormIsReadInTheCharsetItWasSentIn) {
    struct Case {
        const char* name;
        std::string named; // the form's "_charset_"; none when empty
        Charset page;      // the charset of the page the form came from
        std::string word;  // the typed word as the form sends it, encoded
    };
    // The typed word in 1251, whatever it came in; a sort key the page wrote encoded in 1251
    // stays as it was.
    const std::string word = "\xEA\xE2\xEE\xF0\xF3\xEC";
    // The same six letters as in word, two bytes each in UTF-8, so a case passes only if the text
    // was really converted to one byte a letter.
    const std::string utf8 = "%D0%BA%D0%B2%D0%BE%D1%80%D1%83%D0%BC";
    const Case cases[] = {
        {"UTF-8 named", "UTF-8", Charset::Windows1251, utf8},
        {"UTF-8 from its page", "", Charset::Utf8, utf8},
        {"KOI8-R named", "koi8-r", Charset::Utf8, "%CB%D7%CF%D2%D5%CD"},
        {"1251 named while the pages are UTF-8", "windows-1251", Charset::Utf8,
         "%EA%E2%EE%F0%F3%EC"},
        {"a name no charset has: its page's", "x-unknown", Charset::Utf8, utf8},
        {"UTF-16 is no form's charset: its page's", "UTF-16", Charset::Utf8, utf8},
    };
    for (const Case& c : cases) {
        // The sort key is encoded twice. Decoding the form turns %25CF into %CF, and decoding the
        // command turns that into the byte CF, after the point where the charset matters. Encoded
        // once, it would be converted along with the typed word. %23q%23 becomes the marker #q#.
        std::string body = "FormAction=;D|FIND||1$%23q%23$1|0||%25CF%25CE,1|";
        if (!c.named.empty())
            body += "&_charset_=" + c.named;
        body += "&q.params=1||1|&q11=" + c.word;
        THTTPParser parser;
        TStringList list;
        // The page's charset is what the parser falls back on when the form names none, or one it
        // cannot use for a form.
        EXPECT_EQ(parser.ParseRequest(Post(body), list, c.page), 10) << c.name;
        EXPECT_EQ(Lines(list), (std::vector<std::string>{";D|FIND||1", word, "1|0||\xCF\xCE,1|"}))
            << c.name;
    }
}

TEST(THTTPParser, UrlDecodeNeverReadsPastTheText) {
    struct Case {
        const char* name;
        std::string text, decoded;
    };
    // An escape takes up to two characters after the percent sign, whatever they are, and those
    // that are not hex digits add nothing: "%4g!" gives the byte 4 and then "!", with the g used
    // up. A percent sign at the end gives a zero byte, so the expected texts with a zero need an
    // explicit length.
    const Case cases[] = {
        {"two escapes", "%41%42", "AB"},
        {"lower-case digits", "%6a%6A", "jj"},
        {"plus", "a+b", "a b"},
        {"one hex digit then another character", "%4g!", std::string("\x04!")},
        {"no hex digit", "%zz1",
         std::string("\0"
                     "1",
                     2)},
        {"percent at the end", "50%", std::string("50\0", 3)},
        {"one digit at the end", "x%4", std::string("x\x04")},
        {"high byte", "%E0%FF", "\xE0\xFF"},
        {"plain text", "abc/def", "abc/def"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(THTTPParser::UrlDecode(c.text), c.decoded) << c.name;
}

TEST(THTTPParser, SplitCommandKeepsEmptyPieces) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // Each separator closes a piece, even an empty one, and what follows the last separator counts
    // only if it is not empty. So "$$" gives two empty pieces, "a$" gives one, and the empty text
    // gives none.
    const Case cases[] = {
        {"two pieces", "a$b", {"a", "b"}},
        {"closing separator", "a$", {"a"}},
        {"empty middle", "a$$b$", {"a", "", "b"}},
        {"only separators", "$$", {"", ""}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        TStringList list;
        THTTPParser::SplitCommand(c.text, "$", list);
        EXPECT_EQ(Lines(list), c.lines) << c.name;
    }
}

TEST(THTTPParser, KeepsThePathsOfItsRequest) {
    // One parser serves both requests, so the fields of the second must replace those of the
    // first.
    THTTPParser parser;
    TStringList list;
    parser.ParseRequest("GET /?;Docs|LOGIN||1 HTTP/1.0\r\n\r\n", list);
    EXPECT_EQ(parser.Kind, THTTPParser::KindGetCommand);
    EXPECT_EQ(parser.Path, "/");
    EXPECT_EQ(parser.Action, ";Docs|LOGIN||1");
    parser.ParseRequest(Post("FormAction=A#q#&q.params=1||1|&q11=x"), list);
    EXPECT_EQ(parser.Kind, THTTPParser::KindPostForm);
    EXPECT_EQ(parser.Path, "/form");
    // Action keeps the pattern as the form sent it, marker included, while Command holds it with
    // the grid's cell filled in.
    EXPECT_EQ(parser.Action, "A#q#");
    EXPECT_EQ(parser.Command, "Ax");
}

} // namespace
