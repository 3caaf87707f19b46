// Drive letters and their kinds, over the drive table and the mounts file: a letter is a drive
// when the drive table names it, and its kind comes from the mount that holds its folder.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;

// Bit n set for the drive letter 'A' + n of the drive table (C: always).
DWORD GetLogicalDrives();

// The kind of the drive of a root such as "D:\" (or "D:"): DRIVE_REMOTE for a cifs, smb3 or nfs
// mount, DRIVE_CDROM for iso9660 and udf, DRIVE_REMOVABLE for a block device its kernel calls
// removable, DRIVE_FIXED for anything else; DRIVE_NO_ROOT_DIR when the letter is not a drive or
// its folder is missing.
UINT GetDriveTypeA(const std::string& rootPath);

// The kind of the file system that holds a folder (a Windows path, any depth; a folder not made
// yet counts as its nearest existing parent), as GetDriveTypeA gives a drive's. A path that maps
// to nothing here gives DRIVE_NO_ROOT_DIR.
UINT GetFolderDriveType(const std::string& folder);
// The bytes free to the caller and the total size of that same file system. False, with the
// last error set, when the path maps to nothing here.
BOOL GetDiskFreeSpaceExA(const std::string& folder, uint64_t* freeBytesAvailable,
                         uint64_t* totalBytes);
