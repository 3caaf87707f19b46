// Our search server alone, for looking at the path of one FIND: the seeded folder corpus of
// index_folder indexed once into a kept work folder, the server in this process on 127.0.0.1,
// logged in once. Three uses:
//   serve: prints the port, the session and a wrk script of the word queries of http_search,
//          then serves until its input ends (for wrk and perf from outside, each on a core of
//          its own);
//   count <n>: n FINDs in turn, a connection each, from a thread of this process; prints the
//          median and 99th percentile (for callgrind, --toggle-collect on the command's path);
//   pages <folder>: writes a set of FIND pages (sorts, pagers, both languages, every page
//          charset, highlight marks, a redirect table, error pages) into the folder, the session
//          id in them replaced by SESSION, so the pages of two builds can be compared byte for
//          byte.
// Usage: find_page <work folder> <documents> serve | count <n> | pages <folder>.
#include "bench/FolderCorpus.h"
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "kernel/KyTextParsing.h"
#include "server/ExecuteCommand.h"
#include "server/KyUserManager.h"
#include "server/PageText.h"
#include "server/TTCPServer.h"
#include "tests/support/HttpClient.h"
#include "tests/support/PageSession.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr const char* kTool = "find_page";
constexpr uint64_t kQuerySeed = 20261218;
constexpr size_t kQueries = 1000;
constexpr const char* kPassword = "secret";
constexpr const char* kPasswordMd5 = "5EBE2294ECD0E0F08EAB7690D2A6EE69";

// The word queries of http_search, in 1251.
std::vector<std::string> MakeQueries() {
    Random corpus(kCorpusSeed);
    const FolderVocabulary vocabulary(corpus);
    Random random(kQuerySeed);
    std::vector<std::string> queries;
    for (size_t i = 0; i < kQueries; ++i) {
        const auto& words = random.Below(100) < 60 ? vocabulary.English : vocabulary.Russian;
        queries.push_back(words[ZipfRank(random)]);
    }
    return queries;
}

std::string FindTarget(const std::string& session, const std::string& query,
                       const std::string& pageLine = "1|0||NAME,0|",
                       const std::string& docId = {}) {
    return std::string("/?;") + kBenchZone + "|FIND|" + docId + "|" + session + "$" +
           PercentEncode(query) + "$" + pageLine;
}

std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

// The corpus and the zone, made in the work folder when it has none yet; the registry is the
// work folder's in either case.
bool PrepareWorkFolder(const fs::path& work, long documents) {
    fs::create_directories(work / "registry");
    setenv("KESTRO_REGISTRY", (work / "registry").c_str(), 1);
    const CorpusFolders corpus{work / "corpus", work / "corpus-utf8", work / "zones"};
    if (fs::exists(corpus.Zones / kBenchZone / "database.ini"))
        return true;
    fs::create_directories(corpus.Zones);
    WriteFolderCorpus(corpus.Ansi, corpus.Utf8, documents);
    std::ofstream(work / "KyUsers.ini", std::ios::binary)
        << "[Groups]\r\nCount=1\r\nData0=Administrators\r\n\r\n[Users]\r\nCount=1\r\n"
           "Data0=Admin\r\n\r\n[Group_Administrators]\r\nGroupId=1\r\n\r\n[User_Admin]\r\n"
           "GroupId=1\r\nPassword="
        << kPasswordMd5 << "\r\nEnabled=1\r\n";
    return RunInChild(kTool, [] { return InstallProgramFolder(kTool); }) && RunInChild(kTool, [&] {
               return IndexFolderZone(kTool, corpus.Ansi, corpus.Zones) &&
                      WaitForPostingBuilds(kTool);
           });
}

// The page with every session id it holds replaced by SESSION, its Content-Length the length
// of the page so written.
std::string WithoutSession(const std::string& answer, const std::string& session) {
    std::string page = StringReplaceAll(answer, session, "SESSION");
    const std::string field = "Content-Length: ";
    const size_t head = page.find("\r\n\r\n");
    const size_t at = page.find(field);
    if (head == std::string::npos || at == std::string::npos || at > head)
        return page;
    const size_t value = at + field.size();
    page.replace(value, page.find("\r\n", value) - value, std::to_string(page.size() - head - 4));
    return page;
}

bool Count(uint16_t port, const std::string& session, long n) {
    const std::vector<std::string> queries = MakeQueries();
    std::vector<double> seconds;
    for (long i = 0; i < n; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string page = Fetch(port, Get(FindTarget(session, queries[i % kQueries])));
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (page.find("</html>") == std::string::npos)
            return Fail(kTool, "an answer that is no whole page: " + page.substr(0, 300));
    }
    const Latency latency = LatencyOf(seconds);
    std::printf("%ld FINDs in turn: median %.3f ms, p99 %.3f ms\n", n, latency.MedianMs,
                latency.P99Ms);
    return true;
}

bool Serve(const fs::path& work, uint16_t port, const std::string& session) {
    const fs::path script = work / "find.lua";
    std::ofstream lua(script);
    lua << "local paths = {\n";
    for (const std::string& query : MakeQueries())
        lua << "  \"" << FindTarget(session, query) << "\",\n";
    lua << "}\nlocal next = 0\nrequest = function()\n  next = next % #paths + 1\n"
           "  return wrk.format(\"GET\", paths[next])\nend\n";
    lua.close();
    std::printf("port %u session %s script %s\n", port, session.c_str(), script.c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return true;
}

// Every variant a page can take, each written to <n>.html.
bool Pages(KyUInterface& ui, uint16_t port, const std::string& session, const fs::path& corpus,
           const fs::path& out) {
    fs::create_directories(out);
    const std::vector<std::string> all = MakeQueries();
    std::vector<std::string> queries(all.begin(), all.begin() + 12);
    // Several words, a prefix, a phrase, an expression, a word in no document, a refused query.
    for (const char* query :
         {"ka* OR to*", "\"kato re\"", "(mi OR sa) AND NOT lu", "zzzzqqq", "AND (", "d* AND f*"})
        queries.push_back(query);
    queries.push_back(queries[0] + " " + queries[1] + " " + queries[12 - 1]);
    const std::vector<std::string> pageLines = {"1|0||NAME,0|", "2|0||NAME,1|", "3|1||DATE,1|",
                                                "1|0||SIZE,0|", "7|0||TIME,0|", "1|0|||",
                                                "1|0||NONE,0|", "1|0||DATE|",   "999|0||NAME,0|"};
    struct Options {
        const char* Charset;
        const char* SelStart;
        const char* SelStop;
        int DocsOnPage;
        bool Redirect;
    };
    const std::vector<Options> variants = {{"windows-1251", "<b>", "</b>", 10, false},
                                           {"utf-8", "<mark>", "</mark>", 10, true},
                                           {"koi8-r", "[", "]", 3, false}};
    KyOptions& options = *ui.Settings;
    // The options are saved with the program's settings: the work folder's serve and count
    // runs keep the ones they had.
    const int keptDocs = options.DocsOnPage();
    const std::string keptCharset = options.MetaContentCharset();
    const std::string keptStart = options.SelStart();
    const std::string keptStop = options.SelStop();
    int written = 0;
    for (const Options& variant : variants) {
        options.SetMetaContentCharset(variant.Charset);
        options.SetSelStart(variant.SelStart);
        options.SetSelStop(variant.SelStop);
        options.SetDocsOnPage(variant.DocsOnPage);
        TStringList redirects;
        if (variant.Redirect)
            redirects.Add(WinForm(corpus) + "|http://intranet/docs?at=");
        ui.WriteRedirectTable(kBenchZone, redirects);
        for (const char* docId : {"", "ru"})
            for (const std::string& query : queries)
                for (const std::string& pageLine : pageLines) {
                    const std::string page =
                        Fetch(port, Get(FindTarget(session, query, pageLine, docId)));
                    if (page.empty())
                        return Fail(kTool, "no answer to " + query);
                    std::ofstream(out / (std::to_string(++written) + ".html"), std::ios::binary)
                        << WithoutSession(page, session);
                }
    }
    options.SetMetaContentCharset(keptCharset);
    options.SetSelStart(keptStart);
    options.SetSelStop(keptStop);
    options.SetDocsOnPage(keptDocs);
    ui.WriteRedirectTable(kBenchZone, TStringList());
    std::printf("%d pages written to %s\n", written, out.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long documents = 0;
    if (argc < 4 || !ParseCount(argv[2], 1, 2000000, documents))
        return Fail(kTool, "usage: find_page <work folder> <documents> serve | count <n> | "
                           "pages <folder>")
                   ? 0
                   : 2;
    const fs::path work = fs::absolute(argv[1]);
    const std::string mode = argv[3];
    if (!PrepareWorkFolder(work, documents))
        return 1;
    LoadServerSettings();
    KyUInterface ui(nullptr, 0, "Intranet Kestrova");
    KyUserManager accounts(WinForm(work / "KyUsers.ini"));
    TTCPServer server("127.0.0.1", ui.Settings->HtmlTemplatesDir, 30, 10, 0,
                      CommandDispatcher(ui, accounts));
    if (server.NotListening) {
        Fail(kTool, "the search server does not listen: " + server.ErrorText);
        return 1;
    }
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    const std::string session = SessionOf(Fetch(server.Port, SignInRequest("Admin", kPassword)));
    bool done = false;
    if (session.empty()) {
        Fail(kTool, "the login failed");
    } else if (mode == "serve") {
        done = Serve(work, server.Port, session);
    } else if (mode == "count" && argc > 4) {
        long n = 0;
        done = ParseCount(argv[4], 1, 10000000, n) && Count(server.Port, session, n);
    } else if (mode == "pages" && argc > 4) {
        done = Pages(ui, server.Port, session, work / "corpus", fs::absolute(argv[4]));
    } else {
        Fail(kTool, "no such use: " + mode);
    }
    server.Stop();
    return done ? 0 : 1;
}
