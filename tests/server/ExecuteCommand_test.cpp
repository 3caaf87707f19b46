// The command protocol over a real socket: a search server on 127.0.0.1 in front of the
// application interface over a zone indexed from the converter fixtures and generated text
// documents, with the shipped page templates, the MIME table and a KyUsers.ini in the old
// form (MD5 digests): logins, sessions, rights, English and Russian words, result pages with
// paging and sorting, document downloads, error pages (also of an index server that fails on
// purpose) and documents and queries holding script.
#include "server/ExecuteCommand.h"

#include "core/KyOptions.h"
#include "kernel/KyTextParsing.h"
#include "server/KyUserManager.h"
#include "server/PageText.h"
#include "server/ServerAnswers.h"
#include "server/ServerGlobals.h"
#include "server/TRequestReader.h"
#include "server/TTCPServer.h"
#include "tests/support/AnsiText.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SearchServerZone.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

namespace {

namespace fs = std::filesystem;

constexpr int kPagingDocuments = 7;

// Many pieces of the server's sends long.
std::string BigDocument() {
    std::string text = "sizable\r\n";
    for (int i = 0; text.size() < 50000; ++i)
        text += "line " + std::to_string(i) + " of a long text\r\n";
    return text;
}

// The text after the first occurrence of marker up to the first of the stop characters.
std::string After(const std::string& text, const std::string& marker, const std::string& stop) {
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size();
    return text.substr(start, text.find_first_of(stop, start) - start);
}

class ExecuteCommandTest : public SearchServerZoneTest {
protected:
    void SetUp() override {
        SearchServerZoneTest::SetUp();
        if (HasFatalFailure())
            return;

        KyOptions& options = *ui->Settings;
        options.SetDocsOnPage(3);
        options.SetPagesInList(5);
        options.SetSelStart("<mark>");
        options.SetSelStop("</mark>");

        for (const char* name : {"text-english.txt", "note-russian.rtf"})
            folder.WriteFile(std::string("docs/") + name, FixtureBytes(name));
        folder.WriteFile("docs/note-english.htm", FixtureBytes("note-english.html"));
        for (int i = 0; i < kPagingDocuments; ++i)
            folder.WriteFile("docs/paging" + std::to_string(i) + ".txt",
                             "paging item number " + std::to_string(i) + "\r\n");
        folder.WriteFile("docs/big.txt", BigDocument());
        folder.WriteFile("docs/xss.txt", "<script>alert('text')</script> probe in a text\r\n");
        folder.WriteFile("docs/xss.htm",
                         "<html><head><title>&lt;script&gt;alert(&#39;title&#39;)&lt;/script&gt;"
                         "</title></head><body><p>probe &lt;img src=x onerror=alert(1)&gt; "
                         "&quot;&gt;&lt;b&gt; in a document</p></body></html>");
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {folder.WinPath("docs")}));

        ASSERT_NO_FATAL_FAILURE(search.Start(*ui, folder));
    }
    void TearDown() override {
        DebugRequests = false;
        SearchServerZoneTest::TearDown();
    }

    std::string Fetch(const std::string& target) const { return search.Fetch(target); }
    // The start page's sign-in form posted with the user and password typed in.
    std::string SignIn(const std::string& user, const std::string& password) const {
        return ::Fetch(search.server->Port, SignInRequest(user, password));
    }
    // A form posting the command text as its FormAction, as an administrator's own page may.
    std::string Post(const std::string& action) const {
        const std::string body = "FormAction=" + FormEncoded(action);
        return ::Fetch(search.server->Port, "POST / HTTP/1.0\r\nContent-Length: " +
                                                std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // A new session of the user; empty when the login failed.
    std::string Login(const std::string& user, const std::string& password = "secret") const {
        return LoginSession(search.server->Port, user, password);
    }

    std::string Find(const std::string& session, const std::string& query,
                     const std::string& pageLine = "1|0||NAME,0|") const {
        return Fetch(";Docs|FIND||" + session + "$" + query + "$" + pageLine);
    }

    void AgeSessionFile(const std::string& session, int seconds) const {
        const fs::path path = folder.Path("Sessions/" + session);
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(seconds));
    }
};

TEST_F(ExecuteCommandTest, LoginGivesASessionAndTheZonesAWrongPasswordGivesError13) {
    const std::string page = SignIn("Admin", "secret");
    ASSERT_EQ(page.rfind(PageHeader, 0), 0u) << page.substr(0, 200);
    const std::string session = After(page, "/?;Docs|SELBASE||", "\"");
    EXPECT_GE(session.size(), 20u);
    EXPECT_EQ(session.find_first_not_of("0123456789"), std::string::npos) << session;
    EXPECT_NE(page.find("Docs</span>"), std::string::npos);
    EXPECT_EQ(folder.ReadFile("Sessions/" + session), "Admin");
    // The old digest was accepted and stored anew.
    EXPECT_NE(folder.ReadFile("KyUsers.ini").find("$pbkdf2$"), std::string::npos);
    EXPECT_EQ(page.find("secret"), std::string::npos);

    EXPECT_TRUE(IsErrorPage(SignIn("Admin", "wrong"), 13));
    EXPECT_TRUE(IsErrorPage(SignIn("ghost", "secret"), 13));
    EXPECT_TRUE(IsErrorPage(SignIn("Admin", ""), 13));
    EXPECT_NE(Login("Admin"), Login("Admin"));
}

TEST_F(ExecuteCommandTest, PasswordsWithTheCommandsSeparatorsSignInWhole) {
    const std::vector<std::pair<const char*, std::string>> passwords = {
        {"dollar", "pa$$word"},
        {"bar", "pass|word"},
        {"question mark", "what?now"},
        {"all separators and their escapes", "$|?%24%7C+ ,#&=;"},
        {"Cyrillic", "\xEF\xE0\xF0\xEE\xEB\xFC$"},
    };
    for (const auto& [name, password] : passwords) {
        ASSERT_TRUE(search.users->SetPassword("reader", password)) << name;
        const std::string session = LoginSession(search.server->Port, "reader", password);
        ASSERT_FALSE(session.empty()) << name;
        EXPECT_EQ(folder.ReadFile("Sessions/" + session), "reader") << name;
        EXPECT_NE(Find(session, "paging").find("paging0.txt"), std::string::npos) << name;
        // The password is the whole text: any part of it signs nobody in.
        EXPECT_TRUE(IsErrorPage(SignIn("reader", password.substr(0, password.size() - 1)), 13))
            << name;
    }
}

TEST_F(ExecuteCommandTest, PasswordsWithControlCharactersAreRefused) {
    ASSERT_TRUE(search.users->SetPassword("reader", "secret"));
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"a trailing NUL", std::string("secret\0", 7)},
        {"a NUL inside", std::string("sec\0ret", 7)},
        {"a tab", "secret\t"},
        {"a line break", "secret\r\n"},
        {"DEL", "secret\x7F"},
    };
    for (const auto& [name, password] : refused) {
        EXPECT_TRUE(IsErrorPage(SignIn("reader", password), 13)) << name;
        EXPECT_FALSE(search.users->CheckLogin("reader", password)) << name;
        EXPECT_FALSE(search.users->SetPassword("reader", password)) << name;
    }
    // Each refusal counts as a guess from this address; the stored password is as it was set.
    EXPECT_TRUE(search.users->CheckLogin("reader", "secret"));
}

TEST_F(ExecuteCommandTest, CredentialsInAnAddressAreRefused) {
    const std::string session = Login("Admin");
    ASSERT_FALSE(session.empty());
    const std::string id = After(Find(session, "paging"), "GETFILE?", "?");
    ASSERT_FALSE(id.empty());
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"LOGIN", ";Zones|LOGIN||Admin,secret"},
        {"LOGIN with \"?\"", ";Zones?LOGIN??Admin,secret"},
        {"LOGIN without a password", ";Zones|LOGIN||Admin"},
        {"FIND", ";Docs|FIND||Admin,secret$paging$1|0|||"},
        {"SELBASE", ";Docs|SELBASE||Admin,secret"},
        {"GETFILE", ";Docs?GETFILE?" + id + "?Admin,secret"},
        {"GETSTREAM", ";Docs?GETSTREAM?" + id + "?Admin,secret"},
        {"an empty password", ";Docs|FIND||Admin,$paging$1|0|||"},
    };
    const size_t sessions =
        std::distance(fs::directory_iterator(folder.Path("Sessions")), fs::directory_iterator());
    for (const auto& [name, target] : refused) {
        const std::string answer = Fetch(target);
        EXPECT_TRUE(IsErrorPage(answer, 13)) << name << "\n" << answer.substr(0, 300);
        EXPECT_EQ(answer.find("secret"), std::string::npos) << name;
    }
    EXPECT_EQ(
        std::distance(fs::directory_iterator(folder.Path("Sessions")), fs::directory_iterator()),
        static_cast<std::ptrdiff_t>(sessions))
        << "no session was made";
    // The same commands posted sign in; links with a session id work as they did.
    EXPECT_NE(Post(";Docs|FIND||Admin,secret$paging$1|0|||").find("paging0.txt"),
              std::string::npos);
    EXPECT_EQ(Fetch(";Docs?GETSTREAM?" + id + "?" + session).rfind("HTTP/1.0 200 OK", 0), 0u);
}

TEST_F(ExecuteCommandTest, ASignInsPasswordIsCheckedBeforeTheQueryLock) {
    const std::string session = Login("reader");
    ASSERT_FALSE(session.empty());
    std::future<std::string> signedIn;
    {
        // While a command holds the lock, wrong passwords and unknown names are answered.
        std::lock_guard<TCriticalSection> running(QueryLock);
        EXPECT_TRUE(IsErrorPage(SignIn("reader", "wrong"), 13));
        EXPECT_TRUE(IsErrorPage(SignIn("ghost", "secret"), 13));
        EXPECT_TRUE(IsErrorPage(Post(";Docs|FIND||reader,wrong$paging$1|0||NAME,0|"), 13));
        // A right one makes its session under the lock, once the command before it is done.
        signedIn = std::async(std::launch::async, [this] { return Login("reader"); });
    }
    EXPECT_FALSE(signedIn.get().empty());
}

TEST_F(ExecuteCommandTest, SessionsThatNameNoUserGiveError14) {
    const std::string session = Login("Admin");
    ASSERT_FALSE(session.empty());
    EXPECT_NE(Find(session, "paging").find("paging0.txt"), std::string::npos);
    folder.WriteFile("Sessions/12345", "");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"path out of the folder", "..\\KyUsers"},
        {"letters", "abc"},
        {"unknown id", "424242"},
        {"empty session file", "12345"},
    };
    for (const auto& [name, id] : refused)
        EXPECT_TRUE(IsErrorPage(Find(id, "paging"), 14)) << name;
    // An empty session field makes the command line unusable.
    EXPECT_TRUE(IsErrorPage(Fetch(";Docs|FIND||$paging$1|0|||"), 3));

    AgeSessionFile(session, 3700);
    EXPECT_TRUE(IsErrorPage(Find(session, "paging"), 14)) << "expired";
    ASSERT_FALSE(Login("Admin").empty());
    EXPECT_FALSE(fs::exists(folder.Path("Sessions/" + session))) << "purged by the next login";
    EXPECT_TRUE(IsErrorPage(Find(session, "paging"), 14)) << "purged";
}

TEST_F(ExecuteCommandTest, TheCounterFileIsMadeWhenMissingAndWraps) {
    EXPECT_FALSE(fs::exists(folder.Path("uid.bin")));
    ASSERT_FALSE(Login("Admin").empty());
    EXPECT_EQ(folder.ReadFile("uid.bin"), std::string("\x01\0\0\0", 4));
    folder.WriteFile("uid.bin", std::string("\x63\0\0\0", 4));
    ASSERT_FALSE(Login("Admin").empty());
    EXPECT_EQ(folder.ReadFile("uid.bin"), std::string("\x01\0\0\0", 4));
}

TEST_F(ExecuteCommandTest, RightsDecideWhatASessionMayDo) {
    const std::string reader = Login("reader");
    ASSERT_FALSE(reader.empty());
    const std::string page = Find(reader, "paging");
    ASSERT_NE(page.find("paging0.txt"), std::string::npos);
    const std::string id = After(page, "GETFILE?", "?");
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(IsErrorPage(Fetch(";Docs?GETFILE?" + id + "?" + reader), 14));
    EXPECT_TRUE(IsErrorPage(Fetch(";Docs?GETSTREAM?" + id + "?" + reader), 14));
    EXPECT_TRUE(IsErrorPage(Fetch(";Secret|FIND||" + reader + "$paging$1|0|||"), 14));
    // A disabled account may do nothing, with or without a session.
    const std::string disabled = Post(";Docs|FIND||nobody,secret$paging$1|0|||");
    EXPECT_TRUE(IsErrorPage(disabled, 13) || IsErrorPage(disabled, 14));
}

TEST_F(ExecuteCommandTest, FindPagesAndSorts) {
    const std::string session = Login("Admin");
    const std::string first = Find(session, "paging");
    ASSERT_EQ(first.rfind(PageHeader, 0), 0u);
    EXPECT_NE(first.find("<strong>7</strong> documents found"), std::string::npos);
    EXPECT_NE(Find(session, "sizable").find("<strong>1</strong> document found<"),
              std::string::npos);
    EXPECT_EQ(ItemNames(first),
              (std::vector<std::string>{"paging0.txt", "paging1.txt", "paging2.txt"}));
    EXPECT_NE(first.find("<mark>paging</mark> item number"), std::string::npos);
    EXPECT_NE(first.find("class=\"pctrl_hidden\"><a href=\"/?;Docs|FIND||"), std::string::npos);

    // The next link as the page gives it, followed as a browser would.
    const std::string next = After(first, "class=\"pctrl_visible\"><a href=\"/?", "\"");
    ASSERT_FALSE(next.empty());
    const std::string second = Fetch(next);
    EXPECT_EQ(ItemNames(second),
              (std::vector<std::string>{"paging3.txt", "paging4.txt", "paging5.txt"}));
    EXPECT_NE(second.find("<span class=\"number\">4.</span>"), std::string::npos);

    const std::string last = Find(session, "paging", "3|0||NAME,0|");
    EXPECT_EQ(ItemNames(last), (std::vector<std::string>{"paging6.txt"}));
    EXPECT_NE(last.find("<span class=\"number\">7.</span>"), std::string::npos);
    EXPECT_EQ(ItemNames(Find(session, "paging", "1|0||NAME,1|")),
              (std::vector<std::string>{"paging6.txt", "paging5.txt", "paging4.txt"}));
    // A page far past the last shows no document and no failure; "?" separates as "|" does.
    EXPECT_EQ(ItemNames(Find(session, "paging", "99999999999|0||NAME,0|")),
              std::vector<std::string>{});
    EXPECT_EQ(ItemNames(Fetch(";Docs?FIND??" + session + "$paging$abc|1||NAME,0|")),
              (std::vector<std::string>{"paging0.txt", "paging1.txt", "paging2.txt"}));
    // A dollar typed in the query arrives whole and joins two words as the documents' own
    // text is read there: one after the other.
    const std::string dollar = Find(session, FormEncoded("paging$item"));
    EXPECT_NE(dollar.find("<strong>7</strong> documents found"), std::string::npos);
    EXPECT_NE(dollar.find("name=\"q11\" value=\"paging$item\""), std::string::npos);
    EXPECT_NE(Find(session, FormEncoded("paging$number")).find("<strong>0</strong>"),
              std::string::npos);
}

TEST_F(ExecuteCommandTest, ANewInstallationSortsNewestFirstAndAnEmptySortKeyLogsNothing) {
    const std::string session = Login("Admin");
    EXPECT_NE(Fetch(";Docs|SELBASE||" + session).find("$#q#$1|0||DATE,1|\""), std::string::npos)
        << "the start values give the search form a sort key";
    LogCapture log;
    // As the options gave it before a sort field was ever chosen, and with no key at all.
    for (const char* pageLine : {"1|0||,0|", "1|0|||"})
        EXPECT_EQ(ItemNames(Find(session, "paging", pageLine)).size(), 3u) << pageLine;
    EXPECT_EQ(log.Count("is not a field name"), 0u) << log.All();
}

TEST_F(ExecuteCommandTest, WordsFindTheirDocumentsInEitherLanguage) {
    const std::string session = Login("Admin");
    struct Case {
        const char* name;
        std::string query; // percent-encoded windows-1251, as the pages' forms send it
        std::string document;
        std::string marked;
    };
    const std::vector<Case> cases = {
        {"an English word", "quarterly", "text-english.txt", "<mark>Quarterly</mark>"},
        {"a Russian word", "%F1%F3%E1%E1%EE%F2%E0", "note-russian.rtf",
         "<mark>\xD1\xF3\xE1\xE1\xEE\xF2\xE0</mark>"},
        {"a Russian word in capitals", "%D1%D3%C1%C1%CE%D2%C0", "note-russian.rtf",
         "<mark>\xD1\xF3\xE1\xE1\xEE\xF2\xE0</mark>"},
    };
    for (const Case& c : cases) {
        const std::string page = Find(session, c.query);
        EXPECT_EQ(ItemNames(page), std::vector<std::string>{c.document}) << c.name;
        EXPECT_NE(page.find(c.marked), std::string::npos) << c.name << "\n" << page;
    }
}

TEST_F(ExecuteCommandTest, AResultIsHeadedByItsTitleAboveItsPath) {
    const std::string session = Login("Admin");
    const std::string page = Find(session, "guest");
    EXPECT_EQ(ItemNames(page), std::vector<std::string>{"note-english.htm"});
    EXPECT_NE(page.find(">Library Opening Hours</a></h3>\r\n<p class=\"path\">"), std::string::npos)
        << page;
    // The description starts after the title, which the page's own heading repeats.
    EXPECT_NE(page.find("<p class=\"description\">The reading room"), std::string::npos) << page;
    // A document without a title is headed by its file name.
    EXPECT_NE(Find(session, "sizable").find(">big.txt</a></h3>"), std::string::npos);
}

// Word and RTF documents, which keep no title field, are headed by the heading their text opens
// with, and a document whose text opens with a sentence by its file name.
TEST_F(ExecuteCommandTest, WordAndRtfHitsAreHeadedByTheirOpeningHeading) {
    folder.WriteFile("headings/Lighthouse-log.doc",
                     ShippedFile("program/Samples/Lighthouse-log.doc"));
    folder.WriteFile("headings/timetable.rtf",
                     "{\\rtf1\\ansi{\\pard\\b Ferry timetable\\b0\\par}{\\pard The ferry keeps "
                     "its winter hours.\\par}}");
    folder.WriteFile("headings/sentence.rtf",
                     "{\\rtf1\\ansi{\\pard The ferry leaves at dawn.\\par}{\\pard It comes "
                     "back at noon.\\par}}");
    folder.WriteFile("headings/plain.txt", "Ferry notes\r\nThe ferry is late.\r\n");
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Headings", {folder.WinPath("headings")}));
    const std::string session = Login("Admin");
    struct Case {
        const char* name;
        const char* word;
        std::string heading, description;
    };
    const std::vector<Case> cases = {
        {"Word", "dusk", "Lighthouse keeper&#39;s log", "The lamp was lit at dusk"},
        {"RTF", "winter", "Ferry timetable", "The ferry keeps its winter hours"},
        {"RTF opening with a sentence", "noon", "sentence.rtf", "The ferry leaves at dawn."},
        {"text, whose first line is no title", "late", "plain.txt", "Ferry notes"},
    };
    for (const Case& c : cases) {
        const std::string page =
            Fetch(";Headings|FIND||" + session + "$" + c.word + "$1|0||NAME,0|");
        EXPECT_NE(page.find(">" + c.heading + "</a></h3>"), std::string::npos) << c.name << page;
        const size_t described = page.find("<p class=\"description\">");
        EXPECT_EQ(page.substr(described + 23, c.description.size()), c.description) << c.name;
    }
}

TEST_F(ExecuteCommandTest, DocumentsComeWithTheirHeadersAndBytes) {
    const std::string session = Login("Admin");
    const std::string page = Find(session, "paging");
    const std::string id = After(page, "GETFILE?", "?");
    ASSERT_FALSE(id.empty());
    const std::string bytes = "paging item number 0\r\n";
    EXPECT_NE(page.find("<span>Size: 22 bytes</span>"), std::string::npos) << page;
    const std::string length = "Content-Length: " + std::to_string(bytes.size()) + "\r\n";
    const std::string tail =
        "Connection: close\r\nContent-Type: text/plain; "
        "charset=windows-1251\r\nContent-Security-Policy: sandbox; default-src "
        "'none'; style-src 'unsafe-inline'; img-src data:\r\n"
        "X-Content-Type-Options: nosniff\r\nReferrer-Policy: "
        "no-referrer\r\n\r\n";
    EXPECT_EQ(Fetch(";Docs?GETFILE?" + id + "?" + session),
              "HTTP/1.0 200 OK\r\nServer: IntranetKestrova\r\nContent-Disposition: attachment; "
              "filename=\"paging0.txt\"; filename*=UTF-8''paging0.txt\r\n"
              "Content-Transfer-Encoding: binary\r\n" +
                  length + tail + bytes);
    EXPECT_EQ(Fetch(";Docs?GETSTREAM?" + id + "?" + session),
              "HTTP/1.0 200 OK\r\nServer: IntranetKestrova\r\nContent-Transfer-Encoding: "
              "binary\r\n" +
                  length + tail + bytes);
    EXPECT_TRUE(IsErrorPage(Fetch(";Docs?GETFILE?99999?" + session), NotFoundPage));

    const std::string big = BigDocument();
    const std::string bigId = After(Find(session, "sizable"), "GETSTREAM?", "?");
    ASSERT_FALSE(bigId.empty());
    const std::string streamed = Fetch(";Docs?GETSTREAM?" + bigId + "?" + session);
    EXPECT_NE(streamed.find("Content-Length: " + std::to_string(big.size()) + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(streamed.size() > big.size() &&
                streamed.compare(streamed.size() - big.size(), big.size(), big) == 0);
    EXPECT_TRUE(IsErrorPage(Fetch(";Docs?GETFILE?12x?" + session), 3));
    EXPECT_TRUE(IsErrorPage(Fetch(";Docs?GETFILE??" + session), 3));
}

TEST_F(ExecuteCommandTest, FailuresGiveTheirErrorPages) {
    const std::string session = Login("Admin");
    // A zone whose index server fails each lookup with the status the word names.
    ASSERT_EQ(RegisterServerLibrary(TestLibraryWinPath(KESTRO_TEST_STATUS_SERVER)), S_OK);
    ASSERT_TRUE(Module().CreateBase("Failing", "", "Zone Failing", "KyTestStatus", "Documents"));
    const std::vector<std::pair<std::string, int>> cases = {
        {";Docs|FIND||" + session + "$paging", 3},
        {";Docs|NOSUCH||" + session, 3},
        {";Do", 3},
        {";NoZone|FIND||" + session + "$paging$1|0|||", 7},
        {";Docs|FIND||" + session + "$((($1|0|||", 5},
        {";Failing|FIND||" + session + "$status144$1|0|||", 6},
        {";Failing|FIND||" + session + "$status11$1|0|||", 11},
        {";Failing|FIND||" + session + "$status4242$1|0|||", 7},
        // A damaged index block.
        {";Failing|FIND||" + session + "$status80$1|0|||", 8},
    };
    for (const auto& [target, number] : cases)
        EXPECT_TRUE(IsErrorPage(Fetch(target), number))
            << target << " " << Fetch(target).substr(0, 600);
    // A subject area that does not exist is an error page, never a crash.
    ui->Settings->SetCurrentSA("NoSuchArea");
    EXPECT_TRUE(IsErrorPage(Find(session, "paging"), 7));
}

// A record store whose index was scribbled over answers no search as if it were whole: the
// search gives the damaged zone's page, never a short list.
TEST_F(ExecuteCommandTest, AScribbledRecordIndexGivesTheDamagedZonesPage) {
    const std::string session = Login("Admin");
    ASSERT_NE(Find(session, "paging").find("<h3>"), std::string::npos);
    std::string index = folder.ReadFile("zones/Docs/index");
    ASSERT_GE(index.size(), 256u + 8 * kPagingDocuments);
    for (size_t at = 256; at < index.size(); at += 8)
        if ((at - 256) / 8 % 2 == 1)
            index.replace(at, 8, std::string("\xFF\x13\x37\x00garb", 8));
    folder.WriteFile("zones/Docs/index", index);
    const std::string page = Find(session, "paging");
    EXPECT_TRUE(IsErrorPage(page, 8)) << page.substr(0, 600);
    EXPECT_NE(page.find("The search zone is damaged"), std::string::npos);
    // Its page keeps the search: the zones the session may search lead on from it.
    EXPECT_NE(page.find("href=\"/?;Docs|SELBASE||" + session + "\""), std::string::npos);
}

TEST_F(ExecuteCommandTest, AQueryThatFindsNothingGetsAResultPageThatSaysWhy) {
    const std::string session = Login("Admin");
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> notes; // as the page shows them, escaped
    };
    const std::vector<Case> cases = {
        {"a word no document holds", "zzqxwv", {"No document holds &quot;zzqxwv&quot;."}},
        {"a stop word alone", "the", {"Too common to search, so left out: &quot;the&quot;."}},
        {"both",
         "zzqxwv the",
         {"No document holds &quot;zzqxwv&quot;.",
          "Too common to search, so left out: &quot;the&quot;."}},
        {"known words never together",
         "paging sizable",
         {"No document holds all the words of the query."}},
        {"a dollar in the query", "lighthouse$harbour", {}},
    };
    for (const Case& c : cases) {
        const std::string page = Find(session, FormEncoded(c.query));
        ASSERT_EQ(page.rfind(PageHeader, 0), 0u) << c.name;
        EXPECT_FALSE(IsErrorPage(page, 5)) << c.name;
        EXPECT_NE(page.find("<strong>0</strong> documents found"), std::string::npos)
            << c.name << "\n"
            << page.substr(0, 3000);
        EXPECT_NE(page.find("name=\"q11\" value=\"" + c.query + "\""), std::string::npos) << c.name;
        EXPECT_NE(page.find("value=\";Docs|FIND||" + session + "$#q#$1|0||NAME,0|\""),
                  std::string::npos)
            << c.name;
        for (const std::string& note : c.notes)
            EXPECT_NE(page.find("<p class=\"note\">" + note + "</p>"), std::string::npos)
                << c.name << ": " << note;
        EXPECT_EQ(ItemNames(page), std::vector<std::string>{}) << c.name;
    }
    // A word left out of a query that finds something is named too.
    const std::string found = Find(session, "paging+the");
    EXPECT_EQ(ItemNames(found).size(), 3u);
    EXPECT_NE(found.find("left out: &quot;the&quot;."), std::string::npos);
    // The Russian page says it in Russian, with the Russian forms of the count.
    const std::string russian = Fetch(";Docs|FIND|ru|" + session + "$zzqxwv$1|0||NAME,0|");
    EXPECT_NE(russian.find("<strong>0</strong> " + Cp1251("документов найдено")),
              std::string::npos);
    EXPECT_NE(russian.find(Cp1251("Ни в одном документе нет: &quot;zzqxwv&quot;.")),
              std::string::npos);
    EXPECT_NE(Fetch(";Docs|FIND|ru|" + session + "$sizable$1|0||NAME,0|")
                  .find("<strong>1</strong> " + Cp1251("документ найден")),
              std::string::npos);
}

TEST_F(ExecuteCommandTest, ARefusedQueryGetsTheSyntaxPageWithTheSearchKept) {
    const std::string session = Login("Admin");
    struct Case {
        const char* name;
        std::string query;
        std::string note;
    };
    const std::vector<Case> cases = {
        {"empty", "", "The query is empty: type a word to search for."},
        {"blanks", "   ", "The query is empty: type a word to search for."},
        {"an operator at the end", "lighthouse AND", "The operator AND has no word after it."},
        {"an operator at the start", "| lighthouse", "The operator | has no word before it."},
        {"only a negation", "NOT nudibranch",
         "The query only says which words to leave out: add a word to look for."},
        {"an open parenthesis", "(nudibranch", "An opening parenthesis is not closed."},
        {"a closing parenthesis", "nudibranch)",
         "A closing parenthesis has no opening one before it."},
        {"too long", std::string(4200, 'a'),
         "The query is too long: it has 4200 characters, and a query may have at most 4096."},
    };
    for (const Case& c : cases) {
        // By the search form, as a browser posts it: a long query does not fit an address.
        const std::string page =
            ::Fetch(search.server->Port,
                    SearchFormRequest(";Docs|FIND||" + session + "$#q#$1|0||NAME,0|", c.query));
        EXPECT_TRUE(IsErrorPage(page, 5)) << c.name << "\n" << page.substr(0, 400);
        EXPECT_NE(page.find("<p class=\"note\">" + HtmlEscape(c.note) + "</p>"), std::string::npos)
            << c.name << "\n"
            << page;
        // The search box holds the query, its form the session, the zone and the sort.
        EXPECT_NE(page.find("name=\"q11\" value=\"" + HtmlEscape(c.query) + "\""),
                  std::string::npos)
            << c.name;
        EXPECT_NE(page.find("value=\";Docs|FIND||" + session + "$#q#$1|0||NAME,0|\""),
                  std::string::npos)
            << c.name;
        EXPECT_NE(page.find("href=\"/?;Docs|SELBASE||" + session + "\""), std::string::npos)
            << c.name;
    }
    // Other failures of a search keep it too; an error page of anything else shows nothing of
    // the request.
    const std::string noZone = Fetch(";NoZone|FIND||" + session + "$paging$1|0|||");
    EXPECT_TRUE(IsErrorPage(noZone, 7));
    EXPECT_NE(noZone.find("href=\"/?;Docs|SELBASE||" + session + "\""), std::string::npos);
    const std::string unusable = Fetch(";Docs|NOSUCH||" + session);
    EXPECT_TRUE(IsErrorPage(unusable, 3));
    EXPECT_EQ(unusable.find(session), std::string::npos);
}

// An error page holds the texts of both languages and names the language of the page its
// command was asked from, whose texts alone the shipped style then shows; a request that
// names no page of a language keeps both.
TEST_F(ExecuteCommandTest, ErrorPagesNameTheLanguageOfThePageTheyWereAskedFrom) {
    const std::string session = Login("Admin");
    struct Case {
        const char* name;
        std::string answer;
        int number;
        std::string language;
    };
    const std::vector<Case> cases = {
        {"a malformed query, English", Fetch(";Docs|FIND||" + session + "$((($1|0|||"), 5, "en"},
        {"a malformed query, Russian", Fetch(";Docs|FIND|ru|" + session + "$((($1|0|||"), 5, "ru"},
        {"an unknown zone, Russian", Fetch(";NoZone|FIND|ru|" + session + "$paging$1|0|||"), 7,
         "ru"},
        {"a session with no user, English", Fetch(";Docs|FIND||0$paging$1|0|||"), 14, "en"},
        {"a session with no user, Russian", Fetch(";Docs|FIND|ru|0$paging$1|0|||"), 14, "ru"},
        {"a wrong password, Russian", Post(";Docs|LOGIN|ru|Admin,wrong"), 13, "ru"},
        {"a wrong password, English", Post(";Docs|LOGIN||Admin,wrong"), 13, "en"},
        {"a page folder with no template", Fetch(";Docs|SELBASE|de|" + session), 4, "en"},
        {"no page command", Fetch(";Docs|NOSUCH|ru|" + session), 3, ""},
        {"no command line", Fetch(";Do"), 3, ""},
        {"a document the zone lacks", Fetch(";Docs|GETFILE|999999|" + session), NotFoundPage, ""},
        {"an unknown address", ::Fetch(search.server->Port, "GET /nosuch.htm HTTP/1.0\r\n\r\n"),
         NotFoundPage, ""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsErrorPage(c.answer, c.number)) << c.name << "\n" << c.answer.substr(0, 600);
        EXPECT_NE(c.answer.find("<body data-language=\"" + c.language + "\">"), std::string::npos)
            << c.name;
        EXPECT_NE(c.answer.find("<div lang=\"en\">"), std::string::npos) << c.name;
        EXPECT_NE(c.answer.find("<div lang=\"ru\">"), std::string::npos) << c.name;
    }
}

TEST_F(ExecuteCommandTest, PunctuationBetweenTwoWordsOfAFormsQueryKeepsBothWords) {
    // Only the first word; both apart; both adjacent; adjacent across a slash.
    folder.WriteFile("marks/first.txt", "The lighthouse stands alone.\r\n");
    folder.WriteFile("marks/apart.txt", "A harbour lies far from the lighthouse.\r\n");
    folder.WriteFile("marks/joined.txt", "Old lighthouse harbour maps.\r\n");
    folder.WriteFile("marks/slashed.txt", "Routes of lighthouse/harbour pilots.\r\n");
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Marks", {folder.WinPath("marks")}));
    ui->Settings->SetDocsOnPage(10);
    const std::string session = Login("Admin");
    struct Case {
        std::string query;
        std::vector<std::string> found;
    };
    std::vector<Case> cases;
    for (const char* mark : {"$", "#", ",", ";", "/", "+", "~", "%", "."})
        cases.push_back(
            {std::string("lighthouse") + mark + "harbour", {"joined.txt", "slashed.txt"}});
    cases.push_back({"lighthouse&harbour", {"apart.txt", "joined.txt", "slashed.txt"}});
    cases.push_back(
        {"lighthouse|harbour", {"apart.txt", "first.txt", "joined.txt", "slashed.txt"}});
    for (const Case& c : cases) {
        // The search form of the zone's page, the query typed into its box.
        const std::string page =
            ::Fetch(search.server->Port,
                    SearchFormRequest(";Marks|FIND||" + session + "$#q#$1|0||NAME,0|", c.query));
        EXPECT_EQ(ItemNames(page), c.found) << c.query;
        EXPECT_NE(page.find("<strong>" + std::to_string(c.found.size()) + "</strong>"),
                  std::string::npos)
            << c.query;
    }
}

// Every link a result page writes is read back whole, even for a query of the most bytes with
// every byte percent-encoded; an address longer than that gets the syntax page with the query
// as far as it came in its search box.
TEST_F(ExecuteCommandTest, LinksOfTheLongestQueryWorkAndLongerAddressesGetTheSyntaxPage) {
    const std::string session = Login("Admin");
    // Every byte after the first word is percent-encoded in a link.
    std::string longest = "paging";
    while (longest.size() + 5 <= 4096)
        longest += Cp1251(" | ёж");
    const std::string page = Find(session, PercentEncode(longest));
    ASSERT_NE(page.find("<h1>Results in Docs</h1>"), std::string::npos) << page;
    const std::string by = "href=\"/?";
    size_t links = 0;
    for (size_t at = 0; (at = page.find(by, at)) != std::string::npos; at += by.size()) {
        const size_t start = at + by.size();
        const std::string link = page.substr(start, page.find('"', start) - start);
        if (link.find("|FIND|") == std::string::npos || link.size() < 3 * (longest.size() - 6))
            continue;
        ++links;
        const std::string answer = Fetch(StringReplaceAll(link, "&amp;", "&"));
        EXPECT_EQ(answer.rfind(PageHeader, 0), 0u) << link.substr(0, 100);
        EXPECT_NE(answer.find("<div class=\"summary\">"), std::string::npos)
            << link.substr(0, 100) << "\n"
            << answer.substr(0, 600);
    }
    EXPECT_GE(links, 4u) << "the sort links and the language link";

    const std::string cut = Fetch(";Docs|FIND||" + session + "$" + std::string(20000, 'a'));
    EXPECT_TRUE(IsErrorPage(cut, 5)) << cut.substr(0, 600);
    EXPECT_NE(cut.find("<p class=\"note\">The address is longer than the server reads (" +
                       std::to_string(TRequestReader::HeadBytes) + " bytes)"),
              std::string::npos)
        << cut.substr(0, 3000);
    const std::string box = "name=\"q11\" value=\"";
    const size_t value = cut.find(box);
    ASSERT_NE(value, std::string::npos);
    EXPECT_EQ(cut.substr(value + box.size(), 100), std::string(100, 'a'));
    EXPECT_NE(cut.find("href=\"/?;Docs|SELBASE||" + session + "\""), std::string::npos);
}

TEST_F(ExecuteCommandTest, ScriptInDocumentsAndQueriesStaysInert) {
    const std::string session = Login("Admin");
    const std::string page = Find(session, "probe");
    ASSERT_NE(page.find("<strong>2</strong> documents found"), std::string::npos) << page;
    EXPECT_NE(page.find("<mark>probe</mark>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(page.find("\"><b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;text&#39;)"), std::string::npos);

    const std::string query = "probe <script>alert(1)</script> \"><img src=x onerror=alert(2)>";
    std::string encoded;
    for (const char c : query)
        encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    const std::string echoed = Find(session, encoded);
    EXPECT_EQ(echoed.find("<script"), std::string::npos);
    EXPECT_EQ(echoed.find("<img src=x"), std::string::npos);
    EXPECT_EQ(echoed.find("onerror=alert(2)>"), std::string::npos);
    // A query the parser takes is shown back escaped in the search field.
    const std::string shown = Find(session, "probe%20%22%3E%3Cb%3Ebold");
    EXPECT_EQ(shown.find("\"><b>bold"), std::string::npos);
    EXPECT_TRUE(shown.find("value=\"probe &quot;&gt;&lt;b&gt;bold\"") != std::string::npos ||
                IsErrorPage(shown, 7))
        << shown.substr(0, 3000);

    // A zone name and a session field holding markup come back escaped too.
    const std::string selbase = Fetch(";<script>x</script>|SELBASE||" + session);
    EXPECT_EQ(selbase.find("<script>x"), std::string::npos);
    EXPECT_NE(selbase.find("&lt;script&gt;x"), std::string::npos);
}

TEST_F(ExecuteCommandTest, DebugDumpsGoToTheDebugFolderWithoutThePassword) {
    DebugRequests = true;
    const std::string session = Login("Admin");
    ASSERT_FALSE(session.empty());
    const std::string dump = folder.ReadFile("Debug/LOGIN.txt");
    EXPECT_NE(dump.find(";Zones|LOGIN||Admin,"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("secret"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.Path("Html/LOGIN.txt")));
}

} // namespace
