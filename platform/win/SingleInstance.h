// One running copy per user and program key: an flock on a lock file in the runtime folder,
// held until the process ends (also by SIGKILL), and never passed on to a started program.
// The holder writes into the file where it runs, so that a later start can say so.
#pragma once

#include <string>

enum class InstanceLock {
    Taken,         // this process is the one copy
    HeldElsewhere, // another copy holds it
    Unavailable,   // no lock could be taken (the runtime folder refused, a file error); logged
};

// Call before any window exists; a second call in the same process gives Taken again.
InstanceLock TakeSingleInstanceLock(const std::string& programKey);

// Replaces what the lock file says about the holder (a line of text); false when this process
// holds no lock.
bool DescribeSingleInstance(const std::string& text);
// What the holder of the program key's lock wrote into it; empty when nothing can be read.
std::string SingleInstanceDescription(const std::string& programKey);
