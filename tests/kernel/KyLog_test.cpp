/*
 * Checks where a zone's log is written and what it holds, from before the zone exists until it is
 * catalogued. It also checks, by comparing folders before and after, that a log without a zone
 * leaves the disk unchanged. Both tests build their own kernel over a temporary program folder.
 */
#include "kernel/KyFileUtils.h"
#include "kernel/KyKernel.h"
#include "kernel/KyLog.h"
#include "platform/win/WinPaths.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

namespace {

namespace fs = std::filesystem;

TEST(KyLog, RunLinesAndTheInformationBlock) {
    TempProgramFolder folder;
    SetUpTestZones(folder);
    KyKernel kernel(kTestInitText);
    const int system = kernel.Connect("Kernel");
    {
        // The log is opened before the zone exists and so starts in the temporary folder.
        KyDBLog log(&kernel, "Zone1");
        EXPECT_EQ(log.Name, GetTempFolder() + "database.log") << "not yet catalogued";
        // Clears what an earlier run may have left, since the whole text is matched below.
        log.DeleteFile();
        log.LogStarted("Create");
        log.WriteInfo();
        ASSERT_EQ(kernel.ExecSQL(system, "CREATE BASE Zone1 ON " + folder.WinPath("zones") +
                                             " WHERE SA=Test"),
                  1);
        log.Write("created");
        log.LogEnded("Create");
    }
    // The lines written before CREATE BASE are expected in the zone's folder, ahead of those
    // written after it, so the early text is carried over.
    const std::string text = folder.ReadFile("zones/Zone1/database.log");
    // The pattern has to match the entire file. The block has only the zone's name here, because
    // it was written before the zone was catalogued.
    const std::regex expected(
        "\r\n>>> Create Started at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
        "\r\n\r\n={61}\r\nDataBase information\r\n[^\r]+\r\n={61}\r\n"
        "Search Zone            : Zone1\r\n={61}\r\n"
        "created\r\n<<< Create Ended at [^\r]+\r\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;

    KyDBLog zoneLog(&kernel, "Zone1");
    EXPECT_EQ(zoneLog.Name, folder.WinPath("zones\\Zone1\\database.log"));
    // Now that the zone is known, the block also gives its document count.
    zoneLog.WriteInfo();
    const std::string info = folder.ReadFile("zones/Zone1/database.log");
    EXPECT_NE(info.find("Documents Count        : 0\r\n"), std::string::npos);
}

// Every file below the folder with its bytes; only the names of its direct entries when not
// recursive.
std::map<std::string, std::string> Snapshot(const std::string& folder, bool recursive) {
    // A map is ordered by path, so two snapshots compare equal whatever order the directory is
    // read in.
    std::map<std::string, std::string> files;
    if (!recursive) {
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().string()] = "";
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    return files;
}

// A log of no zone has no file: none of its operations writes or deletes anything, not even
// the temporary database.log that a zone being created writes.
TEST(KyLog, ALogOfNoZoneWritesNowhere) {
    TempProgramFolder folder;
    SetUpTestZones(folder);
    KyKernel kernel(kTestInitText);
    std::string temp;
    ASSERT_TRUE(WinPathToLinux(GetTempFolder(), temp));
    temp = fs::path(temp).lexically_normal().parent_path().string(); // without its trailing '/'
    std::string program;
    ASSERT_TRUE(WinPathToLinux(ProgramDir, program));
    {
        // The inner scope closes the stream, so the text is on disk before the first snapshot.
        std::ofstream earlier(temp + "/database.log", std::ios::binary);
        earlier << "a zone being created\r\n";
    }
    const auto programBefore = Snapshot(program, true);
    const auto tempBefore = Snapshot(temp, true);
    // Names of direct entries are enough here: a log with an empty name might create a file in the
    // current folder.
    const auto currentBefore = Snapshot(fs::current_path().string(), false);
    {
        KyDBLog nowhere(&kernel, "");
        EXPECT_EQ(nowhere.Name, "");
        nowhere.LogStarted("Create");
        nowhere.Write("nothing");
        nowhere.WriteInfo();
        nowhere.LogEnded("Create");
        nowhere.DeleteFile();
    }
    EXPECT_EQ(Snapshot(program, true), programBefore);
    const auto tempAfter = Snapshot(temp, true);
    EXPECT_EQ(tempAfter, tempBefore);
    // Asserted first, because at() throws when the key is absent.
    ASSERT_EQ(tempAfter.count(temp + "/database.log"), 1u);
    EXPECT_EQ(tempAfter.at(temp + "/database.log"), "a zone being created\r\n");
    EXPECT_EQ(Snapshot(fs::current_path().string(), false), currentBefore);
}

} // namespace
