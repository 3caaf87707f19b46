// The memory this process holds resident, as the system counts it.
#pragma once

#include <fstream>
#include <string>

// VmRSS of /proc/self/status in KiB; 0 when it cannot be read.
inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}
