/*
 * Checks the decision whether an update is due, made from a schedule text, the time of the last
 * update and a clock holding the present time and the program's start. The times are passed in, so
 * the results do not depend on when the tests run. One table covers the forms of the text, the
 * waiting time after a start and texts that cannot be read; a loop then plays an hour of ticks,
 * and the calendar helpers are checked on their own.
 */
#include "ui/KyScheduleDue.h"

#include "tests/support/LocalDateTime.h"

#include <gtest/gtest.h>

namespace {

// December 2026: Monday the 14th, Tuesday the 15th, Friday the 18th, Friday the 25th (the
// fourth Friday); Friday 1 and Friday 29 January 2027.
const TDateTime kLongAgo = MakeDateTime(2026, 12, 1, 9);

TEST(ScheduleDue, TheCasesOnAFakeClock) {
    // Used where the program start matters. The other rows pass kLongAgo as the start, so the hold
    // after a start cannot hide their result.
    const TDateTime start = MakeDateTime(2026, 12, 16, 9);
    struct Case {
        const char* name;
        // The first word chooses the form: 0 at start, 1 daily, 2 weekly, 3 monthly, or Every with
        // a count and a unit. Weekdays are numbered in two ways: "2 8 2 6" means Monday and Friday
        // with Sunday as 1, but in "3 20 5 3" Friday is 5, with Sunday as 0. The last 3 is the
        // fourth week, counted from 0, so it fits the 22nd to the 28th.
        const char* schedule;
        // Three values of one type in a row: swapping two of them in a case compiles without a
        // word.
        TDateTime last, now, programStart;
        bool due;
    };
    // Unit 0 of Every counts dates and needs more than the count: from the 14th, "Every 2 0" is
    // not due on the 16th but is on the 17th. Unit 1 counts clock hours and needs just the count:
    // 10:59 to 13:00 is 13 - 10 = 3, so due, while 22:10 to 00:59 is 24 - 22 = 2, so not. The
    // at-start form is not held back after a start: it is due at one minute, when the others still
    // wait.
    const Case cases[] = {
        {"hold: 5 minutes after start", "1 8  ", MakeDateTime(2026, 12, 15, 9),
         MakeDateTime(2026, 12, 16, 9, 5), start, false},
        {"hold: 9 minutes, every hour", "Every 1 1", MakeDateTime(2026, 12, 15, 9),
         MakeDateTime(2026, 12, 16, 9, 9), start, false},
        {"hold over at 11 minutes", "1 8  ", MakeDateTime(2026, 12, 15, 9),
         MakeDateTime(2026, 12, 16, 9, 11), start, true},
        {"at start: last update before the start, first tick", "0   ",
         MakeDateTime(2026, 12, 15, 9), MakeDateTime(2026, 12, 16, 9, 1), start, true},
        {"at start: updated during this run", "0   ", MakeDateTime(2026, 12, 16, 9, 2),
         MakeDateTime(2026, 12, 16, 15), start, false},
        {"every 2 days: two days ago at 23:00, today", "Every 2 0", MakeDateTime(2026, 12, 14, 23),
         MakeDateTime(2026, 12, 16, 23, 59), kLongAgo, false},
        {"every 2 days: tomorrow from 00:00", "Every 2 0", MakeDateTime(2026, 12, 14, 23),
         MakeDateTime(2026, 12, 17, 0), kLongAgo, true},
        {"every day: yesterday afternoon, today", "Every 1 0", MakeDateTime(2026, 12, 15, 15),
         MakeDateTime(2026, 12, 16, 14), kLongAgo, false},
        {"every 3 hours across midnight: 22:10 to 01:05", "Every 3 1",
         MakeDateTime(2026, 12, 15, 22, 10), MakeDateTime(2026, 12, 16, 1, 5), kLongAgo, true},
        {"every 3 hours: 22:10 to 00:59", "Every 3 1", MakeDateTime(2026, 12, 15, 22, 10),
         MakeDateTime(2026, 12, 16, 0, 59), kLongAgo, false},
        {"every 3 hours across days: three days ago 10:00, now 11:00", "Every 3 1",
         MakeDateTime(2026, 12, 13, 10), MakeDateTime(2026, 12, 16, 11), kLongAgo, true},
        {"every 3 hours: minutes play no part", "Every 3 1", MakeDateTime(2026, 12, 16, 10, 59),
         MakeDateTime(2026, 12, 16, 13, 0), kLongAgo, true},
        {"every: a count that is no number", "Every x 1", kLongAgo, MakeDateTime(2026, 12, 16, 11),
         kLongAgo, false},
        {"daily at 8: today 07:00, now 08:30", "1 8  ", MakeDateTime(2026, 12, 16, 7),
         MakeDateTime(2026, 12, 16, 8, 30), kLongAgo, true},
        {"daily at 8: updated today 08:30", "1 8  ", MakeDateTime(2026, 12, 16, 8, 30),
         MakeDateTime(2026, 12, 16, 23, 59), kLongAgo, false},
        {"daily at 8: yesterday 09:00, now 07:59", "1 8  ", MakeDateTime(2026, 12, 15, 9),
         MakeDateTime(2026, 12, 16, 7, 59), kLongAgo, false},
        {"daily at 8: yesterday 09:00, now 08:00", "1 8  ", MakeDateTime(2026, 12, 15, 9),
         MakeDateTime(2026, 12, 16, 8), kLongAgo, true},
        {"daily: an hour that is no number", "1 x  ", kLongAgo, MakeDateTime(2026, 12, 16, 9),
         kLongAgo, false},
        {"weekly Mon+Fri at 8: Monday 08:00", "2 8 2 6  ", kLongAgo, MakeDateTime(2026, 12, 14, 8),
         kLongAgo, true},
        {"weekly Mon+Fri at 8: Monday 07:59", "2 8 2 6  ", kLongAgo,
         MakeDateTime(2026, 12, 14, 7, 59), kLongAgo, false},
        {"weekly Mon+Fri at 8: Tuesday", "2 8 2 6  ", kLongAgo, MakeDateTime(2026, 12, 15, 9),
         kLongAgo, false},
        {"weekly Mon+Fri at 8: Friday", "2 8 2 6  ", kLongAgo, MakeDateTime(2026, 12, 18, 10),
         kLongAgo, true},
        {"weekly: Monday, already updated at 8", "2 8 2 6  ", MakeDateTime(2026, 12, 14, 8, 5),
         MakeDateTime(2026, 12, 14, 12), kLongAgo, false},
        {"weekly: a day that is no number", "2 8 x 2  ", kLongAgo, MakeDateTime(2026, 12, 14, 9),
         kLongAgo, false},
        {"weekly with no days", "2 8  ", kLongAgo, MakeDateTime(2026, 12, 14, 9), kLongAgo, false},
        {"monthly 4th Friday at 20: the 25th at 20:00", "3 20 5 3", kLongAgo,
         MakeDateTime(2026, 12, 25, 20), kLongAgo, true},
        {"monthly 4th Friday at 20: the 25th at 19:59", "3 20 5 3", kLongAgo,
         MakeDateTime(2026, 12, 25, 19, 59), kLongAgo, false},
        {"monthly 4th Friday: the 18th, the third", "3 20 5 3", kLongAgo,
         MakeDateTime(2026, 12, 18, 21), kLongAgo, false},
        {"monthly 4th Friday: Thursday the 24th", "3 20 5 3", kLongAgo,
         MakeDateTime(2026, 12, 24, 21), kLongAgo, false},
        {"monthly: Friday the 29th is in no week", "3 20 5 3", kLongAgo,
         MakeDateTime(2027, 1, 29, 21), kLongAgo, false},
        {"monthly first Friday: Friday the 1st", "3 20 5 0", kLongAgo, MakeDateTime(2027, 1, 1, 20),
         kLongAgo, true},
        {"monthly: a week that is no number", "3 20 5 x", kLongAgo, MakeDateTime(2026, 12, 25, 20),
         kLongAgo, false},
        {"Never", "Never", kLongAgo, MakeDateTime(2026, 12, 16, 9), kLongAgo, false},
        {"empty", "", kLongAgo, MakeDateTime(2026, 12, 16, 9), kLongAgo, false},
        {"no frequency chosen", "-1   ", kLongAgo, MakeDateTime(2026, 12, 16, 9), kLongAgo, false},
        {"an unknown form", "4 8  ", kLongAgo, MakeDateTime(2026, 12, 16, 9), kLongAgo, false},
        {"a word", "Sometimes", kLongAgo, MakeDateTime(2026, 12, 16, 9), kLongAgo, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsScheduleDue(c.schedule, c.last, {c.now, c.programStart}), c.due) << c.name;
}

TEST(ScheduleDue, TheAtStartFormFiresOncePerRun) {
    const TDateTime start = MakeDateTime(2026, 12, 16, 9);
    // Lies before the start, which is what makes the at-start form due on the first tick.
    TDateTime last = MakeDateTime(2026, 12, 10, 9);
    int updates = 0;
    for (int tick = 1; tick <= 12; ++tick) {
        // A TDateTime counts days, so 5.0 / 1440 is five minutes; the twelve ticks run from 09:05
        // to 10:00, past the end of the hold.
        const TDateTime now = start + tick * 5.0 / 1440;
        if (IsScheduleDue("0   ", last, {now, start})) {
            ++updates;
            // Records the update as the program would. The time now lies after the start, so later
            // ticks are not due; without this line the count would be 12.
            last = now;
        }
    }
    EXPECT_EQ(updates, 1);
}

TEST(ScheduleDue, CalendarParts) {
    // Sunday is 1 and Saturday 7, the numbering that the weekly form uses.
    EXPECT_EQ(DayOfWeek(MakeDateTime(2026, 12, 13)), 1) << "a Sunday";
    // One minute before midnight must still belong to the same day.
    EXPECT_EQ(DayOfWeek(MakeDateTime(2026, 12, 19, 23, 59)), 7) << "a Saturday";
    EXPECT_EQ(DayOfMonth(MakeDateTime(2027, 1, 29, 12)), 29);
    EXPECT_EQ(HourOfDay(MakeDateTime(2026, 12, 16, 23, 59)), 23);
    // Eight hours is a third of a day, which a binary fraction cannot hold exactly; cutting off
    // the product with 24 could give 7.
    EXPECT_EQ(HourOfDay(MakeDateTime(2026, 12, 16, 8)), 8) << "no rounding down to 7";
}

} // namespace
