// The service account the connection threads run under, and the impersonation that puts a
// connection thread under it. The main window writes the account before each server start,
// as one record under one lock; the password is held in the clear in memory only.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>
#include <string>

struct TServerAccount {
    std::string ServerDomain;
    std::string ServerUser;
    std::string ServerPassword;
};

void SetServerAccount(const TServerAccount& account);
TServerAccount GetServerAccount();

// Impersonation happens only when both are set; Linux stands in for the NT family.
extern std::atomic<BYTE> IsWindowsNT;
extern std::atomic<BYTE> RunAsServiceFlag;
// 0 after a failed service-account logon, else 1; the main window's schedule timer reads it.
extern std::atomic<BYTE> ImpersonationOk;

// The logon token the calling thread now runs under, or none (no impersonation asked for, or
// it failed: the thread then goes on under the process's own account). The caller closes a
// token it gets with CloseHandle.
HANDLE ImpersonateServiceUser(const std::string& domain, const std::string& user,
                              const std::string& password);
