// Data protection for this machine: a secret is sealed with AES-256-GCM under a key that
// lives in the file "machine.key" beside the registry hives, readable by its owner only.
// Only a process that can read that file gets the secret back. Beside it, the slow salted
// digest that account passwords are stored as.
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

// PBKDF2-HMAC-SHA256 of the password's bytes under the salt, keySize bytes long. False when
// iterations is below 1 or the library fails; key is then empty.
bool DerivePasswordKey(const std::string& password, const std::string& salt, int iterations,
                       size_t keySize, std::string& key);
// Whether two secrets are equal, in a time that depends on their lengths only, so a
// comparison tells an attacker nothing about how much of a guess was right.
bool SecretsEqual(const std::string& a, const std::string& b);
