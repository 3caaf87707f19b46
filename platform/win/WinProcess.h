// Processes and the machine's name: programs of the program folder are started from an
// argument vector, never through a shell, so a blank in a folder name starts nothing else.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The machine's host name, in 1251; FALSE when it has none.
BOOL GetComputerNameA(std::string& name);

// Runs the program (a Windows-form path) with the arguments and waits for it to end. TRUE
// when it ran; exitCode then holds its exit status (a signal counts as 128 + its number).
BOOL RunProcessAndWait(const std::string& program, const std::vector<std::string>& arguments,
                       DWORD& exitCode);

// Starts the program (a Windows-form path) with the arguments in the working folder (a
// Windows-form folder; empty keeps this process's) and does not wait. The process id, or 0
// with the last error set: ERROR_FILE_NOT_FOUND when the file is missing, ERROR_ACCESS_DENIED
// when it cannot be run. The caller reaps the child (ReapProcess).
pid_t StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingFolder);
// The same for a program nobody waits for: a thread of this process reaps it when it ends.
BOOL StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingFolder);
// Collects the child's exit when it has ended (with wait, once it has); TRUE when it has.
BOOL ReapProcess(pid_t child, bool wait);
// Asks the child to close as a service stop does (SIGTERM); FALSE when it is gone.
BOOL RequestProcessStop(pid_t child);
