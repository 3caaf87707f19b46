// The installer step as the run command runs it, in a test's own folder: the built program
// folder copied to <folder>/program, the common files folder <folder>/common, and KySetup run
// over them with its terminal output kept.
#pragma once

#include "tests/support/TempProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct SetupRun {
    int ExitCode = -1;
    std::string Output; // what it printed on its terminal
};

// Copies the built program folder into the test's folder as "program".
inline void LayOutProgramFolder(const TempProgramFolder& folder, const std::string& built) {
    std::filesystem::copy(built, folder.Path("program"), std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(folder.Path("common/Ombrelux Shared"));
}

// Runs the installer step over the laid-out folder. A password is handed over in
// KESTRO_ADMIN_PASSWORD; without one the variable is unset, so the step picks one itself.
inline SetupRun RunInstallerStep(const std::string& setup, const TempProgramFolder& folder,
                                 const std::optional<std::string>& password = std::nullopt) {
    SetupRun run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    const std::string program = folder.Path("program");
    const std::string common = folder.Path("common");
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (password)
            setenv("KESTRO_ADMIN_PASSWORD", password->c_str(), 1);
        else
            unsetenv("KESTRO_ADMIN_PASSWORD");
        execl(setup.c_str(), setup.c_str(), program.c_str(), common.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        run.Output.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.ExitCode = WEXITSTATUS(status);
    return run;
}
