/*
 * Runs the registry helpers against a registry kept in files under a temporary folder, so each
 * test starts with no keys. It covers round trips of texts and numbers, the different results for
 * a missing key and a missing value, lists stored as Count with Data0, Data1 and so on, and a
 * refused write. The folder object must live as long as the registry calls of its test.
 */
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/MessageSink.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/Unprivileged.h"

#include "tests/support/StringLists.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const std::string kKey = "SOFTWARE\\Ombrelux\\Test\\1";

TEST(KyRegistryUtils, TextsAndNumbersRoundTrip) {
    TempProgramFolder folder;
    const std::string texts[] = {"",
                                 "plain",
                                 std::string(299, 'a'),
                                 std::string(300, 'b'),
                                 std::string(100000, 'c'),
                                 "C:\\\xCF\xE0\xEF\xEA\xE0\\\"q\""};
    for (const std::string& text : texts) {
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kKey, "Value", text), 1);
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, "Value"), text)
            << "length " << text.size() << ": any length reads back whole";
    }
    // -1 is also the answer for a missing key, so a reader cannot tell the two apart. The lowest
    // int is written as a subtraction because its digits alone do not fit an int.
    for (const int number : {0, -1, 0x7FFFFFFF, -0x7FFFFFFF - 1, 42}) {
        ASSERT_EQ(RegWriteInt(HKEY_CURRENT_USER, kKey, "Number", number), 1);
        EXPECT_EQ(RegReadInt(HKEY_CURRENT_USER, kKey, "Number"), number);
    }
}

TEST(KyRegistryUtils, MissingKeysAndValues) {
    TempProgramFolder folder;
    EXPECT_EQ(RegReadInt(HKEY_LOCAL_MACHINE, kKey, "Count"), -1) << "missing key";
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, "Path"), "");
    TStringList list;
    EXPECT_EQ(RegReadList(HKEY_LOCAL_MACHINE, kKey, list), -1);
    // Writing a value creates the key; from here on the answers change from -1 to 0.
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kKey, "Other", "x"), 1);
    EXPECT_EQ(RegReadInt(HKEY_LOCAL_MACHINE, kKey, "Count"), 0) << "missing value";
    EXPECT_EQ(RegReadInt(HKEY_LOCAL_MACHINE, kKey, "Other"), 0) << "not a number";
    EXPECT_EQ(RegReadList(HKEY_LOCAL_MACHINE, kKey, list), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST(KyRegistryUtils, ListsSkipEmptyEntriesAndStaleOnes) {
    TempProgramFolder folder;
    const std::string key = kKey + "\\DataBases";
    RegWriteInt(HKEY_LOCAL_MACHINE, key, "Count", 3);
    RegWriteString(HKEY_LOCAL_MACHINE, key, "Data0", "Zone A,0,C:\\a");
    RegWriteString(HKEY_LOCAL_MACHINE, key, "Data1", "");
    RegWriteString(HKEY_LOCAL_MACHINE, key, "Data2", "Zone C,0,C:\\c");
    RegWriteString(HKEY_LOCAL_MACHINE, key, "Data07", "not an entry name");
    TStringList list;
    list.Add("kept");
    // The result is the stored Count, not the number of lines added: 3 here, though Data1 is empty
    // and only two lines follow "kept".
    EXPECT_EQ(RegReadList(HKEY_LOCAL_MACHINE, key, list), 3);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"kept", "Zone A,0,C:\\a", "Zone C,0,C:\\c"}));

    TStringList shorter;
    shorter.Add("only");
    EXPECT_EQ(RegWriteList(HKEY_LOCAL_MACHINE, key, shorter), 1);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, "Data2"), "Zone C,0,C:\\c")
        << "old entries beyond the new Count stay";
    TStringList read;
    EXPECT_EQ(RegReadList(HKEY_LOCAL_MACHINE, key, read), 1);
    EXPECT_EQ(Lines(read), (std::vector<std::string>{"only"}));

    RegWriteInt(HKEY_LOCAL_MACHINE, key, "Count", 0x7FFFFFFF);
    TStringList damaged;
    // A Count this large would take far too long to walk number by number; only entries that exist
    // are taken, which brings back the old Data2 as well.
    EXPECT_EQ(RegReadList(HKEY_LOCAL_MACHINE, key, damaged), 0x7FFFFFFF);
    EXPECT_EQ(Lines(damaged), (std::vector<std::string>{"only", "Zone C,0,C:\\c"}));
}

TEST(KyRegistryUtils, AccessDeniedIsShownWithTheFunctionName) {
    TempProgramFolder folder;
    AppName = "Intranet Kestrova";
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, kKey, "Path", "x"), 1);
    // The other user has to reach and read the file but not write it; without these rights the
    // read at the end would fail as well.
    chmod(folder.RegistryDir().c_str(), 0755);
    chmod((folder.RegistryDir() + "/HKEY_LOCAL_MACHINE.reg").c_str(), 0644);
    chmod(folder.Root().c_str(), 0755);
    // Each nonzero number names the step that failed: 1 the write was not refused, 2 the message
    // was wrong, 3 the old value was lost.
    const int result = RunUnprivileged([] {
        ClearRecordedMessages();
        AnswerMessageBoxes(IDOK);
        if (RegWriteString(HKEY_LOCAL_MACHINE, kKey, "Path", "y") != 0)
            return 1;
        const auto messages = RecordedMessages();
        if (messages.size() != 1 || messages[0].Text != "Intranet Kestrova" ||
            messages[0].Caption != "ERROR_ACCESS_DENIED  RegWriteString(" + kKey + ")")
            return 2;
        return RegReadString(HKEY_LOCAL_MACHINE, kKey, "Path") == "x" ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
