// The library's type library, registered from a description compiled in: its TypeLib keys
// and the dual interface IKyFindHandler it declares.
#pragma once

#include "platform/com/ComTypes.h"

#include <string>

HRESULT RegisterKyComDS4TypeLibrary(const std::string& libraryPath);
HRESULT UnregisterKyComDS4TypeLibrary();
