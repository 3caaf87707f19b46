/*
 * Runs the account manager on a KyUsers.ini in a temporary program folder and checks both its
 * answers and the text it leaves in the file. A test starts with no file, which gives the built-in
 * accounts, or with a file it writes first, often one with old digests and some bad entries.
 * Several tests end one manager and open another on the same file, so that the answer must come
 * from what was stored. Comparing the file's text before and after a call shows whether the call
 * writes or changes memory only.
 */
#include "server/KyUserManager.h"

#include "kernel/Appdef.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The count is part of every new digest, and tests look for "$pbkdf2$1000$" in the file, so those
// strings must change along with it.
constexpr int kTestIterations = 1000;
const char* const kSecretMd5 = "5EF50BDFAEBA5BE9DABDC9804099A663"; // MD5 of "secret"

// A file in the form an older release wrote: CR LF lines, MD5 digests.
std::string LegacyFile() {
    // A list line holds a name, then flags and a title, and the details follow in a section for
    // each name. The odd entries serve the tests: three of the five Readers zones are bad, Sales
    // has its title in the list only, carol is disabled, dave has a group ID that no group has and
    // a digest in lower case, and no NextGroupId is stored.
    const std::vector<std::string> lines = {"[Groups]",
                                            "Count=3",
                                            "Data0=Administrators",
                                            "Data1=Readers,0,Readers of docs",
                                            "Data2=Sales,5,Sales team, north",
                                            "",
                                            "[Users]",
                                            "Count=4",
                                            "Data0=Admin",
                                            "Data1=bob,0,Bob",
                                            "Data2=carol",
                                            "Data3=dave",
                                            "",
                                            "[Group_Administrators]",
                                            "GroupId=1",
                                            "Title=Built-in system administrators group",
                                            "",
                                            "[Group_Readers]",
                                            "GroupId=7",
                                            "Count=5",
                                            "Data0=Docs,1",
                                            "Data1=Both,3",
                                            "Data2=Bad,x",
                                            "Data3=,3",
                                            "Data4=Minus,-1",
                                            "",
                                            "[Group_Sales]",
                                            "GroupId=3",
                                            "",
                                            "[User_Admin]",
                                            "GroupId=1",
                                            "Password=" + std::string(kSecretMd5),
                                            "Enabled=1",
                                            "",
                                            "[User_bob]",
                                            "GroupId=7",
                                            "Title=Bob from docs",
                                            "Password=" + std::string(kSecretMd5),
                                            "Enabled=1",
                                            "",
                                            "[User_carol]",
                                            "GroupId=7",
                                            "Password=" + std::string(kSecretMd5),
                                            "Enabled=0",
                                            "",
                                            "[User_dave]",
                                            "GroupId=9",
                                            "Password=5eb65d433a752f20d1da4eb86c784c8a",
                                            "Enabled=1"};
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// No accounts file exists when a test begins. A test that needs the old one must write it before
// it calls Manager, or it gets the built-in accounts instead.
class KyUserManagerTest : public testing::Test {
protected:
    // Both globals must be set before the first manager is made. The program folder holds the file
    // and the log, and the log takes its name from AppName, here Kestro4.log.
    void SetUp() override {
        ProgramDir = folder.WinPath();
        AppName = "Kestro4";
    }

    // Opens a manager on the test's file. The password given here counts only when there is no
    // file yet; with none given, Admin is made without one.
    std::unique_ptr<KyUserManager> Manager(std::optional<std::string> adminPassword = {}) {
        KyAccountOptions options;
        options.PasswordIterations = kTestIterations;
        options.InitialAdminPassword = std::move(adminPassword);
        return std::make_unique<KyUserManager>(file, options);
    }
    // Reads the file from disk at each call, so a text kept from before can be compared with a new
    // one.
    std::string Text() const { return folder.ReadFile("KyUsers.ini"); }

    // The folder must stay declared before the file path, because members are initialised in that
    // order and the path is taken from the folder.
    TempProgramFolder folder;
    std::string file = folder.WinPath("KyUsers.ini");
};

TEST_F(KyUserManagerTest, NoFileGivesTheBuiltInAccountsWithTheInitialPassword) {
    auto manager = Manager("first one");
    const std::string text = Text();
    for (const char* section : {"[Groups]", "[Users]", "[Group_Administrators]", "[User_Admin]"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
    EXPECT_EQ(text.find("first one"), std::string::npos) << "the password itself is stored";
    EXPECT_NE(text.find("Password=$pbkdf2$1000$"), std::string::npos) << text;
    // The only group so far is the built-in one with ID 1, so 2 is the next to give.
    EXPECT_NE(text.find("NextGroupId=2"), std::string::npos) << text;
    EXPECT_TRUE(manager->CheckLogin("Admin", "first one"));
    EXPECT_FALSE(manager->CheckLogin("Admin", "first on"));
    EXPECT_FALSE(manager->CheckLogin("admin", "first one")) << "names count case";
    // An empty zone name stands for the control centre, which only the Administrators may enter.
    EXPECT_TRUE(manager->CheckRight("Admin", "", KY_RIGHT_CONTROL));
    EXPECT_TRUE(manager->HasPassword("Admin"));

    // The first manager is ended before the next one opens the file, so the login below can only
    // use what was stored.
    manager.reset();
    auto again = Manager("not used");
    EXPECT_TRUE(again->CheckLogin("Admin", "first one")) << "read back from the file";
    EXPECT_FALSE(again->CheckLogin("Admin", "not used"));
}

TEST_F(KyUserManagerTest, WithoutAnInitialPasswordNobodyLogsInAndTheLogSaysHowToSetOne) {
    auto manager = Manager();
    EXPECT_FALSE(manager->HasPassword("Admin"));
    // Without a stored password nothing may match, not even the empty one.
    for (const char* password : {"", "!no-password-set", "admin"})
        EXPECT_FALSE(manager->CheckLogin("Admin", password)) << password;
    const std::string log = folder.ReadFile("Kestro4.log");
    EXPECT_NE(log.find("KESTRO_ADMIN_PASSWORD"), std::string::npos) << log;

    // Setting a password is enough to open the account, with no restart. For a user who does not
    // exist the call gives false.
    ASSERT_TRUE(manager->SetPassword("Admin", "now set"));
    EXPECT_TRUE(manager->CheckLogin("Admin", "now set"));
    EXPECT_FALSE(manager->SetPassword("nobody", "x"));
    manager.reset();
    EXPECT_TRUE(Manager()->CheckLogin("Admin", "now set"));
}

TEST_F(KyUserManagerTest, AnOldDigestLogsInOnceAndIsStoredAnewInItsOwnSectionOnly) {
    folder.WriteFile("KyUsers.ini", LegacyFile());
    const std::string before = Text();
    {
        auto manager = Manager();
        // The name is right and the password differs in one capital letter, so this login reaches
        // the digest and fails there.
        EXPECT_FALSE(manager->CheckLogin("bob", "Secret"));
        EXPECT_EQ(Text(), before) << "a failed login writes nothing";
        ASSERT_TRUE(manager->CheckLogin("bob", "secret"));

        const std::string after = Text();
        const size_t at = after.find("Password=$pbkdf2$1000$");
        ASSERT_NE(at, std::string::npos) << after;
        const size_t end = after.find("\r\n", at);
        std::string expected = before;
        // Admin, bob and carol all have the same digest, so the search starts at bob's section;
        // from the top of the file it would find Admin's.
        const size_t old =
            expected.find("Password=" + std::string(kSecretMd5), expected.find("[User_bob]"));
        // "Password=" has 9 characters and the old digest 32. The new line is copied from the file
        // up to its CR LF, because its salt is random and cannot be known beforehand.
        expected.replace(old, 9 + 32, after.substr(at, end - at));
        EXPECT_EQ(after, expected) << "only bob's Password line may change";

        EXPECT_TRUE(manager->CheckLogin("bob", "secret")) << "the new form matches";
        EXPECT_FALSE(manager->CheckLogin("bob", kSecretMd5)) << "the digest is no password";
        // The Enabled value does not stop a login. It counts when rights are checked, and there
        // carol is turned away.
        EXPECT_TRUE(manager->CheckLogin("carol", "secret")) << "disabled users log in";
        EXPECT_FALSE(manager->CheckLogin("dave", "secret")) << "lower-case digests never match";
        EXPECT_FALSE(manager->CheckLogin("erin", "secret"));
    }
    EXPECT_TRUE(Manager()->CheckLogin("bob", "secret")) << "the new form read back";
}

TEST_F(KyUserManagerTest, RightsFollowTheGroupAndTheZoneWithoutRegardToCase) {
    folder.WriteFile("KyUsers.ini", LegacyFile());
    auto manager = Manager();
    struct Case {
        const char* name;
        const char* user;
        const char* zone;
        int bits;
        bool allowed;
    };
    // The number in a zone entry is a set of bits: 1 allows searching, 3 searching and
    // downloading. Bob's group has Docs with 1 and Both with 3. An entry that could not be read
    // gives no right at all, and neither does a zone that is not listed.
    const std::vector<Case> cases = {
        {"search a search zone", "bob", "Docs", KY_RIGHT_SEARCH, true},
        {"zone names ignore case", "bob", "docs", KY_RIGHT_SEARCH, true},
        {"no download where only search", "bob", "Docs", KY_RIGHT_DOWNLOAD, false},
        {"download where both", "bob", "BOTH", KY_RIGHT_DOWNLOAD, true},
        {"a zone not in the list", "bob", "Other", KY_RIGHT_SEARCH, false},
        {"a zone entry without a number", "bob", "Bad", KY_RIGHT_SEARCH, false},
        {"a negative entry", "bob", "Minus", KY_RIGHT_SEARCH, false},
        {"the empty zone name of the control centre", "bob", "", KY_RIGHT_CONTROL, false},
        {"a disabled user", "carol", "Docs", KY_RIGHT_SEARCH, false},
        {"a user whose group is gone", "dave", "Docs", KY_RIGHT_SEARCH, false},
        {"an unknown user", "erin", "Docs", KY_RIGHT_SEARCH, false},
        {"Administrators pass any zone", "Admin", "Anything", KY_RIGHT_DOWNLOAD, true},
        {"Administrators pass the control centre", "Admin", "", KY_RIGHT_CONTROL, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager->CheckRight(c.user, c.zone, c.bits), c.allowed) << c.name;
}

TEST_F(KyUserManagerTest, ListsAndSectionsReadAsStored) {
    folder.WriteFile("KyUsers.ini", LegacyFile());
    auto manager = Manager();
    const KyGroup* sales = manager->FindGroup("Sales");
    ASSERT_NE(sales, nullptr);
    // The title is all that follows the second comma of the list line, so it may have commas of
    // its own.
    EXPECT_EQ(sales->Title, "Sales team, north") << "the section has no title";
    EXPECT_EQ(sales->Flags, 5);
    const KyGroup* readers = manager->FindGroup("Readers");
    ASSERT_NE(readers, nullptr);
    // The section counts five entries and three of them are bad. They are skipped one by one, so
    // the good ones are kept.
    ASSERT_EQ(readers->Zones.size(), 2u) << "'Bad,x', ',3' and 'Minus,-1' are skipped";
    EXPECT_EQ(readers->Zones[0].Zone, "Docs");
    EXPECT_EQ(manager->FindUser("bob")->Title, "Bob from docs") << "the section's title wins";
    EXPECT_EQ(manager->GetGroupId("Readers"), 7);
    // Group names count case, unlike zone names. A name that is not found gives -1, and an ID that
    // is not found gives an empty name.
    EXPECT_EQ(manager->GetGroupId("readers"), -1);
    EXPECT_EQ(manager->GetGroupName(3), "Sales");
    EXPECT_EQ(manager->GetGroupName(9), "");
    // Sales comes last in the file with ID 3, so the highest ID is found by comparing and not by
    // taking the last group.
    EXPECT_EQ(manager->GetMaxGroupId(), 7);
    TStringList names;
    manager->GetGroupNames(names);
    // The names come in the order of the file, one to a line.
    EXPECT_EQ(names.Text(), "Administrators\r\nReaders\r\nSales\r\n");
}

// Users refer to their group by number. If a number were given again, a user still holding it
// would land in the new group with its rights.
TEST_F(KyUserManagerTest, GroupIdsAreNeverGivenTwice) {
    folder.WriteFile("KyUsers.ini", LegacyFile());
    {
        auto manager = Manager();
        const KyGroup* first = manager->CreateGroup("Editors", "Editors of docs");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Id, 8) << "highest 7, no NextGroupId yet";
        ASSERT_TRUE(manager->RemoveGroup("Editors"));
        EXPECT_FALSE(manager->RemoveGroup("Editors"));
        // Editors is gone and the highest ID in use is 7 again, so 9 can only come from a counter
        // that does not go back.
        const KyGroup* second = manager->CreateGroup("Writers", "");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->Id, 9) << "8 was the deleted group's";
        ASSERT_TRUE(manager->RemoveGroup("Writers"));
    }
    // Both new groups are deleted by now, and the stored counter is the only trace of their IDs.
    // Without it the next run would count from 7 and give 8 again.
    EXPECT_NE(Text().find("NextGroupId=10"), std::string::npos);
    EXPECT_EQ(Manager()->CreateGroup("Again", "")->Id, 10) << "remembered across runs";
}

TEST_F(KyUserManagerTest, TheFirstGroupOfAFileWithoutGroupsGetsOne) {
    folder.WriteFile("KyUsers.ini", "[Users]\r\nCount=1\r\nData0=bob\r\n");
    auto manager = Manager();
    // The built-in groups are not added to a file that exists, even when it lists none. The
    // highest ID is then 0 and the first one given is 1.
    EXPECT_EQ(manager->GetMaxGroupId(), 0);
    EXPECT_EQ(manager->CreateGroup("Readers", "")->Id, 1);
}

TEST_F(KyUserManagerTest, NamesThatStoredFormsGiveAMeaningAreRefused) {
    auto manager = Manager("x");
    const std::string before = Text();
    // A comma would split the list line, a ']' would end the section heading early, and a line
    // break would start a new line in the file. Such a name would read back as something else, so
    // it is refused with a null pointer.
    for (const char* name : {"", "a,b", "a]b", "a=b", "a?b", "a|b", "a$b", "a\rb", "a\nb"})
        EXPECT_EQ(manager->CreateGroup(name, ""), nullptr) << name;
    EXPECT_EQ(manager->CreateGroup("Fine", "two\nlines"), nullptr) << "a title with a break";
    EXPECT_EQ(manager->CreateGroup("Administrators", ""), nullptr) << "a taken name";
    EXPECT_EQ(Text(), before) << "a refusal writes nothing";
    // Spaces and round brackets are allowed in a name, and a comma is allowed in a title, as it is
    // the last item of its line.
    EXPECT_NE(manager->CreateGroup("Sales team (north)", "x, y"), nullptr);
}

TEST_F(KyUserManagerTest, SetGroupRightChangesMemoryOnly) {
    auto manager = Manager("x");
    ASSERT_NE(manager->CreateGroup("Guests", ""), nullptr);
    const std::string before = Text();
    manager->SetGroupRight("Guests", "Docs", 3);
    // Neither the empty zone nor the unknown group in the next call is an error; both calls change
    // nothing.
    manager->SetGroupRight("Guests", "", 3);
    manager->SetGroupRight("Nobody", "Docs", 3);
    EXPECT_EQ(Text(), before);
    // The pointer shows the manager's own group, so the change made below through SetGroupRight is
    // seen without finding the group again.
    const KyGroup* guests = manager->FindGroup("Guests");
    ASSERT_EQ(guests->Zones.size(), 1u) << "the empty zone name is skipped";
    EXPECT_EQ(guests->GetRights("DOCS"), 3);
    // The entry is found without regard to case and its rights are replaced, not added up: 3
    // becomes 1.
    manager->SetGroupRight("Guests", "docs", 1);
    EXPECT_EQ(guests->Zones.size(), 1u) << "the same zone in another case";
    EXPECT_EQ(guests->GetRights("Docs"), 1);
}

TEST_F(KyUserManagerTest, TheAccountsFileIsTheOwnersOnlyMadeNewOrFoundWider) {
    namespace fs = std::filesystem;
    const auto mode = [this] { return fs::status(folder.Path("KyUsers.ini")).permissions(); };
    // This manager lives only until the end of the statement, so the mode is read after it has
    // made the file, changed the password and gone.
    Manager("first one")->SetPassword("Admin", "second");
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write) << "made new";

    // Sets the whole mode: the owner may also execute, and group and others may read. All of that
    // must be gone after the next opening.
    fs::permissions(folder.Path("KyUsers.ini"),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // Opening the file is enough to narrow its rights; no write is asked for before the check.
    auto manager = Manager();
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write) << "found wider";
    ASSERT_TRUE(manager->SetPassword("Admin", "third"));
    manager.reset();
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write) << "after writes";
    EXPECT_TRUE(Manager()->CheckLogin("Admin", "third"));
}

TEST_F(KyUserManagerTest, SignInsFromAnAddressAreRefusedWhileItsGuessesAreOverTheLimit) {
    using Result = KyUserManager::LoginResult;
    auto manager = Manager("right");
    EXPECT_EQ(manager->CheckLogin("Admin", "right", "10.0.0.9"), Result::Passed);
    // Each of these guesses is still answered as a plain failure. They use up the budget, so the
    // sign-in after the last one is the first to be refused.
    for (int i = 0; i < KyLoginLimits::kNameBudget; ++i)
        ASSERT_EQ(manager->CheckLogin("Admin", "wrong", "10.0.0.9"), Result::Failed) << i;
    EXPECT_EQ(manager->CheckLogin("Admin", "right", "10.0.0.9"), Result::Refused)
        << "not even the right password is checked";
    // The same name from another address still gets in, so one address guessing does not lock the
    // user out everywhere.
    EXPECT_EQ(manager->CheckLogin("Admin", "right", "10.0.0.2"), Result::Passed);
    EXPECT_TRUE(manager->CheckLogin("Admin", "right")) << "the control centre has no address";
    EXPECT_EQ(manager->CheckLogin("ghost", "x", "10.0.0.2"), Result::Failed)
        << "unknown names fail like wrong passwords";
}

} // namespace
