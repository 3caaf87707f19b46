#include "DataSources/KyFileDateTime.h"

#include "platform/vcl/SysUtils.h"
#include "platform/win/WinFileIO.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace {

// "%d" of a number, and "%02d" of one from 0 to 99.
void AppendNumber(std::string& text, int value) {
    char digits[12];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, error == std::errc() ? end : digits);
}

void AppendTwoDigits(std::string& text, int value) {
    text += static_cast<char>('0' + value / 10 % 10);
    text += static_cast<char>('0' + value % 10);
}

bool FileDateTimeOfDosForm(int dosDateTime, KY_FILEDATETIME& record) {
    if (dosDateTime == -1)
        return false;
    FileDateTimeFromValue(record, FileDateToDateTime(dosDateTime));
    return true;
}

} // namespace

void FileDateTimeFromValue(KY_FILEDATETIME& record, double value) {
    record.Value = value;
    // The wall-clock fields of the value: read as UTC, seconds cut.
    const auto wall = static_cast<time_t>(std::floor((value - 25569.0) * 86400.0 + 1e-3));
    struct tm fields {};
    gmtime_r(&wall, &fields);
    // Built by hand: a listing dates every file it gives, and a formatted print per field
    // cost more than the rest of the date.
    record.Date.clear();
    AppendNumber(record.Date, fields.tm_year + 1900);
    record.Date += '.';
    AppendTwoDigits(record.Date, fields.tm_mon + 1);
    record.Date += '.';
    AppendTwoDigits(record.Date, fields.tm_mday);
    record.Time.clear();
    AppendNumber(record.Time, fields.tm_hour);
    record.Time += ':';
    AppendTwoDigits(record.Time, fields.tm_min);
    record.Time += ':';
    AppendTwoDigits(record.Time, fields.tm_sec);
}

bool FileDateTimeOfHandle(HANDLE file, KY_FILEDATETIME& record) {
    return FileDateTimeOfDosForm(FileGetDate(file), record);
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

std::string FileDateTimeText(const std::string& path, const FILETIME& lastWrite) {
    KY_FILEDATETIME record;
    if (!CanOpenForReading(path) || !FileDateTimeOfDosForm(FileTimeToFileDate(lastWrite), record))
        return " ";
    return record.Date + " " + record.Time;
}
