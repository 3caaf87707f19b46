#include "kernel/KyFileUtils.h"
#include "kernel/KyKernel.h"
#include "kernel/KyLog.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(KyLog, RunLinesAndTheInformationBlock) {
    TempProgramFolder folder;
    SetUpTestZones(folder);
    KyKernel kernel(kTestInitText);
    const int system = kernel.Connect("Kernel");
    {
        KyDBLog log(&kernel, "Zone1");
        EXPECT_EQ(log.Name, GetTempFolder() + "database.log") << "not yet catalogued";
        log.DeleteFile();
        log.LogStarted("Create");
        log.WriteInfo();
        ASSERT_EQ(kernel.ExecSQL(system, "CREATE BASE Zone1 ON " + folder.WinPath("zones") +
                                             " WHERE SA=Test"),
                  1);
        log.Write("created");
        log.LogEnded("Create");
    }
    const std::string text = folder.ReadFile("zones/Zone1/database.log");
    const std::regex expected(
        "\r\n>>> Create Started at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
        "\r\n\r\n={61}\r\nDataBase information\r\n[^\r]+\r\n={61}\r\n"
        "Search Zone            : Zone1\r\n={61}\r\n"
        "created\r\n<<< Create Ended at [^\r]+\r\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;

    KyDBLog zoneLog(&kernel, "Zone1");
    EXPECT_EQ(zoneLog.Name, folder.WinPath("zones\\Zone1\\database.log"));
    zoneLog.WriteInfo();
    const std::string info = folder.ReadFile("zones/Zone1/database.log");
    EXPECT_NE(info.find("Documents Count        : 0\r\n"), std::string::npos);

    KyDBLog nowhere(&kernel, "");
    EXPECT_EQ(nowhere.Name, "");
    nowhere.Write("nothing");
    nowhere.DeleteFile();
}

} // namespace
