// The answers to document requests over a real socket, for text documents of several code
// pages under Latin and Cyrillic names: each text type names the charset its converter read
// the file in, a download names the file for old clients and in UTF-8, every document comes
// sandboxed so that it never acts as one of the server's pages, and a document or address
// the server does not know gets the not-found page.
#include "server/DocumentAnswer.h"
#include "server/ServerAnswers.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/SearchServerZone.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

const char* const kSandbox =
    "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:";

// The header lines of an answer by name; "Status" for its first line.
std::map<std::string, std::string> HeaderLines(const std::string& answer) {
    std::map<std::string, std::string> lines;
    const size_t end = answer.find("\r\n\r\n");
    size_t at = 0;
    for (bool first = true; at < end; first = false) {
        const size_t lineEnd = answer.find("\r\n", at);
        const std::string line = answer.substr(at, lineEnd - at);
        if (first)
            lines["Status"] = line;
        else if (const size_t colon = line.find(": "); colon != std::string::npos)
            lines[line.substr(0, colon)] = line.substr(colon + 2);
        at = lineEnd + 2;
    }
    return lines;
}

struct Sample {
    std::string name;
    std::string file; // its name on disk
    std::string bytes;
    std::string word; // a word only it holds
    std::string type;
    std::string disposition;
};
std::vector<Sample> Samples() {
    // Each text's own bytes, with a Latin word the search finds it by.
    const auto text = [](const char* fixture, const char* word) {
        return FixtureBytes(fixture) + "\r\n" + word + "\r\n";
    };
    return {
        {"UTF-8 under a Cyrillic name", "Зимний отчёт.txt", text("text-utf8.txt", "wintercoal"),
         "wintercoal", "text/plain; charset=utf-8",
         "attachment; filename=\"______ _____.txt\"; filename*=UTF-8''%D0%97%D0%B8%D0%BC%D0%BD"
         "%D0%B8%D0%B9%20%D0%BE%D1%82%D1%87%D1%91%D1%82.txt"},
        {"DOS Cyrillic", "dos.txt", text("text-cp866.txt", "doscoal"), "doscoal",
         "text/plain; charset=ibm866",
         "attachment; filename=\"dos.txt\"; filename*=UTF-8''dos.txt"},
        {"Windows Cyrillic", "windows 1251.txt", text("text-cp1251.txt", "windowscoal"),
         "windowscoal", "text/plain; charset=windows-1251",
         "attachment; filename=\"windows 1251.txt\"; filename*=UTF-8''windows%201251.txt"},
        {"KOI8-R", "koi8.txt", text("text-koi8r.txt", "koicoal"), "koicoal",
         "text/plain; charset=koi8-r",
         "attachment; filename=\"koi8.txt\"; filename*=UTF-8''koi8.txt"},
        // A page says its own charset; what it holds runs nowhere.
        {"a page with a script", "page.htm",
         "<html><body><script>document.title = location.href</script>pagecoal</body></html>",
         "pagecoal", "text/html", "attachment; filename=\"page.htm\"; filename*=UTF-8''page.htm"},
    };
}

class DocumentAnswersTest : public SearchServerZoneTest {
protected:
    void SetUp() override {
        SearchServerZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const Sample& d : Samples())
            folder.WriteFile("docs/" + d.file, d.bytes);
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {folder.WinPath("docs")}));
        ASSERT_NO_FATAL_FAILURE(StartAndSignIn());
    }

    std::string DocumentId(const std::string& word) const {
        const std::string page = FindInDocs(word);
        const std::string marker = "?GETSTREAM?";
        const size_t at = page.find(marker);
        if (at == std::string::npos)
            return {};
        const size_t start = at + marker.size();
        return page.substr(start, page.find('?', start) - start);
    }
    std::string Answer(const char* command, const std::string& id) const {
        return search.Fetch(";Docs?" + std::string(command) + "?" + id + "?" + session);
    }
};

TEST_F(DocumentAnswersTest, DocumentsComeLabelledNamedAndSandboxed) {
    for (const Sample& d : Samples()) {
        const std::string id = DocumentId(d.word);
        ASSERT_FALSE(id.empty()) << d.name;
        for (const char* command : {"GETFILE", "GETSTREAM"}) {
            const std::string answer = Answer(command, id);
            const auto lines = HeaderLines(answer);
            const auto value = [&](const char* name) {
                const auto found = lines.find(name);
                return found == lines.end() ? std::string("(none)") : found->second;
            };
            const std::string label = d.name + ", " + command;
            EXPECT_EQ(value("Status"), "HTTP/1.0 200 OK") << label;
            EXPECT_EQ(value("Content-Type"), d.type) << label;
            EXPECT_EQ(value("Content-Disposition"),
                      std::string(command) == "GETFILE" ? d.disposition : "(none)")
                << label;
            EXPECT_EQ(value("Content-Security-Policy"), kSandbox) << label;
            EXPECT_EQ(value("X-Content-Type-Options"), "nosniff") << label;
            EXPECT_EQ(value("Referrer-Policy"), "no-referrer") << label;
            EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), d.bytes) << label;
        }
    }
}

// The plain stand-in keeps what an old client can hold; the UTF-8 name keeps the rest.
TEST(AttachmentDisposition, NamesTheFileForOldClientsAndInUtf8) {
    struct Case {
        const char* name;
        std::string file; // 1251
        std::string disposition;
    };
    const std::vector<Case> cases = {
        {"plain", "a.txt", "attachment; filename=\"a.txt\"; filename*=UTF-8''a.txt"},
        {"quote and backslash escaped", "a\"b\\c.txt",
         "attachment; filename=\"a\\\"b\\\\c.txt\"; filename*=UTF-8''a%22b%5Cc.txt"},
        {"control characters left out", "a\r\nb\x7F.txt",
         "attachment; filename=\"ab.txt\"; filename*=UTF-8''ab.txt"},
        {"characters a parameter cannot hold bare", "50% of a;b'c.txt",
         "attachment; filename=\"50% of a;b'c.txt\"; filename*=UTF-8''50%25%20of%20a%3Bb%27c.txt"},
        {"Cyrillic", "\xC4\xEE\xEC.txt",
         "attachment; filename=\"___.txt\"; filename*=UTF-8''%D0%94%D0%BE%D0%BC.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachmentDisposition(c.file), c.disposition) << c.name;
}

TEST_F(DocumentAnswersTest, WhatTheServerDoesNotKnowGetsTheNotFoundPage) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a document that is not stored", "/?;Docs?GETSTREAM?99999?" + session},
        {"a download that is not stored", "/?;Docs?GETFILE?99999?" + session},
        {"a file the templates folder lacks", "/no-such-page.htm"},
        {"a folder the templates folder lacks", "/no/such/folder/"},
    };
    for (const auto& [name, target] : cases) {
        const std::string answer =
            Fetch(search.server->Port, "GET " + target + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.rfind(ErrorPageHeader(NotFoundPage), 0), 0u) << name << "\n" << answer;
        EXPECT_EQ(HeaderLines(answer)["Status"], "HTTP/1.0 404 Not Found") << name;
        EXPECT_NE(answer.find("error-code\">Error 404<"), std::string::npos) << name;
        EXPECT_NE(answer.find("<a href=\"/\">Start page</a>"), std::string::npos) << name;
        EXPECT_EQ(HeaderLines(answer)["Referrer-Policy"], "no-referrer") << name;
    }
}

} // namespace
