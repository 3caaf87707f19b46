#include "service/KyChildProgram.h"

#include "service/TService1.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(KyChildProgram, LaunchResultsOfAMissingAFileThatCannotRunAndAProgram) {
    TempProgramFolder folder;
    folder.WriteFile("notes.txt", "not a program\n");
    folder.WriteFile("plain", "no interpreter line, yet executable\n");
    chmod(folder.Path("plain").c_str(), 0700);
    folder.WriteFile("Kestro4", "#!/bin/sh\nexec sleep 600\n");
    chmod(folder.Path("Kestro4").c_str(), 0700);
    struct Case {
        const char* name;
        int result;
    };
    const Case cases[] = {{"missing", 2}, {"notes.txt", 5}, {"plain", 5}, {"Kestro4", 33}};
    for (const Case& c : cases) {
        KyChildProgram program;
        EXPECT_EQ(program.Launch(folder.WinPath(c.name), {"/Service"}, folder.WinPath()), c.result)
            << c.name;
        HWND window = program.FindMainWindow("TFMain", "Kestrova");
        EXPECT_EQ(window != nullptr, c.result == LAUNCH_STARTED) << c.name;
        if (!window)
            continue;
        EXPECT_EQ(program.FindMainWindow("", "Kestrova"), nullptr) << "an empty class names none";
        EXPECT_EQ(program.FindMainWindow("TFMain", ""), nullptr) << "an empty caption names none";
        EXPECT_FALSE(program.Send(window, MYWM_PAUSE)) << "pause has no way to it yet";
        EXPECT_FALSE(program.Post(window, MYWM_MINIMIZE));
        EXPECT_FALSE(program.TrayAvailable());
        EXPECT_TRUE(program.Send(window, MYWM_STOP));
        program.WaitUntilGone(window);
        EXPECT_EQ(program.FindMainWindow("TFMain", "Kestrova"), nullptr) << "stopped";
    }
}

TEST(KyChildProgram, AProgramThatEndsByItselfLeavesNoWindow) {
    TempProgramFolder folder;
    folder.WriteFile("Kestro4", "#!/bin/sh\nexit 0\n");
    chmod(folder.Path("Kestro4").c_str(), 0700);
    KyChildProgram program;
    ASSERT_EQ(program.Launch(folder.WinPath("Kestro4"), {}, folder.WinPath()), LAUNCH_STARTED);
    program.Reap(true);
    EXPECT_EQ(program.FindMainWindow("TFMain", "Kestrova"), nullptr);
    EXPECT_FALSE(program.Send(nullptr, MYWM_STOP));
}

} // namespace
