// Drive letters and their kinds, over the drive table and the mounts file: a letter is a drive
// when the drive table names it, and its kind comes from the mount that holds its folder.
#pragma once

#include "platform/win/WinTypes.h"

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
