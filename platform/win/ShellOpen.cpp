/*
 * Hands the target to xdg-open as a detached process.
 */
#include "platform/win/ShellOpen.h"

#include "platform/win/WinProcess.h"

void OpenWithDesktop(const std::string& target) {
    StartDetachedProcess("C:\\usr\\bin\\xdg-open", {target}, "");
}
