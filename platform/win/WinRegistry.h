// The Win32 registry over file-backed hives: one REGEDIT4 text file per root key in the
// registry folder. Key and value names are compared without regard to case; the spelling
// of the first write is kept. Every call sees the other processes' latest writes.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using REGSAM = DWORD;

extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Results are Win32 error codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key or value),
// ERROR_ACCESS_DENIED (the hive may not be read or written), ERROR_MORE_DATA (buffer too
// small; *size then holds the size needed), ERROR_NO_MORE_ITEMS (end of an enumeration),
// ERROR_BADDB (the hive file is damaged, empty or with a key deeper than 512 levels: it is
// never written over), ERROR_BADKEY (a key to make deeper than 512 levels), ERROR_INVALID_HANDLE.
LONG RegOpenKeyExA(HKEY key, const std::string& subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyExA(HKEY key, const std::string& subKey, HKEY* result,
                     DWORD* disposition = nullptr);
LONG RegCloseKey(HKEY key);

// data may be null to ask for the type and size only.
LONG RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegDeleteValueA(HKEY key, const std::string& valueName);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise, as on Windows NT).
LONG RegDeleteKeyA(HKEY key, const std::string& subKey);

// The index-th sub-key or value of an open key, in the order they were first written.
LONG RegEnumKeyExA(HKEY key, DWORD index, std::string& name);
LONG RegEnumValueA(HKEY key, DWORD index, std::string& name, DWORD* type);

// Sets stamp to a fingerprint of the hive file under a predefined root key as it is now: its
// path and change token (AppendFileChangeToken), which change whenever any process writes it.
// A cache of what was read from the hive is current while the fingerprint stays the same.
// Empty for another key. The buffer is reused, so a check that is made often costs no
// allocation and, while the registry folder is watched, no look at the file.
void RegHiveStamp(HKEY root, std::string& stamp);

// The folder of the hive files: $KESTRO_REGISTRY when set, else
// $XDG_CONFIG_HOME/Ombrelux/registry (~/.config/Ombrelux/registry). A Linux path.
std::string RegistryFolder();
