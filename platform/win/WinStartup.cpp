/*
 * Keeps startup items as desktop entry files and finds them again by name alone. Adding and
 * deleting both take the file from StartupItemPath, so no list of items is held and adding a name
 * again replaces its entry. All text is converted before the disk is touched, and the entry is
 * written under a temporary name and then renamed into place.
 */
#include "platform/win/WinStartup.h"

#include "platform/charset/Utf8Conversion.h"
#include "platform/win/WinPaths.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::string AutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the base directory specification asks.
    if (config && config[0] == '/')
        return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/autostart";
}

// An argument of an Exec line: quoted, with the characters the desktop entry format
// escapes inside quotes.
std::string ExecArgument(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += "\\\\";
        // A single % would start a field code such as %f, so 50% is written as 50%%.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// Item names become file names: anything but letters, digits, "-" and "_" is a "-".
std::string FileNameOf(const std::string& name) {
    std::string file;
    for (const char c : name)
        file += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '-';
    return file;
}

} // namespace

std::string StartupItemPath(const std::string& name) {
    return AutostartFolder() + "/" + FileNameOf(name) + ".desktop";
}

bool AddStartupItem(const std::string& name, const std::string& program,
                    const std::string& switches) {
    std::string path, utf8Name, utf8Switches;
    if (!WinPathToLinux(program, path) || !AnsiToUtf8(name, utf8Name) ||
        !AnsiToUtf8(switches, utf8Switches))
        return false;
    std::error_code error;
    // A failure is not checked here: the stream below then does not open and its flush fails.
    std::filesystem::create_directories(AutostartFolder(), error);
    const std::string file = StartupItemPath(name);
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "[Desktop Entry]\nType=Application\nName=" << utf8Name
            << "\nExec=" << ExecArgument(path) << (utf8Switches.empty() ? "" : " ") << utf8Switches
            << "\nX-GNOME-Autostart-enabled=true\n";
        if (!out.flush())
            return false;
    }
    // Both names are in one folder, so the rename replaces an old entry in one step.
    return std::rename(temporary.c_str(), file.c_str()) == 0;
}

bool DeleteStartupItem(const std::string& name) {
    return std::remove(StartupItemPath(name).c_str()) == 0 || errno == ENOENT;
}
