/*
 * Turns signals into control codes for a waiting thread, and drives systemctl to install, remove
 * and signal a unit. HoldServiceControls has to run before WaitForServiceControl, and both use the
 * one set from ControlSet. InstallServiceUnit gets its text from ServiceUnitText, places the file
 * in ServiceUnitFolder and then calls Systemctl; a step that fails leaves its reason in error.
 * Being root or not selects the unit folder (unless the environment forces one), the --user switch
 * and the install target, so these have to change together.
 */
#include "platform/win/ServiceControl.h"

#include "platform/charset/Utf8Conversion.h"
#include "platform/win/WinPaths.h"
#include "platform/win/WinProcess.h"
#include "platform/win/WinRegistry.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A signal added here also needs its own case in WaitForServiceControl, where whatever is not
// matched counts as Stop.
sigset_t ControlSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGCHLD})
        sigaddset(&set, signal);
    return set;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool RunningAsRoot() {
    return geteuid() == 0;
}

std::string UnitPath(const std::string& name) {
    return ServiceUnitFolder() + "/" + name + ".service";
}

// Characters systemd would read as quoting, escapes or specifiers, and line breaks: a path
// holding one is refused rather than escaped, so the unit runs exactly what it names.
bool PlainForUnit(const std::string& text) {
    // The unsigned type lets the bytes of UTF-8 letters, which are above 0x7F, pass the control
    // character test.
    for (unsigned char c : text)
        if (c < 0x20 || c == '"' || c == '\\' || c == '%' || c == '$' || c == '\'')
            return false;
    // An empty text is refused as well, so a unit without a description or registry folder is not
    // written.
    return !text.empty();
}

// Runs systemctl to its end and succeeds only on exit status 0. The list must hold at least the
// subcommand, since the error message takes its first item.
bool Systemctl(const std::vector<std::string>& arguments, std::string& error) {
    std::string linux = Environment("KESTRO_SYSTEMCTL");
    if (linux.empty())
        linux = "/usr/bin/systemctl";
    std::string program;
    // RunProcessAndWait is given a Windows-form path, so the Linux path is translated first; the
    // messages keep the Linux one.
    if (!LinuxPathToWin(linux, program)) {
        error = "systemctl has no usable path: " + linux;
        return false;
    }
    std::vector<std::string> all;
    // Without root the request is for the user's own systemd manager, and the switch goes before
    // the subcommand.
    if (!RunningAsRoot())
        all.push_back("--user");
    all.insert(all.end(), arguments.begin(), arguments.end());
    DWORD exitCode = 0;
    if (!RunProcessAndWait(program, all, exitCode)) {
        error = "systemctl could not be started: " + linux;
        return false;
    }
    if (exitCode != 0) {
        error =
            "systemctl " + arguments.front() + " failed with status " + std::to_string(exitCode);
        return false;
    }
    return true;
}

bool MakeFolders(const std::string& folder) {
    // For "/a/b" the parts are "/a" and then, with no slash left, the whole path. An existing
    // folder is accepted, and the first other error ends the walk.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

} // namespace

void HoldServiceControls() {
    const sigset_t set = ControlSet();
    // A blocked signal stays pending until it is waited for, so a request that comes between two
    // waits is not lost. Threads inherit the mask of the thread that starts them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ServiceControlCode WaitForServiceControl(int timeoutMs) {
    const sigset_t set = ControlSet();
    for (;;) {
        int signal = -1;
        if (timeoutMs < 0) {
            // sigwait returns an error number rather than setting errno; a failed wait is simply
            // repeated.
            if (sigwait(&set, &signal) != 0)
                continue;
        } else {
            // 1500 ms becomes 1 s and 500000000 ns; a limit of 0 only polls for a signal already
            // pending.
            timespec limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
            signal = sigtimedwait(&set, nullptr, &limit);
            if (signal < 0) {
                if (errno == EINTR)
                    continue;
                return ServiceControlCode::None;
            }
        }
        // Pending signals of one kind merge, so a single ChildEnded may stand for several ended
        // children.
        if (signal == SIGCHLD)
            return ServiceControlCode::ChildEnded;
        if (signal == SIGUSR1)
            return ServiceControlCode::Pause;
        if (signal == SIGUSR2)
            return ServiceControlCode::Continue;
        // SIGTERM and SIGINT are what remains of the set.
        return ServiceControlCode::Stop;
    }
}

std::string ServiceUnitFolder() {
    const std::string forced = Environment("KESTRO_SYSTEMD_UNIT_DIR");
    if (!forced.empty())
        return forced;
    if (RunningAsRoot())
        return "/etc/systemd/system";
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty())
        config = Environment("HOME") + "/.config";
    return config + "/systemd/user";
}

// Each part that goes into the unit passes PlainForUnit before any text is built, so the caller
// gets either a complete unit or an empty string.
std::string ServiceUnitText(const ServiceUnit& unit, std::string& error) {
    std::string program, description;
    if (!WinPathToLinux(unit.Program, program) || !PlainForUnit(program)) {
        error = "the program's path cannot be given to systemd: " + unit.Program;
        return {};
    }
    const std::string registry = RegistryFolder();
    if (!PlainForUnit(registry)) {
        error = "the registry folder's path cannot be given to systemd: " + registry;
        return {};
    }
    if (!AnsiToUtf8(unit.Description, description) || !PlainForUnit(description)) {
        error = "the display name cannot be given to systemd: " + unit.Description;
        return {};
    }
    // "/opt/app/run" gives "/opt/app"; a program directly under "/" gives an empty folder, written
    // as "/".
    const std::string folder = program.substr(0, program.rfind('/'));
    std::string text = "[Unit]\nDescription=" + description + "\nAfter=network.target\n\n";
    text += "[Service]\nType=simple\n";
    text += "ExecStart=\"" + program + "\"\n";
    text += "WorkingDirectory=" + (folder.empty() ? "/" : folder) + "\n";
    // The service gets the registry folder this process uses, since it does not inherit the
    // installer's environment.
    text += "Environment=\"KESTRO_REGISTRY=" + registry + "\"\n";
    if (RunningAsRoot()) {
        const passwd* user = getpwuid(geteuid());
        if (!user || !PlainForUnit(user->pw_name)) {
            error = "the installing user has no name systemd can take";
            return {};
        }
        text += std::string("User=") + user->pw_name + "\n";
    }
    // Stop goes to the service alone, which closes the program it started; only what is
    // left after the limit is killed.
    text += "KillMode=mixed\nTimeoutStopSec=90\n\n";
    text += std::string("[Install]\nWantedBy=") +
            (RunningAsRoot() ? "multi-user.target" : "default.target") + "\n";
    return text;
}

bool InstallServiceUnit(const ServiceUnit& unit, std::string& error) {
    // The text is made before anything on disk changes, so a refused path or name leaves an
    // installed unit as it was.
    const std::string text = ServiceUnitText(unit, error);
    if (text.empty())
        return false;
    const std::string folder = ServiceUnitFolder();
    const std::string path = UnitPath(unit.Name);
    const std::string temporary = path + ".new";
    if (!MakeFolders(folder)) {
        error = "the unit folder cannot be made: " + folder;
        return false;
    }
    // A unit installed before is kept aside, so that a failed install puts it back.
    const std::string kept = path + ".old";
    const bool hadUnit = access(path.c_str(), F_OK) == 0;
    if (hadUnit && std::rename(path.c_str(), kept.c_str()) != 0) {
        error = "the unit installed before cannot be replaced: " + path;
        return false;
    }
    // Puts back the state before the install: the kept unit is renamed over the new one, or the
    // new one is removed when there was none. Each failure after the old unit was moved aside has
    // to call it.
    const auto undo = [&] {
        if (hadUnit)
            std::rename(kept.c_str(), path.c_str());
        else
            std::remove(path.c_str());
    };
    {
        // Written under a temporary name in the same folder and then renamed, so the unit's path
        // does not show a half-written file.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // Closing flushes the buffer, so the check below also catches a write that fails only
        // then, as on a full disk.
        file.close();
        if (!file || std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::remove(temporary.c_str());
            undo();
            error = "the unit cannot be written: " + path;
            return false;
        }
    }
    if (!Systemctl({"daemon-reload"}, error)) {
        undo();
        return false;
    }
    if (!Systemctl({"enable", unit.Name + ".service"}, error)) {
        undo();
        // systemd forgets the unit it has just read; its own failure is already told.
        std::string ignored;
        Systemctl({"daemon-reload"}, ignored);
        return false;
    }
    // The kept copy goes only after enable has succeeded, as undo needs it until then.
    if (hadUnit)
        std::remove(kept.c_str());
    return true;
}

bool UninstallServiceUnit(const std::string& name, std::string& error) {
    const std::string path = UnitPath(name);
    if (access(path.c_str(), F_OK) != 0)
        return true;
    // The unit is disabled while its file still exists. If that fails the file stays, so the call
    // can be repeated.
    if (!Systemctl({"disable", name + ".service"}, error))
        return false;
    if (std::remove(path.c_str()) != 0) {
        error = "the unit cannot be removed: " + path;
        return false;
    }
    // systemd keeps the removed unit in memory until it is told to read its folders again.
    return Systemctl({"daemon-reload"}, error);
}

bool SendServiceControl(const std::string& name, ServiceControlCode code, std::string& error) {
    // The mapping mirrors WaitForServiceControl, which turns these signals back into the same
    // codes. None and ChildEnded have no signal and are refused.
    const char* signal = code == ServiceControlCode::Pause      ? "SIGUSR1"
                         : code == ServiceControlCode::Continue ? "SIGUSR2"
                         : code == ServiceControlCode::Stop     ? "SIGTERM"
                                                                : nullptr;
    if (!signal) {
        error = "no request to send";
        return false;
    }
    return Systemctl(
        {"kill", "--kill-whom=main", std::string("--signal=") + signal, name + ".service"}, error);
}
