// Runs a check in a child process that cannot write files it does not own: as root the child
// takes the "nobody" account first, so access-denied paths can be tested in CI too. Or, for a
// check that needs this process (its windows, its server), the whole process acts as "nobody"
// for a while: the files it then writes must be that account's.
#pragma once

#include <functional>

// The child's exit code (the check's result), or -1 when the child died.
int RunUnprivileged(const std::function<int()>& check);

// While it lives, every thread of a process started as root acts as "nobody" (effective user
// and group 65534, so the capabilities that pass over modes are off) and a folder of mode 0
// cannot be listed; the process is root again afterwards. Nothing changes for another user.
class UnprivilegedScope {
public:
    UnprivilegedScope();
    ~UnprivilegedScope();
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

    // Whether the process acts as "nobody" now (false when it was not root).
    bool Active() const { return active_; }

private:
    bool active_ = false;
};
