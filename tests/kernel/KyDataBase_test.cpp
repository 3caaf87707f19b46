/*
 * Checks how a zone's database.ini is loaded, saved and created through KyDataBase, with the
 * outcome read from Status, from return values and from the file itself. Loading happens in the
 * constructor, while SetStatistics and Create write the file. One test reads the file in a second
 * thread during the writes, to show that a save appears as a whole. Another makes sure that Create
 * does not touch a folder holding someone else's files.
 */
#include "kernel/Appdef.h"
#include "kernel/KyDataBase.h"
#include "kernel/KyStorage.h"
#include "platform/win/WholeFiles.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

TEST(KyDataBase, LoadReadsBothDecimalPointsAndRefusesIncompleteFiles) {
    TempProgramFolder folder;
    struct Case {
        const char* name;
        std::string ini;
        int status;
        double time;
    };
    // Name and SubjectArea are both required, and a file without one of them gives 259. A time
    // that is not a number is no reason to refuse the file: it counts as 0 and Status stays 1.
    const Case cases[] = {
        {"point", "[DataBase]\r\nName=Z\r\nSubjectArea=Test\r\nTimeLastUpdate=45000.5\r\n", 1,
         45000.5},
        {"comma", "[DataBase]\r\nName=Z\r\nSubjectArea=Test\r\nTimeLastUpdate=45000,25\r\n", 1,
         45000.25},
        {"not a number", "[DataBase]\r\nName=Z\r\nSubjectArea=Test\r\nTimeLastUpdate=soon\r\n", 1,
         0},
        {"no subject area", "[DataBase]\r\nName=Z\r\n", 259, 0},
        {"no name", "[DataBase]\r\nSubjectArea=Test\r\n", 259, 0},
    };
    for (const auto& c : cases) {
        folder.WriteFile("z/database.ini", c.ini);
        // The same file is rewritten for each case and loaded by a new object. Folder is filled in
        // even when the file is refused.
        const KyDataBase database(folder.WinPath("z\\database.ini"));
        EXPECT_EQ(database.Status, c.status) << c.name;
        EXPECT_DOUBLE_EQ(database.Stat.TimeLastUpdate, c.time) << c.name;
        EXPECT_EQ(database.Folder, folder.WinPath("z")) << c.name;
    }
    KyDataBase none("");
    // The object starts without a file and is then pointed at a folder that does not exist.
    // SaveIni is expected to return 1 there and must not create the folder.
    none.IniPath = folder.WinPath("absent\\database.ini");
    EXPECT_EQ(none.SaveIni(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("absent")));
    EXPECT_EQ(none.GetSource("storage"), nullptr);
}

// The value of "key=" on a line of its own in an ini file's text; empty when missing.
std::string IniValue(const std::string& text, const std::string& key) {
    // The leading line feed keeps "DocsCount" from matching inside "ChangedDocsCount". It also
    // means that a key on the very first line is not found; in these files that line holds the
    // section name.
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "";
    // Skips the line feed, the key and the equals sign. In "[DataBase]\r\nName=Z\r\n" the line
    // feed is at 11, so the value of Name starts at 11 + 4 + 2 = 17.
    const size_t start = at + key.size() + 2;
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// An update's statistics change several keys at once; a reader beside the writes never finds
// some of them new and the others old.
TEST(KyDataBase, AReaderSeesEachSavedStatisticsWholeOrNotAtAll) {
    TempProgramFolder folder;
    folder.WriteFile("z/database.ini", "[DataBase]\r\nName=Z\r\nSubjectArea=Test\r\n");
    KyDataBase database(folder.WinPath("z\\database.ini"));
    ASSERT_EQ(database.Status, 1);
    std::atomic<bool> done{false};
    int reads = 0;
    int torn = 0;
    std::thread reader([&] {
        const std::string path = folder.Path("z/database.ini");
        while (!done) {
            std::string text;
            DWORD error = 0;
            // A read that fails during a write is tried again and not counted, so the check that
            // reads is above 0 proves that the file was really looked at.
            if (!ReadWholeFile(path, text, 1 << 20, error))
                continue;
            ++reads;
            // One value serves as the measure for the other three. Before the first save the four
            // keys are missing, give four empty strings and so do not count as torn.
            const std::string changed = IniValue(text, "ChangedDocsCount");
            if (IniValue(text, "DocsCount") != changed || IniValue(text, "DocsSize") != changed ||
                IniValue(text, "ChangedDocsSize") != changed)
                ++torn;
        }
    });
    database.SaveIni();
    for (int round = 1; round <= 40; ++round) {
        KyDbStat stat;
        // Only the two Changed fields are set, all four keys being expected to show the round's
        // number. After round 40 DocsCount is 40 and not the sum 820.
        stat.ChangedDocsCount = round;
        stat.ChangedDocsSize = round;
        EXPECT_EQ(database.SetStatistics(stat), 1);
    }
    done = true;
    // reads and torn are plain ints written by the reader, so they may be looked at only after the
    // join.
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
    const std::string text = folder.ReadFile("z/database.ini");
    EXPECT_EQ(IniValue(text, "DocsCount"), "40");
    EXPECT_EQ(IniValue(text, "ChangedDocsSize"), "40");
}

TEST(KyDataBase, CreateTakesOverOnlyEmptyFoldersAndZones) {
    TempProgramFolder folder;
    SetUpTestZones(folder);
    InstallStorageDriver();
    KernelInitText = kTestInitText;
    struct Case {
        const char* name;
        const char* prepare; // a file written first, relative to zones/<name>
        const char* content;
        int result;
        int status;
    };
    // A folder that is absent, empty or already a zone is taken over with result 1. One with a
    // foreign file gives result 0 and status 258.
    const Case cases[] = {
        {"fresh", nullptr, nullptr, 1, 1},
        {"empty", "", nullptr, 1, 1},
        {"old zone", "database.ini", "[DataBase]\r\nName=old\r\n", 1, 1},
        {"foreign", "letter.txt", "keep me", 0, 258},
    };
    for (const auto& c : cases) {
        const std::string zone = std::string("zones/") + c.name;
        // A null prepare leaves the zone's folder absent, an empty string makes a folder without
        // files, and other text names the file to write into it.
        if (c.prepare && !*c.prepare)
            folder.MakeDir(zone);
        else if (c.prepare)
            folder.WriteFile(zone + "/" + c.prepare, c.content);
        KyDataBase database("");
        EXPECT_EQ(database.Create(c.name, folder.WinPath("zones"), "T", "", "Test"), c.result)
            << c.name;
        EXPECT_EQ(database.Status, c.status) << c.name;
    }
    EXPECT_EQ(folder.ReadFile("zones/foreign/letter.txt"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(folder.Path("zones/foreign/database.ini")));
    KyDataBase reloaded(folder.WinPath("zones\\old zone\\database.ini"));
    EXPECT_EQ(reloaded.Name, "old zone") << "the old zone's database.ini was written afresh";
}

} // namespace
