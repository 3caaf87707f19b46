#include "platform/win/WinProcess.h"

#include "platform/charset/Utf8Conversion.h"
#include "platform/win/WinPaths.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

BOOL GetComputerNameA(std::string& name) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        return FALSE;
    return Utf8ToAnsi(host, name) ? TRUE : FALSE;
}

BOOL RunProcessAndWait(const std::string& program, const std::vector<std::string>& arguments,
                       DWORD& exitCode) {
    std::string path;
    if (!WinPathToLinux(program, path))
        return FALSE;
    std::vector<std::string> texts = {path};
    for (const std::string& argument : arguments) {
        std::string utf8;
        if (!AnsiToUtf8(argument, utf8))
            return FALSE;
        texts.push_back(utf8);
    }
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return FALSE;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return FALSE;
    if (WIFEXITED(status))
        exitCode = static_cast<DWORD>(WEXITSTATUS(status));
    else
        exitCode = 128 + static_cast<DWORD>(WTERMSIG(status));
    return TRUE;
}
