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
    folder.WriteFile("Kestro4", "#!/bin/sh\ntest \"$1\" = /Service && test -f notes.txt\n");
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
        program.Reap(true);
    }
}

} // namespace
