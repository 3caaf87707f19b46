// Local date-times written as a calendar reads them, for tests on a fake clock.
#pragma once

#include "platform/vcl/DateTime.h"

#include <chrono>

inline TDateTime MakeDateTime(int year, unsigned month, unsigned day, int hour = 0,
                              int minute = 0) {
    using namespace std::chrono;
    const sys_days date =
        year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    return static_cast<double>(date.time_since_epoch().count() + 25569) + hour / 24.0 +
           minute / 1440.0;
}
