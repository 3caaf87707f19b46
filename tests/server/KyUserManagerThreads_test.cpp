// Connection threads checking logins and rights while the main thread changes the groups.
#include "server/KyUserManager.h"

#include "kernel/Appdef.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(KyUserManagerThreadsTest, LoginsUpgradeOnceWhileGroupsChange) {
    TempProgramFolder folder;
    ProgramDir = folder.WinPath();
    const std::string md5 = "5EF50BDFAEBA5BE9DABDC9804099A663"; // of "secret"
    // Bob's password is stored as an old MD5 digest, so the first good login has to replace it.
    // His group may search Docs, right 1, but not download from it.
    folder.WriteFile("KyUsers.ini", "[Groups]\r\nCount=2\r\nData0=Administrators\r\n"
                                    "Data1=Readers\r\n[Users]\r\nCount=1\r\nData0=bob\r\n"
                                    "[Group_Administrators]\r\nGroupId=1\r\n[Group_Readers]\r\n"
                                    "GroupId=2\r\nCount=1\r\nData0=Docs,1\r\n[User_bob]\r\n"
                                    "GroupId=2\r\nPassword=" +
                                        md5 + "\r\nEnabled=1\r\n");
    KyAccountOptions options;
    options.PasswordIterations = 1000;
    const std::string file = folder.WinPath("KyUsers.ini");
    {
        KyUserManager manager(file, options);
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        // Six threads start with the old digest and may all find it at the same time. Each wrong
        // answer only adds to a shared atomic counter, which is compared once the threads have
        // ended.
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 10; ++i) {
                    if (!manager.CheckLogin("bob", "secret") ||
                        !manager.CheckRight("bob", "docs", KY_RIGHT_SEARCH) ||
                        manager.CheckRight("bob", "docs", KY_RIGHT_DOWNLOAD))
                        ++failed;
                }
            });
        // These calls lengthen the zone list of bob's own group and the list of groups while the
        // threads are reading both.
        for (int i = 0; i < 20; ++i) {
            manager.SetGroupRight("Readers", "Zone" + std::to_string(i), 3);
            manager.CreateGroup("Group" + std::to_string(i), "");
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failed.load(), 0);
        // The file had IDs 1 and 2, and twenty new groups bring the highest to 22.
        EXPECT_EQ(manager.GetMaxGroupId(), 22);
    }
    const std::string text = folder.ReadFile("KyUsers.ini");
    EXPECT_EQ(text.find(md5), std::string::npos) << text;
    const size_t stored = text.find("Password=$pbkdf2$");
    ASSERT_NE(stored, std::string::npos) << text;
    // The first and the last place found are the same, so the upgrade left a single new digest
    // however many threads saw the old one.
    EXPECT_EQ(stored, text.rfind("Password=$pbkdf2$")) << "one key, written in place";
    EXPECT_TRUE(KyUserManager(file, options).CheckLogin("bob", "secret"));
}

} // namespace
