// File dates as the converters and the listing source write them: the last-write time in
// local time with the DOS form's two-second resolution, so the dates in a document's record
// and in its listing row always compare equal.
#pragma once

#include "platform/win/WinFiles.h"

#include <string>

struct KY_FILEDATETIME {
    std::string Date; // 2004.01.29
    std::string Time; // 9:05:07
    double Value = 0; // days since 1899-12-30
};

void FileDateTimeFromValue(KY_FILEDATETIME& record, double value);
// Date text, a blank and time text of a listing's last-write time; a single blank when it
// has no DOS form.
std::string FileDateTimeText(const FILETIME& lastWrite);
