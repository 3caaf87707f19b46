#include "DataSources/KyFileDateTime.h"

#include "platform/vcl/SysUtils.h"
#include "platform/win/WinFileIO.h"

#include <cmath>
#include <cstdio>
#include <ctime>

void FileDateTimeFromValue(KY_FILEDATETIME& record, double value) {
    record.Value = value;
    // The wall-clock fields of the value: read as UTC, seconds cut.
    const auto wall = static_cast<time_t>(std::floor((value - 25569.0) * 86400.0 + 1e-3));
    struct tm fields {};
    gmtime_r(&wall, &fields);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d.%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday);
    record.Date = text;
    std::snprintf(text, sizeof text, "%d:%02d:%02d", fields.tm_hour, fields.tm_min, fields.tm_sec);
    record.Time = text;
}

bool FileDateTimeOfHandle(HANDLE file, KY_FILEDATETIME& record) {
    const int dosDateTime = FileGetDate(file);
    if (dosDateTime == -1)
        return false;
    FileDateTimeFromValue(record, FileDateToDateTime(dosDateTime));
    return true;
}

std::string FileDateTimeText(const std::string& path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return " ";
    KY_FILEDATETIME record;
    const bool known = FileDateTimeOfHandle(file, record);
    CloseHandle(file);
    return known ? record.Date + " " + record.Time : " ";
}
