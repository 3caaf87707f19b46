// A bounded load run of the HTTP server in a child process: a thousand idle connections and
// ten clients fetching static pages at once. The idle ones cost the server no thread and are
// answered with error page 1 when their head's time runs out, every page fetched must arrive
// whole, the server's descriptors must come back to their idle count and its threads to at
// most that count and the connection threads it keeps idle.
#include "server/TTCPServer.h"

#include "kernel/Appdef.h"
#include "platform/win/WinPaths.h"
#include "server/ConnectionThreads.h"
#include "tests/support/HttpAnswers.h"
#include "tests/support/HttpClient.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int IdleConnections = 1000;
constexpr int Fetchers = 10;
constexpr int FetchesEach = 6;

int CountEntries(const std::string& folder) {
    std::error_code error;
    int count = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

// The child: serves until a byte arrives on its command pipe, then stops.
[[noreturn]] void RunServer(const std::string& templates, int portPipe, int commandPipe) {
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    int status = 1;
    {
        TTCPServer server("localhost", templates, 2, 10, 0,
                          {nullptr, [](TTCPClient&) { return 3; }, nullptr, nullptr});
        // A server has mapped paths before it serves, so the registry's watch, a descriptor
        // the process keeps, is among the idle counts.
        std::string linuxPath;
        WinPathToLinux(templates, linuxPath);
        const uint16_t port = server.NotListening ? 0 : server.Port;
        if (write(portPipe, &port, sizeof port) == sizeof port) {
            char command = 0;
            if (read(commandPipe, &command, 1) == 1)
                status = 0;
        }
        server.Stop();
    }
    WSACleanup();
    _exit(status);
}

TEST(TTCPServerLoad, IdleConnectionsAndFetchersAtOnceEndWithTheServerIdleAgain) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 4 * IdleConnections)
        GTEST_SKIP() << "the descriptor limit is too low for the run";

    TempProgramFolder folder;
    ProgramDir = folder.WinPath();
    std::string data(200000, 'd');
    for (size_t i = 0; i < data.size(); i += 97)
        data[i] = static_cast<char>('A' + i % 26);
    folder.WriteFile("mime.types", "application/x-test bin\n");
    folder.WriteFile("Html/page.htm", "page <%Host %>");
    folder.WriteFile("Html/data.bin", data);
    folder.WriteFile("Html/errors/err_1.htm", "error 1");

    int portPipe[2], commandPipe[2];
    ASSERT_EQ(pipe(portPipe), 0);
    ASSERT_EQ(pipe(commandPipe), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(portPipe[0]);
        close(commandPipe[1]);
        RunServer(folder.WinPath("Html"), portPipe[1], commandPipe[0]);
    }
    close(portPipe[1]);
    close(commandPipe[0]);
    uint16_t port = 0;
    ASSERT_EQ(read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ASSERT_NE(port, 0);
    const std::string proc = "/proc/" + std::to_string(child);
    const int idleThreads = CountEntries(proc + "/task");
    const int idleFiles = CountEntries(proc + "/fd");

    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &wsa), 0);
    std::vector<SOCKET> idle;
    for (int i = 0; i < IdleConnections; ++i) {
        idle.push_back(ConnectLoopback(port, 30000, INADDR_LOOPBACK, CrowdAddress(i)));
        ASSERT_NE(idle.back(), INVALID_SOCKET) << "idle connection " << i;
    }
    // Once the server holds them all, it holds no more threads than before.
    const auto held = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CountEntries(proc + "/fd") < idleFiles + IdleConnections &&
           std::chrono::steady_clock::now() < held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(CountEntries(proc + "/fd"), idleFiles + IdleConnections);
    EXPECT_EQ(CountEntries(proc + "/task"), idleThreads);

    const std::string host = "localhost:" + std::to_string(port);
    const std::string pageAnswer = PageAnswerText("page " + host);
    const std::string dataAnswer = FileAnswerText("application/x-test", data);
    std::atomic<int> whole{0}, broken{0};
    std::vector<std::thread> fetchers;
    for (int f = 0; f < Fetchers; ++f) {
        fetchers.emplace_back([&, f] {
            for (int i = 0; i < FetchesEach; ++i) {
                const bool page = (f + i) % 2 == 0;
                const std::string& expected = page ? pageAnswer : dataAnswer;
                const std::string answer = Fetch(port, page ? "GET /page.htm HTTP/1.0\r\n\r\n"
                                                            : "GET /data.bin HTTP/1.0\r\n\r\n");
                ++(answer == expected ? whole : broken);
            }
        });
    }
    for (std::thread& fetcher : fetchers)
        fetcher.join();
    EXPECT_EQ(whole, Fetchers * FetchesEach);
    EXPECT_EQ(broken, 0);

    // Each idle connection ends answered with error page 1 at its head's deadline.
    int timedOut = 0, other = 0;
    const std::string timeoutAnswer = PageAnswerText("error 1");
    for (SOCKET s : idle) {
        std::string answer;
        const bool orderly = ReadAll(s, answer);
        ++(orderly && answer == timeoutAnswer ? timedOut : other);
        closesocket(s);
    }
    EXPECT_EQ(timedOut, IdleConnections);
    EXPECT_EQ(other, 0);

    // The fetchers' threads wait idle for the next connections; the idle connections, held
    // and answered by the reader, made none.
    const int keptThreads = idleThreads + static_cast<int>(ConnectionThreads::MaxIdle);
    int threads = 0, descriptors = 0;
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        threads = CountEntries(proc + "/task");
        descriptors = CountEntries(proc + "/fd");
        if (threads <= keptThreads && descriptors <= idleFiles)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < settled);
    EXPECT_LE(threads, keptThreads);
    EXPECT_EQ(descriptors, idleFiles);

    ASSERT_EQ(write(commandPipe[1], "s", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(portPipe[0]);
    close(commandPipe[1]);
    EXPECT_EQ(WSACleanup(), 0);
}

} // namespace
