// Whether a path really lies inside a folder: both are resolved to their real Linux paths
// (links followed, "." and ".." applied), so neither a ".." segment nor a symbolic link can
// lead out of the folder.
#pragma once

#include <string>

// Windows-form paths. True only for an existing entry strictly below an existing folder.
bool PathLiesInside(const std::string& winPath, const std::string& winFolder);
