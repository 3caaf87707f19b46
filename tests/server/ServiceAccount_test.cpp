/*
 * Checks that the service account is stored and read back as one record, and when
 * ImpersonateServiceUser tries a logon. Both tests write process-wide state, so each ends by
 * setting it to fixed values for later tests.
 */
#include "server/ServiceAccount.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceAccount, TheAccountIsOneRecord) {
    SetServerAccount({"", "searcher", "secret"});
    const TServerAccount account = GetServerAccount();
    EXPECT_EQ(account.ServerUser, "searcher");
    EXPECT_EQ(account.ServerPassword, "secret");
    SetServerAccount({});
    EXPECT_EQ(GetServerAccount().ServerUser, "");
}

TEST(ServiceAccount, ImpersonationHappensOnlyWhenAskedForAndAFailedLogonIsReported) {
    struct Case {
        const char* name;
        BYTE nt, service;
        std::string user;
        BYTE ok;
    };
    // The first three rows each miss one condition, so no logon is tried and ok is 1; the last
    // meets all three and its password is refused.
    const Case cases[] = {
        {"not run as a service", 1, 0, "root", 1},
        {"no user named", 1, 1, "", 1},
        {"not the NT family", 0, 1, "root", 1},
        {"wrong password", 1, 1, "root", 0},
    };
    for (const Case& c : cases) {
        IsWindowsNT = c.nt;
        RunAsServiceFlag = c.service;
        // Cleared first, so a 1 afterwards must come from the call.
        ImpersonationOk = 0;
        // The result is null in all four rows; ImpersonationOk alone tells a skipped logon from a
        // failed one.
        EXPECT_EQ(ImpersonateServiceUser("", c.user, "not-the-password-of-root"), nullptr)
            << c.name;
        EXPECT_EQ(ImpersonationOk, c.ok) << c.name;
    }
    IsWindowsNT = 1;
    RunAsServiceFlag = 0;
    ImpersonationOk = 1;
}

} // namespace
