// TDateTime: days since 1899-12-30 with the time of day as the fraction, in local time.
#pragma once

#include <ctime>
#include <string>

using TDateTime = double;

TDateTime Now();
// The local date and time of a Unix time.
TDateTime UnixToDateTime(time_t t);
// The Unix time of a local TDateTime.
time_t DateTimeToUnix(TDateTime value);
// One fixed form whatever the machine's locale: "2026-12-15 19:21:12".
std::string DateTimeToStr(TDateTime value);
