/*
 * Carries a variable's name to UTF-8 and its value back to 1251, and takes the process id and fork
 * hooks straight from POSIX.
 */
#include "platform/win/WinEnvironment.h"

#include "platform/charset/Utf8Conversion.h"

#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

bool GetEnvironmentVariableA(const std::string& name, std::string& value) {
    std::string utf8Name;
    if (name.empty() || !AnsiToUtf8(name, utf8Name))
        return false;
    const char* raw = std::getenv(utf8Name.c_str());
    return raw && Utf8ToAnsi(raw, value);
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

void OnProcessFork(void (*prepare)(), void (*release)()) {
    pthread_atfork(prepare, release, release);
}
