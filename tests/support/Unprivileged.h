// Runs a check in a child process that cannot write files it does not own: as root the child
// takes the "nobody" account first, so access-denied paths can be tested in CI too.
#pragma once

#include <functional>

// The child's exit code (the check's result), or -1 when the child died.
int RunUnprivileged(const std::function<int()>& check);
