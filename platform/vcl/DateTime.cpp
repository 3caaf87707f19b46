#include "platform/vcl/DateTime.h"

#include <cmath>

namespace {
// 1970-01-01 as a TDateTime.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
} // namespace

TDateTime UnixToDateTime(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    // Local wall-clock time read as if it were UTC gives the day count of the local date.
    const time_t wall = timegm(&local);
    return kUnixEpochDays + static_cast<double>(wall) / kSecondsPerDay;
}

time_t DateTimeToUnix(TDateTime value) {
    const auto wall = static_cast<time_t>(std::llround((value - kUnixEpochDays) * kSecondsPerDay));
    struct tm local {};
    gmtime_r(&wall, &local);
    local.tm_isdst = -1;
    return mktime(&local);
}

TDateTime Now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToDateTime(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9 / kSecondsPerDay;
}

std::string DateTimeToStr(TDateTime value) {
    // The wall-clock fields of the value, whatever the time zone: read it as UTC. Seconds are
    // cut, not rounded (a millisecond of slack absorbs the binary fraction's error).
    const auto wall =
        static_cast<time_t>(std::floor((value - kUnixEpochDays) * kSecondsPerDay + 1e-3));
    struct tm fields {};
    gmtime_r(&wall, &fields);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}
