// Setting a file's last-write time to a wall-clock time of the machine's own time zone, so a
// test can expect the date and time texts a converter or a listing writes for it.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

inline void SetLocalWriteTime(const std::string& linuxPath, int year, int month, int day, int hour,
                              int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&fields));
    std::filesystem::last_write_time(linuxPath, std::chrono::file_clock::from_sys(when));
}
