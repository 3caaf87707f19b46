/*
 * Runs small shell scripts as real processes through KyChildProgram and looks at what is left of
 * them afterwards. Launch is judged by its result code. Stop is judged by sending signal 0 to the
 * recorded process numbers, which delivers nothing and fails once a process has ended and been
 * reaped. The scripts write their own number and then exec sleep, so the number still belongs to
 * the process that has to be stopped.
 */
#include "service/KyChildProgram.h"

#include "service/TService1.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(KyChildProgram, LaunchResultsOfAMissingAFileThatCannotRunAndAProgram) {
    TempProgramFolder folder;
    folder.WriteFile("notes.txt", "not a program\n");
    folder.WriteFile("plain", "no interpreter line, yet executable\n");
    chmod(folder.Path("plain").c_str(), 0700);
    folder.WriteFile("Kestro4", "#!/bin/sh\ntest \"$1\" = /Service && test -f notes.txt\n");
    chmod(folder.Path("Kestro4").c_str(), 0700);
    struct Case {
        const char* name;
        int result;
    };
    // A name with no file gives 2. A text file and an executable one without a #! line both give
    // 5.
    const Case cases[] = {{"missing", 2}, {"notes.txt", 5}, {"plain", 5}, {"Kestro4", 33}};
    for (const Case& c : cases) {
        KyChildProgram program;
        EXPECT_EQ(program.Launch(folder.WinPath(c.name), {"/Service"}, folder.WinPath()), c.result)
            << c.name;
        program.Reap(true);
    }
}

TEST(KyChildProgram, StopEndsAStartedProgramAndWaitsForIt) {
    TempProgramFolder folder;
    folder.WriteFile("Kestro4", "#!/bin/sh\necho $$ > started\nexec sleep 600\n");
    chmod(folder.Path("Kestro4").c_str(), 0700);
    KyChildProgram program;
    ASSERT_EQ(program.Launch(folder.WinPath("Kestro4"), {}, folder.WinPath()), LAUNCH_STARTED);
    program.Stop();
    // The second call finds the child already gone and must still return.
    program.Stop();
    // Reaped: the process is gone, not left ended.
    const std::string started = folder.ReadFile("started");
    // The stop can come before the script has written its number, and then there is no process to
    // look for.
    if (!started.empty()) {
        EXPECT_NE(kill(std::stoi(started), 0), 0);
    }
    KyChildProgram none;
    none.Stop();
}

TEST(KyChildProgram, KeepsEveryStartedProgramAndStopsThemAll) {
    TempProgramFolder folder;
    ASSERT_EQ(mkfifo(folder.Path("started.fifo").c_str(), 0600), 0);
    // Each says its process once it runs, then runs on until it is stopped.
    folder.WriteFile("Kestro4", "#!/bin/sh\necho $$ > started.fifo\nexec sleep 600\n");
    chmod(folder.Path("Kestro4").c_str(), 0700);
    KyChildProgram program;
    std::vector<pid_t> started;
    for (int launch = 0; launch < 3; ++launch) {
        ASSERT_EQ(program.Launch(folder.WinPath("Kestro4"), {}, folder.WinPath()), LAUNCH_STARTED);
        // Opening the reading end waits for the child to open the writing one.
        FILE* said = fopen(folder.Path("started.fifo").c_str(), "r");
        ASSERT_NE(said, nullptr);
        int pid = 0;
        ASSERT_EQ(fscanf(said, "%d", &pid), 1);
        fclose(said);
        started.push_back(pid);
        // A reap that does not wait must keep the children still running, or the stop below would
        // miss them.
        program.Reap(false);
    }
    program.Stop();
    for (const pid_t pid : started) {
        EXPECT_EQ(kill(pid, 0), -1) << "process " << pid << " outlived the stop";
        EXPECT_EQ(errno, ESRCH) << "process " << pid << " was not reaped";
    }
}

} // namespace
