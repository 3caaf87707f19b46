/*
 * Checks how KyOptions reads its values from the user and machine hives, fills in start values and
 * writes changes back, and how its service and autostart switches act on the system. The tests
 * prepare the hives, construct an object, which loads at once, and then compare its answers with
 * what the hives hold. An object whose Saved is false also writes when it is destroyed, so a block
 * in braces stands for one run of the program. The service tests put a shell script in place of
 * QkyService and turn the message loop until the outcomes arrive.
 */
#include "core/KyOptions.h"

#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinStartup.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestAnswers.h"
#include "tests/support/UserProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class KyOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpUserProgram(folder);
        // The recorded messages are not held by the fixture. Without this, a check that some
        // message was shown could be met by one from an earlier test.
        ClearRecordedMessages();
    }
    static std::string PK() { return ProgramKey(); }
    static std::string Common() { return PK() + "\\Config\\Common"; }
    static std::string Browser() { return PK() + "\\Config\\Browser"; }
    // A QkyService of the program folder that records its arguments and exits with code.
    void ServiceProgram(int code) {
        // The script appends, so the log gathers the calls of several runs in order, even when a
        // later case writes the script again with another exit code.
        folder.WriteFile("program/QkyService", "#!/bin/sh\necho \"$@\" >> \"" +
                                                   folder.Path("service-calls") + "\"\nexit " +
                                                   std::to_string(code) + "\n");
        fs::permissions(folder.Path("program/QkyService"), fs::perms::owner_all);
    }
    struct ServiceOutcome {
        bool done = false;
        std::string failure;
    };
    // The outcome of the service run under way, once it is back on the main loop.
    static ServiceOutcome AwaitServiceRun(KyOptions& options) {
        // Waiting for one outcome means the list has an element when the loop ends, so front is
        // valid.
        return AwaitServiceRuns(options, 1).front();
    }
    // The outcomes of the next count service runs, in the order they came back.
    static std::vector<ServiceOutcome> AwaitServiceRuns(KyOptions& options, size_t count) {
        // The count must be at least 1: the loop is told to quit only from the handler, when an
        // outcome brings the list to exactly that size.
        std::vector<ServiceOutcome> outcomes;
        options.OnServiceCommandEnd = [&](bool done, const std::string& failure) {
            outcomes.push_back({done, failure});
            if (outcomes.size() == count)
                QuitMessageLoop();
        };
        RunMessageLoop();
        // The handler refers to local variables of this function, so it must be gone before they
        // are; a later run would otherwise write through dangling references.
        options.OnServiceCommandEnd = nullptr;
        return outcomes;
    }
    // As a member of the fixture it outlives the options made in a test body, whose destruction
    // may still write to the hives.
    TempProgramFolder folder;
};

// With both hives empty, construction alone must give the start values and write them to the
// user's hive; Save is not called here.
TEST_F(KyOptionsTest, NoSettingsAnywhereWritesTheStartValues) {
    KyOptions options(0);
    EXPECT_TRUE(options.NotFound);
    EXPECT_TRUE(options.NoSettings);
    EXPECT_EQ(options.SelStart(), "<font color='red'>");
    EXPECT_EQ(options.DefaultLanguage, "English");
    EXPECT_EQ(options.Port, 1010);
    EXPECT_EQ(options.DocsOnPage(), 10);
    EXPECT_EQ(options.DefaultSortRec(), "DATE");
    EXPECT_EQ(options.DefaultSortOrder(), 1);
    // The object answers localhost although the Host text read from the hive below is empty: the
    // name is worked out on loading and not written back.
    EXPECT_EQ(options.Host, "localhost");
    EXPECT_EQ(options.HtmlTemplatesDir, "");
    struct Case {
        HKEY hive;
        std::string key, value, text;
    };
    const Case texts[] = {
        {HKEY_CURRENT_USER, Browser(), "SelStart", "<font color='red'>"},
        {HKEY_CURRENT_USER, Browser(), "SelStop", "</font>"},
        {HKEY_CURRENT_USER, Common(), "DefaultLanguage", "English"},
        {HKEY_CURRENT_USER, Common(), "DefaultShedule", "Never"},
        {HKEY_CURRENT_USER, Browser(), "DefaultSortRec", "DATE"},
        {HKEY_CURRENT_USER, PK(), "Host", ""},
    };
    for (const auto& c : texts)
        EXPECT_EQ(RegReadString(c.hive, c.key, c.value), c.text) << c.value;
    EXPECT_EQ(RegReadInt(HKEY_CURRENT_USER, PK(), "Port"), 1010);
    EXPECT_EQ(RegReadInt(HKEY_CURRENT_USER, Browser(), "PagesInList"), 5);
    EXPECT_EQ(RegReadInt(HKEY_CURRENT_USER, Common(), "Options"), 0);
}

// NotFound speaks of the user's hive and NoSettings of both, so settings present only for the
// machine make the first true and the second false. The values found there are then copied to the
// user's hive.
TEST_F(KyOptionsTest, MachineFallbackIsCopiedToTheProgramHive) {
    RegWriteInt(HKEY_LOCAL_MACHINE, Common(), "Options", 0x18);
    RegWriteInt(HKEY_LOCAL_MACHINE, PK(), "Port", 8080);
    RegWriteString(HKEY_LOCAL_MACHINE, Common(), "DefaultLanguage", "Russian");
    KyOptions options(0);
    EXPECT_TRUE(options.NotFound);
    EXPECT_FALSE(options.NoSettings);
    EXPECT_EQ(options.Port, 8080);
    EXPECT_EQ(options.HtmlTemplatesDir, ProgramDir + "\\Html");
    EXPECT_EQ(RegReadInt(HKEY_CURRENT_USER, Common(), "Options"), 0x18);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, Common(), "DefaultLanguage"), "Russian");
    // Unlike the copied values, the templates folder is written to the machine hive. In the test
    // with no settings at all it stays empty.
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, PK(), "HtmlTemplatesDir"), ProgramDir + "\\Html");
}

TEST_F(KyOptionsTest, ValuesReadWithTheirRules) {
    struct Case {
        const char* name;
        int port, docs;
        bool browser;
        int expectedPort, expectedDocs, sortOrder;
    };
    // Only positive numbers replace the start values: port 0 or -5 gives 1010 and a page size of 0
    // gives 10, while 81, 20 and 3 are taken. The sort order is 0 when the Browser key exists
    // without that value and -1 when the key itself is absent.
    const Case cases[] = {
        {"positive values taken", 81, 20, true, 81, 20, 0},
        {"zero leaves the start values", 0, 0, true, 1010, 10, 0},
        {"negative port leaves 1010", -5, 3, true, 1010, 3, 0},
        {"no Browser key: sort order -1", 82, 0, false, 82, 10, -1},
    };
    for (const auto& c : cases) {
        // Made anew for each case so that nothing carries over from the one before; the last case
        // needs the Browser key to be absent.
        TempProgramFolder fresh;
        RegWriteInt(HKEY_CURRENT_USER, Common(), "Options", 0);
        RegWriteInt(HKEY_CURRENT_USER, PK(), "Port", c.port);
        if (c.browser)
            RegWriteInt(HKEY_CURRENT_USER, Browser(), "DocsOnPage", c.docs);
        KyOptions options(0);
        EXPECT_FALSE(options.NotFound) << c.name;
        EXPECT_EQ(options.Port, c.expectedPort) << c.name;
        EXPECT_EQ(options.DocsOnPage(), c.expectedDocs) << c.name;
        EXPECT_EQ(options.DefaultSortOrder(), c.sortOrder) << c.name;
        EXPECT_EQ(options.SelStop(), "</font>") << c.name;
    }
}

TEST_F(KyOptionsTest, HostRule) {
    struct Case {
        const char* host;
        int options;
        std::string expected;
    };
    // The local name is matched without regard to case. With 0x20 clear it becomes localhost; with
    // 0x20 set, a local or empty name becomes the computer's name. A different host, such as
    // search.example, is kept even with 0x20 set.
    const Case cases[] = {
        {"LocalHost", 0, "localhost"},
        {"LocalHost", 0x20, GetComputerNameText()},
        {"", 0x20, GetComputerNameText()},
        {"search.example", 0x20, "search.example"},
    };
    for (const auto& c : cases) {
        // Both values are written for every case, so the cases can share one registry.
        RegWriteInt(HKEY_CURRENT_USER, Common(), "Options", c.options);
        RegWriteString(HKEY_CURRENT_USER, PK(), "Host", c.host);
        KyOptions options(0);
        EXPECT_EQ(options.Host, c.expected) << c.host << " " << c.options;
    }
    // An empty computer name would make the expected text of the empty host case empty too, and
    // that case would then show nothing.
    EXPECT_FALSE(GetComputerNameText().empty());
}

// CurrentSA and CurrentDataServer are read from the machine hive and can be changed in the object,
// but saving must leave the stored values as they were.
TEST_F(KyOptionsTest, UnchangedOptionsWriteNothingAndCatalogueValuesAreNeverWritten) {
    RegWriteInt(HKEY_CURRENT_USER, Common(), "Options", 0);
    RegWriteString(HKEY_LOCAL_MACHINE, PK(), "CurrentSA", "Documents");
    RegWriteString(HKEY_LOCAL_MACHINE, PK(), "CurrentDataServer", "KyDataServer44");
    { KyOptions options(0); }
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, Browser(), "SelStart"), "")
        << "nothing written without a change";
    {
        KyOptions options(0);
        EXPECT_EQ(options.CurrentSA(), "Documents");
        options.SetCurrentSA("Other");
        options.CurrentDataServer = "Other";
        options.SetSelStart("<b>");
        // Save has work to do only while Saved is false. The new SelStart found afterwards proves
        // that the save ran, so the two unchanged catalogue values were left out of it and not
        // merely unsaved.
        options.Saved = false;
        options.Save();
        EXPECT_TRUE(options.Saved);
    }
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, Browser(), "SelStart"), "<b>");
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, PK(), "CurrentSA"), "Documents");
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, PK(), "CurrentDataServer"), "KyDataServer44");
}

TEST_F(KyOptionsTest, PasswordIsStoredSealedForThisMachine) {
    RegWriteInt(HKEY_CURRENT_USER, Common(), "Options", 0);
    {
        KyOptions options(0);
        options.Password = "s3cret pass";
        // There is no call to Save: leaving the block destroys the object, and that writes the
        // password.
        options.Saved = false;
    }
    const std::string stored = RegReadString(HKEY_LOCAL_MACHINE, PK(), "Password");
    EXPECT_NE(stored, "s3cret pass");
    // The stored text must not hold even a part of the password, which a check for inequality
    // alone would let through.
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    // The word struct is needed because a function named stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(stat((folder.RegistryDir() + "/machine.key").c_str(), &info), 0);
    // The mask drops the file type bits from the mode. What remains must let the owner read and
    // write the key file and give nobody else access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        KyOptions options(0);
        EXPECT_EQ(options.Password, "s3cret pass");
    }
    // An administrator types a plain password into the hive: it is taken, and sealed at
    // the next save.
    RegWriteString(HKEY_LOCAL_MACHINE, PK(), "Password", "typed by hand");
    {
        KyOptions options(0);
        EXPECT_EQ(options.Password, "typed by hand");
        options.Saved = false;
    }
    const std::string resealed = RegReadString(HKEY_LOCAL_MACHINE, PK(), "Password");
    EXPECT_NE(resealed, "typed by hand");
    // The sealed form must open again to the same text, so sealing a hand-typed password does not
    // change what the program reads.
    KyOptions options(0);
    EXPECT_EQ(options.Password, "typed by hand");
}

TEST_F(KyOptionsTest, RunAsServiceFollowsTheBoxAtOnceAndGoesBackWhenTheCommandFails) {
    // A failed run is told in a message, which a person closes.
    AnswerMessageBoxes(IDOK);
    RegWriteInt(HKEY_CURRENT_USER, Common(), "Options", 0);
    KyOptions options(0);
    struct Case {
        const char* name;
        int exitCode; // -1: no service program
        bool on;
        bool done;
        std::string failure;
    };
    // The order of the rows matters, as they share one options object and one folder. The row
    // without a program must come before any script is written, the two failures leave the bit
    // clear so that the next row really installs, and the removal needs the installed state before
    // it.
    const std::vector<Case> cases = {
        {"no service program", -1, true, false, "QkyService /INSTALL /SILENT could not be started"},
        {"exit code 3", 3, true, false, "QkyService /INSTALL /SILENT failed with exit code 3"},
        {"installed", 0, true, true, ""},
        {"removed", 0, false, true, ""},
    };
    for (const Case& each : cases) {
        if (each.exitCode >= 0)
            ServiceProgram(each.exitCode);
        // The setter answers with the state asked for while the command is still under way. Its
        // result arrives later, through the message loop.
        EXPECT_EQ(options.SetRunAsService(each.on), each.on) << each.name << ": before the run";
        const ServiceOutcome outcome = AwaitServiceRun(options);
        EXPECT_EQ(outcome.done, each.done) << each.name;
        // An empty expected text is found at position 0 of any text, so the same line serves the
        // rows that succeed.
        EXPECT_NE(outcome.failure.find(each.failure), std::string::npos) << each.name;
        // A failed command puts the bit back to the opposite of what was asked: in the first row
        // on is true and done is false, so the kept state is false.
        const bool kept = each.done ? each.on : !each.on;
        EXPECT_EQ(options.GetRunAsService(), kept) << each.name;
        if (!each.done) {
            ASSERT_FALSE(RecordedMessages().empty()) << each.name;
            EXPECT_NE(RecordedMessages().back().Text.find(each.failure), std::string::npos);
            EXPECT_EQ(RegReadInt(HKEY_CURRENT_USER, Common(), "Options") & OPT_RUN_AS_SERVICE, 0)
                << each.name << ": the bit that went back is saved";
        }
        if (each.done && each.on) {
            // Asking for the state already held returns at once. The call log after the loop shows
            // that it started no further command.
            EXPECT_TRUE(options.SetRunAsService(true)) << "already set: nothing runs";
        }
    }
    // Three lines for four rows: the first row had no program to write one, and the repeated
    // request added none.
    EXPECT_EQ(folder.ReadFile("service-calls"),
              "/INSTALL /SILENT\n/INSTALL /SILENT\n/UNINSTALL /SILENT\n");
}

TEST_F(KyOptionsTest, ServiceRunsGoOneAfterAnotherAndTheBitEndsAsTheLastRunLeftTheSystem) {
    // A failed run is told in a message, which a person closes.
    AnswerMessageBoxes(IDOK);
    RegWriteInt(HKEY_CURRENT_USER, Common(), "Options", 0);
    KyOptions options(0);
    // The install waits until the test lets it end, so the removal is asked for while it runs.
    folder.WriteFile("program/QkyService",
                     "#!/bin/sh\ncd \"" + folder.Path("") +
                         "\"\necho \"start $1\" >> runs\n"
                         "if [ \"$1\" = /INSTALL ]; then\n"
                         "  while [ ! -e go ]; do sleep 0.01; done\n  touch installed\n"
                         "  code=0\nelse\n  code=$(cat uninstall-code)\n"
                         "  [ \"$code\" = 0 ] && rm -f installed\nfi\n"
                         "echo \"end $1\" >> runs\nexit $code\n");
    fs::permissions(folder.Path("program/QkyService"), fs::perms::owner_all);
    struct Case {
        const char* name;
        int uninstallCode;
        bool installed;
    };
    // Each case installs first and then asks for removal; only the removal's exit code differs.
    // The first case ends with the bit clear, so the install of the second is a real change and
    // runs again.
    const std::vector<Case> cases = {
        {"removed", 0, false},
        {"the removal failed", 3, true},
    };
    for (const Case& each : cases) {
        // A go file left from the case before would let the install end at once, and the removal
        // would no longer be asked for while it runs. The run log is appended to, so it must start
        // empty as well.
        fs::remove(folder.Path("go"));
        fs::remove(folder.Path("runs"));
        fs::remove(folder.Path("installed"));
        folder.WriteFile("uninstall-code", std::to_string(each.uninstallCode) + "\n");
        EXPECT_TRUE(options.SetRunAsService(true)) << each.name;
        EXPECT_FALSE(options.SetRunAsService(false)) << each.name << ": the box follows at once";
        // Written only after both requests, so the install cannot have ended when the removal was
        // asked for.
        folder.WriteFile("go", "");
        const std::vector<ServiceOutcome> outcomes = AwaitServiceRuns(options, 2);
        EXPECT_EQ(folder.ReadFile("runs"),
                  "start /INSTALL\nend /INSTALL\nstart /UNINSTALL\nend /UNINSTALL\n")
            << each.name << ": the removal waits for the install";
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_TRUE(outcomes[0].done) << each.name;
        // With code 3 the removal fails, the script keeps the installed file, and the bit, already
        // cleared on request, goes back to set. With code 0 the file is deleted and the bit stays
        // clear.
        EXPECT_EQ(outcomes[1].done, each.uninstallCode == 0) << each.name;
        EXPECT_EQ(fs::exists(folder.Path("installed")), each.installed) << each.name;
        EXPECT_EQ(options.GetRunAsService(), each.installed) << each.name;
        EXPECT_EQ((RegReadInt(HKEY_CURRENT_USER, Common(), "Options") & OPT_RUN_AS_SERVICE) != 0,
                  each.installed)
            << each.name << ": a bit that went back is saved";
    }
}

TEST_F(KyOptionsTest, AutoStartWritesAndRemovesTheEntry) {
    // The failure is told in a message, which a person closes.
    AnswerMessageBoxes(IDOK);
    RegWriteInt(HKEY_CURRENT_USER, Common(), "Options", 0);
    KyOptions options(0);
    const std::string entry = StartupItemPath(AppName);
    // Unlike the service switch, this one returns the result itself, so the entry can be looked
    // for straight away without the message loop.
    EXPECT_TRUE(options.SetAutoStart(true));
    EXPECT_TRUE(fs::exists(entry));
    // The entry's command must end with the /s argument; the line break in the searched text rules
    // out anything after it.
    EXPECT_NE(
        folder.ReadFile("config/autostart/" + fs::path(entry).filename().string()).find(" /s\n"),
        std::string::npos);
    EXPECT_FALSE(options.SetAutoStart(false));
    EXPECT_FALSE(fs::exists(entry));
    // An autostart folder that cannot be written keeps the bit clear.
    fs::remove_all(folder.Path("config/autostart"));
    // A plain file in the place of the folder makes writing the entry fail, and the setter must
    // then answer false and show a message.
    folder.WriteFile("config/autostart", "not a folder");
    EXPECT_FALSE(options.SetAutoStart(true));
    EXPECT_FALSE(RecordedMessages().empty());
}

TEST_F(KyOptionsTest, InstallerStepGivesAFirstStartItsSettings) {
    // Set before the installer step and the load, so that both work on the machine hive, where
    // this test also writes and reads its values.
    AppRootKey = HKEY_LOCAL_MACHINE;
    InstallOptions();
    RegWriteString(HKEY_LOCAL_MACHINE, Browser(), "SelStop", "</b>");
    // The second run stands for an installation over existing settings: it may fill in what is
    // missing but must keep the SelStop written between the two runs.
    InstallOptions();
    KyOptions options(0);
    EXPECT_FALSE(options.NotFound);
    EXPECT_FALSE(options.NoSettings);
    EXPECT_EQ(options.HtmlTemplatesDir, ProgramDir + "\\Html");
    EXPECT_EQ(options.MetaContentCharset(), "windows-1251");
    EXPECT_EQ(options.SelStop(), "</b>") << "a value already set stays";
    EXPECT_EQ(options.Port, 1010);
    EXPECT_EQ(options.DefaultSortRec(), "DATE");
    EXPECT_EQ(options.DefaultSortOrder(), 1);
    // Settings saved before with no sort field get the start sort; a chosen one stays.
    RegWriteString(HKEY_LOCAL_MACHINE, Browser(), "DefaultSortRec", "");
    // The order is 0 both here and in the next step, so the sort field alone decides: an empty one
    // is replaced by DATE together with order 1, while None counts as a choice and keeps its 0.
    RegWriteInt(HKEY_LOCAL_MACHINE, Browser(), "DefaultSortOrder", 0);
    InstallOptions();
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, Browser(), "DefaultSortRec"), "DATE");
    EXPECT_EQ(RegReadInt(HKEY_LOCAL_MACHINE, Browser(), "DefaultSortOrder"), 1);
    RegWriteString(HKEY_LOCAL_MACHINE, Browser(), "DefaultSortRec", "None");
    RegWriteInt(HKEY_LOCAL_MACHINE, Browser(), "DefaultSortOrder", 0);
    InstallOptions();
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, Browser(), "DefaultSortRec"), "None");
    EXPECT_EQ(RegReadInt(HKEY_LOCAL_MACHINE, Browser(), "DefaultSortOrder"), 0);
}

} // namespace
