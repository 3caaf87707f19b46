// File times: FILETIME (UTC, 100 ns since 1601), local time, and the DOS date and time
// words (two-second resolution) the system compares file dates in.
#pragma once

#include "platform/win/WinFiles.h"

#include <ctime>

// The last-write time of an open file. Creation is the time of the file's last change (of its
// data or its entry), which no program can set back.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// Sets the times given of a file open for writing; creation cannot be set, so it must be null.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

// An open file's size, times (as GetFileTime gives them) and identity: the volume is its
// device, the file index its inode.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber = 0;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    DWORD nNumberOfLinks = 0;
    DWORD nFileIndexHigh = 0;
    DWORD nFileIndexLow = 0;
};
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);

// Tells one version of a file from another: its size, last write and change times in 100-ns
// ticks, volume and index. A file written again differs in one of them at least.
struct FileIdentity {
    int64_t Size = -1;
    int64_t Written = 0;
    int64_t Changed = 0;
    uint64_t Volume = 0;
    uint64_t Index = 0;
    bool operator==(const FileIdentity&) const = default;
    // The later of the two times.
    int64_t LastChange() const { return Written > Changed ? Written : Changed; }
};
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information);

void GetSystemTimeAsFileTime(FILETIME* now);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
// Dates outside 1980..2107 are clamped to the nearest one DOS can hold.
BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime);

FILETIME FileTimeFromUnix(time_t seconds, long nanoseconds);
// The time as one count of 100-nanosecond intervals.
int64_t FileTimeTicks(const FILETIME& time);
FILETIME FileTimeFromTicks(int64_t ticks);
