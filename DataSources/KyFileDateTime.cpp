#include "DataSources/KyFileDateTime.h"

#include "platform/vcl/SysUtils.h"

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

std::string FileDateTimeText(const FILETIME& lastWrite) {
    const int dosDateTime = FileTimeToFileDate(lastWrite);
    if (dosDateTime == -1)
        return " ";
    KY_FILEDATETIME record;
    FileDateTimeFromValue(record, FileDateToDateTime(dosDateTime));
    return record.Date + " " + record.Time;
}
