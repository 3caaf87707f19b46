// The service program as systemd runs it: a copy in a private folder, its control requests as
// signals, and its unit written and enabled with systemctl replaced by a recording script.
#include "platform/win/WinPaths.h"
#include "platform/win/WinProcess.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives each test a private folder with a copy of the service program, which reads its settings
// and writes its log beside itself. Scripts in the same folder take the place of the main program
// and of systemctl, so a test decides how they behave by writing them.
class QkyServiceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(KESTRO_QKYSERVICE, folder_.Path("QkyService"));
        // The watch tick after the start comes late enough for the program to show its window.
        folder_.WriteFile("qkyservice.ini", "[SERVICE]\nDisplayName=Kestrova Test Service\n"
                                            "ApplName=Kestro4\nClassName=TFMain\n"
                                            "ApplTitle=Kestrova\nTimeout=3\n");
    }

    // Writes a shell script and lets its owner execute it; the caller passes only the body, as the
    // #! line is added here.
    void Executable(const std::string& name, const std::string& script) {
        folder_.WriteFile(name, "#!/bin/sh\n" + script);
        chmod(folder_.Path(name).c_str(), 0700);
    }

    std::string Service() const { return folder_.WinPath("QkyService"); }

    // The pipe the started programs say on that they run, open for reading without waiting;
    // -1 when it cannot be made.
    int StartedFifo() {
        if (mkfifo(folder_.Path("started.fifo").c_str(), 0600) != 0)
            return -1;
        // A blocking open would wait for a writer, and there is none before the service has
        // started its program. With this end open first, the script's own open for writing finds a
        // reader and goes on at once.
        return open(folder_.Path("started.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    }

    // Runs the service program to its end; its exit status.
    DWORD RunService(const std::vector<std::string>& arguments) {
        // No test expects 99, so a call that leaves the status unset cannot pass for a result.
        DWORD exitCode = 99;
        EXPECT_TRUE(RunProcessAndWait(Service(), arguments, exitCode));
        return exitCode;
    }

    // The lines of a file in the folder without their line ends. A line end at the close of the
    // file adds no empty line: "a\nb\n" gives two lines.
    std::vector<std::string> Lines(const std::string& file) const {
        std::vector<std::string> lines;
        std::istringstream text(folder_.ReadFile(file));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    TempProgramFolder folder_;
};

TEST_F(QkyServiceProgram, TakesStopPauseAndContinueAsSignalsAndClosesItsProgramFirst) {
    // Has to be open before the service starts, so that the script does not wait in its
    // redirection.
    const int fifo = StartedFifo();
    ASSERT_GE(fifo, 0);
    // The main program says it runs, then shows its window until it is sent the stop.
    Executable("Kestro4", "{ echo \"$$ $1 $(pwd)\"; exec '" + std::string(KESTRO_WINDOW_PEER) +
                              "' window TFMain Kestrova " + std::to_string(0x702) +
                              "; } > started.fifo\n");
    const pid_t service = StartProcess(Service(), {}, "");
    ASSERT_NE(service, 0);

    // The first launch comes only with the first tick, 3 seconds after the start with the settings
    // of SetUp, so the wait has to be much longer than that.
    pollfd started = {fifo, POLLIN, 0};
    ASSERT_EQ(poll(&started, 1, 30000), 1) << "the service started no program";
    // Clears O_NONBLOCK. From here on the reads have to wait for the next line, while a read that
    // does not wait would fail whenever the program is silent.
    fcntl(fifo, F_SETFL, 0);
    FILE* said = fdopen(fifo, "r");
    char buffer[512] = {};
    ASSERT_NE(fgets(buffer, sizeof buffer, said), nullptr);
    std::istringstream line(buffer);
    pid_t program = 0;
    std::string argument, workingFolder;
    // The script's line reads like "812 /Service /tmp/folder". Since the script then execs the
    // window program, the number stays valid for it up to the end of the test.
    line >> program >> argument >> workingFolder;
    EXPECT_EQ(argument, "/Service");
    EXPECT_EQ(workingFolder, folder_.Root());
    // This line comes from the window program itself. A request sent before it could find no
    // window and would be logged differently.
    ASSERT_NE(fgets(buffer, sizeof buffer, said), nullptr);
    EXPECT_STREQ(buffer, "ready\n") << "the window is published";

    // Held back while the service waits, the three arrive in the order of their numbers.
    ASSERT_EQ(kill(service, SIGUSR1), 0);
    // On Linux SIGUSR1, SIGUSR2 and SIGTERM commonly have the numbers 10, 12 and 15, which makes
    // pause, continue and stop the order of delivery.
    ASSERT_EQ(kill(service, SIGUSR2), 0);
    ASSERT_EQ(kill(service, SIGTERM), 0);
    int status = 0;
    // Only after the service has ended do the checks on its program say whether it was closed
    // first.
    ASSERT_EQ(waitpid(service, &status, 0), service);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(kill(program, 0), -1) << "the program outlived the service";
    EXPECT_EQ(errno, ESRCH) << "the service did not reap its program";
    // Each request reached the window as its message, on the program's main loop.
    std::vector<std::string> messages;
    // The pipe reports its end once the last process holding the writing end is gone, so this loop
    // collects everything said up to the program's end.
    while (fgets(buffer, sizeof buffer, said))
        messages.push_back(buffer);
    fclose(said);
    // In hexadecimal these are 0x700, 0x701 and 0x702. The last is the number handed to the window
    // program as its stop message, so nothing can follow it.
    EXPECT_EQ(messages, (std::vector<std::string>{"got 1792 0 0 main\n", "got 1793 0 0 main\n",
                                                  "got 1794 0 0 main\n"}));

    const std::string path = folder_.WinPath("Kestro4");
    // Each request is logged first and followed by "post message" when the window was found and
    // took it.
    EXPECT_EQ(Lines("QkyService.log"),
              (std::vector<std::string>{"Start Kestrova service", "Execute Kestrova service",
                                        "Create process : " + path, "PAUSE Kestrova service",
                                        "post message", "CONTINUE Kestrova service", "post message",
                                        "STOP Kestrova service", "post message",
                                        "Stop executing service ...."}));
}

// The script runs but publishes no window, so no stop message can reach it and the service has to
// end it as a process. The service must still exit with 0.
TEST_F(QkyServiceProgram, AProgramShowingNoWindowIsStillClosedAtTheStop) {
    const int fifo = StartedFifo();
    ASSERT_GE(fifo, 0);
    Executable("Kestro4", "echo $$ > started.fifo\nexec sleep 600\n");
    const pid_t service = StartProcess(Service(), {}, "");
    ASSERT_NE(service, 0);
    pollfd started = {fifo, POLLIN, 0};
    ASSERT_EQ(poll(&started, 1, 30000), 1) << "the service started no program";
    char buffer[64] = {};
    // Reads one byte less than the buffer holds, so the zero at its end remains and atoi finds the
    // end of the text.
    ASSERT_GT(read(fifo, buffer, sizeof buffer - 1), 0);
    close(fifo);
    const pid_t program = std::atoi(buffer);
    ASSERT_EQ(kill(service, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(service, &status, 0), service);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(kill(program, 0), -1) << "the program outlived the service";
    EXPECT_EQ(errno, ESRCH) << "the service did not reap its program";
    // Here "can't find window" stands where the test above has "post message", and the service
    // goes on to its regular last line all the same.
    EXPECT_EQ(Lines("QkyService.log"),
              (std::vector<std::string>{"Start Kestrova service", "Execute Kestrova service",
                                        "Create process : " + folder_.WinPath("Kestro4"),
                                        "STOP Kestrova service", "can't find window",
                                        "Stop executing service ...."}));
}

TEST_F(QkyServiceProgram, ASlowStartThatIsLaunchedAgainIsStoppedWithEveryOtherChild) {
    // Ticks a second apart: the first launch shows no window by the next tick, so the one
    // after it launches again.
    folder_.WriteFile("qkyservice.ini", "[SERVICE]\nApplName=Kestro4\nClassName=TFMain\n"
                                        "ApplTitle=Kestrova\nTimeout=1\n");
    const int fifo = StartedFifo();
    ASSERT_GE(fifo, 0);
    Executable("Kestro4", "echo $$ > started.fifo\nexec sleep 600\n");
    const pid_t service = StartProcess(Service(), {}, "");
    ASSERT_NE(service, 0);
    std::string said;
    // Each launched script writes one line, so the line ends count the launches, and a number cut
    // off in the middle is not counted yet.
    const auto launched = [&said] { return std::count(said.begin(), said.end(), '\n'); };
    while (launched() < 2) {
        pollfd started = {fifo, POLLIN, 0};
        ASSERT_EQ(poll(&started, 1, 30000), 1) << "the service launched " << launched();
        char buffer[64];
        const ssize_t got = read(fifo, buffer, sizeof buffer);
        // Between two launches no script holds the writing end. The poll then returns for the
        // hang-up and the read gives 0, which adds nothing, and the loop goes on until the next
        // launch writes.
        if (got > 0)
            said.append(buffer, static_cast<size_t>(got));
    }
    ASSERT_EQ(kill(service, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(service, &status, 0), service);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A tick may have launched one more before the stop came.
    char buffer[64];
    // The descriptor does not wait, so this takes what the pipe still holds and stops at 0 or at
    // an error.
    for (ssize_t got; (got = read(fifo, buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(got));
    close(fifo);
    std::istringstream pids(said);
    // Covers the first launch, which the service had already replaced with a second, and a
    // possible third. One process forgotten by the service would show up here.
    for (pid_t program = 0; pids >> program;) {
        EXPECT_EQ(kill(program, 0), -1) << "process " << program << " outlived the service";
        EXPECT_EQ(errno, ESRCH) << "the service did not reap process " << program;
    }
    const std::string path = folder_.WinPath("Kestro4");
    const std::vector<std::string> log = Lines("QkyService.log");
    // Guards the ranges below, which take the first five lines and search from the sixth on.
    ASSERT_GE(log.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5),
              (std::vector<std::string>{
                  "Start Kestrova service", "Execute Kestrova service", "Create process : " + path,
                  "Couldn't find any instances of Kestrova", "Create process : " + path}));
    // A further tick may have logged something between the second launch and the stop, so the
    // place of this line is not fixed.
    EXPECT_NE(std::find(log.begin() + 5, log.end(), "STOP Kestrova service"), log.end());
    EXPECT_EQ(log.back(), "Stop executing service ....");
}

// The state letter of a process in /proc ('Z' for one that ended and was not reaped), or 0
// when there is no such process any more. Read with read(2): a process reaped between the open
// and the read fails the read with ESRCH, which a stream would throw.
char ProcessState(pid_t process) {
    const int stat = open(("/proc/" + std::to_string(process) + "/stat").c_str(), O_RDONLY);
    if (stat < 0)
        return 0;
    char buffer[512];
    const ssize_t got = read(stat, buffer, sizeof buffer);
    close(stat);
    // A failed read gives -1 and is turned into an empty text, which leads to the answer 0 below.
    const std::string text(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the last
    // one is searched for. In "812 (sh) Z 1" the state is two characters after it.
    const size_t name = text.rfind(')');
    return name == std::string::npos || name + 2 >= text.size() ? 0 : text[name + 2];
}

TEST_F(QkyServiceProgram, ACopyRefusedBesideASlowStartIsReapedWhenItEnds) {
    // Ticks a second apart. The first copy shows its window only after the second tick, so
    // the third launches again; that copy finds the first one running and ends at once, as
    // the single-instance lock makes it, while the first one's window is found from then on.
    folder_.WriteFile("qkyservice.ini", "[SERVICE]\nApplName=Kestro4\nClassName=TFMain\n"
                                        "ApplTitle=Kestrova\nTimeout=1\n");
    const int fifo = StartedFifo();
    ASSERT_GE(fifo, 0);
    // Only one mkdir of the same folder can succeed, so the first copy goes on to show the window
    // and a later one takes the refused branch. All output of a copy goes through the one
    // redirection, which also stays in place for the window program after exec.
    Executable("Kestro4", "{ echo \"pid $$\"; if mkdir running 2>/dev/null; then sleep 2; exec '" +
                              std::string(KESTRO_WINDOW_PEER) + "' window TFMain Kestrova " +
                              std::to_string(0x702) +
                              "; else echo \"refused $$\"; exit 1; fi; } "
                              "> started.fifo\n");
    const pid_t service = StartProcess(Service(), {}, "");
    ASSERT_NE(service, 0);
    std::string said;
    pid_t refused = 0;
    // Limits the number of reads as well as each wait, since other lines arrive in the pipe before
    // the refusal does.
    for (int reads = 0; refused == 0 && reads < 100; ++reads) {
        pollfd started = {fifo, POLLIN, 0};
        ASSERT_EQ(poll(&started, 1, 30000), 1) << "the programs said: " << said;
        char buffer[256];
        const ssize_t got = read(fifo, buffer, sizeof buffer);
        if (got > 0)
            said.append(buffer, static_cast<size_t>(got));
        // The number is taken only when its line is complete. In "pid 830\nrefused 830\n" the
        // search finds "refused ", and skipping its 8 characters leads to 830; without the line
        // end a part of the number could be read as the whole.
        const size_t at = said.find("refused ");
        if (at != std::string::npos && said.find('\n', at) != std::string::npos)
            refused = std::atoi(said.c_str() + at + 8);
    }
    ASSERT_NE(refused, 0) << said;
    // Once it has ended it is reaped at once, not at some later tick or at the stop.
    int zombieChecks = 0;
    // Looks every 5 ms for about 2 seconds at most and stops as soon as the process has no entry
    // any more. Each time it is found ended but not reaped is counted.
    for (int check = 0; check < 400 && ProcessState(refused) != 0; ++check) {
        if (ProcessState(refused) == 'Z')
            ++zombieChecks;
        usleep(5000);
    }
    EXPECT_EQ(ProcessState(refused), 0) << "process " << refused << " was never reaped";
    // 60 checks of 5 ms are 300 ms, which is well under the second between two ticks but leaves a
    // busy machine some room.
    EXPECT_LT(zombieChecks, 60) << "process " << refused << " stayed <defunct> for "
                                << zombieChecks * 5 << " ms";

    ASSERT_EQ(kill(service, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(service, &status, 0), service);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(fifo);
    std::istringstream lines(said);
    // The text may also hold lines of the window program and the refusal, so only a number that
    // follows the word "pid" is taken. That covers both the copy with the window and the refused
    // one.
    for (std::string word; lines >> word;)
        if (word == "pid") {
            pid_t program = 0;
            lines >> program;
            EXPECT_EQ(ProcessState(program), 0) << "process " << program << " outlived the service";
        }
}

TEST_F(QkyServiceProgram, InstallsAndRemovesItsSystemdUnit) {
    // Adds the arguments of each call as one line, so calls.txt holds the calls in their order.
    // The script ends with 0, which the service takes as success.
    Executable("systemctl", "echo \"$*\" >> '" + folder_.Path("calls.txt") + "'\n");
    // The service program started below inherits both variables, which lead it to this folder for
    // its unit and to the script for its systemctl calls.
    setenv("KESTRO_SYSTEMD_UNIT_DIR", folder_.Path("units").c_str(), 1);
    setenv("KESTRO_SYSTEMCTL", folder_.Path("systemctl").c_str(), 1);
    // Root installs a unit for the system. Another user gets one for the own session, with --user
    // in front of each command, no User=root line and default.target as the target.
    const bool root = geteuid() == 0;
    const std::string scope = root ? "" : "--user ";
    const std::string unit = folder_.Path("units/QkyService.service");

    // The second round installs over the unit of the first and must succeed with the same calls.
    // The log gets a line before each round, so that emptying it can be seen.
    for (int round = 0; round < 2; ++round) {
        folder_.WriteFile("QkyService.log", "a line of the last run\n");
        ASSERT_EQ(RunService({"/INSTALL", "/SILENT"}), 0u) << "round " << round;
        EXPECT_EQ(folder_.ReadFile("QkyService.log"), "") << "installing empties the log";
    }
    const std::vector<std::string> text = Lines("units/QkyService.service");
    const auto has = [&text](const std::string& line) {
        return std::find(text.begin(), text.end(), line) != text.end();
    };
    EXPECT_TRUE(has("Description=Kestrova Test Service"));
    // The unit holds Linux paths because systemd reads it, although the tests start the same
    // program by its Windows path.
    EXPECT_TRUE(has("ExecStart=\"" + folder_.Path("QkyService") + "\""));
    EXPECT_TRUE(has("WorkingDirectory=" + folder_.Root()));
    // A service started by systemd does not get the environment of the process that installed it,
    // so the registry folder has to be written into the unit.
    EXPECT_TRUE(has("Environment=\"KESTRO_REGISTRY=" + folder_.RegistryDir() + "\""));
    EXPECT_TRUE(has("KillMode=mixed"));
    EXPECT_TRUE(has("TimeoutStopSec=90"));
    EXPECT_EQ(has("User=root"), root);
    EXPECT_TRUE(has(root ? "WantedBy=multi-user.target" : "WantedBy=default.target"));

    // systemd's own check of the unit, where systemd is installed.
    if (access("/usr/bin/systemd-analyze", X_OK) == 0) {
        DWORD verified = 99;
        // The program is named by a Windows path here, while its argument is handed to a Linux
        // tool and stays a Linux path.
        ASSERT_TRUE(RunProcessAndWait("C:\\usr\\bin\\systemd-analyze", {"verify", unit}, verified));
        EXPECT_EQ(verified, 0u);
    }

    for (const char* request : {"/PAUSE", "/CONTINUE", "/STOP"})
        ASSERT_EQ(RunService({request}), 0u) << request;
    ASSERT_EQ(RunService({"/UNINSTALL", "/SILENT"}), 0u);
    EXPECT_FALSE(std::filesystem::exists(unit));
    ASSERT_EQ(RunService({"/UNINSTALL", "/SILENT"}), 0u) << "removing it again is no failure";
    const std::string enable = scope + "enable QkyService.service";
    const std::string reload = scope + "daemon-reload";
    // Only the service's own process gets a request, never the program it started.
    const std::string kill = scope + "kill --kill-whom=main --signal=";
    // Two installs give two pairs of reload and enable, with the reload first so that systemd
    // knows the unit it is to enable. Removing the unit disables it and reloads once; the second
    // removal finds no unit and makes no call.
    EXPECT_EQ(Lines("calls.txt"),
              (std::vector<std::string>{
                  reload, enable, reload, enable, kill + "SIGUSR1 QkyService.service",
                  kill + "SIGUSR2 QkyService.service", kill + "SIGTERM QkyService.service",
                  scope + "disable QkyService.service", reload}));
}

// The names of the files in the folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code given, a folder that does not exist yields an empty list instead of an
    // exception. A failed first install may leave no folder at all.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // The order in which a folder is read is not defined, so a comparison needs the names sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// Lets one systemctl command fail during an install and compares the unit folder and the log with
// their state before. The install must exit with 1 and undo what it has written, whether the
// failure comes at the reload or at the later enable.
TEST_F(QkyServiceProgram, AFailedInstallLeavesTheUnitsAsTheyWere) {
    setenv("KESTRO_SYSTEMD_UNIT_DIR", folder_.Path("units").c_str(), 1);
    setenv("KESTRO_SYSTEMCTL", folder_.Path("systemctl").c_str(), 1);
    const std::string unit = folder_.Path("units/QkyService.service");
    struct Case {
        const char* name;
        const char* refused; // the systemctl command that fails
        bool installedBefore;
    };
    const Case cases[] = {
        {"reload refused, first install", "daemon-reload", false},
        {"enable refused, first install", "enable", false},
        {"reload refused, over an installed unit", "daemon-reload", true},
        {"enable refused, over an installed unit", "enable", true},
    };
    for (const Case& c : cases) {
        // Clears what the case before it installed, so that a first install really starts with no
        // unit.
        std::filesystem::remove_all(folder_.Path("units"));
        std::string before;
        if (c.installedBefore) {
            Executable("systemctl", "exit 0\n");
            // The unit installed before gets another display name than the one tried later, so a
            // unit that was overwritten and not restored differs in its Description line.
            folder_.WriteFile("qkyservice.ini", "[SERVICE]\nDisplayName=The Old Service\n");
            ASSERT_EQ(RunService({"/INSTALL", "/SILENT"}), 0u) << c.name;
            before = folder_.ReadFile("units/QkyService.service");
            ASSERT_NE(before.find("Description=The Old Service"), std::string::npos) << c.name;
        }
        folder_.WriteFile("qkyservice.ini", "[SERVICE]\nDisplayName=The New Service\n");
        // The pattern matches the command anywhere among the arguments, because --user may stand
        // before it. With "enable" refused the reload still succeeds, so the failure comes after
        // the new unit has been made known to systemd.
        Executable("systemctl",
                   std::string("case \"$*\" in *") + c.refused + "*) exit 3;; esac\nexit 0\n");
        folder_.WriteFile("QkyService.log", "kept\n");
        EXPECT_EQ(RunService({"/INSTALL", "/SILENT"}), 1u) << c.name;
        EXPECT_EQ(folder_.ReadFile("QkyService.log"), "kept\n")
            << c.name << ": a failed install keeps the log";
        if (c.installedBefore) {
            // Exactly one name is expected, so a temporary file or a kept copy of the old unit
            // would fail the case as well.
            EXPECT_EQ(FilesIn(folder_.Path("units")),
                      (std::vector<std::string>{"QkyService.service"}))
                << c.name;
            EXPECT_EQ(folder_.ReadFile("units/QkyService.service"), before)
                << c.name << ": the unit installed before stays as it was";
        } else {
            EXPECT_EQ(FilesIn(folder_.Path("units")), std::vector<std::string>{})
                << c.name << ": nothing is left behind";
        }
    }
}

// The status 3 of systemctl is not passed on; the service program reports the failed request with
// its own exit status 1.
TEST_F(QkyServiceProgram, ReportsAFailedSystemctlAndAPathSystemdCannotTake) {
    Executable("systemctl", "exit 3\n");
    setenv("KESTRO_SYSTEMD_UNIT_DIR", folder_.Path("units").c_str(), 1);
    setenv("KESTRO_SYSTEMCTL", folder_.Path("systemctl").c_str(), 1);
    EXPECT_EQ(RunService({"/PAUSE"}), 1u);

    folder_.WriteFile("qkyservice.ini", "[SERVICE]\nDisplayName=100% sure\n");
    EXPECT_EQ(RunService({"/INSTALL", "/SILENT"}), 1u);
}

} // namespace
