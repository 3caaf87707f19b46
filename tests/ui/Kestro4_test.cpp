// Kestro4 as the run command starts it: laid out by the installer step in a private program
// folder, the control centre runs with no display (its window never shown), serves in the
// foreground at the address it prints, ends cleanly on SIGINT and SIGTERM, and runs once per
// user and program key.
#include "platform/win/WinMessages.h"
#include "platform/win/WinRegistry.h"
#include "tests/support/HeldPort.h"
#include "tests/support/HttpClient.h"
#include "tests/support/InstallerStep.h"
#include "tests/support/PageSession.h"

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

// Runs a program to its end, with what it writes to stderr; its exit code, or -1.
int RunToEnd(const std::vector<std::string>& command, std::string& errors) {
    int err[2];
    if (pipe(err) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& part : command)
            argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err[1], 2);
        close(err[0]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(err[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        errors.append(buffer, static_cast<size_t>(n));
    close(err[0]);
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

    // Starts Kestro4 with its output and, when asked, its errors on pipes.
    void Launch(pid_t& child, FILE*& lines, FILE** errors = nullptr) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return;
        child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            if (errors)
                dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            const std::string kestro = program + "/Kestro4";
            execl(kestro.c_str(), kestro.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        lines = fdopen(out[0], "r");
        if (errors)
            *errors = fdopen(err[0], "r");
        else
            close(err[0]);
    }

    // Starts Kestro4 and reads its output up to the address it serves at; 0 when it printed
    // none before it ended.
    uint16_t Start(pid_t& child, FILE*& lines) {
        Launch(child, lines);
        if (!lines)
            return 0;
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
        EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\nContent-type: text/css\r\n", 0), 0u) << answer;
        // The command protocol answers: a FIND without its query lines is not usable, and
        // nobody logs in to accounts that have no password yet.
        EXPECT_NE(Fetch(served, "GET /?;Samples|FIND||1 HTTP/1.0\r\n\r\n").find("Error 3"),
                  std::string::npos);
        EXPECT_NE(Fetch(served, SignInRequest("Admin", "x")).find("Error 13"), std::string::npos);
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
    std::string errors;
    EXPECT_EQ(RunToEnd({program + "/Kestro4"}, errors), 1) << "a start refused is a failure";
    EXPECT_EQ(fs::exists(log) ? fs::file_size(log) : 0, logSize)
        << "the second copy began nothing, not even a new program log";
    // It says so, and where the running one is: its process, folder and address.
    EXPECT_NE(errors.find("already running"), std::string::npos) << errors;
    EXPECT_NE(errors.find("process " + std::to_string(first)), std::string::npos) << errors;
    EXPECT_NE(errors.find(program), std::string::npos) << errors;
    EXPECT_NE(errors.find("http://localhost:" + std::to_string(port) + "/"), std::string::npos)
        << errors;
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

// Reads the stream up to the end of the line that holds the text; all it read.
std::string ReadPast(FILE* stream, const std::string& text) {
    std::string read;
    char line[4096];
    while (read.find(text) == std::string::npos && fgets(line, sizeof line, stream))
        read += line;
    return read;
}

// All the stream holds up to its end; the stream is closed.
std::string ReadToEnd(FILE* stream) {
    std::string read;
    char line[4096];
    while (fgets(line, sizeof line, stream))
        read += line;
    fclose(stream);
    return read;
}

// Whether the process ends on its own with exit status 0; its end is reaped either way.
bool EndsCleanly(pid_t child) {
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Kestro4Test, AHeadlessStartWithAPortOutOfRangeWarnsOnTheTerminalAndEndsOnSigterm) {
    ASSERT_NO_FATAL_FAILURE(SetProgramValue("", "Port", 100000));
    pid_t child = 0;
    FILE* lines = nullptr;
    FILE* errors = nullptr;
    Launch(child, lines, &errors);
    ASSERT_NE(errors, nullptr);
    // The start goes on without a server, past the warning nobody could answer.
    const std::string said = ReadPast(errors, "does not listen on port 100000");
    EXPECT_NE(said.find("does not listen on port 100000"), std::string::npos) << said;
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_TRUE(EndsCleanly(child));
    fclose(lines);
    const std::string all = said + ReadToEnd(errors);
    // The warning nobody could answer is told on the terminal and in the log.
    EXPECT_NE(all.find("The host settings are not valid"), std::string::npos) << all;
    EXPECT_NE(
        folder.ReadFile("program/Intranet Kestrova.log").find("The host settings are not valid"),
        std::string::npos);
}

TEST_F(Kestro4Test, TheServiceStopMessageFromAnotherProcessClosesItOnItsMainThread) {
    pid_t child = 0;
    FILE* lines = nullptr;
    FILE* errors = nullptr;
    Launch(child, lines, &errors);
    ASSERT_NE(errors, nullptr);
    ASSERT_NE(ReadPast(lines, "Search server: http://localhost:"), "");
    HWND window = FindWindowA("TFMain", "Intranet Kestrova");
    ASSERT_NE(window, nullptr);
    // As the service sends it: the answer comes once the window has taken it.
    SetLastError(0);
    SendMessageA(window, 0x702, 0, 0);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(EndsCleanly(child));
    fclose(lines);
    const std::string said = ReadToEnd(errors);
    // Timers and windows touched from a socket's thread make Qt complain.
    EXPECT_EQ(said.find("thread"), std::string::npos) << said;
    EXPECT_FALSE(IsWindow(window));
}

} // namespace

// A zone whose database.ini was emptied or filled with garbage is in no list: every start says
// which folder and why, on the terminal and in the program log it has just begun.
TEST_F(Kestro4Test, EveryStartNamesTheZoneFoldersItCouldNotRead) {
    struct Case {
        const char* name;
        const char* content;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"emptied", "", "its database.ini is empty"},
        {"garbage", "\x8F\x01\xFFzz\r\n\x02==\x7F\r\n",
         "its database.ini has no [DataBase] section"},
    };
    HKEY list = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0\\DataBases", &list),
              ERROR_SUCCESS);
    const DWORD count = static_cast<DWORD>(cases.size());
    ASSERT_EQ(RegSetValueExA(list, "Count", REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                             sizeof count),
              ERROR_SUCCESS);
    for (size_t i = 0; i < cases.size(); ++i) {
        folder.WriteFile(std::string("zones/") + cases[i].name + "/database.ini", cases[i].content);
        const std::string ini =
            folder.WinPath(std::string("zones\\") + cases[i].name) + "\\database.ini";
        ASSERT_EQ(RegSetValueExA(list, "Data" + std::to_string(i), REG_SZ,
                                 reinterpret_cast<const BYTE*>(ini.c_str()),
                                 static_cast<DWORD>(ini.size() + 1)),
                  ERROR_SUCCESS);
    }
    RegCloseKey(list);
    for (const int start : {1, 2}) {
        pid_t child = 0;
        FILE* lines = nullptr;
        FILE* errors = nullptr;
        Launch(child, lines, &errors);
        ASSERT_NE(errors, nullptr);
        const std::string shown = ReadPast(lines, "Search server: http://localhost:");
        EXPECT_NE(shown.find("Search zones: none"), std::string::npos) << shown;
        ASSERT_EQ(kill(child, SIGTERM), 0);
        EXPECT_TRUE(EndsCleanly(child)) << "start " << start;
        fclose(lines);
        const std::string said = ReadToEnd(errors);
        const std::string log = folder.ReadFile("program/Intranet Kestrova.log");
        for (const Case& c : cases) {
            const std::string text = "The zone folder " +
                                     folder.WinPath(std::string("zones\\") + c.name) +
                                     " cannot be read: " + c.why;
            EXPECT_NE(said.find(text), std::string::npos) << c.name << ", start " << start << "\n"
                                                          << said;
            EXPECT_NE(log.find(text), std::string::npos) << c.name << ", start " << start << "\n"
                                                         << log;
        }
    }
}
