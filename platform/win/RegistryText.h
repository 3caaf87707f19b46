// Reading a text value of any length from an open key: the bytes up to the first zero.
#pragma once

#include "platform/win/WinRegistry.h"

#include <string>

// ERROR_SUCCESS with the text, or the registry's error (a value that is not REG_SZ gives
// ERROR_FILE_NOT_FOUND, as no text is there).
LONG RegQueryText(HKEY key, const std::string& valueName, std::string& text);
// The same for a value of a sub-key, which is opened and closed for the call.
LONG RegQueryText(HKEY root, const std::string& subKey, const std::string& valueName,
                  std::string& text);
