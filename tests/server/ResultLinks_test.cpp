// Where a result page's links lead, over a real socket: the title of a document whose folder
// has no redirect line opens it through the server, a redirect line's address is kept as
// written (a query string too) with only the document's path after it encoded, and a line's
// folder matches whole folders only.
#include "core/KyUInterface.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/SearchServerZone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Slashed(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

class ResultLinksTest : public SearchServerZoneTest {
protected:
    void SetUp() override {
        SearchServerZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        folder.WriteFile("docs/a b.txt", "albatross in a folder\r\n");
        folder.WriteFile("docs/sub/c&d#1.txt", "buzzard in a sub-folder\r\n");
        folder.WriteFile("docs2/e.txt", "cormorant beside the folder\r\n");
        ASSERT_NO_FATAL_FAILURE(
            CreateIndexedZone("Docs", {folder.WinPath("docs"), folder.WinPath("docs2")}));
        ASSERT_NO_FATAL_FAILURE(StartAndSignIn());
    }
    // The href of the title of the page's one result.
    std::string TitleLink(const std::string& word) const {
        const std::string page = FindInDocs(word);
        const size_t title = page.find("<h3>");
        if (title == std::string::npos || page.find("<h3>", title + 1) != std::string::npos)
            return "not one result: " + page.substr(0, 2000);
        const size_t start = page.find("href=\"", title) + 6;
        return page.substr(start, page.find('"', start) - start);
    }

    void Redirect(const std::vector<std::string>& lines) const {
        TStringList table;
        for (const std::string& line : lines)
            table.Add(line);
        ui->WriteRedirectTable("Docs", table);
    }
};

TEST_F(ResultLinksTest, TitlesLeadThroughTheRedirectTableOrTheServer) {
    const std::string docs = folder.WinPath("docs");
    const std::string stream = "/?;Docs?GETSTREAM?";
    struct Case {
        const char* name;
        std::vector<std::string> table;
        const char* word;
        std::string link; // as it stands in the page's HTML; an id follows a stream link
    };
    const std::vector<Case> cases = {
        {"no line: through the server", {}, "albatross", stream},
        {"an http address",
         {docs + "|http://intranet/docs"},
         "albatross",
         "http://intranet/docs/a%20b.txt"},
        {"a path's own reserved characters are encoded",
         {docs + "|http://intranet/docs"},
         "buzzard",
         "http://intranet/docs/sub/c%26d%231.txt"},
        {"an address with a query string keeps it",
         {docs + "|http://intranet/get?f=Samples&p="},
         "buzzard",
         "http://intranet/get?f=Samples&amp;p=/sub/c%26d%231.txt"},
        {"a folder written with its backslash",
         {docs + "\\|http://intranet/docs/"},
         "albatross",
         "http://intranet/docs/a%20b.txt"},
        {"a line's folder is no part of a longer folder name",
         {docs + "|http://intranet/docs"},
         "cormorant",
         stream},
        {"the line an earlier version wrote for a folder, once the table is updated",
         {docs + "2|file://" + Slashed(docs) + "2"},
         "cormorant",
         stream},
    };
    for (const Case& c : cases) {
        Redirect(c.table);
        ui->UpdateRedirectTable("Docs");
        const std::string link = TitleLink(c.word);
        if (c.link == stream) {
            ASSERT_EQ(link.rfind(stream, 0), 0u) << c.name << ": " << link;
            // The title link is a working GETSTREAM: the browser gets the document itself.
            const std::string sent =
                FetchCommand(search.server->Port, link.substr(link.find('?') + 1));
            EXPECT_EQ(sent.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << c.name << "\n" << sent;
            EXPECT_EQ(sent.find("Content-Disposition"), std::string::npos) << c.name;
            EXPECT_NE(sent.find(std::string(c.word)), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(link, c.link) << c.name;
        }
    }
}

// A server in network mode named after its computer, reached from another address by
// another name: every document link of the page is relative and answers the document there.
TEST_F(ResultLinksTest, DocumentLinksWorkByTheAddressAndNameTheClientUsed) {
    search.Stop();
    ASSERT_NO_FATAL_FAILURE(
        search.Start(*ui, folder, 1000, {}, "kestrova-computer", TTCPServer::Mode::Network));
    const uint16_t port = search.server->Port;
    const uint32_t other = INADDR_LOOPBACK + 1; // 127.0.0.2
    const std::string host = "Host: intranet-alias:" + std::to_string(port) + "\r\n";
    const auto get = [&](const std::string& target) {
        return Fetch(port, "GET " + target + " HTTP/1.0\r\n" + host + "\r\n", other, other);
    };
    std::string signIn = SignInRequest("Admin", "secret");
    const size_t hostLine = signIn.find("Host: ");
    signIn.replace(hostLine, signIn.find("\r\n", hostLine) + 2 - hostLine, host);
    const std::string alias = SessionOf(Fetch(port, signIn, other, other));
    ASSERT_FALSE(alias.empty());
    const std::string page = get("/?;Docs|FIND||" + alias + "$albatross$1|0||NAME,0|");
    std::vector<std::string> links;
    for (size_t at = 0; (at = page.find("href=\"", at)) != std::string::npos;) {
        at += 6;
        const std::string link = page.substr(at, page.find('"', at) - at);
        if (link.find("GETFILE") != std::string::npos ||
            link.find("GETSTREAM") != std::string::npos)
            links.push_back(link);
    }
    ASSERT_EQ(links.size(), 3u) << "the title, Open and Download\n" << page;
    for (const std::string& link : links) {
        EXPECT_EQ(link.rfind("/?;Docs?", 0), 0u) << link;
        const std::string sent = get(link);
        EXPECT_EQ(sent.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << link << "\n" << sent;
        EXPECT_NE(sent.find("albatross in a folder"), std::string::npos) << link;
    }
}

} // namespace
