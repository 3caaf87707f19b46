/*
 * Checks how network providers, their containers, servers, shares and folders are listed, using a
 * mount table and a registry key that the fixture builds for each test. Shares come from both
 * places: mounted ones from the table, unmounted ones from the registry. Most tests send SELECT
 * commands through the sources made at the end of SetUp, while the last calls NetEnumerate
 * directly for a single level.
 */
#include "DataSources/KyNetworkImpl.h"

#include "kernel/KyFlags.h"
#include "kernel/KyIconLocations.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/ListingSelect.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StringLists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Nothing is escaped, so a name must not contain a double quote. The type goes in bare: an empty
// one leaves "WHERE Type= AND Name=...", which is how the refused request below is made.
std::string Listing(const std::string& type, const std::string& name,
                    const std::string& fields = "Desc,Type,Data1,Data2") {
    return "SELECT " + fields + " FROM KyNetwork WHERE Type=" + type + " AND Name=\"" + name + "\"";
}

// Fits only cases that compare exactly Desc, Type and Data1, in that order. LevelRow("NFS",
// "ROOT", 13) gives "Desc=NFS;Type=ROOT;Data1=" followed by the location of icon 13.
std::string LevelRow(const std::string& desc, const std::string& type, int icon) {
    return "Desc=" + desc + ";Type=" + type + ";Data1=" + ShellIconLocation(icon);
}

class KyNetworkTest : public ListingTest<KyNetworkImpl> {
protected:
    void SetUp() override {
        // A fatal failure inside the base SetUp returns only from that function, so the wrapper is
        // needed to stop here before tmp is used.
        ASSERT_NO_FATAL_FAILURE(ListingTest::SetUp());
        const std::string& r = tmp.Root();
        tmp.WriteFile("mnt/docs/Reports/2004/a.doc", "report");
        tmp.WriteFile("mnt/docs/Reports/b.doc", "report");
        tmp.WriteFile("mnt/docs/read me.txt", "x");
        tmp.MakeDir("mnt/pub");
        tmp.MakeDir("mnt/home/alice");
        // The ext4 line must never show up as a server. Public is mounted on a folder called pub,
        // which proves that share names come from the remote path and not from the mount point.
        // The folder for gone is deliberately not created.
        tmp.WriteFile("mounts", "/dev/vda / ext4 rw 0 0\n"
                                "//filer/docs " +
                                    r +
                                    "/mnt/docs cifs rw 0 0\n"
                                    "//filer/Public " +
                                    r +
                                    "/mnt/pub smb3 rw 0 0\n"
                                    "//filer/gone " +
                                    r +
                                    "/mnt/gone cifs rw 0 0\n"
                                    "unixhost:/export/home " +
                                    r + "/mnt/home nfs rw 0 0\n");
        setenv("KESTRO_MOUNTS", tmp.Path("mounts").c_str(), 1);
        // The key is the workgroup, the value name the server and the data its shares. The shares
        // are out of order and in mixed case on purpose: a plain byte sort would put Beta before
        // alpha.
        ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, "SYSTEM\\Network\\SMB\\OFFICE", "ARCHIVE",
                                 "old,Beta,alpha"),
                  1);
        ASSERT_NO_FATAL_FAILURE(MakeSources("KyNetwork"));
    }
};

TEST_F(KyNetworkTest, TheWalkFromProvidersToFolders) {
    // Each case holds a label, the command, the fields to compare and the expected rows; names
    // found at one level are asked for at the next. Data2 is requested by default but not
    // compared. A DIRECTORY listing gives bare folder names, while the .DOC| listing gives full
    // paths and adds matching files to the subfolders.
    ExpectListed({
        {"providers",
         Listing("ROOT", ""),
         "Desc,Type,Data1",
         {LevelRow("NFS", "ROOT", 13), LevelRow("SMB", "ROOT", 13)}},
        {"a provider's containers",
         Listing("ROOT", "SMB"),
         "Desc,Type,Data1",
         {LevelRow("OFFICE", "ROOT", 15), LevelRow("WORKGROUP", "ROOT", 15)}},
        {"NFS's container",
         Listing("ROOT", "NFS"),
         "Desc,Type,Data1",
         {LevelRow("NFS Servers", "ROOT", 15)}},
        {"a workgroup's servers",
         Listing("ROOT", "WORKGROUP"),
         "Desc,Type,Data1",
         {LevelRow("\\\\filer", "ROOT", 18)}},
        {"a listed workgroup's servers",
         Listing("ROOT", "OFFICE"),
         "Desc,Type,Data1",
         {LevelRow("\\\\ARCHIVE", "ROOT", 18)}},
        {"NFS servers",
         Listing("ROOT", "NFS Servers"),
         "Desc,Type,Data1",
         {LevelRow("\\\\unixhost", "ROOT", 18)}},
        {"a server's shares, bare and sorted without regard to case",
         Listing("ROOT", "\\\\ARCHIVE"),
         "Desc,Type,Data1",
         {LevelRow("alpha", "DIRECTORY", 3), LevelRow("Beta", "DIRECTORY", 3),
          LevelRow("old", "DIRECTORY", 3)}},
        {"mounted shares",
         Listing("DIRECTORY", "\\\\filer"),
         "Desc,Type,Data1",
         {LevelRow("docs", "DIRECTORY", 3), LevelRow("gone", "DIRECTORY", 3),
          LevelRow("Public", "DIRECTORY", 3)}},
        {"a share's folders",
         Listing("DIRECTORY", "\\\\filer\\docs", "Name,Desc,Type,Data1,Data2"),
         "Name,Desc,Type,Data1",
         {"Name=\\\\filer\\docs;Desc=Reports;Type=DIRECTORY;Data1=" + ShellIconLocation(3)}},
        {"a folder below a share in file mode",
         Listing(".DOC|", "\\\\filer\\docs\\Reports", "Name,Desc,Type"),
         "Name,Desc,Type",
         {"Name=\\\\filer\\docs\\Reports;Desc=\\\\filer\\docs\\Reports\\2004;Type=DIRECTORY",
          "Name=\\\\filer\\docs\\Reports;Desc=\\\\filer\\docs\\Reports\\b.doc;Type=.DOC"}},
        {"an NFS export's folders",
         Listing("DIRECTORY", "\\\\unixhost\\home", "Desc"),
         "Desc",
         {"Desc=alice"}},
        {"a name with a single backslash", Listing("ROOT", "OFFICE\\ARCHIVE"), "", {}},
        {"an unknown workgroup", Listing("ROOT", "ELSEWHERE"), "", {}},
    });
}

TEST_F(KyNetworkTest, SharesThatCannotBeReadAndRefusedRequests) {
    struct Case {
        const char* name;
        std::string command;
        int status;
        // False only for the refused request; a listing without rows still has records.
        bool records;
        const char* logged; // nullptr: no line
    };
    // The gone and Public shares both give no rows, but only the missing mount point is logged.
    // ARCHIVE is known from the registry alone, so its share has no local folder to read.
    const std::vector<Case> cases = {
        {"a share whose mount point is gone", Listing("DIRECTORY", "\\\\filer\\gone"), 1, true,
         "Nothing is listed in \\\\filer\\gone: the folder, or the mount point of its share, is "
         "not "
         "there"},
        {"a listed share that is not mounted", Listing(".DOC|", "\\\\ARCHIVE\\old"), 1, true,
         "Nothing is listed in \\\\ARCHIVE\\old: its share is not mounted on this machine"},
        {"a share without a type", Listing("", "\\\\filer\\docs"), 0, false, nullptr},
        {"an empty share folder", Listing("DIRECTORY", "\\\\filer\\Public"), 1, true, nullptr},
    };
    for (const auto& c : cases) {
        // Created anew for each case, so the counts below cover that case's command only.
        LogCapture log;
        const ListingAnswer answer = Both(c.command);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.records, c.records) << c.name;
        EXPECT_EQ(answer.rows, std::vector<std::string>{}) << c.name;
        // The flags are the same for refused and empty answers; status and records tell them
        // apart.
        EXPECT_EQ(answer.flags, 18 | DS_COMPLETE) << c.name;
        if (c.logged)
            EXPECT_EQ(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        else
            EXPECT_EQ(log.lines.size(), 0u) << c.name << "\n" << log.All();
    }
}

TEST_F(KyNetworkTest, NoNetworkGivesEmptyAnswers) {
    // Replaces the table at the path KESTRO_MOUNTS already names. The sources exist by now, so the
    // answers can be empty only if the table is read after they were made.
    tmp.WriteFile("mounts", "/dev/vda / ext4 rw 0 0\n");
    HKEY workgroups = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Network\\SMB", 0, KEY_ALL_ACCESS, &workgroups),
        ERROR_SUCCESS);
    HKEY office = nullptr;
    ASSERT_EQ(RegOpenKeyExA(workgroups, "OFFICE", 0, KEY_ALL_ACCESS, &office), ERROR_SUCCESS);
    RegDeleteValueA(office, "ARCHIVE");
    // Closed before the key is deleted through its parent, so no handle to OFFICE stays open. The
    // SMB key itself remains, yet SMB must no longer be listed as a provider.
    RegCloseKey(office);
    EXPECT_EQ(RegDeleteKeyA(workgroups, "OFFICE"), ERROR_SUCCESS);
    RegCloseKey(workgroups);
    // One name for each level: the top, a provider, a container and a server.
    for (const std::string name : {"", "SMB", "WORKGROUP", "\\\\filer"}) {
        const ListingAnswer answer = Both(Listing("ROOT", name));
        EXPECT_EQ(answer.status, 1) << name;
        EXPECT_EQ(answer.block, "") << name;
        EXPECT_EQ(answer.width, 0) << name;
        EXPECT_EQ(answer.rows, std::vector<std::string>{}) << name;
        EXPECT_EQ(answer.flags, 18 | DS_COMPLETE) << name;
    }
    TStringList list;
    // Seeded so that the zero count below shows the list is emptied even when nothing is found.
    list.Add("left over");
    EXPECT_EQ(NetEnumerate("", true, list), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(KyNetworkTest, NetEnumerateGivesOneLevel) {
    struct Case {
        const char* name;
        std::string resource;
        bool asProvider;
        std::vector<std::string> names;
    };
    // The asProvider flag decides how a name is read: OFFICE gives nothing as a provider but one
    // server as a container. The lower-case \\archive still matches, and the results keep the
    // registry's spelling. Shares come back here as full paths, unlike the bare names in the
    // SELECT listing.
    const std::vector<Case> cases = {
        {"the top: provider names", "", true, {"NFS", "SMB"}},
        {"a provider's containers", "SMB", true, {"OFFICE", "WORKGROUP"}},
        {"a workgroup is no provider", "OFFICE", true, {}},
        {"a container's servers", "OFFICE", false, {"\\\\ARCHIVE"}},
        {"a server's shares, sorted without regard to case",
         "\\\\archive",
         false,
         {"\\\\ARCHIVE\\alpha", "\\\\ARCHIVE\\Beta", "\\\\ARCHIVE\\old"}},
        {"a share is no container", "\\\\filer\\docs", false, {}},
    };
    for (const auto& c : cases) {
        TStringList list;
        EXPECT_EQ(NetEnumerate(c.resource, c.asProvider, list), static_cast<int>(c.names.size()))
            << c.name;
        EXPECT_EQ(Lines(list), c.names) << c.name;
    }
}

} // namespace
