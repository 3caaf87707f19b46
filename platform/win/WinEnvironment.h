// Environment values, converted from the process's UTF-8 to 1251, and the process's id.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// False when the variable is not set or its value has no 1251 form.
bool GetEnvironmentVariableA(const std::string& name, std::string& value);

// Changes in a child made by fork, so that state of the parent's threads can be told apart.
DWORD GetCurrentProcessId();
// Runs prepare in the forking thread just before a fork, and release just after it in both
// parent and child, so that a lock held across the fork is taken and given back by one thread.
void OnProcessFork(void (*prepare)(), void (*release)());
