/*
 * Blocks SIGINT and SIGTERM so that they stay pending, then takes them one at a time with sigwait;
 * unblocked, they would by default end the process.
 */
#include "platform/win/StopSignals.h"

#include <csignal>
#include <pthread.h>

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void HoldStopRequests() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string WaitForStopRequest() {
    const sigset_t set = StopSet();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}
