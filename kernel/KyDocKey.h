// The short key the application core indexes for every stored document (field "KEY"), and
// the folder part of a document path.
#pragma once

#include <string>

// A checksum of the path's bytes, its length and the initials of its parts, upper-cased and
// cut to length characters. Stored keys depend on every detail of the arithmetic.
std::string MakeDocKey(const std::string& path, int length);

// The folder part of a path without its trailing backslash; empty for an empty path.
std::string FolderOfFile(const std::string& path);
