// What the desktop's opener takes for a target of the control centre: an address as it
// stands, a Windows path (with an anchor after "#") as a file address.
#pragma once

#include <string>

std::string DesktopAddress(const std::string& target);
