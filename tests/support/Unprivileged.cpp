/*
 * Gives up root either for good in a forked child or for a while in this process. The group
 * changes before the user, because without root's user id the group can no longer be changed; the
 * way back restores the user first. Exit codes 125 and 126 mark failed switches.
 */
#include "tests/support/Unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

int RunUnprivileged(const std::function<int()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
        _exit(check());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

UnprivilegedScope::UnprivilegedScope() {
    // The C library passes each change on to every thread of the process.
    if (geteuid() != 0 || setegid(65534) != 0)
        return;
    if (seteuid(65534) != 0) {
        if (setegid(0) != 0)
            _exit(126);
        return;
    }
    active_ = true;
}

UnprivilegedScope::~UnprivilegedScope() {
    if (active_ && (seteuid(0) != 0 || setegid(0) != 0))
        _exit(126);
}
