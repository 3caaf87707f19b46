// The command protocol over a real socket: a search server on 127.0.0.1 in front of the
// application interface over a zone indexed from the converter fixtures and generated text
// documents, with the shipped page templates, the MIME table and a KyUsers.ini in the old
// form (MD5 digests): logins, sessions, rights, English and Russian words, result pages with
// paging and sorting, document downloads, error pages (also of an index server that fails on
// purpose) and documents and queries holding script.
#include "server/ExecuteCommand.h"

#include "core/KyOptions.h"
#include "server/KyUserManager.h"
#include "server/ServerAnswers.h"
#include "server/ServerGlobals.h"
#include "server/TTCPServer.h"
#include "tests/support/AccountsFile.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/SearchServer.h"
#include "tests/support/UInterfaceZone.h"

#include <chrono>
#include <filesystem>
#include <future>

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

bool IsErrorPage(const std::string& answer, int number) {
    return answer.rfind(PageHeader, 0) == 0 &&
           answer.find("error-code\">Error " + std::to_string(number) + "<") != std::string::npos;
}

// The text after the first occurrence of marker up to the first of the stop characters.
std::string After(const std::string& text, const std::string& marker, const std::string& stop) {
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size();
    return text.substr(start, text.find_first_of(stop, start) - start);
}

class ExecuteCommandTest : public UInterfaceZoneTest {
protected:
    void SetUp() override {
        UInterfaceZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        CopyShippedTemplates(folder);
        folder.WriteFile("KyUsers.ini", AccountsFileText());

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
        search.Stop();
        DebugRequests = false;
        UInterfaceZoneTest::TearDown();
    }

    std::string Fetch(const std::string& target) const { return search.Fetch(target); }

    // A new session of the user; empty when the login failed.
    std::string Login(const std::string& user, const std::string& password = "secret") const {
        return LoginSession(search.server->Port, user, password);
    }

    std::string Find(const std::string& session, const std::string& query,
                     const std::string& pageLine = "1|0||NAME,0|") const {
        return Fetch(";Docs|FIND||" + session + "$" + query + "$" + pageLine);
    }

    // The file names of the page's items, in order.
    static std::vector<std::string> ItemNames(const std::string& page) {
        std::vector<std::string> names;
        size_t at = 0;
        while ((at = page.find("<h3>", at)) != std::string::npos) {
            const size_t end = page.find("</a></h3>", at);
            const size_t name = page.rfind('\\', end);
            names.push_back(page.substr(name + 1, end - name - 1));
            at = end;
        }
        return names;
    }

    void AgeSessionFile(const std::string& session, int seconds) const {
        const fs::path path = folder.Path("Sessions/" + session);
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::seconds(seconds));
    }

    SearchServer search;
};

TEST_F(ExecuteCommandTest, LoginGivesASessionAndTheZonesAWrongPasswordGivesError13) {
    const std::string page = Fetch(";Zones|LOGIN||Admin,secret");
    ASSERT_EQ(page.rfind(PageHeader, 0), 0u) << page.substr(0, 200);
    const std::string session = After(page, "/?;Docs|SELBASE||", "\"");
    EXPECT_GE(session.size(), 20u);
    EXPECT_EQ(session.find_first_not_of("0123456789"), std::string::npos) << session;
    EXPECT_NE(page.find("Docs</span>"), std::string::npos);
    EXPECT_EQ(folder.ReadFile("Sessions/" + session), "Admin");
    // The old digest was accepted and stored anew.
    EXPECT_NE(folder.ReadFile("KyUsers.ini").find("$pbkdf2$"), std::string::npos);
    EXPECT_EQ(page.find("secret"), std::string::npos);

    EXPECT_TRUE(IsErrorPage(Fetch(";Zones|LOGIN||Admin,wrong"), 13));
    EXPECT_TRUE(IsErrorPage(Fetch(";Zones|LOGIN||ghost,secret"), 13));
    EXPECT_TRUE(IsErrorPage(Fetch(";Zones|LOGIN||Admin"), 13));
    EXPECT_NE(Login("Admin"), Login("Admin"));
}

TEST_F(ExecuteCommandTest, TheWaitAfterAFailedLoginHoldsNoOtherCommand) {
    const std::string session = Login("reader");
    ASSERT_FALSE(session.empty());
    ASSERT_TRUE(IsErrorPage(Fetch(";Zones|LOGIN||reader,wrong"), 13));
    // The second failure waits longer, outside the query lock: a search sent after it is
    // answered first.
    const auto started = std::chrono::steady_clock::now();
    auto failed = std::async(std::launch::async, [this] {
        const std::string answer = Fetch(";Zones|LOGIN||reader,wrong");
        return std::make_pair(answer, std::chrono::steady_clock::now());
    });
    const std::string found = Find(session, "paging");
    const auto foundAt = std::chrono::steady_clock::now();
    const auto [answer, failedAt] = failed.get();
    EXPECT_TRUE(IsErrorPage(answer, 13));
    EXPECT_NE(found.find("paging0.txt"), std::string::npos);
    EXPECT_LT(foundAt, failedAt);
    EXPECT_GE(failedAt - started, search.users->LoginDelay("reader") / 2);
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
    const std::string disabled = Find("nobody,secret", "paging");
    EXPECT_TRUE(IsErrorPage(disabled, 13) || IsErrorPage(disabled, 14));
}

TEST_F(ExecuteCommandTest, FindPagesAndSorts) {
    const std::string session = Login("Admin");
    const std::string first = Find(session, "paging");
    ASSERT_EQ(first.rfind(PageHeader, 0), 0u);
    EXPECT_NE(first.find("<strong>7</strong> documents found"), std::string::npos);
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

TEST_F(ExecuteCommandTest, DocumentsComeWithTheirHeadersAndBytes) {
    const std::string session = Login("Admin");
    const std::string page = Find(session, "paging");
    const std::string id = After(page, "GETFILE?", "?");
    ASSERT_FALSE(id.empty());
    const std::string bytes = "paging item number 0\r\n";
    const std::string length = "Content-Length: " + std::to_string(bytes.size()) + "\r\n";
    EXPECT_EQ(Fetch(";Docs?GETFILE?" + id + "?" + session),
              "HTTP/1.0 200 OK\r\nServer: IntranetKestrova\r\nContent-Disposition: attachment; "
              "filename=\"paging0.txt\"\r\nContent-Transfer-Encoding: binary\r\n" +
                  length + "Connection: close\r\nContent-Type: text/plain\r\n\r\n" + bytes);
    EXPECT_EQ(Fetch(";Docs?GETSTREAM?" + id + "?" + session),
              "HTTP/1.0 200 OK\r\nServer: IntranetKestrova\r\nContent-Transfer-Encoding: "
              "binary\r\n" +
                  length + "Connection: close\r\nContent-Type: text/plain\r\n\r\n" + bytes);
    EXPECT_EQ(Fetch(";Docs?GETFILE?99999?" + session), FileNotFoundAnswer);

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
    EXPECT_EQ(DispositionFileName("a\"b\\c\r\nd.txt"), "abcd.txt");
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
        {";Docs|FIND||" + session + "$zzzunknownword$1|0|||", 5},
        {";Docs|FIND||" + session + "$((($1|0|||", 7},
        {";Failing|FIND||" + session + "$status144$1|0|||", 6},
        {";Failing|FIND||" + session + "$status11$1|0|||", 11},
        {";Failing|FIND||" + session + "$status4242$1|0|||", 7},
    };
    for (const auto& [target, number] : cases)
        EXPECT_TRUE(IsErrorPage(Fetch(target), number))
            << target << " " << Fetch(target).substr(0, 600);
    // A subject area that does not exist is an error page, never a crash.
    ui->Settings->SetCurrentSA("NoSuchArea");
    EXPECT_TRUE(IsErrorPage(Find(session, "paging"), 7));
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
