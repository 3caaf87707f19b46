/*
 * Helpers for numbers, text, paths and file dates. Path functions work on the text alone and cut
 * at a backslash or colon, not at a forward slash; only the two existence tests ask the file
 * system. File dates go from a UTC FILETIME through local time into a packed DOS value, which
 * FileDateToDateTime turns into a day count.
 */
#include "platform/vcl/SysUtils.h"

#include "platform/win/WinFileTime.h"
#include "platform/win/WinFiles.h"

#include <charconv>

std::string IntToStr(long long value) {
    return std::to_string(value);
}

// The result points into the caller's bytes and lasts only as long as they do.
std::string_view TrimView(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    // Without the unsigned cast, bytes from 128 up could count as negative and be trimmed as
    // blanks.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

int StrToIntDef(std::string_view text, int defaultValue) {
    const std::string trimmed = Trim(text);
    if (trimmed.empty())
        return defaultValue;
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    // from_chars accepts a minus sign but no plus.
    if (*begin == '+')
        ++begin;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // "12x" stops short of the end and a number too large for int sets ec; both give the default.
    if (ec != std::errc() || ptr != end)
        return defaultValue;
    return value;
}

std::string ExtractFilePath(const std::string& path) {
    const size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string ExtractFileName(const std::string& path) {
    const size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ExtractFileExt(const std::string& path) {
    // A separator found last means any dot belongs to a folder: "dir.x\name" has no extension,
    // while "a.tar.gz" gives ".gz".
    const size_t cut = path.find_last_of("\\:.");
    if (cut == std::string::npos || path[cut] != '.')
        return {};
    return path.substr(cut);
}

std::string IncludeTrailingBackslash(const std::string& path) {
    if (!path.empty() && path.back() == '\\')
        return path;
    return path + "\\";
}

std::string ExcludeTrailingBackslash(const std::string& path) {
    if (!path.empty() && path.back() == '\\')
        return path.substr(0, path.size() - 1);
    return path;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path);
    // The failure value has every bit set, the directory bit too, so it must be ruled out
    // separately.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int FileGetDate(void* fileHandle) {
    FILETIME utc;
    return GetFileTime(fileHandle, nullptr, nullptr, &utc) ? FileTimeToFileDate(utc) : -1;
}

int FileTimeToFileDate(const FILETIME& lastWrite) {
    FILETIME local;
    WORD date = 0, time = 0;
    if (!FileTimeToLocalFileTime(&lastWrite, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time))
        return -1;
    // The date sits in the high half, so from 2044 on (year field 64) the result is negative.
    return static_cast<int>((static_cast<uint32_t>(date) << 16) | time);
}

double FileDateToDateTime(int dosDateTime) {
    const auto packed = static_cast<uint32_t>(dosDateTime);
    const int date = static_cast<int>(packed >> 16);
    const int time = static_cast<int>(packed & 0xFFFF);
    struct tm fields {};
    // DOS years count from 1980 and tm_year from 1900; DOS months start at 1 and tm_mon at 0.
    fields.tm_year = ((date >> 9) & 0x7F) + 80;
    fields.tm_mon = ((date >> 5) & 0x0F) - 1;
    fields.tm_mday = date & 0x1F;
    // Days from the civil date, then the time of day as the fraction.
    const time_t midnight = timegm(&fields);
    // 25569 moves day 0 from 1 January 1970 to 30 December 1899.
    const double days = static_cast<double>(midnight) / 86400.0 + 25569.0;
    // Seconds are stored halved, so a field of 29 means 58. Noon is 43200 seconds, a fraction of
    // 0.5.
    const int seconds =
        ((time >> 11) & 0x1F) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
    return days + seconds / 86400.0;
}
