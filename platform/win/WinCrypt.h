// Data protection for this machine: a secret is sealed with AES-256-GCM under a key that
// lives in the file "machine.key" beside the registry hives, readable by its owner only.
// Only a process that can read that file gets the secret back.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

inline constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
inline constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// The sealed form of plain, printable text (hexadecimal digits) fit for a registry text
// value. The key file is made on the first call. FALSE when no key can be had.
BOOL CryptProtectData(const std::string& plain, std::string& sealed, DWORD flags);
// FALSE when sealed is not a sealed text of this machine's key (damaged, hand-edited,
// sealed elsewhere); plain is then left empty.
BOOL CryptUnprotectData(const std::string& sealed, std::string& plain, DWORD flags);
