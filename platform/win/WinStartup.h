// The program manager's Startup group: on Linux the XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart), one .desktop entry per item.
#pragma once

#include <string>

// Writes the item's entry starting the program (Windows-form path) with the switches.
bool AddStartupItem(const std::string& name, const std::string& program,
                    const std::string& switches);
// Removes it; true also when there was none.
bool DeleteStartupItem(const std::string& name);
// The entry's Linux path.
std::string StartupItemPath(const std::string& name);
