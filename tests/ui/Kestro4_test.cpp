// Kestro4 as the run command starts it: laid out by the installer step in a private program
// folder, it serves in the foreground at the address it prints and ends cleanly on SIGINT and
// SIGTERM.
#include "platform/win/WinRegistry.h"
#include "tests/support/HttpClient.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs a program to its end; its exit code, or -1.
int RunToEnd(const std::vector<std::string>& command) {
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& part : command)
            argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
               ? WEXITSTATUS(status)
               : -1;
}

TEST(Kestro4, ServesHeadlessAndStopsOnEachStopRequest) {
    const char* built = std::getenv("KESTRO_PROGRAM_DIR");
    ASSERT_NE(built, nullptr);
    TempProgramFolder folder;
    const std::string program = folder.Path("program");
    fs::copy(built, program, fs::copy_options::recursive);
    fs::create_directories(folder.Path("common/Ombrelux Shared"));
    ASSERT_EQ(RunToEnd({KESTRO_SETUP, program, folder.Path("common")}), 0);
    // A free port instead of the default 1010.
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0", &key),
        ERROR_SUCCESS);
    const DWORD port = 0;
    ASSERT_EQ(
        RegSetValueExA(key, "Port", REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port),
        ERROR_SUCCESS);
    RegCloseKey(key);

    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    for (const int stop : {SIGINT, SIGTERM}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(out[1], 1);
            close(out[0]);
            const std::string kestro = program + "/Kestro4";
            execl(kestro.c_str(), kestro.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        std::string address;
        char line[1024];
        while (address.empty() && fgets(line, sizeof line, lines)) {
            const std::string text = line;
            const size_t at = text.find("Search server: http://localhost:");
            if (at != std::string::npos)
                address = text.substr(at + 32, text.find('/', at + 32) - at - 32);
        }
        ASSERT_FALSE(address.empty()) << "no address printed";
        const uint16_t served = static_cast<uint16_t>(std::stoi(address));
        const std::string answer = Fetch(served, "GET /style.css HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\nContent-type: text/css\n\n", 0), 0u) << answer;
        // The command protocol answers: a FIND without its query lines is not usable, and
        // nobody logs in to accounts that have no password yet.
        EXPECT_NE(Fetch(served, "GET /?;Samples|FIND||1 HTTP/1.0\r\n\r\n").find("Error 3"),
                  std::string::npos);
        EXPECT_NE(Fetch(served, "GET /?;Zones|LOGIN||Admin,x HTTP/1.0\r\n\r\n").find("Error 13"),
                  std::string::npos);
        kill(child, stop);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << stop;
        fclose(lines);
        EXPECT_EQ(Fetch(served, "GET / HTTP/1.0\r\n\r\n"), "") << "still served";
    }
    EXPECT_EQ(WSACleanup(), 0);
}

} // namespace
