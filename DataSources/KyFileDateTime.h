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
// The last-write date and time of an open file; false when they cannot be read.
bool FileDateTimeOfHandle(HANDLE file, KY_FILEDATETIME& record);
// Date text, a blank and time text of the file; a single blank when it cannot be opened.
std::string FileDateTimeText(const std::string& path);
// The same text for a listed file, from its listing's last-write time: the file is only asked
// whether it could be opened, not opened.
std::string FileDateTimeText(const std::string& path, const FILETIME& lastWrite);
