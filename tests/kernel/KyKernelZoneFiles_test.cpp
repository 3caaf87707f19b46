// CREATE BASE and DROP BASE against folders that hold more than a zone: the administrator's
// files, links and sub-folders beside the zone's own files, a refused DROP, and a catalogue
// that cannot be written. Every file that should stay is compared byte for byte.
#include "kernel/Appdef.h"
#include "kernel/KyDataBase.h"
#include "kernel/KyKernel.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/KernelZoneTest.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;

// Every entry below a folder, links not followed: a file's bytes, a link's target.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    // symlink_status looks at the name itself without following a link. A root that does not exist
    // gives an empty map, the same as an empty folder.
    if (!fs::exists(fs::symlink_status(root)))
        return entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // The link test has to come first: is_regular_file follows a link and would record the
        // bytes of the target instead.
        if (entry.is_symlink())
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else
            entries[name] = "folder";
    }
    return entries;
}

// What a fixture writes into a zone file of that name.
std::string ZoneData(const std::string& name) {
    // The name is part of the content, so a leftover can be told from a file the new zone wrote
    // under the same name.
    return "zone data of " + name;
}

// The entries of before whose names are listed, as they were.
std::map<std::string, std::string> Only(const std::map<std::string, std::string>& before,
                                        const std::vector<std::string>& names) {
    // Names absent from before are left out and not stored as empty. An entry that before held and
    // that is later gone or altered therefore makes the two maps differ.
    std::map<std::string, std::string> kept;
    for (const std::string& name : names)
        if (before.count(name))
            kept[name] = before.at(name);
    return kept;
}

// The entries of after whose names are listed.
std::map<std::string, std::string> Now(const std::string& root,
                                       const std::vector<std::string>& names) {
    return Only(Snapshot(root), names);
}

// Supplies folders in which a zone's files lie among foreign ones. The two name lists are kept
// apart: what stands in administrators has to survive CREATE and DROP, what stands in zoneFiles
// has to lose its old content.
class KyKernelZoneFilesTest : public KernelZoneTest {
protected:
    std::string Hive() const { return folder.RegistryDir() + "/HKEY_LOCAL_MACHINE.reg"; }
    // Gives an empty text while no log has been written, so a search in it finds nothing and the
    // test reports a missing line.
    std::string AppLog() const {
        return fs::exists(folder.Path("Intranet Kestrova.log"))
                   ? folder.ReadFile("Intranet Kestrova.log")
                   : std::string();
    }
    // Files that every fixture puts beside a zone's own ones.
    void AddAdministratorsFiles(const std::string& zone) {
        // Several of these names come close to a zone's own: index.txt beside index, Stor_x.CNK
        // beside the numbered chunks, database.ini.bak beside the temporaries. A looser name check
        // would delete them.
        folder.WriteFile(zone + "/letter.txt", "keep me");
        folder.WriteFile(zone + "/index.txt", "an administrator's index");
        folder.WriteFile(zone + "/Stor_x.CNK", "not a chunk name");
        folder.WriteFile(zone + "/database.ini.bak", "a copy");
        folder.WriteFile(zone + "/.hidden", "dot names stay");
        folder.WriteFile(zone + "/sub/keep.txt", "a sub-folder's file");
        folder.WriteFile("outside/target.txt", "what a link points to");
        folder.WriteFile("outside/chunk.bin", "a link named as a chunk points here");
        fs::create_symlink(folder.Path("outside/target.txt"), folder.Path(zone + "/notes.lnk"));
        // This link bears a valid chunk name, so it is expected to go, while the file it points to
        // must stay. That is why Stor_7.CNK is missing from the administrators list.
        fs::create_symlink(folder.Path("outside/chunk.bin"), folder.Path(zone + "/Stor_7.CNK"));
        fs::create_symlink(folder.Path("outside"), folder.Path(zone + "/linked-folder"));
    }
    const std::vector<std::string> administrators = {
        "letter.txt", "index.txt",    "Stor_x.CNK", "database.ini.bak", ".hidden",
        "sub",        "sub/keep.txt", "notes.lnk",  "linked-folder"};
    // Every name the zone writes, with its temporaries.
    const std::vector<std::string> zoneFiles = {"database.ini.tmpAb12Cd",
                                                "database.log",
                                                "index.new",
                                                "Stor_0.CNK",
                                                "Stor_12.CNK",
                                                "NAME.srec",
                                                "NAME.sidx",
                                                "NAME.srec.tmp123456",
                                                "NAME.sidx.tmp987",
                                                "Block_0.IND",
                                                "Block_0.CNK",
                                                "Block_0.JNL",
                                                "Block_15.IND",
                                                "Postings.KYP",
                                                "Postings.KYP.tmpQ7x2",
                                                "Positions.KYP",
                                                "Positions.KYP.tmpa1B2"};
    // Neither database.ini nor index is written here. A test that needs a folder to pass for a
    // zone writes database.ini itself.
    void AddZoneFiles(const std::string& zone) {
        for (const std::string& name : zoneFiles)
            folder.WriteFile((fs::path(zone) / name).string(), ZoneData(name));
    }
};

TEST(KyDataBase, ZoneFileNamesAreTheNamesTheSystemWrites) {
    struct Case {
        const char* name;
        bool zone;
    };
    // The names are compared with their exact case, and the number in Stor_ and Block_ names needs
    // at least one digit and nothing else, so Stor_1a.CNK is refused. A temporary needs something
    // after .tmp: letters and digits behind database.ini and the KYP files, but digits alone
    // behind srec and sidx, so NAME.srec.tmpx1 is refused. A bare .srec has no field name in front
    // and does not count.
    const Case cases[] = {
        {"database.ini", true},
        {"database.ini.tmpA1b2C3", true},
        {"database.ini.tmp", false},
        {"database.ini.bak", false},
        {"database.ini.tmp-1", false},
        {"DATABASE.INI", false},
        {"database.log", true},
        {"index", true},
        {"index.new", true},
        {"index.old", false},
        {"Stor_0.CNK", true},
        {"Stor_123.CNK", true},
        {"Stor_.CNK", false},
        {"Stor_1a.CNK", false},
        {"stor_1.cnk", false},
        {"NAME.srec", true},
        {"DATE.sidx", true},
        {"NAME.srec.tmp1234567890", true},
        {"NAME.sidx.tmp12", true},
        {"NAME.srec.tmp", false},
        {"NAME.srec.tmpx1", false},
        {"NAME.srecord", false},
        {".srec", false},
        {"Block_0.IND", true},
        {"Block_10.CNK", true},
        {"Block_3.JNL", true},
        {"Block_3.TXT", false},
        {"Block_.IND", false},
        {"Postings.KYP", true},
        {"Postings.KYP.tmpZ9y8", true},
        {"Postings.KYP.tmp", false},
        {"Postings.KYP.old", false},
        {"Positions.KYP", true},
        {"Positions.KYP.tmp3c4d", true},
        {"Positions.KYP.old", false},
        {"letter.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsZoneFileName(c.name), c.zone) << c.name;
}

TEST_F(KyKernelZoneFilesTest, CreateOverAnOldZoneDeletesOnlyTheOldZonesFiles) {
    // The database.ini marks the folder as an old zone's, which lets CREATE BASE take it over; a
    // folder with foreign files and no such file is refused in the next test.
    folder.WriteFile("zones/Old/database.ini", "[DataBase]\r\nName=Old\r\nSubjectArea=Test\r\n");
    AddZoneFiles("zones/Old");
    AddAdministratorsFiles("zones/Old");
    const auto before = Snapshot(folder.Path("zones/Old"));
    const auto outside = Snapshot(folder.Path("outside"));

    // Exec gives the command's result together with the connection's last status; 1 and 1 mean
    // success.
    EXPECT_EQ(Exec(system, CreateZone("Old")), std::make_pair(1, 1));
    EXPECT_EQ(Now(folder.Path("zones/Old"), administrators), Only(before, administrators));
    EXPECT_EQ(Snapshot(folder.Path("outside")), outside) << "no link was followed";
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Path("zones/Old/Stor_7.CNK"))))
        << "a link with a zone file's name goes as a name";
    // The new zone may already have written a file under one of these names, so finding the name
    // is no error. Only the old content must be gone.
    for (const std::string& name : zoneFiles) {
        if (fs::exists(folder.Path("zones/Old/" + name))) {
            EXPECT_NE(folder.ReadFile("zones/Old/" + name), ZoneData(name))
                << name << ": the new zone's own file, if any";
        }
    }
    EXPECT_NE(folder.ReadFile("zones/Old/database.ini").find("Name=Old"), std::string::npos);
    const std::string log = AppLog();
    // Files left in the folder are reported in the log with their Windows path, but names
    // beginning with a dot are passed over there.
    EXPECT_NE(log.find("Kept " + folder.WinPath("zones\\Old\\letter.txt")), std::string::npos)
        << log;
    EXPECT_EQ(log.find(".hidden"), std::string::npos) << log;
}

TEST_F(KyKernelZoneFilesTest, CreateLeavesForeignFoldersAndFoldersBehindLinksAlone) {
    // A folder of someone else's, reached through a link named as the zone: refused as any
    // foreign folder.
    folder.WriteFile("elsewhere/Docs/letter.txt", "keep me");
    // The folder behind this link has no database.ini, so creating Docs must fail with status 258
    // and leave the link in place.
    fs::create_symlink(folder.Path("elsewhere/Docs"), folder.Path("zones/Docs"));
    // An old zone's folder behind a link: the link goes, the folder it points to stays.
    folder.WriteFile("elsewhere/Moved/database.ini", "[DataBase]\r\nName=Moved\r\n");
    folder.WriteFile("elsewhere/Moved/Stor_0.CNK", "the old zone's records");
    folder.WriteFile("elsewhere/Moved/letter.txt", "keep me too");
    fs::create_symlink(folder.Path("elsewhere/Moved"), folder.Path("zones/Moved"));
    // Taken above both targets, so one comparison at the end covers the refused folder and the old
    // zone's folder together.
    const auto elsewhere = Snapshot(folder.Path("elsewhere"));

    EXPECT_EQ(Exec(system, CreateZone("Docs")), std::make_pair(0, 258));
    EXPECT_TRUE(fs::is_symlink(folder.Path("zones/Docs")));
    EXPECT_EQ(Exec(system, CreateZone("Moved")), std::make_pair(1, 1));
    EXPECT_FALSE(fs::is_symlink(folder.Path("zones/Moved")));
    // The link has been replaced by a real folder that holds the new zone's index; nothing was
    // written through the link to the old place.
    EXPECT_TRUE(fs::exists(folder.Path("zones/Moved/index")));
    EXPECT_EQ(Snapshot(folder.Path("elsewhere")), elsewhere);
}

TEST_F(KyKernelZoneFilesTest, DropOfAnAttachedFolderKeepsItsDocuments) {
    // The ini file alone makes this folder of documents attachable: it names the zone, its subject
    // area and the index server to use.
    folder.WriteFile("docs/database.ini", "[DataBase]\r\nName=Docs\r\nSubjectArea=Test\r\n"
                                          "Server=KyTestPersistent\r\n");
    folder.WriteFile("docs/report.doc", std::string("\xD0\xCF\x11\xE0 a document", 14));
    folder.WriteFile("docs/plan.txt", "the plan");
    AddAdministratorsFiles("docs");
    ASSERT_EQ(kernel->AttachDataBase(folder.WinPath("docs")), 1);
    const int zone = kernel->Connect("Docs");
    // A result above 1000 is a data set handle, so the attached zone has really been opened and
    // searched before it is dropped.
    ASSERT_GT(kernel->ExecSQL(zone, "SELECT Count FROM Storage.tbStorage"), 1000);
    kernel->Disconnect(zone);
    // Added after the search and the disconnect, so the zone was opened without these made-up
    // contents and meets them first when it is dropped.
    AddZoneFiles("docs");
    std::vector<std::string> kept = administrators;
    kept.insert(kept.end(), {"report.doc", "plan.txt"});
    const auto before = Snapshot(folder.Path("docs"));
    const auto outside = Snapshot(folder.Path("outside"));

    EXPECT_EQ(Exec(system, "DROP BASE Docs"), std::make_pair(1, 1));
    EXPECT_EQ(Now(folder.Path("docs"), kept), Only(before, kept));
    EXPECT_EQ(Snapshot(folder.Path("outside")), outside);
    // Unlike CREATE, DROP writes no new files, so here each name itself must be gone.
    // symlink_status also notices a link that is left over, even one whose target is missing.
    for (const std::string& name : zoneFiles)
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Path("docs/" + name)))) << name;
    // These three are not in zoneFiles: the ini file that the test wrote, the index, and the link
    // that bears a chunk's name.
    for (const char* name : {"database.ini", "index", "Stor_7.CNK"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Path(std::string("docs/") + name))))
            << name;
    EXPECT_TRUE(RegisteredZones().empty());
    const std::string log = AppLog();
    EXPECT_NE(log.find("Kept " + folder.WinPath("docs\\report.doc")), std::string::npos) << log;
}

TEST_F(KyKernelZoneFilesTest, DropOfAZoneBehindALinkRemovesTheLinkAlone) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    // The administrator moves the zone to another disk and links it back.
    fs::rename(folder.Path("zones/Zone1"), folder.Path("disk2-Zone1"));
    fs::create_symlink(folder.Path("disk2-Zone1"), folder.Path("zones/Zone1"));
    const auto moved = Snapshot(folder.Path("disk2-Zone1"));
    // An empty snapshot would let the comparison after the DROP succeed without showing anything,
    // so the moved zone must have files.
    ASSERT_FALSE(moved.empty());

    EXPECT_EQ(Exec(system, "DROP BASE Zone1"), std::make_pair(1, 1));
    // Asks for the link itself; a plain exists would follow it and answer for the folder on the
    // other side.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Path("zones/Zone1"))));
    EXPECT_EQ(Snapshot(folder.Path("disk2-Zone1")), moved) << "the link's target is never touched";
    EXPECT_TRUE(RegisteredZones().empty());
}

TEST_F(KyKernelZoneFilesTest, ARefusedDropLeavesEveryConnectionAsItWas) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    const int issuer = kernel->Connect("Zone1"); // first in the list
    const int other = kernel->Connect("Zone1");
    const auto before = Snapshot(folder.Path("zones/Zone1"));
    // The command comes over a connection to the very zone it would drop, while a second
    // connection is open too. It must fail with status 262 before anything is closed or deleted.
    EXPECT_EQ(Exec(issuer, "DROP BASE Zone1"), std::make_pair(0, 262));
    // Both connections must still answer a search, with a handle above 1000 and status 1. Testing
    // the issuer alone would miss a refusal that had already cut off the others.
    for (const int connection : {issuer, other}) {
        const auto [result, status] = Exec(connection, "SELECT Count FROM Storage.tbStorage");
        EXPECT_GT(result, 1000) << connection;
        EXPECT_EQ(status, 1) << connection;
    }
    EXPECT_EQ(Snapshot(folder.Path("zones/Zone1")), before);
    EXPECT_EQ(RegisteredZones().size(), 1u);
}

TEST_F(KyKernelZoneFilesTest, ACatalogueThatCannotBeWrittenChangesNothing) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    // Kept in full, both to derive the damaged form from it and to restore it at the end.
    const std::string hive = folder.ReadFile("registry/HKEY_LOCAL_MACHINE.reg");
    struct Case {
        const char* name;
        std::string hive;
    };
    const Case cases[] = {
        {"a hive cut by 7 bytes", hive.substr(0, hive.size() - 7)},
        {"a hive of 0 bytes", ""},
    };
    for (const Case& c : cases) {
        folder.WriteFile("registry/HKEY_LOCAL_MACHINE.reg", c.hive);
        // Covers the whole zones folder, so it shows a file missing from Zone1 as well as anything
        // left behind for Zone2.
        const auto zones = Snapshot(folder.Path("zones"));
        // The catalogue has to be found unusable before the folder is made or a file deleted;
        // otherwise a refused command would leave the disk and the catalogue at odds.
        EXPECT_EQ(Exec(system, CreateZone("Zone2")), std::make_pair(0, 0)) << c.name;
        EXPECT_FALSE(fs::exists(folder.Path("zones/Zone2"))) << c.name;
        EXPECT_EQ(Exec(system, "DROP BASE Zone1"), std::make_pair(0, 0)) << c.name;
        EXPECT_EQ(Snapshot(folder.Path("zones")), zones) << c.name;
        // The damaged hive must keep its exact bytes. Writing a fresh one over it would lose the
        // entries that could still be recovered.
        EXPECT_EQ(folder.ReadFile("registry/HKEY_LOCAL_MACHINE.reg"), c.hive) << c.name;
        const int zone = kernel->Connect("Zone1");
        EXPECT_GT(zone, 0) << c.name << ": the zone stays catalogued";
        // Released in each round, so no connection to Zone1 is open when the last DROP has to
        // succeed.
        kernel->Disconnect(zone);
    }
    folder.WriteFile("registry/HKEY_LOCAL_MACHINE.reg", hive);
    EXPECT_EQ(Exec(system, "DROP BASE Zone1"), std::make_pair(1, 1)) << "a sound hive again";
}

TEST_F(KyKernelZoneFilesTest, ACatalogueDamagedWhileAZoneIsMadeTakesTheZoneOutAgain) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    const std::string hive = folder.ReadFile("registry/HKEY_LOCAL_MACHINE.reg");
    // The folder passes for an old zone's, so CREATE BASE may take it over, and the letter is the
    // one file in it that has to outlast the attempt.
    folder.WriteFile("zones/Old/database.ini", "[DataBase]\r\nName=Old\r\n");
    folder.WriteFile("zones/Old/letter.txt", "keep me");
    struct Case {
        const char* name;
        const char* folder;
        bool folderStays;
    };
    const Case cases[] = {
        {"a new folder", "New", false},
        {"an old zone's folder with a letter", "Old", true},
    };
    for (const Case& c : cases) {
        // The round before left the hive cut, so each case starts by restoring it. Otherwise the
        // command would already fail at its first check and never reach the index server.
        folder.WriteFile("registry/HKEY_LOCAL_MACHINE.reg", hive);
        const auto before = Snapshot(folder.Path("zones/Zone1"));
        // The index server cuts the hive when it is told to create, after the check.
        EXPECT_EQ(Exec(system, CreateZone(c.folder, "KyTestCutsCatalogue")), std::make_pair(0, 0))
            << c.name;
        // Connect answers 0 for a name that is not in the catalogue, so the half-made zone must
        // also be gone from the running kernel.
        EXPECT_EQ(kernel->Connect(c.folder), 0) << c.name << ": not in the catalogue";
        EXPECT_EQ(folder.ReadFile("registry/HKEY_LOCAL_MACHINE.reg"),
                  hive.substr(0, hive.size() - 7))
            << c.name << ": the damaged hive is left as it is";
        const auto left = Snapshot(folder.Path(std::string("zones/") + c.folder));
        using Entries = std::map<std::string, std::string>;
        // For Old just the letter remains: the old database.ini went when the zone was made and is
        // not brought back. For New an empty map is expected.
        const Entries kept = c.folderStays ? Entries{{"letter.txt", "keep me"}} : Entries();
        EXPECT_EQ(left, kept) << c.name << ": only what was there before the zone stays";
        // Taking the failed zone out again must not touch the zone that was there before it.
        EXPECT_EQ(Snapshot(folder.Path("zones/Zone1")), before) << c.name;
    }
}

} // namespace
