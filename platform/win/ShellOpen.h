// The shell's open verb: a document or an address goes to the desktop's handler for it.
#pragma once

#include <string>

// Starts xdg-open with the target as its one argument, never through a shell, and does not
// wait for it: xdg-open may stay until the program it started ends.
void OpenWithDesktop(const std::string& target);
