// Paths keep their Windows form everywhere in the system ("C:\Docs\a.doc",
// "\\server\share\x"); this is where they meet Linux. A drive letter maps through the drive
// table (C: is "/" unless the table says otherwise; further letters are values "D:" ... of
// HKEY_LOCAL_MACHINE\SYSTEM\Drives holding a Linux folder); a UNC path maps to the mount
// point of that share in the mounts file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The full Windows form of a path: "/" read as "\", repeated separators folded, "." and ".."
// resolved as Windows does (".." at a root stays there), a relative path or one without a
// drive resolved against the current folder, the drive letter upper-cased. Empty when such a
// path meets a current folder that has no Windows form.
std::string GetFullPathNameA(const std::string& path);

// The Linux path a Windows path names. False with the last error set when it names nothing
// here: ERROR_PATH_NOT_FOUND (drive not in the table), ERROR_BAD_NETPATH (share not
// mounted), ERROR_INVALID_NAME (malformed, or a name with no UTF-8 form).
bool WinPathToLinux(const std::string& winPath, std::string& linuxPath);

// From now on the drive table is kept as last read, and the hive is no longer looked at per
// path: for a process that alone uses its registry folder and never changes the table (a fuzz
// target in its own folder).
void FreezeDriveTable();

// The Windows form of a Linux path (absolute or relative to the working folder), under the
// drive whose folder is its longest prefix. False with ERROR_INVALID_NAME when a name in it
// has no 1251 form.
bool LinuxPathToWin(const std::string& linuxPath, std::string& winPath);

// Names Windows could not hold (\ : * ? " < > | and control characters): the file layer
// skips such entries, as the system could not name them in its texts.
bool IsForbiddenFileName(std::string_view name);

// The current folder in Windows form; empty, with the last error set, when it has none (a name
// with no 1251 form, or a folder outside every drive).
std::string GetCurrentDirectoryA();

struct MountEntry {
    std::string Source;     // "//host/share", "host:/export", "/dev/sda1"
    std::string MountPoint; // Linux folder, octal escapes of the mounts file decoded
    std::string FsType;     // "cifs", "smb3", "nfs", "ext4" ...
};

// The mounts file: $KESTRO_MOUNTS when set (tests give a fake one), else /proc/mounts.
std::string MountsFilePath();
std::vector<MountEntry> ReadMounts();
