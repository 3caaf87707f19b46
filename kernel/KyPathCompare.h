// How two full Windows-form paths of the system are compared. A local path names a Linux file
// system, where "docs\B" and "docs\b" are two folders: it is compared with its case, its drive
// letter aside. A share path ("\\server\share\...") is compared without case, as its server
// names it.
#pragma once

#include <string>

// Whether both full paths name the same file or folder; trailing backslashes count.
bool SamePath(const std::string& a, const std::string& b);
// Whether the full path names something below the folder (a full path, with or without its
// trailing backslash); the folder itself is not below itself.
bool PathLiesBelow(const std::string& path, const std::string& folder);
