// The shipped templates rendered with the page data the command protocol writes: every page
// renders whole, declares its charset, carries its data, and its forms parse into the commands
// they are meant to send.
#include "platform/win/WinPaths.h"
#include "server/TDWP.h"
#include "server/THTTPParser.h"

#include "tests/support/SamplePages.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sample_pages;

// The folder is found from this source file's own place, two levels up and then program/Html, so
// the test needs the source tree at run time. fs::canonical throws if the folder does not exist.
// The engine is given a Windows path, hence the conversion.
std::string ShippedTemplates() {
    const fs::path html =
        fs::canonical(fs::path(__FILE__).parent_path() / ".." / ".." / "program" / "Html");
    std::string win;
    LinuxPathToWin(html.string(), win);
    return win;
}

// A page without a Template passes the bare folder to the engine instead of one file in it. The
// output is returned whatever the engine answers, so the caller has to look at result.
std::string Render(const SamplePage& page, const std::string& templates, int& result) {
    TDWP engine;
    std::string output;
    result = engine.Process(page.Data.Lines(),
                            page.Template.empty() ? templates : templates + "\\" + page.Template,
                            output);
    return output;
}

// Encodes all but letters, digits, dot, hyphen and underscore, so the separators "&", "=" and "%"
// inside a value cannot be taken for those of the form body. A blank becomes %20, not "+".
std::string PercentEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // unsigned char matters for the Cyrillic bytes above 127: as negative values they would be
    // invalid for std::isalnum and would give a negative index into kHex.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // The high four bits come first: "&" is 0x26, so digits 2 and 6 make "%26".
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

// The body a browser posts for the n-th form of a page: its fields in order, hidden ones with
// their values, the others with what the user typed.
std::string FormBody(const std::string& html, int n,
                     const std::map<std::string, std::string>& typed) {
    size_t start = 0;
    // n counts from zero, and the page must have that many forms. Searching from start + 1 steps
    // past the form just found, which would otherwise be found again.
    for (int i = 0; i <= n; ++i)
        start = html.find("<form", i ? start + 1 : 0);
    // Cut before the closing tag, so that fields of later forms stay out of the body.
    const std::string form = html.substr(start, html.find("</form>", start) - start);
    // These patterns expect attributes in double quotes and no ">" inside an attribute's value.
    // Other field elements, such as select or textarea, are not collected.
    static const std::regex input("<input([^>]*)>");
    static const std::regex name("name=\"([^\"]*)\"");
    static const std::regex value("value=\"([^\"]*)\"");
    std::string body;
    for (auto it = std::sregex_iterator(form.begin(), form.end(), input);
         it != std::sregex_iterator(); ++it) {
        // A named copy, because field and given hold iterators into this string and are read
        // further down.
        const std::string attributes = (*it)[1];
        std::smatch field, given;
        // A field without a name is not posted, as in a browser.
        if (!std::regex_search(attributes, field, name))
            continue;
        std::string text;
        // Typed text wins over the value in the page; with neither, the field is still posted, as
        // "name=". A value from the page is taken as it stands in the HTML, with its entities not
        // decoded.
        if (typed.count(field[1]))
            text = typed.at(field[1]);
        else if (std::regex_search(attributes, given, value))
            text = given[1];
        body += (body.empty() ? "" : "&") + PercentEncoded(field[1]) + "=" + PercentEncoded(text);
    }
    return body;
}

// Wraps the body in the smallest POST request and returns the lines the parser makes of it.
// Content-Length is the size of the encoded body in bytes.
std::vector<std::string> Posted(const std::string& body) {
    THTTPParser parser;
    TStringList lines;
    parser.ParseRequest("POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body,
                        lines);
    return Lines(lines);
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Each sample page goes through the common checks first, then through those chosen by its name:
// the strings listed for it, and the counts or error texts that belong to its prefix.
TEST(ShippedPages, RenderWholeWithTheirData) {
    TempProgramFolder folder;
    const std::string templates = ShippedTemplates();
    // A key must equal the sample page's Name for its strings to be looked for; a page without an
    // entry gets the other checks alone. Cyrillic text goes through Ansi() because the pages are
    // in windows-1251, not in the encoding of this source.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"index",
         {";Zones|LOGIN||#u#,#p#", ";Zones|LOGIN|ru|#u#,#p#", "method=\"post\"", "lang=\"ru\"",
          Ansi("Вход")}},
        {"login",
         {"href=\"/?;Contracts|SELBASE||48213307\"", "1284 documents", "1 document<",
          Ansi("Отчёты")}},
        {"login-ru",
         {"href=\"/?;Contracts|SELBASE|ru|48213307\"", "lang=\"ru\"", Ansi("Зоны поиска")}},
        {"selbase",
         {"value=\";Samples|FIND||48213307$#q#$1|0||DATE,1|\"", "Search in Samples",
          "href=\"/?;Samples|SELBASE|ru|48213307\"", "href=\"/?;Contracts|SELBASE||48213307\""}},
        {"selbase-ru",
         {Ansi("Поиск в зоне Samples"), "href=\"/?;Samples|SELBASE||48213307\"",
          "href=\"/?;Contracts|SELBASE|ru|48213307\""}},
        {"find",
         {"value=\"annual report\"", "<strong>23</strong>", "<span class=\"number\">11.",
          "<span class=\"number\">13.", "class=\"page_hidden\"", "class=\"pctrl_visible\"",
          "href=\"http://intranet:1010?;Samples?GETFILE?17?48213307\"",
          "href=\"http://intranet:1010?;Samples?GETSTREAM?17?48213307\"",
          "href=\"/?;Samples|FIND||48213307$annual report$1|0||DATE,1|\"",
          "href=\"/?;Samples|FIND|ru|48213307$annual%20report$1|0||DATE,1|\"",
          "<font color='red'>annual</font>", "<strong>23</strong> documents found",
          ">Minutes of the board meeting, December</a></h3>",
          "<p class=\"path\">C:\\srv\\docs\\board\\minutes-2025-12.htm</p>"}},
        {"nothing-found",
         {"value=\"zzqxwv\"", "<strong>0</strong> documents found",
          "<p class=\"note\">No document holds &quot;zzqxwv&quot;.</p>",
          "value=\";Samples|FIND||48213307$#q#$1|0||DATE,1|\""}},
        {"syntax-error",
         {"Error 5<", "<p class=\"note\">The operator AND has no word after it.</p>",
          "name=\"q11\" value=\"lighthouse AND\"",
          "value=\";Samples|FIND||48213307$#q#$1|0||DATE,1|\"", "Search in Samples",
          "href=\"/?;Contracts|SELBASE||48213307\"", "1284 documents", "1 document<"}},
        {"find-ru",
         {Ansi("value=\"годовой отчёт\""), Ansi("Результаты в зоне Samples"),
          "<strong>23</strong> " + Ansi("документа найдено"), "1284 " + Ansi("документа"),
          Ansi("1 документ<"),
          "href=\"/?;Samples|FIND||48213307$" + PercentEncode(Ansi("годовой отчёт")) +
              "$1|0||DATE,1|\""}},
    };
    for (const SamplePage& page : AllSamplePages()) {
        int result = -1;
        const std::string html = Render(page, templates, result);
        EXPECT_EQ(result, TDWP::Rendered) << page.Name;
        // A template mark left in the output means that the engine did not replace a tag.
        EXPECT_EQ(html.find("<%"), std::string::npos) << page.Name;
        EXPECT_EQ(html.find("%>"), std::string::npos) << page.Name;
        // 15 is the length of the doctype, which must be the very first thing in the page.
        EXPECT_EQ(html.substr(0, 15), "<!DOCTYPE html>") << page.Name;
        // No closing tag would mean a page cut short, and two a whole page nested in another.
        EXPECT_EQ(Occurrences(html, "</html>\r\n"), 1u) << page.Name;
        EXPECT_NE(html.find("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                            "charset=windows-1251\">"),
                  std::string::npos)
            << page.Name;
        EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos) << page.Name;
        EXPECT_NE(html.find("href=\"/style.css\""), std::string::npos) << page.Name;
        const auto wanted = expected.find(page.Name);
        if (wanted != expected.end()) {
            for (const std::string& part : wanted->second)
                EXPECT_NE(html.find(part), std::string::npos) << page.Name << ": " << part;
        }
        // rfind with position 0 tests the start of the name: "find" and "find-ru" qualify,
        // "nothing-found" does not. The three items agree with the numbers 11 to 13 expected
        // above.
        if (page.Name.rfind("find", 0) == 0) {
            EXPECT_EQ(Occurrences(html, "<li class=\"result\">"), 3u) << page.Name;
        }
        if (page.Name.rfind("login", 0) == 0) {
            EXPECT_EQ(Occurrences(html, "<span class=\"zone-name\">"), 3u) << page.Name;
        }
        // "error-5" gives "5". The "<" after the number keeps "Error 5" from matching a page that
        // says "Error 50". One page carries both languages, so both texts are looked for;
        // "syntax-error" does not start with the prefix and is left out.
        if (page.Name.rfind("error-", 0) == 0) {
            const std::string n = page.Name.substr(6);
            EXPECT_NE(html.find("Error " + n + "<"), std::string::npos) << page.Name;
            EXPECT_NE(html.find(Ansi("Ошибка ") + n + "<"), std::string::npos) << page.Name;
            EXPECT_NE(html.find("lang=\"ru\""), std::string::npos) << page.Name;
        }
    }
}

// Follows a form all the way: render the page, build the body a browser would post, parse it and
// compare the command. This ties the field names in the templates to the placeholders the parser
// fills in.
TEST(ShippedPages, FormsPostTheCommandsTheyNameThroughTheParser) {
    TempProgramFolder folder;
    const std::string templates = ShippedTemplates();
    int result = -1;
    const std::string index =
        Render({"index", "index.htm", TDWPHash("intranet:1010")}, templates, result);
    // The password travels as one encoded field of the command line, whatever it holds.
    const std::map<std::string, std::string> account = {{"u11", "Admin"},
                                                        {"p11", "s3cret&=#$|?%+,"}};
    // The form's hidden command is ";Zones|LOGIN||#u#,#p#"; u11 replaces #u# and p11 replaces #p#.
    // The password stays encoded, so its own "," arrives as %2C and cannot be read as the
    // separator after the user name. Form 1 is the same login in Russian.
    EXPECT_EQ(Posted(FormBody(index, 0, account)),
              std::vector<std::string>{";Zones|LOGIN||Admin,s3cret%26%3D%23%24%7C%3F%25%2B%2C"});
    EXPECT_EQ(Posted(FormBody(index, 1, account)),
              std::vector<std::string>{";Zones|LOGIN|ru|Admin,s3cret%26%3D%23%24%7C%3F%25%2B%2C"});

    const std::map<std::string, std::string> query = {{"q11", "budget & plan $ x|y?"}};
    const std::string selbase = Render(SelectZone(""), templates, result);
    // The command ";Samples|FIND||48213307$#q#$1|0||DATE,1|" comes back as three lines, split at
    // its "$" signs. The query stands decoded on a line of its own, so the "$" and "|" typed in it
    // split nothing.
    EXPECT_EQ(Posted(FormBody(selbase, 0, query)),
              (std::vector<std::string>{";Samples|FIND||48213307", "budget & plan $ x|y?",
                                        "1|0||DATE,1|"}));
    const std::string find = Render(Find("ru"), templates, result);
    EXPECT_EQ(Posted(FormBody(find, 0, query)),
              (std::vector<std::string>{";Samples|FIND|ru|48213307", "budget & plan $ x|y?",
                                        "1|0||DATE,1|"}));
}

// Looks at the files themselves, since a rendered page shows a link to a style sheet or picture
// whether or not the file exists.
TEST(ShippedPages, EveryErrorPageAndIncludeIsThere) {
    const fs::path html =
        fs::canonical(fs::path(__FILE__).parent_path() / ".." / ".." / "program" / "Html");
    for (const int n : ErrorNumbers())
        EXPECT_TRUE(fs::is_regular_file(html / "errors" / ("err_" + std::to_string(n) + ".htm")))
            << n;
    // This list is kept by hand: a shipped file that is renamed, or an include that is added,
    // needs its entry here, with the one under ru where the include has a Russian twin.
    for (const char* file : {"style.css",
                             "img/logo.svg",
                             "img/doc.svg",
                             "img/favicon.png",
                             "LOGIN/zone.htm",
                             "LOGIN/ru/zone.htm",
                             "SELBASE/zonelink.htm",
                             "SELBASE/ru/zonelink.htm",
                             "FIND/item.htm",
                             "FIND/page.htm",
                             "FIND/zonelink.htm",
                             "FIND/note.htm",
                             "FIND/ru/item.htm",
                             "FIND/ru/page.htm",
                             "FIND/ru/zonelink.htm",
                             "FIND/ru/note.htm",
                             "errors/search.htm",
                             "errors/zones.htm",
                             "errors/zonelink.htm",
                             "errors/note.htm"})
        EXPECT_TRUE(fs::is_regular_file(html / file)) << file;
}

} // namespace
