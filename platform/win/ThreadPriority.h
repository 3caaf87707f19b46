// The priority of the process's own background threads: work nobody waits for gives way to
// the threads that answer people.
#pragma once

// From now on the calling thread runs only when no other thread of the machine wants its
// processor. False when the system refuses; the thread then runs as before.
bool RunCallingThreadAtIdlePriority();
