// How the process's heap gives memory back. By default a freed buffer of many megabytes may
// stay resident until the process ends: the heap raises its bar for giving memory back to the
// size of each large buffer freed, so the next ones come from the heap and stay in it.
#pragma once

// From now on every block of 1 MiB or more is mapped on its own and goes back to the system
// when it is freed; smaller blocks stay in the heap as before. False when the heap does not
// take the setting (as under a sanitizer's own allocator).
bool ReturnLargeBlocksWhenFreed();
