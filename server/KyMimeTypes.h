// The MIME type of a file by its extension, from the table mime.types in the program folder:
// lines "<type> <extension> <extension> ...", "#" starting a comment.
#pragma once

#include <string>

inline constexpr const char* DefaultMimeType = "application/octet-stream";

// The type of the first line of <ProgramDir>\mime.types that lists the name's extension as a
// whole token (case ignored; "bin" for a name without one). DefaultMimeType when no line
// lists it or the table cannot be read. The table is read at every call.
std::string GetMimeType(const std::string& name);

// The same over a given table file (Windows form).
std::string GetMimeType(const std::string& name, const std::string& tablePath);
