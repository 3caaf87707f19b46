// Logons and impersonation of the operating system's accounts. LogonUserA checks a user and
// password through PAM (service "kestrova"; without its own stack PAM uses "other") and the
// account's validity; the token is a handle CloseHandle closes. Linux has no domains: the
// domain must be empty, "." or this computer's name. Impersonation switches the calling
// thread's file-system user and group and its supplementary groups (Linux keeps them per
// thread), which needs root: without it the call fails with ERROR_PRIVILEGE_NOT_HELD.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

inline constexpr DWORD LOGON32_LOGON_INTERACTIVE = 2;
inline constexpr DWORD LOGON32_PROVIDER_DEFAULT = 0;

inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr DWORD ERROR_LOGON_FAILURE = 1326;
inline constexpr DWORD ERROR_ACCOUNT_RESTRICTION = 1327;
inline constexpr DWORD ERROR_NO_SUCH_DOMAIN = 1355;

// FALSE with the last error (ERROR_LOGON_FAILURE for a wrong name or password) on failure.
BOOL LogonUserA(const std::string& user, const std::string& domain, const std::string& password,
                DWORD logonType, DWORD logonProvider, HANDLE* token);
BOOL ImpersonateLoggedOnUser(HANDLE token);
// The calling thread takes the process's own user, group and groups again.
BOOL RevertToSelf();
