/*
 * Drives a kernel through command text and direct calls, then checks the returned results and
 * statuses, the folders on disk and the zone list in the registry. Exec gives a pair of result and
 * status, while ExecSQL gives the bare result, which for a query is a handle that Fetch turns into
 * a data set. Many tests first create Zone1 on the system connection, connect to it, and then
 * choose which of the two connections runs a command, because the same text can be accepted on one
 * and refused on the other. The catalogue tests end the kernel and build another, since the zone
 * list passes to the registry at the end and is read back at the start.
 */
#include "kernel/Appdef.h"
#include "kernel/KyFlags.h"
#include "kernel/KyKernel.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/KernelZoneTest.h"
#include "tests/support/StringLists.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class KyKernelTest : public KernelZoneTest {
protected:
    // A failed fetch gives an empty list, the same as a set without rows. The result of ExecSQL
    // can therefore be passed straight in: if the query was refused, the comparison in the test
    // fails instead of reading through a null pointer.
    std::vector<std::string> Column(int handle, const std::string& field) {
        KyDataSet* set = nullptr;
        std::vector<std::string> values;
        if (!kernel->Fetch(handle, set))
            return values;
        // FieldAsText takes no row number, so the set's own RowIndex is the cursor. The loop
        // leaves it one past the last row, and later code that reads the same set must place it
        // again.
        for (set->RowIndex = 0; set->RowIndex < set->RowCount(); ++set->RowIndex)
            values.push_back(set->FieldAsText(field));
        return values;
    }
};

TEST_F(KyKernelTest, CreateBaseMakesTheZoneAndItsFiles) {
    // The system connection holds handle 1, which is why the first zone connection below is
    // expected to be 2. A further Connect placed in between would shift that number.
    EXPECT_EQ(system, 1);
    EXPECT_EQ(Exec(system, CreateZone("Zone1")), std::make_pair(1, 1));
    const std::string zone = "zones/Zone1/";
    EXPECT_TRUE(fs::exists(folder.Path(zone + "database.ini")));
    EXPECT_TRUE(fs::exists(folder.Path(zone + "index")));
    const std::string ini = folder.ReadFile(zone + "database.ini");
    EXPECT_NE(ini.find("Name=Zone1"), std::string::npos);
    EXPECT_NE(ini.find("SubjectArea=Test"), std::string::npos);
    EXPECT_EQ(RegisteredZones(), std::vector<std::string>{folder.WinPath(zone + "database.ini")});
    EXPECT_EQ(kernel->Connect("Zone1"), 2);
    // Zero stands for no connection; a good handle is above zero.
    EXPECT_EQ(kernel->Connect("zone1"), 0) << "names are exact";
}

// Each refused command has result 0, so the cases differ only in the status and in the folder left
// behind.
TEST_F(KyKernelTest, CreateBaseFailures) {
    folder.WriteFile("zones/Foreign/keep.txt", "not a zone");
    struct Case {
        const char* name;
        std::string command;
        int status;
        const char* leftFolder; // a folder that stays (empty: none is made)
    };
    // The names carry the cases: ".." and a name with backslashes are refused with 4096 before a
    // folder is expected. The literal "a\\\\b" reaches the command as a, two backslashes and b.
    // The two commands written out by hand are those that need an unknown subject area or an empty
    // name.
    const Case cases[] = {
        {"unknown subject area",
         "CREATE BASE Z1 ON " + folder.WinPath("zones") +
             " WHERE SERVER=KyTestPersistent AND SA=None",
         0, ""},
        {"index server that cannot be made", CreateZone("Z2", "KyNoSuchServer"), 0, "zones/Z2"},
        {"index server that fails to open", CreateZone("Z3", "KyTestFailOpen"), 0, "zones/Z3"},
        {"existing foreign folder is left alone", CreateZone("Foreign"), 258, "zones/Foreign"},
        {"not one plain folder name", CreateZone(".."), 4096, ""},
        {"a path as a name", CreateZone("a\\\\b"), 4096, ""},
        {"no name", "CREATE BASE  ON x WHERE SA=Test", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Exec(system, c.command), std::make_pair(0, c.status)) << c.name;
        if (*c.leftFolder) {
            EXPECT_TRUE(fs::exists(folder.Path(c.leftFolder))) << c.name;
        }
    }
    // Status 258 must mean that the folder was not touched, so the file placed there beforehand
    // still has its text.
    EXPECT_EQ(folder.ReadFile("zones/Foreign/keep.txt"), "not a zone");
    // Z2 and Z3 leave folders behind but must not be registered: a folder alone does not make a
    // zone.
    EXPECT_TRUE(RegisteredZones().empty());
    // The order matters: Z4 has to be created by this line so that the next one meets a name
    // already in use.
    EXPECT_EQ(Exec(system, CreateZone("Z4", "")), std::make_pair(1, 1)) << "no index server";
    EXPECT_EQ(Exec(system, CreateZone("Z4")), std::make_pair(0, 0)) << "name taken";
}

TEST_F(KyKernelTest, UpperCaseZoneNamesHoldNoKeywords) {
    // Each name contains the letters ON: LONDON twice, CONTRACTS in the middle, ONWARD at its
    // start. A parser that looked for the keyword without regard to word limits would cut the name
    // there.
    for (const char* name : {"LONDON", "CONTRACTS", "ONWARD"})
        EXPECT_EQ(Exec(system, CreateZone(name)), std::make_pair(1, 1)) << name;
    // The rows are expected in the order of creation, not sorted by name.
    EXPECT_EQ(Column(kernel->ExecSQL(system, "SELECT Info FROM DataBases"), "Name"),
              (std::vector<std::string>{"LONDON", "CONTRACTS", "ONWARD"}));
}

TEST_F(KyKernelTest, QuotedNamesAndFoldersHoldKeywords) {
    // The parent folder is made first, and its name holds both ON and WHERE. With the zone name
    // and the title, each of the three keywords ON, WHERE and AND appears inside quotes as well as
    // in its real place.
    folder.MakeDir("zones/by ON and WHERE");
    const std::string parent = folder.WinPath("zones/by ON and WHERE");
    EXPECT_EQ(Exec(system, "CREATE BASE \"Sales ON Monday\" ON \"" + parent +
                               "\" WHERE TITLE=\"Smith AND Sons\" AND SERVER=\"KyTestPersistent\" "
                               "AND SA=\"Test\""),
              std::make_pair(1, 1));
    // The quotes belong to the command only: the folder, the ini values and the name given to
    // Connect are all without them.
    const std::string ini = folder.ReadFile("zones/by ON and WHERE/Sales ON Monday/database.ini");
    EXPECT_NE(ini.find("Name=Sales ON Monday"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Title=Smith AND Sons"), std::string::npos) << ini;
    EXPECT_GT(kernel->Connect("Sales ON Monday"), 0);
}

TEST_F(KyKernelTest, DropBaseWaitsForTheZonesConnections) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    const int zone = kernel->Connect("Zone1");
    // The open connection makes the drop fail with 262. The next two checks show that it fails as
    // a whole: both the index and the registry entry are still there, so nothing was removed
    // before the refusal.
    EXPECT_EQ(Exec(system, "DROP BASE Zone1"), std::make_pair(0, 262));
    EXPECT_TRUE(fs::exists(folder.Path("zones/Zone1/index")));
    EXPECT_EQ(RegisteredZones().size(), 1u);
    // DetachDataBase returns its status directly, and meets the same 262 while the connection is
    // open. The kernel's own name is refused with a different status, 256.
    EXPECT_EQ(kernel->DetachDataBase("Zone1"), 262);
    EXPECT_EQ(kernel->DetachDataBase("Kernel"), 256);
    // Only after this call can the same DROP BASE succeed.
    kernel->Disconnect(zone);
    EXPECT_EQ(Exec(system, "DROP BASE Zone1"), std::make_pair(1, 1));
    EXPECT_FALSE(fs::exists(folder.Path("zones/Zone1")));
    EXPECT_TRUE(RegisteredZones().empty());
    // With the zone gone, its name gives status 0, while a command with no name at all gives 4096.
    EXPECT_EQ(Exec(system, "DROP BASE Zone1"), std::make_pair(0, 0));
    EXPECT_EQ(Exec(system, "DROP BASE"), std::make_pair(0, 4096));
}

TEST_F(KyKernelTest, ZonesNeverShareAFolder) {
    // Creating, dropping and creating again shows that a drop leaves neither the name nor the
    // folder occupied.
    ASSERT_EQ(Exec(system, CreateZone("X")).first, 1);
    ASSERT_EQ(Exec(system, "DROP BASE X").first, 1);
    ASSERT_EQ(Exec(system, CreateZone("X")).first, 1);
    // The zone Y lives in the folder X (attached after its folder was renamed).
    ASSERT_EQ(kernel->DetachDataBase("X"), 1);
    // Rewriting the ini by hand stands for the rename. It comes after the detach, so that the
    // attach below reads the name Y from a folder still called X.
    folder.WriteFile("zones/X/database.ini",
                     "[DataBase]\r\nName=Y\r\nSubjectArea=Test\r\nServer=KyTestPersistent\r\n");
    ASSERT_EQ(kernel->AttachDataBase(folder.WinPath("zones\\X")), 1);
    const int y = kernel->Connect("Y");
    // The name X is free in the catalogue by now, but its folder is taken by Y. The refusal has to
    // come from the folder, with the same 258 that a foreign folder gives.
    EXPECT_EQ(Exec(system, CreateZone("X")), std::make_pair(0, 258));
    EXPECT_TRUE(fs::exists(folder.Path("zones/X/index")));
    EXPECT_NE(folder.ReadFile("zones/X/database.ini").find("Name=Y"), std::string::npos);
    // Handles of result sets start at 1001, so a value above 1000 means that a set was opened and
    // that Y still works after the refused creation.
    EXPECT_GT(kernel->ExecSQL(y, "SELECT Count FROM Storage.tbStorage"), 1000);
}

TEST_F(KyKernelTest, DropBaseOnTheZonesOwnConnectionClosesItsSourcesFirst) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    const int zone = kernel->Connect("Zone1");
    // The same command sent from the system connection is refused while a zone connection is open.
    // Here the one open connection is the sender itself, and that does not block the drop.
    EXPECT_EQ(Exec(zone, "DROP BASE Zone1"), std::make_pair(1, 1));
    EXPECT_FALSE(fs::exists(folder.Path("zones/Zone1")));
    // A further command on this handle opens no set and leaves 4102 as the status.
    EXPECT_EQ(Exec(zone, "SELECT Count FROM Storage.tbStorage"), std::make_pair(0, 4102));
}

TEST_F(KyKernelTest, ConditionsSplitOutsideBracketedValues) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    // The bracketed value holds a double quote and the word AND. Either would upset a split that
    // ignored the brackets: the quote would seem unclosed, and the text would fall into three
    // conditions instead of two.
    const int rows = kernel->ExecSQL(
        system,
        "SELECT A FROM KyTestOnce.tbTest WHERE RData=TXT:[[5\" screen AND more]] AND IDD=3");
    KyDataSet* set = nullptr;
    ASSERT_TRUE(kernel->Fetch(rows, set));
    // The count is asserted, not just expected, because the lines below read entries 0 and 1.
    ASSERT_EQ(set->Where->Count(), 2);
    // For RData the condition takes its name from the prefix before the colon, so
    // RData=TXT:[[...]] is listed as TXT. A plain condition such as IDD=3 keeps the name on its
    // left side.
    EXPECT_EQ(set->Where->Get(0)->Name, "TXT");
    EXPECT_EQ(set->Where->Get(0)->Value, "5\" screen AND more");
    EXPECT_EQ(set->Where->Get(1)->Name, "IDD");
    EXPECT_EQ(set->Where->Get(1)->Value, "3");
    EXPECT_EQ(Exec(system, "SELECT A FROM KyTestOnce.tbTest WHERE RData=TXT:[[open"),
              std::make_pair(0, 147))
        << "an unclosed bracketed value cannot be read";
}

TEST_F(KyKernelTest, SystemTables) {
    // This must stay the first query of the test, since the check below relies on its set having
    // the handle 1001.
    EXPECT_EQ(Column(kernel->ExecSQL(system, "SELECT Info FROM SubjectAreas"), "Title"),
              std::vector<std::string>{"Test documents"});
    KyDataSet* set = nullptr;
    EXPECT_TRUE(kernel->Fetch(1001, set)) << "the first result set is 1001";
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    const int bases = kernel->ExecSQL(system, "SELECT Info FROM DataBases");
    ASSERT_TRUE(kernel->Fetch(bases, set));
    EXPECT_EQ(set->RowWidth, 5);
    // The table gives the zone's folder, whereas the registry entry gives the path of the
    // database.ini inside it.
    EXPECT_EQ(set->FieldAsText("Path"), folder.WinPath("zones\\Zone1"));
    EXPECT_EQ(set->FieldAsText("ServerName"), "KyTestPersistent");
    ASSERT_TRUE(
        kernel->Fetch(kernel->ExecSQL(system, "SELECT Info FROM SubjectAreas.Test.Recs"), set));
    std::vector<std::string> recs;
    // Walked by hand because the test needs the name of the field that RData resolves to in each
    // row, and Column returns only values.
    for (set->RowIndex = 0; set->RowIndex < set->RowCount(); ++set->RowIndex)
        recs.push_back(set->FieldByName("RData")->Name);
    EXPECT_EQ(recs, (std::vector<std::string>{"NAME", "TXT", "DD", "KEY", "SIZE"}));
    EXPECT_EQ(set->Records->Get(1)->Flags & FIELD_RDATA, FIELD_RDATA) << "names mapped";
    // Runs before the zone is connected, so the system connection is the only row.
    EXPECT_EQ(Column(kernel->ExecSQL(system, "SELECT Info FROM Connections"), "Handle"),
              std::vector<std::string>{"1"});
    const int zone = kernel->Connect("Zone1");
    // The system connection has just answered this query; a zone connection does not know the
    // source and gives 4103.
    EXPECT_EQ(Exec(zone, "SELECT Info FROM DataBases"), std::make_pair(0, 4103));
    EXPECT_EQ(Column(kernel->ExecSQL(system, "SELECT Info FROM KyTestOnce"), "Name"),
              std::vector<std::string>{"tbTest"})
        << "a kernel-level source opened on first use";
    EXPECT_EQ(Exec(system, "SELECT Info FROM KyNoSuchSource"), std::make_pair(0, 4103));
    // A source that could not be opened still stays in the list under its name, so being found
    // there does not mean that it can be used.
    EXPECT_NE(kernel->DataSources->Find("KyNoSuchSource"), nullptr);
}

TEST_F(KyKernelTest, CommandStatusesOnAZone) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    const int zone = kernel->Connect("Zone1");
    struct Case {
        const char* name;
        std::string command;
        int result; // -1: a result-set handle
        int status;
    };
    // All cases run in turn on one connection, and only the count query is expected to give a set.
    // KILL 1 names the system connection, whose handle is 1, and is refused because the sender is
    // another one.
    const Case cases[] = {
        {"lower-case verb", "select Count FROM Storage.tbStorage", 0, 147},
        {"unknown verb", "FETCH Count FROM Storage.tbStorage", 0, 147},
        {"line break outside a bracketed value", "SELECT Count\r\nFROM Storage.tbStorage", 0, 147},
        {"odd quotes", "DELETE * FROM Storage.tbStorage WHERE IDD=\"4", 0, 147},
        {"verb alone", "SELECT", 0, 147},
        {"field list without conditions", "SELECT Name FROM Storage.tbStorage", 0, 0},
        {"count without conditions", "SELECT Count FROM Storage.tbStorage", -1, 1},
        {"unknown source", "SELECT RData FROM Files WHERE IDD=1", 0, 4103},
        {"table not announced", "DELETE * FROM Storage.tbRecStorage WHERE IDD=1", 0, 0x100006},
        {"delete without conditions", "DELETE * FROM Storage.tbStorage", 0, 0},
        {"update passes the table check, the store refuses",
         "UPDATE Storage.tbStorage SET a WHERE IDD=1", 0, 0},
        {"dataset that is not open", "INSERT Storage.tbStorage DATASET VALUES( 7 )", 0, 4097},
        {"dataset that is not a number", "INSERT Storage.tbStorage DATASET VALUES( x )", 0, 4097},
        {"insert on another source", "INSERT Files.tb a VALUES( 1 )", 0, 4103},
        {"kill of another connection", "KILL 1", 0, 4096},
        {"kill without a number", "KILL x", 0, 112},
    };
    for (const auto& c : cases) {
        const auto [result, status] = Exec(zone, c.command);
        // The exact handle depends on how many sets were opened earlier, so only the lower limit
        // is checked.
        if (c.result < 0)
            EXPECT_GT(result, 1000) << c.name;
        else
            EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    // The 1 is the status left by CREATE BASE at the start of the test, which could not be read
    // from a connection that had ended.
    EXPECT_EQ(kernel->GetLastResult(system), 1) << "the system connection was not killed";
}

TEST_F(KyKernelTest, InsertBorrowsAnotherSetsRecordsAndKeepsLongValues) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    const int zone = kernel->Connect("Zone1");
    // This set belongs to the system connection, while the insert that uses it runs on the zone
    // connection. Handles are thus shared across connections.
    const int rows = kernel->ExecSQL(system, "SELECT A,B FROM KyTestOnce.tbTest WHERE A=1");
    ASSERT_GT(rows, 1000);
    KyDataSet* source = nullptr;
    ASSERT_TRUE(kernel->Fetch(rows, source));
    // Kept so that the pointer can be compared after the insert. If the insert took the records
    // over, the source set would lose them or free them a second time.
    KyRecBlock* records = source->Records;
    EXPECT_EQ(Exec(zone, "INSERT Storage.tbStorage DATASET VALUES( " + std::to_string(rows) + " )"),
              std::make_pair(1, 1));
    EXPECT_EQ(kernel->GetResultValue(zone), 1) << "the new document's ID";
    EXPECT_EQ(source->Records, records) << "borrowed records stay with their own set";

    // The value is 8 + 20000 + 7 = 20015 characters long, so a fixed buffer of a smaller size
    // would cut it. It also holds a comma, which must not end the value because it stands inside
    // quotes.
    const std::string descriptor = "FILE|C:\\" + std::string(20000, 'd') + ",x.doc|";
    EXPECT_EQ(
        Exec(zone, "INSERT Storage.tbStorage IDD,RData VALUES( 1,DD:\"" + descriptor + "\" )"),
        std::make_pair(1, 1));
    EXPECT_EQ(
        Exec(zone, "INSERT Storage.tbStorage IDD,RData VALUES( 1,TXT:[[line one\r\nline two]] )"),
        std::make_pair(1, 1))
        << "a line break inside a bracketed value is readable";
    // Both inserts above gave IDD 1, so one read of that document is expected to return the DD and
    // the TXT value together.
    const int read = kernel->ExecSQL(zone, "SELECT RData FROM Storage.tbStorage WHERE IDD=1");
    KyDataSet* set = nullptr;
    ASSERT_TRUE(kernel->Fetch(read, set));
    ASSERT_NE(set->FieldByName("DD"), nullptr);
    EXPECT_EQ(set->FieldByName("DD")->Value, descriptor) << "the command is read to its end";
    EXPECT_EQ(set->FieldByName("TXT")->Value, "line one\r\nline two");
    const int count = kernel->ExecSQL(zone, "SELECT Count FROM Storage.tbStorage");
    ASSERT_TRUE(kernel->Fetch(count, set));
    // A count is read from ResultValue, not from a row. It is 1 because the two later inserts
    // added to the existing document instead of making new ones.
    EXPECT_EQ(set->ResultValue, 1);
}

TEST_F(KyKernelTest, ConnectionsAndHandles) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    const int zone = kernel->Connect("Zone1");
    // Three sets on the zone connection and one on the system connection: the kill has to close
    // the first three and leave the fourth open.
    std::vector<int> sets;
    for (int i = 0; i < 3; ++i)
        sets.push_back(kernel->ExecSQL(zone, "SELECT Count FROM Storage.tbStorage"));
    const int kept = kernel->ExecSQL(system, "SELECT Info FROM DataBases");
    EXPECT_EQ(Exec(zone, "KILL " + std::to_string(zone)), std::make_pair(1, 0))
        << "the killed connection is gone";
    KyDataSet* set = nullptr;
    for (const int handle : sets)
        EXPECT_FALSE(kernel->Fetch(handle, set)) << handle;
    EXPECT_TRUE(kernel->Fetch(kept, set));

    const int again = kernel->Connect("Zone1");
    const int open = kernel->ExecSQL(again, "SELECT Count FROM Storage.tbStorage");
    // Disconnect reports 1 once. A second call with the same handle, or a call with 0, does
    // nothing and returns 0, and a query on the ended handle returns 0 as well.
    EXPECT_EQ(kernel->Disconnect(again), 1);
    EXPECT_FALSE(kernel->Fetch(open, set)) << "a connection's sets close before its sources";
    EXPECT_EQ(kernel->Disconnect(again), 0);
    EXPECT_EQ(kernel->Disconnect(0), 0);
    EXPECT_EQ(kernel->ExecSQL(again, "SELECT Count FROM Storage.tbStorage"), 0);
    // The set that outlived the kill is closed here by its handle, which is then unknown to the
    // second call.
    EXPECT_EQ(kernel->CloseHandle(kept), 1);
    EXPECT_EQ(kernel->CloseHandle(kept), 0);
}

TEST_F(KyKernelTest, CatalogueFromTheRegistry) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    kernel.reset(); // writes the catalogue to the registry
    const std::string key = ProgramKey();
    TStringList zones;
    // The saved list is read and added to, so Zone1 stays at index 0 and the new entry comes to
    // index 1.
    RegReadList(HKEY_LOCAL_MACHINE, key + "\\DataBases", zones);
    // An entry is path, flags and title. Only the first two commas separate, so "7" becomes the
    // flags and "Gone, really" stays whole as the title.
    zones.Add(folder.WinPath("gone\\database.ini") + ",7,Gone, really");
    RegWriteList(HKEY_LOCAL_MACHINE, key + "\\DataBases", zones);
    TStringList sources;
    // The same form holds for sources: name, flags, title. The entry "KyText" has a name alone,
    // and its flags are then 0.
    sources.Add("KyFiles,18,File system, local");
    sources.Add("KyText");
    RegWriteList(HKEY_LOCAL_MACHINE, key + "\\DataSources", sources);
    kernel = std::make_unique<KyKernel>(kTestInitText);
    // The entry whose folder does not exist is kept in the catalogue with an empty name and status
    // 259, so a zone that is out of reach for a while is not forgotten.
    ASSERT_EQ(kernel->DataBases->Count(), 2);
    const KyDataBase* gone = kernel->DataBases->Get(1);
    EXPECT_EQ(gone->Name, "");
    EXPECT_EQ(gone->Status, 259);
    EXPECT_EQ(gone->Flags, 7);
    EXPECT_EQ(gone->Title, "Gone, really");
    const KyDataSource* files = kernel->DataSources->Find("KyFiles");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->Flags, 18);
    EXPECT_EQ(files->Title, "File system, local");
    // Reading the catalogue only lists a source; it is not opened by that.
    EXPECT_FALSE(files->Opened);
    EXPECT_EQ(kernel->DataSources->Find("KyText")->Flags, 0);
    EXPECT_EQ(kernel->AttachDataBase(folder.WinPath("nothing")), 259);
    folder.WriteFile("half/database.ini", "[DataBase]\r\nName=Half\r\n");
    EXPECT_EQ(kernel->AttachDataBase(folder.WinPath("half")), 259) << "no subject area";
}

// Each kernel writes its catalogue when it ends, unless the hive holds it as it is: an unchanged
// catalogue leaves the hive's file alone, one changed meanwhile is written back.
TEST_F(KyKernelTest, AKernelWritesItsCatalogueOnlyWhenTheHiveDiffers) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    kernel.reset();
    const std::string hive = folder.Path("registry/HKEY_LOCAL_MACHINE.reg");
    // A write puts a new file in the old one's place.
    const auto fileOf = [&hive] {
        // A hive that does not exist gives 0 here. The inode is compared because a rewrite with
        // equal text could not be seen from the content alone.
        struct stat st {};
        return ::stat(hive.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t before = fileOf();
    const std::string content = folder.ReadFile("registry/HKEY_LOCAL_MACHINE.reg");
    kernel = std::make_unique<KyKernel>(kTestInitText);
    // This kernel changed nothing between start and end, so it has no reason to write.
    kernel.reset();
    EXPECT_EQ(fileOf(), before) << "not written again";
    EXPECT_EQ(folder.ReadFile("registry/HKEY_LOCAL_MACHINE.reg"), content);

    kernel = std::make_unique<KyKernel>(kTestInitText);
    TStringList other;
    other.Add(folder.WinPath("elsewhere\\database.ini"));
    // The list is replaced while the kernel runs and already holds Zone1 in memory. At its end it
    // finds a difference and writes its own list.
    RegWriteList(HKEY_LOCAL_MACHINE, ProgramKey() + "\\DataBases", other);
    kernel.reset();
    EXPECT_EQ(RegisteredZones(),
              std::vector<std::string>{folder.WinPath("zones/Zone1/database.ini")})
        << "the kernel's own catalogue is written over the other";
}

// A zone whose database.ini gives no zone is in no list: the catalogue says which folder and
// why (the program tells it once its log is begun), and the program log says it when the
// folder is attached.
TEST_F(KyKernelTest, ZoneFoldersThatCannotBeReadAreLoggedWithTheReason) {
    struct Case {
        const char* name;
        const char* content; // none: no database.ini
        const char* why;
    };
    // The text of each reason is compared as it stands, so a change of wording in the kernel has
    // to be made here too.
    const std::vector<Case> cases = {
        {"emptied", "", "its database.ini is empty"},
        {"garbage", "\x8F\x01\xFFzz\r\n\x02==\x7F\r\n",
         "its database.ini has no [DataBase] section"},
        {"missing", nullptr, "it holds no database.ini"},
        {"without a name", "[DataBase]\r\nSubjectArea=Test\r\n",
         "its database.ini names no zone ([DataBase] Name)"},
        {"without a subject area", "[DataBase]\r\nName=Half\r\n",
         "its database.ini names no subject area ([DataBase] SubjectArea)"},
    };
    TStringList zones;
    for (const Case& c : cases) {
        // An empty string still writes a file, and only a null pointer leaves the folder without
        // one. This keeps "emptied" and "missing" apart.
        if (c.content)
            folder.WriteFile(std::string("bad/") + c.name + "/database.ini", c.content);
        else
            folder.MakeDir(std::string("bad/") + c.name);
        zones.Add(folder.WinPath(std::string("bad\\") + c.name + "\\database.ini"));
    }
    // The running kernel has to end before the list is written; otherwise its own catalogue would
    // replace the list when it ended.
    kernel.reset();
    RegWriteList(HKEY_LOCAL_MACHINE, ProgramKey() + "\\DataBases", zones);
    kernel = std::make_unique<KyKernel>(kTestInitText);
    std::string atStart;
    // The lines are joined into one text, so the checks do not depend on their order.
    for (const std::string& line : kernel->DataBases->UnreadZones())
        atStart += line + "\n";
    for (const Case& c : cases) {
        const std::string zone = folder.WinPath(std::string("bad\\") + c.name);
        EXPECT_NE(atStart.find("The zone folder " + zone + " cannot be read: " + c.why),
                  std::string::npos)
            << c.name << "\n"
            << atStart;
        EXPECT_NE(kernel->AttachDataBase(zone), 1) << c.name;
        // The log is shared by all the cases, so the folder's path in the searched text ties the
        // line to its own case.
        EXPECT_NE(folder.ReadFile("Intranet Kestrova.log")
                      .find("The zone folder " + zone + " is not attached: " + c.why),
                  std::string::npos)
            << c.name;
    }
}

// Attach takes a zone only under a name the zone could have been made with.
TEST_F(KyKernelTest, AttachRefusesANameNoZoneCanHave) {
    // The names hold a comma, a dollar sign or a square bracket. Name and subject area are both
    // present in each ini, so the name is the only ground for refusal.
    for (const char* name : {"a,b", "x$y", "[z]", "c]"}) {
        folder.WriteFile(std::string("odd/") + name + "/database.ini",
                         std::string("[DataBase]\r\nName=") + name + "\r\nSubjectArea=Test\r\n");
        const std::string zone = folder.WinPath(std::string("odd\\") + name);
        EXPECT_EQ(kernel->AttachDataBase(zone), 4096) << name;
        EXPECT_EQ(kernel->DataBases->Find(name), nullptr) << name;
        EXPECT_NE(folder.ReadFile("Intranet Kestrova.log")
                      .find("The zone folder " + zone + " is not attached: its name \"" + name +
                            "\" is no name a zone can have"),
                  std::string::npos)
            << name;
    }
    // The counterpart: a space is allowed, and the zone's name need not match the folder's.
    folder.WriteFile("odd/plain/database.ini",
                     "[DataBase]\r\nName=Plain zone\r\nSubjectArea=Test\r\n");
    EXPECT_EQ(kernel->AttachDataBase(folder.WinPath("odd\\plain")), 1);
}

TEST_F(KyKernelTest, StatisticsAreCopiedUnderTheLock) {
    ASSERT_EQ(Exec(system, CreateZone("Zone1")).first, 1);
    KyDbStat stat;
    // The counts are added: 10 documents and 3 changed ones are reported as 13, while the changed
    // count stays 3. The sizes follow the same rule: 3 * 2^31 + 1 = 6442450945, which does not fit
    // in 32 bits.
    stat.DocsCount = 10;
    stat.ChangedDocsCount = 3;
    stat.DocsSize = 3LL << 31;
    stat.ChangedDocsSize = 1;
    EXPECT_EQ(kernel->SetStatistics("Zone1", stat), 1);
    KyDataBaseInfo info;
    ASSERT_TRUE(kernel->GetDataBaseInfo("Zone1", info));
    EXPECT_EQ(info.Stat.DocsCount, 13);
    EXPECT_EQ(info.Stat.ChangedDocsCount, 3);
    EXPECT_EQ(info.Stat.DocsSize, (3LL << 31) + 1) << "sizes are 64-bit";
    // The test sets no time of its own, so a late value here comes from the kernel's update.
    EXPECT_GT(info.Stat.TimeLastUpdate, 40000.0);
    const std::string ini = folder.ReadFile("zones/Zone1/database.ini");
    EXPECT_NE(ini.find("DocsCount=13"), std::string::npos);
    EXPECT_NE(ini.find("DocsSize=6442450945"), std::string::npos);
    EXPECT_EQ(ini.find("TimeLastUpdate=0"), std::string::npos);
    EXPECT_NE(ini.find("TimeLastUpdate=4"), std::string::npos) << "written with a point";
    EXPECT_FALSE(kernel->GetDataBaseInfo("None", info));
}

} // namespace
