// One running copy per user and program key: an flock on a lock file in the runtime folder,
// held until the process ends (also by SIGKILL), and never passed on to a started program.
#pragma once

#include <string>

enum class InstanceLock {
    Taken,         // this process is the one copy
    HeldElsewhere, // another copy holds it
    Unavailable,   // no lock could be taken (the runtime folder refused, a file error); logged
};

// Call before any window exists; a second call in the same process gives Taken again.
InstanceLock TakeSingleInstanceLock(const std::string& programKey);
