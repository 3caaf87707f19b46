// Whole-file reads and crash-safe replacement for the small text stores (ini files, hives,
// string lists). Linux paths; errors are Win32 codes.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

// Reads the whole file. A file larger than maxBytes is refused (ERROR_NOT_ENOUGH_MEMORY).
bool ReadWholeFile(const std::string& linuxPath, std::string& content, size_t maxBytes,
                   DWORD& error);

// Writes the content to a temporary file beside the target, flushes it to disk and renames
// it over the target, so a reader sees either the old file or the new one, never a part.
bool ReplaceFileContent(const std::string& linuxPath, std::string_view content, DWORD& error);

// Appends the content in one write to the end of the file, making the file when missing.
bool AppendToFile(const std::string& linuxPath, std::string_view content, DWORD& error);

// A cheap fingerprint of a file's current version (device, inode, size, change times), so a
// cache can tell that another process replaced the file. Empty when the file is missing.
std::string FileVersionStamp(const std::string& linuxPath);
// The same fingerprint appended to stamp (nothing when the file is missing), for callers that
// check often and keep one buffer.
void AppendFileVersionStamp(const char* linuxPath, std::string& stamp);
// The same, and true only when the file is there and its last change is more than a second
// old: only then may what was read under the stamp be kept, since two writes within one tick
// of the file clock can leave one stamp.
bool AppendSettledFileVersionStamp(const char* linuxPath, std::string& stamp);
