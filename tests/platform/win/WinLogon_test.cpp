/*
 * Checks that LogonUserA turns down bad credentials, foreign domains and other logon types with
 * FALSE, a matching GetLastError code and a null token. It then checks that impersonation refuses
 * a null token, while RevertToSelf succeeds even though nothing was impersonated.
 */
#include "platform/win/WinLogon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WinLogon, RefusedLogonsFailCleanlyWithTheirReason) {
    struct Case {
        const char* name;
        std::string user, domain, password;
        DWORD type;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {"wrong password", "root", "", "not-the-password-of-root", LOGON32_LOGON_INTERACTIVE,
         ERROR_LOGON_FAILURE},
        {"empty user", "", "", "x", LOGON32_LOGON_INTERACTIVE, ERROR_LOGON_FAILURE},
        {"user with a zero byte", std::string("root\0x", 6), "", "x", LOGON32_LOGON_INTERACTIVE,
         ERROR_LOGON_FAILURE},
        {"foreign domain", "root", "ELSEWHERE-DOMAIN", "x", LOGON32_LOGON_INTERACTIVE,
         ERROR_NO_SUCH_DOMAIN},
        {"other logon type", "root", "", "x", 3, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Starts as something other than null, so the nullptr check below proves that the refused
        // call itself cleared the token.
        HANDLE token = INVALID_HANDLE_VALUE;
        EXPECT_EQ(
            LogonUserA(c.user, c.domain, c.password, c.type, LOGON32_PROVIDER_DEFAULT, &token),
            FALSE)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_EQ(token, nullptr) << c.name;
    }
}

TEST(WinLogon, ImpersonationNeedsAToken) {
    EXPECT_EQ(ImpersonateLoggedOnUser(nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RevertToSelf(), TRUE);
}

} // namespace
