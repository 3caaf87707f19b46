// Session files and the counter file in a private program folder.
#include "server/KySessions.h"

#include "kernel/Appdef.h"
#include "platform/win/WinFileTime.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

class KySessionsTest : public ::testing::Test {
protected:
    // The session functions find their files through this global, so it must point to the private
    // folder before any of them is called. GoogleTest makes a new fixture for each test, so no
    // test sees another's sessions.
    void SetUp() override { ProgramDir = folder.WinPath(); }

    // The file's last write set so many seconds back.
    void Age(const std::string& relative, int seconds) const {
        // The time is moved back from the file's present one, so a file can be made to look old
        // without waiting. Calling this twice for one file adds the seconds up.
        const auto path = std::filesystem::path(folder.Path(relative));
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) -
                                                   std::chrono::seconds(seconds));
    }

    TempProgramFolder folder;
};

TEST_F(KySessionsTest, CounterIsMadeWhenMissingAndWrapsAfter99) {
    EXPECT_EQ(NewSessionCounter(SessionCounterPath()), 1);
    EXPECT_EQ(NewSessionCounter(SessionCounterPath()), 2);
    // The counter is stored as four bytes, lowest first: 0x61 is 97 and gives 98, while 0x63 is 99
    // and goes back to 1. A value out of range or a file that is too short also starts again at 1.
    // The lengths are given because the literals hold zero bytes.
    for (const auto& [stored, next] :
         std::vector<std::pair<std::string, int>>{{std::string("\x61\0\0\0", 4), 98},
                                                  {std::string("\x62\0\0\0", 4), 99},
                                                  {std::string("\x63\0\0\0", 4), 1},
                                                  {std::string("\xFF\xFF\xFF\xFF", 4), 1},
                                                  {"ab", 1}}) {
        folder.WriteFile("uid.bin", stored);
        EXPECT_EQ(NewSessionCounter(SessionCounterPath()), next) << next;
    }
    // The last case left a file of two bytes, and the call replaced it with a full counter of
    // four.
    EXPECT_EQ(folder.ReadFile("uid.bin"), std::string("\x01\0\0\0", 4));
}

TEST_F(KySessionsTest, IdsAreRandomDecimalDigits) {
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const std::string id = NewSessionId();
        ASSERT_FALSE(id.empty());
        EXPECT_LE(id.size(), 39u);
        // The ID becomes a file name under Sessions, so it may hold nothing but digits.
        EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 50u);
}

TEST_F(KySessionsTest, SessionFilesNameTheirUserUntilTheyExpire) {
    WriteSessionFile("12345", "Admin");
    EXPECT_EQ(ReadSessionFile("12345"), "Admin");
    // This file lies just outside the Sessions folder and holds a valid user name. If the dot-dot
    // path were followed, the read would give "Admin" instead of an empty string.
    folder.WriteFile("KyUsers", "Admin");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"dot-dot path", "..\\KyUsers"},
        {"empty", ""},
        {"letters", "12a45"},
        {"unknown", "999"},
        {"too long", std::string(40, '1')}};
    for (const auto& [name, id] : refused)
        EXPECT_EQ(ReadSessionFile(id), "") << name;
    // One second over an hour is enough. The file is still there, so the read itself must look at
    // the age and not count on a purge.
    Age("Sessions/12345", 3601);
    EXPECT_EQ(ReadSessionFile("12345"), "") << "expired";
}

TEST_F(KySessionsTest, PurgeDeletesOnlyOldFiles) {
    WriteSessionFile("1", "Admin");
    WriteSessionFile("2", "Admin");
    folder.WriteFile("Sessions/.keep", "");
    Age("Sessions/1", 3700);
    Age("Sessions/.keep", 3700);
    // Starting a session does the purge on the way. It returns 1 because this folder had no
    // counter file yet.
    EXPECT_EQ(NewSession(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("Sessions/1")));
    EXPECT_TRUE(std::filesystem::exists(folder.Path("Sessions/2")));
    // This file is as old as the deleted one, so age alone must not decide what the purge takes.
    EXPECT_TRUE(std::filesystem::exists(folder.Path("Sessions/.keep")));
}

TEST_F(KySessionsTest, DeleteUserSessionsEndsOnlyThatUsersSessions) {
    WriteSessionFile("1", "Admin");
    WriteSessionFile("2", "Guest");
    WriteSessionFile("3", "Admin");
    EXPECT_EQ(DeleteUserSessions("Admin"), 2);
    EXPECT_EQ(ReadSessionFile("1"), "");
    EXPECT_EQ(ReadSessionFile("2"), "Guest");
    // An empty name belongs to nobody and must not count as every user.
    EXPECT_EQ(DeleteUserSessions(""), 0);
}

TEST_F(KySessionsTest, TheSessionsFolderIsTheOwnersOnlyMadeNewOrFoundWider) {
    namespace fs = std::filesystem;
    // Asks the file system anew at each call, so every check sees the folder as the step before it
    // left it.
    const auto mode = [this] { return fs::status(folder.Path("Sessions")).permissions(); };
    WriteSessionFile("1", "Admin");
    EXPECT_EQ(mode(), fs::perms::owner_all) << "made by a login";

    fs::permissions(folder.Path("Sessions"), fs::perms::owner_all | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read |
                                                 fs::perms::others_exec);
    // The folder was opened to group and others just above; the call must take those rights away
    // and report success.
    EXPECT_TRUE(KeepSessionsFolderPrivate());
    EXPECT_EQ(mode(), fs::perms::owner_all) << "at the server's start";

    fs::permissions(folder.Path("Sessions"), fs::perms::others_read, fs::perm_options::add);
    WriteSessionFile("2", "Admin");
    EXPECT_EQ(mode(), fs::perms::owner_all) << "at the next login";
    EXPECT_EQ(ReadSessionFile("2"), "Admin");

    // A link in its place is not followed, and no session goes through it.
    fs::remove_all(folder.Path("Sessions"));
    folder.MakeDir("Elsewhere");
    fs::create_directory_symlink(folder.Path("Elsewhere"), folder.Path("Sessions"));
    // The link leads to a real folder that could be written to, so only a check for the link
    // itself can make this fail.
    EXPECT_FALSE(KeepSessionsFolderPrivate());
    WriteSessionFile("3", "Admin");
    // The session is dropped rather than written where the link points.
    EXPECT_FALSE(fs::exists(folder.Path("Elsewhere/3")));
}

} // namespace
