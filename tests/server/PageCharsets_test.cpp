// Result pages in the charset of the option "MetaContentCharset", through a real server on
// 127.0.0.1 over a zone of a Russian document: a search typed into the page's own form finds
// its document, the page says the charset it is written in and is written in it, and its
// links search again. An option the pages cannot be written in gives pages in 1251 that say so.
#include "server/PageCharsets.h"

#include "core/KyOptions.h"
#include "server/ServerAnswers.h"
#include "tests/support/AnsiText.h"
#include "tests/support/SearchServerZone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A Russian word of the document in each charset a form may send it in.
const std::string kWordUtf8 = "\xD0\xBA\xD0\xB2\xD0\xBE\xD1\x80\xD1\x83\xD0\xBC";
const std::string kWordKoi8 = "\xCB\xD7\xCF\xD2\xD5\xCD";
const std::string kWordAnsi = "\xEA\xE2\xEE\xF0\xF3\xEC";

// The text between the first occurrence of before and the next occurrence of after.
std::string Between(const std::string& text, const std::string& before, const std::string& after) {
    const size_t at = text.find(before);
    if (at == std::string::npos)
        return {};
    const size_t start = at + before.size();
    return text.substr(start, text.find(after, start) - start);
}

// The command line of the page's link whose text is label.
std::string LinkTo(const std::string& page, const std::string& label) {
    const size_t end = page.find("\">" + label + "</a>");
    const size_t href = end == std::string::npos ? end : page.rfind("href=\"/?", end);
    return href == std::string::npos ? std::string() : page.substr(href + 8, end - href - 8);
}

class PageCharsetsTest : public SearchServerZoneTest {
protected:
    void SetUp() override {
        SearchServerZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        folder.WriteFile("docs/minutes.txt",
                         Cp1251("Протокол собрания: кворум есть, «решение» принято.\r\n"));
        folder.WriteFile("docs/other.txt", "Nothing Russian here.\r\n");
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {folder.WinPath("docs")}));
        ASSERT_NO_FATAL_FAILURE(StartAndSignIn());
    }
};

TEST_F(PageCharsetsTest, ARussianSearchFindsItsDocumentAndThePageReadsInItsCharset) {
    struct Case {
        const char* name;
        std::string option;
        std::string named; // the form's "_charset_", as a browser fills it in
        std::string query; // the word as the form sends it
        Charset page;      // the charset the pages are written in
        std::string quote; // "«" as that charset writes it
    };
    const std::vector<Case> cases = {
        {"utf-8", "utf-8", "UTF-8", kWordUtf8, Charset::Utf8, "\xC2\xAB"},
        {"utf-8 from a form that does not say", "utf-8", "", kWordUtf8, Charset::Utf8, "\xC2\xAB"},
        {"windows-1251", "windows-1251", "windows-1251", kWordAnsi, Charset::Windows1251, "\xAB"},
        {"koi8-r, named in capitals", "KOI8-R", "KOI8-R", kWordKoi8, Charset::Koi8R, "&#171;"},
        {"no charset set", "", "", kWordAnsi, Charset::Windows1251, "\xAB"},
        {"a charset the pages cannot be written in", "iso-8859-1", "", kWordAnsi,
         Charset::Windows1251, "\xAB"},
        {"a 1251 page's form while the pages are utf-8", "utf-8", "windows-1251", kWordAnsi,
         Charset::Utf8, "\xC2\xAB"},
    };
    for (const Case& c : cases) {
        ui->Settings->SetMetaContentCharset(c.option);
        const std::string meta = "charset=" + PageCharsetName(c.page) + "\">";
        const std::string zonePage = search.Fetch(";Docs|SELBASE||" + session);
        EXPECT_NE(zonePage.find(meta), std::string::npos) << c.name << "\n" << zonePage;
        const std::string formAction = Between(zonePage, "name=\"FormAction\" value=\"", "\"");
        ASSERT_FALSE(formAction.empty()) << c.name;

        const std::string page =
            Fetch(search.server->Port, SearchFormRequest(formAction, c.query, c.named));
        ASSERT_EQ(page.rfind(PageHeader, 0), 0u) << c.name << "\n" << page;
        EXPECT_NE(page.find(meta), std::string::npos) << c.name;
        EXPECT_NE(page.find(c.quote), std::string::npos) << c.name << ": the extract's quotes";
        std::string read;
        EXPECT_TRUE(ConvertToAnsi(page, c.page, read)) << c.name << ": a page of its charset";
        EXPECT_EQ(ItemNames(read), std::vector<std::string>{"minutes.txt"}) << c.name;
        EXPECT_NE(read.find("value=\"" + kWordAnsi + "\""), std::string::npos)
            << c.name << ": the search box keeps the word";
        EXPECT_NE(read.find(Cp1251("собрания: ")), std::string::npos) << c.name;

        // The page's own links search again for the same word.
        const std::string byName = LinkTo(read, "by name");
        ASSERT_FALSE(byName.empty()) << c.name;
        std::string again;
        EXPECT_TRUE(ConvertToAnsi(search.Fetch(byName), c.page, again)) << c.name;
        EXPECT_EQ(ItemNames(again), std::vector<std::string>{"minutes.txt"}) << c.name;
    }
}

TEST(PageCharsets, TheOptionNamesACharsetThePagesCanBeWrittenIn) {
    struct Case {
        const char* option;
        bool usable;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"utf-8", true, "utf-8"},
        {"UTF8", true, "utf-8"},
        {" koi8-r ", true, "koi8-r"},
        {"windows-1251", true, "windows-1251"},
        {"cp1251", true, "windows-1251"},
        {"", true, "windows-1251"},
        {"iso-8859-1", false, "windows-1251"},
        {"windows-1252", false, "windows-1251"},
        {"utf-16", false, "windows-1251"},
        {"ibm866", false, "windows-1251"},
        {"klingon", false, "windows-1251"},
    };
    for (const Case& c : cases) {
        Charset charset = Charset::Iso8859_1;
        EXPECT_EQ(PageCharsetOf(c.option, charset), c.usable) << "'" << c.option << "'";
        EXPECT_EQ(PageCharsetName(PageCharsetOrAnsi(c.option)), c.name) << "'" << c.option << "'";
    }
}

} // namespace
