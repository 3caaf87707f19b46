/*
 * Writes and reads ini files through Windows paths, first single values and whole sections, then
 * lists kept as a Count key with numbered Data keys. Reading a missing file gives empty results,
 * and the target list is cleared before it is filled.
 */
#include "kernel/KyIniUtils.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/TempProgramFolder.h"

#include "tests/support/StringLists.h"

#include <gtest/gtest.h>

namespace {

TEST(KyIniUtils, ValuesAndSections) {
    TempProgramFolder folder;
    const std::string ini = folder.WinPath("database.ini");
    EXPECT_EQ(ReadIniString(ini, "DataBase", "Name"), "");
    EXPECT_EQ(ReadIniInteger(ini, "DataBase", "Count"), 0);
    WriteIniString(ini, "DataBase", "Name", "Zone");
    WriteIniInteger(ini, "DataBase", "Count", -12);
    WriteIniString(ini, "DataBase", "Bad", "12a");
    EXPECT_EQ(ReadIniString(ini, "database", "name"), "Zone");
    EXPECT_EQ(ReadIniInteger(ini, "DataBase", "Count"), -12);
    // Text that is not wholly a number reads as 0; the leading 12 is not used.
    EXPECT_EQ(ReadIniInteger(ini, "DataBase", "Bad"), 0);
    TStringList lines;
    lines.Add("stale");
    EXPECT_EQ(ReadIniSection(ini, "DataBase", lines), 3);
    EXPECT_EQ(Lines(lines), (std::vector<std::string>{"Name=Zone", "Count=-12", "Bad=12a"}));
}

TEST(KyIniUtils, Lists) {
    TempProgramFolder folder;
    const std::string ini = folder.WinPath("lists.ini");
    TStringList list;
    list.Add("stale");
    EXPECT_EQ(ReadIniList(ini, "RedirectTable", list), 0) << "missing file";
    EXPECT_EQ(list.Count(), 0);

    TStringList empty;
    EXPECT_EQ(WriteIniList(ini, "Empty", empty), 0);
    EXPECT_EQ(ReadIniString(ini, "Empty", "Count"), "0");

    folder.WriteFile("lists.ini",
                     "[L]\r\nCount=4\r\nData0=a\r\nData1=\r\nData3=d\r\nData4=beyond\r\n"
                     "NextId=7\r\n");
    // Count=4 covers Data0 to Data3, so Data4 is not read. The empty Data1 and the absent Data2
    // are skipped, yet the result is still the Count of 4 and not the two lines delivered.
    EXPECT_EQ(ReadIniList(ini, "L", list), 4);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "d"}));

    TStringList written;
    written.Add("x,1");
    written.Add("y,2");
    // The shorter list must also remove the old Data3 and Data4, or they would return if Count
    // grew again.
    EXPECT_EQ(WriteIniList(ini, "L", written), 2);
    EXPECT_EQ(ReadIniList(ini, "L", list), 2);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"x,1", "y,2"}));
    TStringList lines;
    ReadIniSection(ini, "L", lines);
    EXPECT_EQ(Lines(lines),
              (std::vector<std::string>{"Count=2", "Data0=x,1", "Data1=y,2", "NextId=7"}))
        << "the entries past the list are gone, the section's other keys stay";
}

} // namespace
