// Kestro4 as the run command starts it: laid out by the installer step in a private program
// folder, the control centre runs with no display (its window never shown), serves in the
// foreground at the address it prints, ends cleanly on SIGINT and SIGTERM, and runs once per
// user and program key.
#include "platform/win/WinRegistry.h"
#include "tests/support/HeldPort.h"
#include "tests/support/HttpClient.h"
#include "tests/support/InstallerStep.h"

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

void SetProgramValue(const std::string& subkey, const std::string& name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0" + subkey, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueExA(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

// A program folder laid out by the installer step, serving on a free port.
class Kestro4Test : public ::testing::Test {
protected:
    void SetUp() override {
        const char* built = std::getenv("KESTRO_PROGRAM_DIR");
        ASSERT_NE(built, nullptr);
        program = folder.Path("program");
        LayOutProgramFolder(folder, built);
        const SetupRun setup = RunInstallerStep(KESTRO_SETUP, folder);
        ASSERT_EQ(setup.ExitCode, 0) << setup.Output;
        HeldPort free;
        free.Release();
        port = free.port;
        ASSERT_NO_FATAL_FAILURE(SetProgramValue("", "Port", port));
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

    // Starts Kestro4 and reads its output up to the address it serves at; 0 when it printed
    // none before it ended.
    uint16_t Start(pid_t& child, FILE*& lines) {
        int out[2];
        if (pipe(out) != 0)
            return 0;
        child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            close(out[0]);
            const std::string kestro = program + "/Kestro4";
            execl(kestro.c_str(), kestro.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        lines = fdopen(out[0], "r");
        char line[1024];
        while (fgets(line, sizeof line, lines)) {
            const std::string text = line;
            const size_t at = text.find("Search server: http://localhost:");
            if (at != std::string::npos)
                return static_cast<uint16_t>(std::stoi(text.substr(at + 32)));
        }
        return 0;
    }

    TempProgramFolder folder;
    std::string program;
    uint16_t port = 0;
};

TEST_F(Kestro4Test, ServesHeadlessAndStopsOnEachStopRequest) {
    for (const int stop : {SIGINT, SIGTERM}) {
        pid_t child = 0;
        FILE* lines = nullptr;
        const uint16_t served = Start(child, lines);
        ASSERT_EQ(served, port) << "no address printed";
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
}

TEST_F(Kestro4Test, ASecondCopyInAnotherLanguageEndsAtOnceAndOneStartsAfterAKill) {
    pid_t first = 0;
    FILE* lines = nullptr;
    ASSERT_EQ(Start(first, lines), port);
    // The second copy would start in Russian: its caption differs, the lock does not.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0\\Config\\Common", &key),
              ERROR_SUCCESS);
    const std::string russian = "Russian";
    ASSERT_EQ(RegSetValueExA(key, "DefaultLanguage", REG_SZ,
                             reinterpret_cast<const BYTE*>(russian.c_str()),
                             static_cast<DWORD>(russian.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string log = folder.Path("program/Intranet Kestrova.log");
    const auto logSize = fs::exists(log) ? fs::file_size(log) : 0;
    EXPECT_EQ(RunToEnd({program + "/Kestro4"}), 0);
    EXPECT_EQ(fs::exists(log) ? fs::file_size(log) : 0, logSize)
        << "the second copy began nothing, not even a new program log";
    EXPECT_EQ(Fetch(port, "GET /style.css HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0), 0u)
        << "the first copy serves on";

    kill(first, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    fclose(lines);
    pid_t next = 0;
    ASSERT_EQ(Start(next, lines), port) << "the lock died with the killed copy";
    kill(next, SIGTERM);
    ASSERT_EQ(waitpid(next, &status, 0), next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fclose(lines);
}

} // namespace
