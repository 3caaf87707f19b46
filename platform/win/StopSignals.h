// The stop requests of a program running in the foreground: SIGINT (Ctrl+C at its terminal)
// and SIGTERM (a service stop, the system shutting down). They are taken on one thread that
// waits for them, never by a handler interrupting whatever runs.
#pragma once

#include <string>

// Holds the requests back from the calling thread and every thread it starts afterwards, so
// call it first thing in main.
void HoldStopRequests();
// Waits for the next request and gives its name, "SIGINT" or "SIGTERM".
std::string WaitForStopRequest();
