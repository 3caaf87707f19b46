// The installer step run as the run command runs it, in a private program folder: the
// accounts file it makes, with and without a chosen Admin password, and the files it keeps.
#include "kernel/Appdef.h"
#include "server/KyUserManager.h"
#include "tests/support/InstallerStep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Runs the installer step against a temporary program folder and judges it by its exit code, its
// output and the KyUsers.ini it leaves. SetUp lays the folder out and points ProgramDir at it, so
// the step, Accounts and AdminLogsIn work on the same file. AdminLogsIn opens the accounts anew at
// each call, so a login is checked against what is on disk.
class KySetupTest : public testing::Test {
protected:
    void SetUp() override {
        // Without this variable the fatal assertion ends SetUp before the null pointer is used,
        // and the test body is not run.
        const char* built = std::getenv("KESTRO_PROGRAM_DIR");
        ASSERT_NE(built, nullptr);
        LayOutProgramFolder(folder, built);
        ProgramDir = folder.WinPath("program");
        AppName = "KySetupTest";
    }

    SetupRun Run(const std::optional<std::string>& password) const {
        return RunInstallerStep(KESTRO_SETUP, folder, password);
    }

    std::string Accounts() const { return folder.ReadFile("program/KyUsers.ini"); }
    bool AdminLogsIn(const std::string& password) const {
        return KyUserManager(ProgramDir + "\\KyUsers.ini").CheckLogin(kAdminUser, password);
    }

    TempProgramFolder folder;
};

TEST_F(KySetupTest, TheChosenPasswordIsStoredAsADigestAndTheFileThenKept) {
    const SetupRun first = Run("chosen pass");
    ASSERT_EQ(first.ExitCode, 0) << first.Output;
    EXPECT_EQ(first.Output.find("chosen pass"), std::string::npos) << first.Output;
    EXPECT_NE(first.Output.find("KESTRO_ADMIN_PASSWORD"), std::string::npos) << first.Output;
    const std::string made = Accounts();
    EXPECT_EQ(made.find("chosen pass"), std::string::npos) << made;
    EXPECT_NE(made.find("Password=$pbkdf2$"), std::string::npos) << made;
    EXPECT_TRUE(AdminLogsIn("chosen pass"));
    EXPECT_FALSE(AdminLogsIn("another"));

    // The second run brings a different password, so equal file text shows that it neither
    // replaced the digest nor rewrote the file.
    const SetupRun second = Run("another");
    ASSERT_EQ(second.ExitCode, 0) << second.Output;
    EXPECT_NE(second.Output.find("Accounts kept"), std::string::npos) << second.Output;
    EXPECT_EQ(Accounts(), made) << "an existing file is left as it is";
}

TEST_F(KySetupTest, WithoutAChosenPasswordARandomOneIsShownOnce) {
    const SetupRun run = Run(std::nullopt);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    const std::string mark = "has the password ";
    const size_t at = run.Output.find(mark);
    ASSERT_NE(at, std::string::npos) << run.Output;
    const std::string password = run.Output.substr(at + mark.size(), 16);
    // The first space after the mark must come 16 characters on, so a shorter or longer password
    // fails here rather than being cut wrongly.
    EXPECT_EQ(run.Output.find(' ', at + mark.size()), at + mark.size() + 16) << run.Output;
    EXPECT_EQ(Accounts().find(password), std::string::npos);
    EXPECT_TRUE(AdminLogsIn(password));

    const SetupRun again = Run(std::nullopt);
    ASSERT_EQ(again.ExitCode, 0) << again.Output;
    EXPECT_EQ(again.Output.find(mark), std::string::npos) << "shown only once";
    EXPECT_TRUE(AdminLogsIn(password));
}

TEST_F(KySetupTest, AnAdminLeftWithoutPasswordGetsOne) {
    // What the program writes when it starts and finds no accounts.
    KyUserManager(ProgramDir + "\\KyUsers.ini");
    // The mark must be there before the run, or its absence at the end would prove nothing.
    ASSERT_NE(Accounts().find(kNoPasswordDigest), std::string::npos);
    const SetupRun run = Run("chosen later");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(AdminLogsIn("chosen later"));
    EXPECT_EQ(Accounts().find(kNoPasswordDigest), std::string::npos);
}

} // namespace
