// Loading a library by hand (dlopen), as an installer does to call one export of it. Paths
// are Windows-form; a failure keeps the loader's own text for the caller to show.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

using HMODULE = void*;
using FARPROC = void*;

// None on failure; LibraryErrorText then says why.
HMODULE LoadLibraryA(const std::string& path);
FARPROC GetProcAddress(HMODULE library, const std::string& name);
BOOL FreeLibrary(HMODULE library);
// The loader's text for this thread's last failed LoadLibraryA.
std::string LibraryErrorText();
