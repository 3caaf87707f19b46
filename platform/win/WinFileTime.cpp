/*
 * Converts between POSIX times, FILETIME and DOS words, and reads or sets them on open files.
 * Conversions pass through one signed 64-bit count of 100-ns ticks, shifted by kUnixEpochTicks
 * wherever Unix seconds are involved. GetFileInformationByHandle packs a single fstat into the
 * Win32 record, and IdentityOf joins that record's halves again for comparing versions of a file.
 */
#include "platform/win/WinFileTime.h"

#include <cerrno>
#include <sys/stat.h>
#include <time.h>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochTicks = 116444736000000000LL; // 1970-01-01 in FILETIME ticks

// Checks nothing, unlike HandleDescriptor: callers must first refuse null and
// INVALID_HANDLE_VALUE.
int Descriptor(HANDLE file) {
    return static_cast<int>(reinterpret_cast<intptr_t>(file)) - 1;
}

} // namespace

FILETIME FileTimeFromTicks(int64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return time;
}

int64_t FileTimeTicks(const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

// Anything under 100 ns is dropped: 1 second and 550 ns give the epoch plus 10000005 ticks.
FILETIME FileTimeFromUnix(time_t seconds, long nanoseconds) {
    return FileTimeFromTicks(kUnixEpochTicks + static_cast<int64_t>(seconds) * kTicksPerSecond +
                             nanoseconds / 100);
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    struct stat st {};
    // Every failure, fstat's own included, is reported as ERROR_INVALID_HANDLE.
    if (file == nullptr || file == INVALID_HANDLE_VALUE || ::fstat(Descriptor(file), &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (creation)
        *creation = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (lastAccess)
        *lastAccess = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lastWrite)
        *lastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Refused before futimens runs, so the other times are not set either.
    if (creation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null time becomes UTIME_OMIT, which leaves that time of the file as it is.
    const auto unixTime = [](const FILETIME* time) {
        if (!time)
            return timespec{0, UTIME_OMIT};
        const int64_t ticks = FileTimeTicks(*time) - kUnixEpochTicks;
        int64_t seconds = ticks / kTicksPerSecond;
        int64_t rest = ticks % kTicksPerSecond;
        // Division rounds toward zero, so a time before 1970 can leave a negative rest, which
        // futimens rejects. One tick before the epoch gives 0 and -1, corrected to second -1 and
        // 999999900 ns.
        if (rest < 0) {
            --seconds;
            rest += kTicksPerSecond;
        }
        return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
    };
    // futimens takes the access time first and the write time second.
    const timespec times[2] = {unixTime(lastAccess), unixTime(lastWrite)};
    if (::futimens(Descriptor(file), times) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    struct stat st {};
    if (!information || file == nullptr || file == INVALID_HANDLE_VALUE ||
        ::fstat(Descriptor(file), &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *information = {};
    information->dwFileAttributes =
        S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    information->ftCreationTime = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    information->ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    information->ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    const auto device = static_cast<uint64_t>(st.st_dev);
    // Folds the device number's high half into the low one, so both count: 0x100000002 becomes 3.
    // Different devices can therefore share a number.
    information->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    const auto size = static_cast<uint64_t>(st.st_size);
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size);
    information->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    const auto inode = static_cast<uint64_t>(st.st_ino);
    information->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
    information->nFileIndexLow = static_cast<DWORD>(inode);
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* now) {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    *now = FileTimeFromUnix(time.tv_sec, time.tv_nsec);
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (!utc || !local)
        return FALSE;
    // Read in full before local is written, so both pointers may name the same object.
    const int64_t ticks = FileTimeTicks(*utc);
    // Whole seconds serve only to look up the zone's offset at that moment, summer time included;
    // the fraction survives because the offset is added to the full ticks. At UTC+3 that is 10800
    // seconds' worth.
    const time_t seconds = static_cast<time_t>((ticks - kUnixEpochTicks) / kTicksPerSecond);
    struct tm fields {};
    localtime_r(&seconds, &fields);
    *local = FileTimeFromTicks(ticks + static_cast<int64_t>(fields.tm_gmtoff) * kTicksPerSecond);
    return TRUE;
}

// Packs the fields as they stand, with no zone conversion, so a caller wanting local words passes
// a local time. 2024-03-15 10:30:45 gives date (44 << 9) | (3 << 5) | 15 = 22639 and time (10 <<
// 11) | (30 << 5) | 22 = 21462; the halved seconds read back as 44.
BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime) {
    if (!time || !dosDate || !dosTime)
        return FALSE;
    time_t seconds =
        static_cast<time_t>((FileTimeTicks(*time) - kUnixEpochTicks) / kTicksPerSecond);
    struct tm fields {};
    gmtime_r(&seconds, &fields);
    int year = fields.tm_year + 1900;
    // The year has seven bits counted from 1980. Earlier dates become 1980-01-01 00:00:00, and
    // later ones than 2107 become 2107-12-31 23:59:58.
    if (year < 1980) {
        *dosDate = (0 << 9) | (1 << 5) | 1;
        *dosTime = 0;
        return TRUE;
    }
    if (year > 2107) {
        *dosDate = static_cast<WORD>((127 << 9) | (12 << 5) | 31);
        *dosTime = static_cast<WORD>((23 << 11) | (59 << 5) | 29);
        return TRUE;
    }
    *dosDate =
        static_cast<WORD>(((year - 1980) << 9) | ((fields.tm_mon + 1) << 5) | fields.tm_mday);
    *dosTime =
        static_cast<WORD>((fields.tm_hour << 11) | (fields.tm_min << 5) | (fields.tm_sec / 2));
    return TRUE;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    FileIdentity identity;
    identity.Size = static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) |
                                         information.nFileSizeLow);
    identity.Written = FileTimeTicks(information.ftLastWriteTime);
    // The creation field holds the inode change time, as GetFileInformationByHandle fills it, so a
    // record from elsewhere would give Changed another meaning.
    identity.Changed = FileTimeTicks(information.ftCreationTime);
    identity.Volume = information.dwVolumeSerialNumber;
    identity.Index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return identity;
}
