// TDateTime: days since 1899-12-30 with the time of day as the fraction, in local time.
#pragma once

#include <ctime>

using TDateTime = double;

TDateTime Now();
// The local date and time of a Unix time.
TDateTime UnixToDateTime(time_t t);
// The Unix time of a local TDateTime.
time_t DateTimeToUnix(TDateTime value);
