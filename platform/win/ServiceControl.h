// Service control under systemd: the control requests arrive as signals (stop SIGTERM, and
// SIGINT at a terminal; pause SIGUSR1; continue SIGUSR2), taken on the thread that waits for
// them; installing a service writes and enables a systemd unit that runs the program as the
// installing user, with that user's registry folder.
#pragma once

#include <string>

// ChildEnded is no request: a program this process started has ended and is to be reaped.
enum class ServiceControlCode { None, Stop, Pause, Continue, ChildEnded };

// Holds the control signals (and the end of a child) back from the calling thread and every thread
// it starts afterwards, so call it first thing in main.
void HoldServiceControls();
// The next request or child's end, or None when none came within timeoutMs (a negative limit
// waits for ever).
ServiceControlCode WaitForServiceControl(int timeoutMs);

struct ServiceUnit {
    std::string Name;        // "QkyService": the unit is <Name>.service
    std::string Description; // the service's display name
    std::string Program;     // Windows-form path of the program systemd runs
};

// The unit's folder: $KESTRO_SYSTEMD_UNIT_DIR when set (tests), else /etc/systemd/system for
// root and the user's systemd/user folder under $XDG_CONFIG_HOME (~/.config) otherwise.
std::string ServiceUnitFolder();
// The unit's text for the calling user: a system unit names the user in User=.
// Empty, with the reason in error, for a path systemd could not be given.
std::string ServiceUnitText(const ServiceUnit& unit, std::string& error);
// Writes the unit, reloads systemd and enables the unit ($KESTRO_SYSTEMCTL when set stands in
// for systemctl); false with the reason in error.
bool InstallServiceUnit(const ServiceUnit& unit, std::string& error);
// Disables and removes the unit; a unit that is not there is no failure.
bool UninstallServiceUnit(const std::string& name, std::string& error);
// Sends the request to the installed service's own process (never to the programs it
// started) through systemctl; false with the reason in error.
bool SendServiceControl(const std::string& name, ServiceControlCode code, std::string& error);
