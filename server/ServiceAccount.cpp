/*
 * Keeps the service account as one record under one lock and, when asked, logs a user on and puts
 * the calling thread under the resulting token.
 */
#include "server/ServiceAccount.h"

#include "platform/win/WinFileIO.h"
#include "platform/win/WinLogon.h"

#include <mutex>

namespace {
std::mutex accountLock;
TServerAccount serverAccount;
} // namespace

std::atomic<BYTE> IsWindowsNT{1};
std::atomic<BYTE> RunAsServiceFlag{0};
std::atomic<BYTE> ImpersonationOk{1};

void SetServerAccount(const TServerAccount& account) {
    std::lock_guard<std::mutex> guard(accountLock);
    serverAccount = account;
}

TServerAccount GetServerAccount() {
    std::lock_guard<std::mutex> guard(accountLock);
    return serverAccount;
}

HANDLE ImpersonateServiceUser(const std::string& domain, const std::string& user,
                              const std::string& password) {
    // Set before the early return, so a call that needs no impersonation also clears an earlier
    // failure.
    ImpersonationOk = 1;
    if (!IsWindowsNT || !RunAsServiceFlag || user.empty())
        return nullptr;
    HANDLE token = nullptr;
    if (LogonUserA(user, domain, password, LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT,
                   &token)) {
        if (ImpersonateLoggedOnUser(token))
            return token;
        // The thread did not take this token and the caller gets nullptr, so it must be closed
        // here.
        CloseHandle(token);
    }
    ImpersonationOk = 0;
    return nullptr;
}
