// File times: FILETIME (UTC, 100 ns since 1601), local time, and the DOS date and time
// words (two-second resolution) the system compares file dates in.
#pragma once

#include "platform/win/WinFiles.h"

#include <ctime>

// The last-write time of an open file.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
// Dates outside 1980..2107 are clamped to the nearest one DOS can hold.
BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime);

FILETIME FileTimeFromUnix(time_t seconds, long nanoseconds);
