// Processes and the machine's name: programs of the program folder are started from an
// argument vector, never through a shell, so a blank in a folder name starts nothing else.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

// The machine's host name, in 1251; FALSE when it has none.
BOOL GetComputerNameA(std::string& name);

// Runs the program (a Windows-form path) with the arguments and waits for it to end. TRUE
// when it ran; exitCode then holds its exit status (a signal counts as 128 + its number).
BOOL RunProcessAndWait(const std::string& program, const std::vector<std::string>& arguments,
                       DWORD& exitCode);
