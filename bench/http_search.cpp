// Word queries over HTTP on 127.0.0.1, on the seeded folder corpus of index_folder: our search
// server, logged in once, answering FIND, against Xapian's omega CGI program started once per
// query as a web server starts it (the CGI environment, the answer read from its output) on an
// omindex database of the UTF-8 copy; then wrk, 10 connections for 10 seconds, against ours.
// Our server runs in a child process of this program, in front of the application interface
// over the zone, held to processors 0 and 1; omega and wrk run on the others when there are.
// Usage: http_search [documents].
#include "bench/FolderCorpus.h"
#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "server/ExecuteCommand.h"
#include "server/KyUserManager.h"
#include "server/PageText.h"
#include "server/ServerAnswers.h"
#include "server/TTCPServer.h"
#include "tests/support/HttpClient.h"
#include "tests/support/PageSession.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sched.h>
#include <string>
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
constexpr const char* kWrkConnections = "10";
constexpr const char* kWrkSeconds = "10s";

struct Query {
    std::string Ours; // 1251
    std::string Utf8;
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
        queries.push_back({word, utf8});
    }
    return queries;
}

// The processors from first on (all of them when there are not more than first), for this
// process and the threads and programs it starts from now on.
void UseProcessorsFrom(int first, int count) {
    const int online = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    if (online <= first)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = first; cpu < online && (count <= 0 || cpu < first + count); ++cpu)
        CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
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
    UseProcessorsFrom(0, 2);
    ProgramDir = WinForm(KESTRO_PROGRAM_FOLDER);
    LoadProgramDefinition(kInitText);
    ProgramDir = WinForm(KESTRO_PROGRAM_FOLDER);
    InstallOptions();
    RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentSA", "Documents");
    RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentDataServer", "KyDataServer44");
    KyUInterface ui(nullptr, 0, "Intranet Kestrova");
    KyUserManager accounts(WinForm(users));
    TTCPServer server(
        "127.0.0.1", ui.Settings->HtmlTemplatesDir, 30, 10, 0,
        [&ui, &accounts](TTCPClient& client) { return ExecuteCommand(ui, accounts, client); });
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

    bool End() {
        if (Stop >= 0)
            close(Stop);
        Stop = -1;
        int status = 0;
        return Pid > 0 && waitpid(Pid, &status, 0) == Pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
};

bool StartServer(const fs::path& users, ServerChild& child) {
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
        const bool served = Serve(users, ready[1], stop[0]);
        std::fflush(nullptr);
        _exit(served ? 0 : 1);
    }
    close(ready[1]);
    close(stop[0]);
    child.Stop = stop[1];
    const bool told = read(ready[0], &child.Port, sizeof child.Port) == sizeof child.Port;
    close(ready[0]);
    return (told && child.Port) || Fail(kTool, "the search server did not start");
}

// Runs a program with the extra environment, its output read whole; false when it did not
// end with 0.
bool RunCaptured(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                 const fs::path& log, std::string& output) {
    int out[2];
    if (pipe(out) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(out[0]);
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

// A word the index does not hold gets the page of error 5, counted in notIndexed.
bool SearchOurs(uint16_t port, const std::string& session, const std::vector<Query>& queries,
                std::vector<double>& seconds, long& notIndexed) {
    for (const Query& query : queries) {
        const auto start = std::chrono::steady_clock::now();
        const std::string page = Fetch(port, "GET " + FindTarget(session, query) +
                                                 " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        seconds.push_back(Since(start));
        const size_t error = page.find("error-code\">Error ");
        const bool wordNotIndexed =
            error != std::string::npos && page.compare(error + 18, 2, "5<") == 0;
        notIndexed += wordNotIndexed;
        if (page.rfind(PageHeader, 0) != 0 || (error != std::string::npos && !wordNotIndexed))
            return Fail(kTool, "our answer to \"" + query.Utf8 + "\": " + page.substr(0, 300));
    }
    return true;
}

bool SearchOmega(const fs::path& tmp, const std::vector<Query>& queries,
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
        const bool ran = RunCaptured({kOmega}, env, tmp / "omega.log", output);
        seconds.push_back(Since(start));
        if (!ran || output.find("Content-Type") == std::string::npos ||
            output.find("Database not found") != std::string::npos)
            return Fail(kTool, "omega's answer to \"" + query.Utf8 +
                                   "\": " + output.substr(0, 300) + " (see omega.log)");
    }
    return true;
}

// The targets in turn over every connection; the counts printed at the end, one line.
void WriteWrkScript(const fs::path& script, const std::string& session,
                    const std::vector<Query>& queries) {
    std::ofstream lua(script);
    lua << "local paths = {\n";
    for (const Query& query : queries)
        lua << "  \"" << FindTarget(session, query) << "\",\n";
    lua << "}\nlocal next = 0\n"
           "request = function()\n  next = next % #paths + 1\n"
           "  return wrk.format(\"GET\", paths[next])\nend\n"
           "done = function(summary, latency, requests)\n  local e = summary.errors\n"
           "  io.write(string.format(\"counts %d %d %d %d %d %d %d\\n\", summary.requests,\n"
           "    summary.duration, e.connect, e.read, e.write, e.status, e.timeout))\nend\n";
}

struct WrkCounts {
    long Requests = 0;
    long Microseconds = 0;
    long Connect = 0;
    long Read = 0;
    long Write = 0;
    long Status = 0;
    long Timeout = 0;
};

bool RunWrk(const fs::path& tmp, uint16_t port, const std::string& session,
            const std::vector<Query>& queries, WrkCounts& counts) {
    const fs::path script = tmp / "find.lua";
    WriteWrkScript(script, session, queries);
    std::string output;
    if (!RunCaptured({"wrk", "-t", "2", "-c", kWrkConnections, "-d", kWrkSeconds, "-s",
                      script.string(), "http://127.0.0.1:" + std::to_string(port) + "/"},
                     {}, tmp / "wrk.log", output))
        return Fail(kTool, "wrk failed or is not installed (scripts/install-deps.sh bench)");
    const size_t at = output.find("counts ");
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at, "counts %ld %ld %ld %ld %ld %ld %ld", &counts.Requests,
                    &counts.Microseconds, &counts.Connect, &counts.Read, &counts.Write,
                    &counts.Status, &counts.Timeout) != 7)
        return Fail(kTool, "wrk printed no counts: " + output);
    return true;
}

// Everything after the zone and the omindex database exist, with our server running.
bool Measure(const fs::path& tmp, const ServerChild& server, long documents) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return Fail(kTool, "no sockets");
    const std::string login =
        Fetch(server.Port, std::string("GET /?;Zones|LOGIN||Admin,") + kPassword +
                               " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string session = SessionOf(login);
    if (session.empty())
        return Fail(kTool, "the login failed: " + login.substr(0, 300));
    const std::vector<Query> queries = MakeQueries();
    std::vector<double> ours;
    std::vector<double> omega;
    long notIndexed = 0;
    if (!SearchOurs(server.Port, session, queries, ours, notIndexed) ||
        !SearchOmega(tmp, queries, omega))
        return false;
    WrkCounts wrk;
    if (!RunWrk(tmp, server.Port, session, queries, wrk))
        return false;

    const Latency a = LatencyOf(ours);
    const Latency b = LatencyOf(omega);
    std::printf("%ld documents; %zu word queries, a connection each, one session\n", documents,
                queries.size());
    std::printf("ours   median %8.3f ms  p99 %8.3f ms\n", a.MedianMs, a.P99Ms);
    std::printf("omega  median %8.3f ms  p99 %8.3f ms\n", b.MedianMs, b.P99Ms);
    std::printf("ours: %ld of the words are in no document\n", notIndexed);
    std::printf("median latency omega/ours %.2f\n", a.MedianMs > 0 ? b.MedianMs / a.MedianMs : 0);
    const double seconds = static_cast<double>(wrk.Microseconds) / 1e6;
    std::printf("wrk %s connections %s: %ld requests, %.0f requests/s\n", kWrkConnections,
                kWrkSeconds, wrk.Requests,
                seconds > 0 ? static_cast<double>(wrk.Requests) / seconds : 0);
    // Our answers are HTTP/1.0 pages ended by closing the connection, and wrk counts that
    // close as a read error after the answer it completes.
    std::printf("wrk errors: status >= 400 %ld, timeouts %ld, socket connect %ld read %ld "
                "write %ld (read: the close ending each of our answers is one)\n",
                wrk.Status, wrk.Timeout, wrk.Connect, wrk.Read, wrk.Write);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long documents = kDefaultDocuments;
    if (argc > 1 && !ParseCount(argv[1], 1, 2000000, documents))
        return Fail(kTool, "usage: http_search [documents]") ? 0 : 2;
    TempFolder tmp;
    CorpusFolders corpus;
    fs::path database;
    if (!BuildZoneAndOmindex(kTool, tmp, documents, corpus, database))
        return 1;
    const fs::path users = tmp.Path() / "KyUsers.ini";
    WriteUsers(users);
    ServerChild server;
    if (!StartServer(users, server)) {
        server.End();
        return 1;
    }
    UseProcessorsFrom(2, 0);
    const bool measured = Measure(tmp.Path(), server, documents);
    const bool ended = server.End();
    if (!ended)
        Fail(kTool, "the search server did not end cleanly");
    return measured && ended ? 0 : 1;
}
