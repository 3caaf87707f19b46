/*
 * Decides from the clock, the last update and the schedule text whether an update is due.
 * IsScheduleDue cuts the text into tokens, answers the once-per-run form at once, holds the others
 * back for ten minutes after the start, and passes intervals to IsScheduleIntervalDue. The
 * calendar forms share the hour check and differ in the day test. A number that does not parse
 * makes the schedule not due.
 */
#include "ui/KyScheduleDue.h"

#include "kernel/KyTextParsing.h"
#include "platform/vcl/SysUtils.h"

#include <chrono>
#include <climits>
#include <cmath>

namespace {

constexpr TDateTime kHoldAfterStart = 10.0 / (24 * 60);

long long WholeDay(TDateTime value) {
    return static_cast<long long>(std::floor(value));
}

// A whole number, or false for any other text.
bool ReadNumber(const std::string& text, int& number) {
    number = StrToIntDef(text, INT_MIN);
    return number != INT_MIN;
}

} // namespace

int HourOfDay(TDateTime value) {
    // Rounded to milliseconds first, as a fraction stored just below 8:00 would otherwise give 7;
    // the remainder turns a rounded-up 24 into 0.
    const long long ms = std::llround((value - std::floor(value)) * 86400000.0);
    return static_cast<int>(ms / 3600000) % 24;
}

int DayOfWeek(TDateTime value) {
    // 1899-12-30, day 0, was a Saturday.
    return static_cast<int>(((WholeDay(value) % 7) + 7 + 6) % 7) + 1;
}

int DayOfMonth(TDateTime value) {
    using namespace std::chrono;
    const sys_days day{days{WholeDay(value) - 25569}}; // 25569: 1970-01-01
    return static_cast<int>(static_cast<unsigned>(year_month_day{day}.day()));
}

bool IsScheduleIntervalDue(const std::string& unit, const std::string& count, TDateTime lastUpdate,
                           TDateTime now) {
    int n = 0;
    if (!ReadNumber(count, n))
        return false;
    const long long days = WholeDay(now) - WholeDay(lastUpdate);
    // Last update 100.25 and today 102 leave 1.75, so 1 day; on day 101 it is 0.75, so 0.
    if (unit == "0")
        return static_cast<long long>(
                   std::floor(static_cast<double>(WholeDay(now)) - lastUpdate)) >= n;
    return days * 24 + HourOfDay(now) - HourOfDay(lastUpdate) >= n;
}

bool IsScheduleDue(const std::string& schedule, TDateTime lastUpdate,
                   const KyScheduleClock& clock) {
    if (schedule.empty() || schedule == "Never")
        return false;
    std::string rest = schedule;
    const std::string form = FetchToken(rest, " ");
    const std::string a = FetchToken(rest, " ");
    const std::string b = FetchToken(rest, " ");
    if (form == "0")
        return clock.programStart > lastUpdate;
    if (clock.now < clock.programStart + kHoldAfterStart)
        return false;
    if (form == "Every")
        return IsScheduleIntervalDue(b, a, lastUpdate, clock.now);
    if (form != "1" && form != "2" && form != "3")
        return false;
    const int hourNow = HourOfDay(clock.now);
    int hour = 0;
    if (!ReadNumber(a, hour))
        return false;
    // An update made today at or after the hour has served it: for hour 8 one at 8:30 does, one at
    // 7:00 does not.
    if (WholeDay(lastUpdate) >= WholeDay(clock.now) && HourOfDay(lastUpdate) >= hour)
        return false;
    if (form == "1")
        return hourNow >= hour;
    if (form == "2") {
        // b already took the first day, so it goes back in front.
        std::string days = Trim(b + " " + rest);
        while (!days.empty()) {
            const std::string entry = Trim(FetchToken(days, " "));
            if (entry.empty())
                continue;
            int day = 0;
            if (!ReadNumber(entry, day))
                return false;
            if (day == DayOfWeek(clock.now) && hourNow >= hour)
                return true;
        }
        return false;
    }
    int week = 0, dayOfWeek = 0;
    if (!ReadNumber(Trim(rest), week) || !ReadNumber(b, dayOfWeek))
        return false;
    const int dayOfMonth = DayOfMonth(clock.now);
    // Week 1 means days 8 to 14.
    return dayOfMonth >= 7 * week + 1 && dayOfMonth <= 7 * week + 7 &&
           DayOfWeek(clock.now) == dayOfWeek + 1 && hourNow >= hour;
}
