// Win32 file handles over POSIX descriptors: open, positioned or sequential reads and writes,
// sizes and flushing, on Windows-form paths. Reads and writes at 64-bit positions.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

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
BOOL CloseHandle(HANDLE file);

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
