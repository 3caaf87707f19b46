// Word queries over HTTP on 127.0.0.1, on the seeded folder corpus of index_folder. Our search
// server, logged in once, answering FIND, against a lean resident peer (bench/XapianHttpPeer.h:
// a server over Xapian's library with its database open, answering the same words over the
// same documents with the same ten documents on its page, the upper bound) under the same load
// tool, wrk: one, ten and fifty connections. Before that every query is asked once of both, a
// connection each, and the counts they find and the documents they list compared; and omega,
// Xapian's CGI program, is started once per query as a web server starts it (the CGI
// environment, the answer read from its output) on an omindex database of the UTF-8 copy: the
// deployed-CGI row. Then wrk with 50 connections against ours with 600 idle connections held
// open (each one the server closes is opened again). Each row gives requests per second, the
// median and 99th percentile latency and the error pages among the answers; at the end each
// server's processor time and context switches per answer, over its whole life.
// The program needs two processors (taskset -c X,Y): each server child runs on the first alone
// (sched_setaffinity in the child, ours and the peer on the same one, loaded in turn; omega
// too), and wrk, the idle connections and this program's own requests on the second.
// Usage: http_search [documents [seconds of each 50-connection run]].
#include "bench/FolderCorpus.h"
#include "bench/XapianHttpPeer.h"
#include "core/KyUInterface.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/charset/Cp1251.h"
#include "server/ExecuteCommand.h"
#include "server/KyUserManager.h"
#include "server/PageText.h"
#include "server/ServerAnswers.h"
#include "server/TTCPServer.h"
#include "tests/support/HttpClient.h"
#include "tests/support/PageSession.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;

constexpr const char* kTool = "http_search";
constexpr long kDefaultDocuments = 2000;
constexpr uint64_t kQuerySeed = 20261218;
constexpr size_t kQueries = 1000;
constexpr const char* kOmega = "/usr/lib/cgi-bin/omega/omega";
constexpr const char* kOmegaTemplates = "/usr/share/xapian-omega/templates";
constexpr const char* kPassword = "secret";
constexpr const char* kPasswordMd5 = "5EBE2294ECD0E0F08EAB7690D2A6EE69";
constexpr int kLatencyConnections = 1;
constexpr int kThroughputConnections = 10;
constexpr int kCrowdConnections = 50;
constexpr const char* kWrkSeconds = "10s";
constexpr long kDefaultCrowdSeconds = 30;
constexpr int kIdleHeld = 600;

// The two processors the program was given: the servers run on the first, the load on the
// second.
struct Processors {
    int Server = -1;
    int Load = -1;
};

bool ChooseProcessors(Processors& processors) {
    cpu_set_t given;
    CPU_ZERO(&given);
    if (sched_getaffinity(0, sizeof given, &given) != 0)
        return Fail(kTool, "the processors given are unknown");
    for (int cpu = 0; cpu < CPU_SETSIZE && processors.Load < 0; ++cpu)
        if (CPU_ISSET(cpu, &given))
            (processors.Server < 0 ? processors.Server : processors.Load) = cpu;
    return processors.Load >= 0 ||
           Fail(kTool, "two processors are needed (taskset -c X,Y http_search ...)");
}

// The calling thread, and the threads and programs it starts after, on cpu alone.
void RunOn(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        Fail(kTool, "processor " + std::to_string(cpu) + " refused");
}

struct Query {
    std::string Ours; // 1251
    std::string Utf8;
    std::string PeerWords; // UTF-8: the corpus words our index takes as this one, blank-separated
};

std::vector<Query> MakeQueries() {
    Random corpus(kCorpusSeed);
    const FolderVocabulary vocabulary(corpus);
    Random random(kQuerySeed);
    std::vector<Query> queries;
    for (size_t i = 0; i < kQueries; ++i) {
        const auto& words = random.Below(100) < 60 ? vocabulary.English : vocabulary.Russian;
        const std::string& word = words[ZipfRank(random)];
        std::string utf8;
        AnsiToUtf8(word, utf8);
        queries.push_back({word, utf8, {}});
    }
    return queries;
}

void WriteUsers(const fs::path& file) {
    std::ofstream(file, std::ios::binary)
        << "[Groups]\r\nCount=1\r\nData0=Administrators\r\n\r\n[Users]\r\nCount=1\r\n"
           "Data0=Admin\r\n\r\n[Group_Administrators]\r\nGroupId=1\r\n\r\n[User_Admin]\r\n"
           "GroupId=1\r\nPassword="
        << kPasswordMd5 << "\r\nEnabled=1\r\n";
}

// In the server's child: the application interface over the zone and the search server on a
// free port, told through ready (0 when it does not listen), until stop reaches its end.
bool Serve(const fs::path& users, int ready, int stop) {
    LoadServerSettings();
    KyUInterface ui(nullptr, 0, "Intranet Kestrova");
    KyUserManager accounts(WinForm(users));
    // wrk's and the idle connections all come from 127.0.0.1, each standing for a client of
    // an address of its own: that address may hold them all (each of wrk's next connections
    // may come while its last one is closing, and the idle ones come again), and have as many
    // commands waiting as wrk has connections.
    TTCPServerLimits limits;
    limits.ConnectionsPerAddress = kIdleHeld + 4 * kCrowdConnections;
    limits.WaitingPerAddress = kCrowdConnections;
    TTCPServer server("127.0.0.1", ui.Settings->HtmlTemplatesDir, 30, 10, 0,
                      CommandDispatcher(ui, accounts), TTCPServer::Mode::Local, limits);
    const uint16_t port = server.NotListening ? 0 : server.Port;
    if (!port)
        Fail(kTool, "the search server does not listen: " + server.ErrorText);
    if (write(ready, &port, sizeof port) != sizeof port || !port)
        return false;
    char byte = 0;
    while (read(stop, &byte, 1) > 0) {
    }
    server.Stop();
    return true;
}

// The server's child, stopped by closing stop.
struct ServerChild {
    pid_t Pid = -1;
    int Stop = -1;
    uint16_t Port = 0;
    rusage Usage{}; // of every thread the child had, once it ended
    long Answers = 0;

    bool End() {
        if (Stop >= 0)
            close(Stop);
        Stop = -1;
        int status = 0;
        return Pid > 0 && wait4(Pid, &status, 0, &Usage) == Pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    double ProcessorSeconds() const { return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime); }
    long ContextSwitches() const { return Usage.ru_nvcsw + Usage.ru_nivcsw; }
};

// In a child: for each query a line of the corpus words (UTF-8, lower case) whose index word
// is the query word's, as our dictionary makes them, so the peer answers what ours answers.
bool WritePeerWords(const std::vector<Query>& queries, const fs::path& file) {
    KyDataModule module(kInitText);
    const KySubjectArea* area = module.Kernel->FindSubjectArea("Documents");
    const std::shared_ptr<KyWordsAdapter> words = area ? area->Words() : nullptr;
    if (!words)
        return Fail(kTool, "the subject area Documents has no dictionary");
    Random corpus(kCorpusSeed);
    const FolderVocabulary vocabulary(corpus);
    std::map<std::string, std::set<std::string>> forms;
    for (const auto* language : {&vocabulary.English, &vocabulary.Russian})
        for (const std::string& word : *language) {
            bool prefix = false;
            const std::string indexWord = words->NormalizeWord(word, prefix);
            std::string utf8;
            AnsiToUtf8(AnsiLowerCase(word), utf8);
            if (!indexWord.empty())
                forms[indexWord].insert(utf8);
        }
    std::ofstream out(file, std::ios::binary);
    for (const Query& query : queries) {
        bool prefix = false;
        const auto found = forms.find(words->NormalizeWord(query.Ours, prefix));
        std::string line;
        for (const std::string& form :
             found == forms.end() ? std::set<std::string>() : found->second)
            line += (line.empty() ? "" : " ") + form;
        out << line << "\n";
    }
    return static_cast<bool>(out);
}

bool ReadPeerWords(std::vector<Query>& queries, const fs::path& file) {
    if (!RunInChild(kTool, [&] { return WritePeerWords(queries, file); }))
        return false;
    std::ifstream in(file, std::ios::binary);
    for (Query& query : queries)
        if (!std::getline(in, query.PeerWords))
            return Fail(kTool, "the peer's words are not all written");
    return true;
}

// Forks the child that runs serve(ready, stop), a server that writes its port to ready (0 when
// it does not listen) and serves until stop reaches its end. The child closes its copy of
// the stop end of a child started before (other), so that one ends when this program closes
// it.
template <class Serving>
bool StartChild(const char* what, int cpu, Serving&& serve, ServerChild& child,
                const ServerChild* other = nullptr) {
    int ready[2];
    int stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0)
        return Fail(kTool, "no pipe");
    std::fflush(nullptr);
    child.Pid = fork();
    if (child.Pid < 0)
        return Fail(kTool, "fork failed");
    if (child.Pid == 0) {
        close(ready[0]);
        close(stop[1]);
        if (other && other->Stop >= 0)
            close(other->Stop);
        RunOn(cpu);
        const bool served = serve(ready[1], stop[0]);
        std::fflush(nullptr);
        _exit(served ? 0 : 1);
    }
    close(ready[1]);
    close(stop[0]);
    child.Stop = stop[1];
    const bool told = read(ready[0], &child.Port, sizeof child.Port) == sizeof child.Port;
    close(ready[0]);
    return (told && child.Port) || Fail(kTool, std::string(what) + " did not start");
}

// Runs a program on cpu with the extra environment, its output read whole; false when it did
// not end with 0.
bool RunCaptured(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                 int cpu, const fs::path& log, std::string& output) {
    int out[2];
    if (pipe(out) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(out[0]);
        RunOn(cpu);
        for (const std::string& variable : env)
            putenv(const_cast<char*>(variable.c_str()));
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0)
            dup2(fd, 2);
        dup2(out[1], 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    output.clear();
    char buffer[16384];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FindTarget(const std::string& session, const Query& query) {
    return std::string("/?;") + kBenchZone + "|FIND||" + session + "$" + PercentEncode(query.Ours) +
           "$1|0||NAME,0|";
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The count a result page gives ("1 document found", "2 documents found"), -1 when it gives
// none.
long CountFound(const std::string& page) {
    const size_t at = page.find("<strong>");
    const size_t end = page.find("</strong> document");
    if (at == std::string::npos || end == std::string::npos || end <= at + 8)
        return -1;
    long count = 0;
    for (size_t i = at + 8; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(page[i])))
            return -1;
        count = count * 10 + (page[i] - '0');
    }
    return count;
}

// The file names of the documents a result page lists, in its order: the last part of each
// path it shows.
std::vector<std::string> NamesListed(const std::string& page) {
    constexpr std::string_view kPath = "<p class=\"path\">";
    std::vector<std::string> names;
    for (size_t at = page.find(kPath); at != std::string::npos; at = page.find(kPath, at)) {
        at += kPath.size();
        const size_t end = page.find("</p>", at);
        if (end == std::string::npos)
            break;
        const size_t last = page.find_last_of("/\\", end);
        const size_t from = last == std::string::npos || last < at ? at : last + 1;
        names.push_back(page.substr(from, end - from));
    }
    return names;
}

// Every query asked once of ours and of the peer, a connection each, the counts they find and
// the documents they list compared. A word the index does not hold gets our page of error 5,
// counted in notIndexed and taken as 0 found.
bool SearchBoth(uint16_t ours, uint16_t peer, const std::string& session,
                const std::vector<Query>& queries, std::vector<double>& seconds, long& notIndexed,
                long& differing, long& listedDiffering) {
    for (const Query& query : queries) {
        const auto start = std::chrono::steady_clock::now();
        const std::string page = Fetch(ours, "GET " + FindTarget(session, query) +
                                                 " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        seconds.push_back(Since(start));
        const size_t error = page.find("error-code\">Error ");
        const bool wordNotIndexed =
            error != std::string::npos && page.compare(error + 18, 2, "5<") == 0;
        notIndexed += wordNotIndexed;
        const long found = wordNotIndexed ? 0 : CountFound(page);
        if (page.rfind(PageHeader, 0) != 0 || found < 0)
            return Fail(kTool, "our answer to \"" + query.Utf8 + "\": " + page.substr(0, 300));
        const std::string peerPage = Fetch(peer, "GET " + PeerTarget(query.Utf8, query.PeerWords) +
                                                     " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        const long peerFound = CountFound(peerPage);
        if (peerFound < 0)
            return Fail(kTool,
                        "the peer's answer to \"" + query.Utf8 + "\": " + peerPage.substr(0, 300));
        if (found != peerFound && differing++ < 5)
            std::printf("\"%s\": ours %ld, the peer %ld\n", query.Utf8.c_str(), found, peerFound);
        const std::vector<std::string> listed = NamesListed(page);
        const std::vector<std::string> peerListed = NamesListed(peerPage);
        if (listed != peerListed && listedDiffering++ < 5)
            std::printf("\"%s\": ours lists %zu documents from %s, the peer %zu from %s\n",
                        query.Utf8.c_str(), listed.size(), listed.empty() ? "-" : listed[0].c_str(),
                        peerListed.size(), peerListed.empty() ? "-" : peerListed[0].c_str());
    }
    return true;
}

bool SearchOmega(const fs::path& tmp, int cpu, const std::vector<Query>& queries,
                 std::vector<double>& seconds) {
    const fs::path config = tmp / "omega.conf";
    fs::create_directories(tmp / "omega-log");
    fs::create_directories(tmp / "omega-cdb");
    std::ofstream(config) << "database_dir " << tmp.string() << "\ntemplate_dir " << kOmegaTemplates
                          << "\nlog_dir " << (tmp / "omega-log").string() << "\ncdb_dir "
                          << (tmp / "omega-cdb").string() << "\n";
    std::string output;
    for (const Query& query : queries) {
        const std::string queryString = "DB=omindex-db&P=" + PercentEncode(query.Utf8);
        const std::vector<std::string> env = {"OMEGA_CONFIG_FILE=" + config.string(),
                                              "GATEWAY_INTERFACE=CGI/1.1",
                                              "SERVER_PROTOCOL=HTTP/1.1",
                                              "SERVER_SOFTWARE=bench",
                                              "SERVER_NAME=127.0.0.1",
                                              "SERVER_PORT=80",
                                              "REMOTE_ADDR=127.0.0.1",
                                              "REQUEST_METHOD=GET",
                                              "SCRIPT_NAME=/cgi-bin/omega/omega",
                                              "REQUEST_URI=/cgi-bin/omega/omega?" + queryString,
                                              "QUERY_STRING=" + queryString};
        const auto start = std::chrono::steady_clock::now();
        const bool ran = RunCaptured({kOmega}, env, cpu, tmp / "omega.log", output);
        seconds.push_back(Since(start));
        if (!ran || output.find("Content-Type") == std::string::npos ||
            output.find("Database not found") != std::string::npos)
            return Fail(kTool, "omega's answer to \"" + query.Utf8 +
                                   "\": " + output.substr(0, 300) + " (see omega.log)");
    }
    return true;
}

// The targets in turn over every connection; the counts printed at the end, one line: the
// requests, the microseconds, wrk's error counts, the latency's median and 99th percentile
// in microseconds, and the answers that were error pages of ours other than error 5 (a word
// in no document), and of them error 12 (every place taken).
void WriteWrkScript(const fs::path& script, const std::vector<std::string>& targets) {
    std::ofstream lua(script);
    lua << "local paths = {\n";
    for (const std::string& target : targets)
        lua << "  \"" << target << "\",\n";
    lua << "}\nlocal next = 0\nlocal threads = {}\nerrorPages = 0\ntooMany = 0\n"
           "setup = function(thread)\n  table.insert(threads, thread)\nend\n"
           "request = function()\n  next = next % #paths + 1\n"
           "  return wrk.format(\"GET\", paths[next])\nend\n"
           "response = function(status, headers, body)\n"
           "  local at = string.find(body, \"error-code\\\">Error \", 1, true)\n"
           "  if at and string.sub(body, at + 18, at + 19) ~= \"5<\" then\n"
           "    errorPages = errorPages + 1\n"
           "    if string.sub(body, at + 18, at + 20) == \"12<\" then tooMany = tooMany + 1 end\n"
           "  end\nend\n"
           "done = function(summary, latency, requests)\n  local e = summary.errors\n"
           "  local pages, twelve = 0, 0\n"
           "  for _, thread in ipairs(threads) do\n"
           "    pages = pages + thread:get(\"errorPages\")\n"
           "    twelve = twelve + thread:get(\"tooMany\")\n  end\n"
           "  io.write(string.format(\"counts %d %d %d %d %d %d %d %d %d %d %d\\n\", "
           "summary.requests,\n"
           "    summary.duration, e.connect, e.read, e.write, e.status, e.timeout,\n"
           "    latency:percentile(50), latency:percentile(99), pages, twelve))\nend\n";
}

struct WrkCounts {
    long Requests = 0;
    long Microseconds = 0;
    long Connect = 0;
    long Read = 0;
    long Write = 0;
    long Status = 0;
    long Timeout = 0;
    long MedianUs = 0;
    long P99Us = 0;
    long ErrorPages = 0;
    long TooMany = 0;
};

// wrk over the targets in turn, with one thread per five connections (at least one, at most
// two).
bool RunWrk(const fs::path& tmp, int cpu, uint16_t port, const std::vector<std::string>& targets,
            int connections, const std::string& duration, WrkCounts& counts) {
    const fs::path script = tmp / "find.lua";
    WriteWrkScript(script, targets);
    const int threads = std::clamp(connections / 5, 1, 2);
    std::string output;
    if (!RunCaptured({"wrk", "-t", std::to_string(threads), "-c", std::to_string(connections), "-d",
                      duration, "-s", script.string(),
                      "http://127.0.0.1:" + std::to_string(port) + "/"},
                     {}, cpu, tmp / "wrk.log", output))
        return Fail(kTool, "wrk failed or is not installed (scripts/install-deps.sh bench)");
    const size_t at = output.find("counts ");
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at, "counts %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld",
                    &counts.Requests, &counts.Microseconds, &counts.Connect, &counts.Read,
                    &counts.Write, &counts.Status, &counts.Timeout, &counts.MedianUs, &counts.P99Us,
                    &counts.ErrorPages, &counts.TooMany) != 11)
        return Fail(kTool, "wrk printed no counts: " + output);
    return true;
}

double RequestsPerSecond(const WrkCounts& counts) {
    const double seconds = static_cast<double>(counts.Microseconds) / 1e6;
    return seconds > 0 ? static_cast<double>(counts.Requests) / seconds : 0;
}

// Connections to the server that send nothing, as many as asked, held open until Stop: each
// one the server answers or closes is opened again.
class IdleConnections {
public:
    IdleConnections(uint16_t port, int count) : port_(port), count_(count) {
        for (int i = 0; i < count_; ++i)
            sockets_.push_back(ConnectLoopback(port_));
        holder_ = std::thread([this] { Hold(); });
    }
    ~IdleConnections() { Stop(); }
    void Stop() {
        stop_ = true;
        if (holder_.joinable())
            holder_.join();
        for (const SOCKET s : sockets_)
            if (s != INVALID_SOCKET)
                closesocket(s);
        sockets_.clear();
    }
    long Reopened() const { return reopened_; }

private:
    void Hold() {
        std::vector<WSAPOLLFD> polled;
        while (!stop_) {
            polled.clear();
            for (const SOCKET s : sockets_)
                polled.push_back({s, POLLRDNORM, 0});
            if (WSAPoll(polled.data(), polled.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < polled.size(); ++i)
                if (polled[i].revents != 0 || sockets_[i] == INVALID_SOCKET) {
                    if (sockets_[i] != INVALID_SOCKET)
                        closesocket(sockets_[i]);
                    sockets_[i] = ConnectLoopback(port_);
                    ++reopened_;
                }
        }
    }

    uint16_t port_;
    int count_;
    std::vector<SOCKET> sockets_;
    std::atomic<bool> stop_{false};
    std::atomic<long> reopened_{0};
    std::thread holder_;
};

// The rows of one connection count, ours and the peer's, for the seconds given.
struct PairRow {
    int Connections = 0;
    std::string Duration;
    WrkCounts Ours;
    WrkCounts Peer;
};

void PrintCounts(const char* name, int connections, const std::string& duration,
                 const WrkCounts& counts) {
    std::printf("wrk %2d connection%s %s %-40s: %8.0f requests/s, p50 %.3f ms, p99 %.3f ms, %ld "
                "error pages (%ld of them error 12) of %ld answers, timeouts %ld\n",
                connections, connections == 1 ? " " : "s", duration.c_str(), name,
                RequestsPerSecond(counts), static_cast<double>(counts.MedianUs) / 1000,
                static_cast<double>(counts.P99Us) / 1000, counts.ErrorPages, counts.TooMany,
                counts.Requests, counts.Timeout);
}

double Ratio(double ours, double peer) {
    return peer > 0 ? ours / peer : 0;
}

void PrintRatios(const PairRow& row) {
    std::printf(
        "%2d connection%s ours/peer: latency p50 %.2f, p99 %.2f; throughput %.2f\n",
        row.Connections, row.Connections == 1 ? " " : "s",
        Ratio(static_cast<double>(row.Ours.MedianUs), static_cast<double>(row.Peer.MedianUs)),
        Ratio(static_cast<double>(row.Ours.P99Us), static_cast<double>(row.Peer.P99Us)),
        Ratio(RequestsPerSecond(row.Ours), RequestsPerSecond(row.Peer)));
}

// Everything after the zone and both databases exist, with both servers running on
// processors.Server; this program and its load on processors.Load.
bool Measure(const fs::path& tmp, const Processors& processors, ServerChild& server,
             ServerChild& peer, long documents, long crowdSeconds) {
    RunOn(processors.Load);
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return Fail(kTool, "no sockets");
    const std::string login = Fetch(server.Port, SignInRequest("Admin", kPassword));
    const std::string session = SessionOf(login);
    if (session.empty())
        return Fail(kTool, "the login failed: " + login.substr(0, 300));
    std::vector<Query> queries = MakeQueries();
    if (!ReadPeerWords(queries, tmp / "peer-words.txt"))
        return false;
    std::vector<std::string> ourTargets;
    std::vector<std::string> peerTargets;
    for (const Query& query : queries) {
        ourTargets.push_back(FindTarget(session, query));
        peerTargets.push_back(PeerTarget(query.Utf8, query.PeerWords));
    }
    std::vector<double> ours;
    std::vector<double> omega;
    long notIndexed = 0;
    long differing = 0;
    long listedDiffering = 0;
    if (!SearchBoth(server.Port, peer.Port, session, queries, ours, notIndexed, differing,
                    listedDiffering) ||
        !SearchOmega(tmp, processors.Server, queries, omega))
        return false;
    const std::string crowdDuration = std::to_string(crowdSeconds) + "s";
    std::vector<PairRow> rows = {{kLatencyConnections, kWrkSeconds, {}, {}},
                                 {kThroughputConnections, kWrkSeconds, {}, {}},
                                 {kCrowdConnections, crowdDuration, {}, {}}};
    for (PairRow& row : rows)
        if (!RunWrk(tmp, processors.Load, server.Port, ourTargets, row.Connections, row.Duration,
                    row.Ours) ||
            !RunWrk(tmp, processors.Load, peer.Port, peerTargets, row.Connections, row.Duration,
                    row.Peer))
            return false;
    WrkCounts beside;
    long reopened = 0;
    {
        IdleConnections idle(server.Port, kIdleHeld);
        if (!RunWrk(tmp, processors.Load, server.Port, ourTargets, kCrowdConnections, crowdDuration,
                    beside))
            return false;
        reopened = idle.Reopened();
    }
    // The sign-in and a request each for every query, then wrk's.
    server.Answers = 1 + static_cast<long>(queries.size()) + beside.Requests;
    peer.Answers = static_cast<long>(queries.size());
    for (const PairRow& row : rows) {
        server.Answers += row.Ours.Requests;
        peer.Answers += row.Peer.Requests;
    }

    const Latency a = LatencyOf(ours);
    const Latency b = LatencyOf(omega);
    std::printf("%ld documents; %zu word queries, one session; the servers on processor %d, "
                "wrk on processor %d\n",
                documents, queries.size(), processors.Server, processors.Load);
    std::printf("counts found: %ld of the queries differ between ours and the peer; documents "
                "listed: %ld differ; %ld of the words are in no document\n",
                differing, listedDiffering, notIndexed);
    std::printf("asked in turn by this program, a connection each (the deployed-CGI row):\n");
    std::printf("ours   median %8.3f ms  p99 %8.3f ms\n", a.MedianMs, a.P99Ms);
    std::printf("omega  median %8.3f ms  p99 %8.3f ms\n", b.MedianMs, b.P99Ms);
    std::printf("median latency omega/ours %.2f\n", a.MedianMs > 0 ? b.MedianMs / a.MedianMs : 0);
    std::printf("under wrk, ours against the lean resident Xapian peer:\n");
    for (const PairRow& row : rows) {
        PrintCounts("ours", row.Connections, row.Duration, row.Ours);
        PrintCounts("peer", row.Connections, row.Duration, row.Peer);
    }
    for (const PairRow& row : rows)
        PrintRatios(row);
    // Both answer in HTTP/1.0 and close, and wrk counts that close as a read error after the
    // answer it completes when the answer carries no length.
    for (const PairRow& row : rows)
        std::printf("wrk errors with %d connections, ours / peer: status >= 400 %ld / %ld, "
                    "socket connect %ld / %ld, read %ld / %ld, write %ld / %ld\n",
                    row.Connections, row.Ours.Status, row.Peer.Status, row.Ours.Connect,
                    row.Peer.Connect, row.Ours.Read, row.Peer.Read, row.Ours.Write, row.Peer.Write);
    PrintCounts("ours, 600 idle connections held", kCrowdConnections, crowdDuration, beside);
    std::printf("idle connections the server closed at their head's deadline or for room, each "
                "opened again: %ld\n",
                reopened);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long documents = kDefaultDocuments;
    long crowdSeconds = kDefaultCrowdSeconds;
    if ((argc > 1 && !ParseCount(argv[1], 1, 2000000, documents)) ||
        (argc > 2 && !ParseCount(argv[2], 1, 3600, crowdSeconds)))
        return Fail(kTool, "usage: http_search [documents [seconds]]") ? 0 : 2;
    Processors processors;
    if (!ChooseProcessors(processors))
        return 2;
    TempFolder tmp;
    CorpusFolders corpus;
    fs::path database;
    if (!BuildZoneAndOmindex(kTool, tmp, documents, corpus, database))
        return 1;
    const fs::path peerDatabase = tmp.Path() / "peer-db";
    if (!RunInChild(kTool, [&] { return IndexPeerDatabase(kTool, corpus.Utf8, peerDatabase); }))
        return 1;
    const fs::path users = tmp.Path() / "KyUsers.ini";
    WriteUsers(users);
    ServerChild server;
    ServerChild peer;
    if (!StartChild(
            "the search server", processors.Server,
            [&](int ready, int stop) { return Serve(users, ready, stop); }, server) ||
        !StartChild(
            "the Xapian peer", processors.Server,
            [&](int ready, int stop) { return ServeXapianPeer(kTool, peerDatabase, ready, stop); },
            peer, &server)) {
        server.End();
        peer.End();
        return 1;
    }
    const bool measured = Measure(tmp.Path(), processors, server, peer, documents, crowdSeconds);
    const bool ended = server.End();
    if (!ended)
        Fail(kTool, "the search server did not end cleanly");
    if (!peer.End())
        Fail(kTool, "the Xapian peer did not end cleanly");
    // Over each child's whole life, its start and the sign-in's digest too: a figure that
    // holds when other work on the processor stretches the latencies.
    const auto perAnswer = [](double total, long answers) {
        return answers > 0 ? total / static_cast<double>(answers) : 0;
    };
    const double oursUs = perAnswer(server.ProcessorSeconds() * 1e6, server.Answers);
    const double peerUs = perAnswer(peer.ProcessorSeconds() * 1e6, peer.Answers);
    std::printf("processor time per answer: ours %.1f us, peer %.1f us, ours/peer %.2f; context "
                "switches per answer: ours %.2f, peer %.2f\n",
                oursUs, peerUs, peerUs > 0 ? oursUs / peerUs : 0,
                perAnswer(static_cast<double>(server.ContextSwitches()), server.Answers),
                perAnswer(static_cast<double>(peer.ContextSwitches()), peer.Answers));
    return measured && ended ? 0 : 1;
}
