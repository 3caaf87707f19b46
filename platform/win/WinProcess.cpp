/*
 * Starts Linux programs named by Windows-form paths, with ANSI arguments turned into UTF-8, and
 * collects how they end. Each start goes through Spawn. RunProcessAndWait then waits itself and
 * StartDetachedProcess leaves the wait to a thread, but a child from StartProcess is the caller's
 * to collect with ReapProcess, or it stays a zombie after it ends.
 */
#include "platform/win/WinProcess.h"

#include "platform/charset/Utf8Conversion.h"
#include "platform/win/WinPaths.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

BOOL GetComputerNameA(std::string& name) {
    char host[256] = {};
    // One byte is held back as the terminator, since a cut-off name may come without one.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        return FALSE;
    return Utf8ToAnsi(host, name) ? TRUE : FALSE;
}

namespace {

// The child's id, or 0 with the last error set.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& workingFolder) {
    std::string path, folder;
    if (!WinPathToLinux(program, path) ||
        (!workingFolder.empty() && !WinPathToLinux(workingFolder, folder)))
        return 0;
    std::vector<std::string> texts = {path};
    for (const std::string& argument : arguments) {
        std::string utf8;
        if (!AnsiToUtf8(argument, utf8)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        texts.push_back(utf8);
    }
    // The pointers are taken once texts is complete; growing it afterwards would move the strings.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The child starts with no signal held back and every one at its default, whatever this
    // process holds for its own control requests.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default handlers set above take effect only through these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int failure =
        posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno.
    if (failure != 0) {
        SetLastError(failure == ENOENT || failure == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                             : ERROR_ACCESS_DENIED);
        return 0;
    }
    return child;
}

} // namespace

BOOL RunProcessAndWait(const std::string& program, const std::vector<std::string>& arguments,
                       DWORD& exitCode) {
    const pid_t child = Spawn(program, arguments, "");
    if (child == 0)
        return FALSE;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return FALSE;
    // A child ended by a signal gives 128 plus its number: SIGKILL, 9, is reported as 137.
    if (WIFEXITED(status))
        exitCode = static_cast<DWORD>(WEXITSTATUS(status));
    else
        exitCode = 128 + static_cast<DWORD>(WTERMSIG(status));
    return TRUE;
}

pid_t StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingFolder) {
    return Spawn(program, arguments, workingFolder);
}

BOOL StartDetachedProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingFolder) {
    const pid_t child = Spawn(program, arguments, workingFolder);
    if (child == 0)
        return FALSE;
    std::thread([child] { ReapProcess(child, true); }).detach();
    return TRUE;
}

// With wait false it only looks: FALSE then means that the child still runs, and the caller may
// ask again.
BOOL ReapProcess(pid_t child, bool wait) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, wait ? 0 : WNOHANG);
        if (done == child)
            return TRUE;
        // A child that is not ours (or was reaped already) has ended as far as we can know.
        if (done < 0 && errno == ECHILD)
            return TRUE;
        // Only an interrupted wait goes round again.
        if (done == 0 || errno != EINTR)
            return FALSE;
    }
}

BOOL RequestProcessStop(pid_t child) {
    // The test for a positive id matters: kill takes 0 as the caller's own process group and -1 as
    // every process it may signal. TRUE says the signal was sent, not that the child has ended.
    return child > 0 && kill(child, SIGTERM) == 0 ? TRUE : FALSE;
}
