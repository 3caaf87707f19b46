// Win32 file handles over POSIX descriptors: open, positioned or sequential reads and writes,
// sizes and flushing, on Windows-form paths. Reads and writes at 64-bit positions.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

// Where a read or write happens when it is given: the file position is then left alone.
struct OVERLAPPED {
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
};
OVERLAPPED AtOffset(int64_t offset);

// Sharing is always granted (POSIX files are shared); only regular files open.
// INVALID_HANDLE_VALUE with the last error on failure.
HANDLE CreateFileA(const std::string& path, DWORD access, DWORD share, DWORD creation);
// The same for a path its caller has already mapped to Linux (WinPathToLinux).
HANDLE CreateLinuxFile(const std::string& linuxPath, DWORD access, DWORD creation);
// An existing file opened for reading, as CreateFileA opens it, except that a symbolic link
// in the path's last part is refused (ERROR_ACCESS_DENIED) instead of followed.
HANDLE OpenFileNoLink(const std::string& path);
BOOL CloseHandle(HANDLE file);
// The descriptor behind a handle, for the layer's own use (mappings); -1 for none.
int HandleDescriptor(HANDLE file);

// A short read at the end of the file is success with fewer bytes.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, const OVERLAPPED* at = nullptr);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written,
               const OVERLAPPED* at = nullptr);
BOOL SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD method);
BOOL GetFileSizeEx(HANDLE file, int64_t* size);
// Cuts or extends the file at the current position.
BOOL SetEndOfFile(HANDLE file);
// Down to the disk.
BOOL FlushFileBuffers(HANDLE file);

// Twelve hex digits for a temporary's name, drawn so that two writers never meet on one.
std::string RandomFileSuffix();

inline constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x1;
inline constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x2;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;

// Exclusive advisory locks of a whole file (flock): a lock taken through one handle keeps out
// every other handle on the file, of this process or another, and ends when its handle is
// closed or its process dies. Only LOCKFILE_EXCLUSIVE_LOCK (with LOCKFILE_FAIL_IMMEDIATELY:
// ERROR_LOCK_VIOLATION instead of waiting) over the whole file, offset 0 and MAXDWORD,
// MAXDWORD bytes, is offered; anything else fails with ERROR_INVALID_PARAMETER.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                const OVERLAPPED* at);
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                  const OVERLAPPED* at);

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Renames a file over another, in one step: a reader finds the old file or the new one. Only
// MOVEFILE_REPLACE_EXISTING moves are offered (other flags: ERROR_INVALID_PARAMETER); with
// MOVEFILE_WRITE_THROUGH it returns once the new name's folder is on the disk.
BOOL MoveFileExA(const std::string& existing, const std::string& newName, DWORD flags);
