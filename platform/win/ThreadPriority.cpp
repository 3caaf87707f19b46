/*
 * Moves the calling thread to Linux's SCHED_IDLE policy, which requires priority 0.
 */
#include "platform/win/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

bool RunCallingThreadAtIdlePriority() {
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
}
