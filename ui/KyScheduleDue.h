// The due test of a zone's update schedule, on a clock the caller gives. The schedule text:
// "Never" or empty; "Every N U" (U "0" days, else hours); "0" and three blanks (once per run);
// "1 H  " daily from hour H; "2 H d1 d2 ...  " weekly on days 1 (Sunday) to 7; "3 H D W"
// monthly on day of week D (0 Sunday) of week W (0 first) of the month. Times are local
// date-times (days since 1899-12-30 with the time of day as the fraction).
#pragma once

#include "platform/vcl/DateTime.h"

#include <string>

struct KyScheduleClock {
    TDateTime now;
    // When the program started: nothing but the once-per-run form is due in the 10 minutes
    // after it, and that form is due while the last update lies before it.
    TDateTime programStart;
};

bool IsScheduleDue(const std::string& schedule, TDateTime lastUpdate, const KyScheduleClock& clock);

// Days: whole days from the last update to today at 00:00. Hours: whole hours across days,
// (days between the two dates) * 24 + hour now - hour of the last update; minutes play no part.
bool IsScheduleIntervalDue(const std::string& unit, const std::string& count, TDateTime lastUpdate,
                           TDateTime now);

// Calendar parts of a date-time, for the due test and its descriptions.
int HourOfDay(TDateTime value);
int DayOfWeek(TDateTime value); // 1 Sunday to 7 Saturday
int DayOfMonth(TDateTime value);
