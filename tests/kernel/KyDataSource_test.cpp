/*
 * Runs commands against data sources of a registered test server and checks who owns the driver
 * object that answers them. A command travels as a KyDataSet: Execute fills in its status, rows
 * and sometimes a driver, and the set's cursor then steps through the rows. A driver lives either
 * with its source or with a single command, and LiveTestObjects asks the server's library whether
 * one is still alive. The last test checks the cursor's rules on sets built by hand, without a
 * source.
 */
#include "kernel/Appdef.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyDataSource.h"
#include "kernel/KyDataSourceThread.h"
#include "kernel/KyFlags.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// The commands tbTest is expected to allow. CMD_INFO is not among them, which CommandStatuses uses
// as a command the table refuses.
constexpr int kTableCommands =
    CMD_SELECT | CMD_INSERT | CMD_UPDATE | CMD_DELETE | CMD_CREATE | CMD_DROP;

// S_OK once every object the test server made is gone.
HRESULT LiveTestObjects() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
    // load it. The handle still counts as a reference, which dlclose gives back after the call.
    void* library = dlopen(KESTRO_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return S_OK; // never loaded: nothing alive
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
    const HRESULT result = canUnload();
    dlclose(library);
    return result;
}

std::unique_ptr<KyDataSet> Command(int command, const std::string& table = "tbTest") {
    auto set = std::make_unique<KyDataSet>("Kernel");
    set->Command = command;
    set->TableName = table;
    return set;
}

std::vector<std::string> ReadColumn(KyDataSet& set, const std::string& field) {
    std::vector<std::string> values;
    // The guard ends the loop after 100 steps if the set does not reach its end.
    for (int guard = 0; !set.Eof() && guard < 100; ++guard) {
        // A set that is not complete is not at its end even when the cursor has no row, so the row
        // is checked before it is read and Next is called in either case.
        if (set.RowIndex < set.RowCount())
            values.push_back(set.FieldAsText(field));
        set.Next();
    }
    return values;
}

class KyDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterTestServer(), S_OK);
        KernelInitText = "Vendor=Ombrelux\nName=Test\nVersion=1\nUserRegKey=HKLM";
    }
    TempProgramFolder folder;
    const std::string alias = "C:\\zone\\database.ini";
};

TEST_F(KyDataSourceTest, OpenDescribesTheTablesAndKeepsAPersistentDriver) {
    {
        KyDataSource source("KyTestPersistent", alias);
        EXPECT_TRUE(source.Opened);
        EXPECT_EQ(source.Status, 1);
        EXPECT_EQ(source.Flags & DS_PERSISTENT, DS_PERSISTENT);
        ASSERT_EQ(source.Count(), 1);
        const KyRecBlock* table = source.Get(0);
        EXPECT_EQ(table->Name, "tbTest");
        EXPECT_EQ(table->Flags, kTableCommands);
        ASSERT_EQ(table->Count(), 4) << "Name and Type of each of its two fields";
        EXPECT_EQ(table->Get(0)->Value, "A");
        ASSERT_NE(source.Driver, nullptr);
        EXPECT_TRUE(source.Driver->KeptBySource);
        // A second Open reports 1 without adding to what the first one did.
        EXPECT_EQ(source.Open("KyTestPersistent", alias), 1) << "opened once only";

        auto info = Command(CMD_SELECT, "");
        // A field named Info asks for a description instead of rows. Without a table name the rows
        // are the source's tables, here one; with a table name, as in the next command, they are
        // its fields A and B.
        info->Fields->AddValue("Info", "");
        ASSERT_EQ(source.Execute(info.get()), 1);
        EXPECT_EQ(info->RowCount(), 1);
        EXPECT_EQ(info->FieldAsText("Type"), FlagsToText(kTableCommands));
        EXPECT_EQ(info->Name, "KyTestPersistent");
        EXPECT_EQ(ReadColumn(*info, "Name"), std::vector<std::string>{"tbTest"});

        auto fields = Command(CMD_SELECT);
        fields->Fields->AddValue("Info", "");
        ASSERT_EQ(source.Execute(fields.get()), 1);
        EXPECT_EQ(ReadColumn(*fields, "Name"), (std::vector<std::string>{"A", "B"}));

        auto missing = Command(CMD_SELECT, "tbNone");
        missing->Fields->AddValue("Info", "");
        ASSERT_EQ(source.Execute(missing.get()), 1);
        EXPECT_TRUE(missing->Eof()) << "an unknown table is at its end at once";

        auto select = Command(CMD_SELECT);
        ASSERT_EQ(source.Execute(select.get()), 1);
        EXPECT_EQ(select->Driver, source.Driver.get());
        EXPECT_EQ(ReadColumn(*select, "B"),
                  (std::vector<std::string>{"b0", "b1", "b2", "b3", "b4"}));
        // The set points to the driver its source keeps, so ending the set must not end the
        // driver. S_FALSE below shows that it is still alive, and S_OK after the block shows that
        // it went with the source.
        select.reset();
        EXPECT_NE(source.Driver, nullptr) << "the kept driver stays with its source";
        EXPECT_EQ(LiveTestObjects(), S_FALSE);
    }
    EXPECT_EQ(LiveTestObjects(), S_OK);
}

TEST_F(KyDataSourceTest, CommandStatuses) {
    struct Case {
        const char* name;
        const char* progId;
        int command;
        std::string table;
        int status;
    };
    // A command the table does not allow and an unknown table both give 0x100006. An empty table
    // name is not refused in that way: the last INSERT succeeds with 1.
    const Case cases[] = {
        {"not allowed by the table", "KyTestOnce", CMD_INFO, "tbTest", 0x100006},
        {"unknown table", "KyTestOnce", CMD_SELECT, "tbNone", 0x100006},
        {"open fails", "KyTestFailOpen", CMD_INSERT, "tbTest", 0x100003},
        {"execute fails", "KyTestFailExecute", CMD_INSERT, "tbTest", 0x100004},
        {"per-command insert", "KyTestOnce", CMD_INSERT, "", 1},
    };
    for (const auto& c : cases) {
        KyDataSource source(c.progId, alias);
        auto set = Command(c.command, c.table);
        EXPECT_EQ(source.Execute(set.get()), c.status) << c.name;
        // For 0x100006 only the return value is checked; the other outcomes must also show in the
        // source's Status.
        if (c.status != 0x100006) {
            EXPECT_EQ(source.Status, c.status) << c.name;
        }
        EXPECT_EQ(source.Driver, nullptr) << c.name;
        EXPECT_EQ(LiveTestObjects(), S_OK) << c.name << ": the command's driver is gone";
    }
    KyDataSource source("KyTestOnce", alias);
    auto insert = Command(CMD_INSERT);
    source.Execute(insert.get());
    EXPECT_EQ(insert->ResultValue, 42);
    EXPECT_EQ(source.Execute(nullptr), 0);
}

TEST_F(KyDataSourceTest, UnregisteredSourceStaysNamedButAnswersNothing) {
    KyDataSource source("KyNoSuchSource", alias);
    EXPECT_FALSE(source.Opened);
    // A source that could not be opened has Status -1, and Execute on it returns 0 instead of an
    // error code.
    EXPECT_EQ(source.Status, -1);
    auto set = Command(CMD_SELECT);
    EXPECT_EQ(source.Execute(set.get()), 0);
    // This source is registered, so the missing alias alone keeps it closed.
    KyDataSource entry("KyTestOnce", "");
    EXPECT_FALSE(entry.Opened) << "without an alias only a named entry";
}

TEST_F(KyDataSourceTest, CachedDriverIsKeptOnceAndSelectDriversNeverLeak) {
    {
        KyDataSource source("KyTestCached", alias);
        auto select = Command(CMD_SELECT);
        ASSERT_EQ(source.Execute(select.get()), 1);
        EXPECT_NE(select->Driver, nullptr);
        // The set is ended while its source is still there, so S_OK proves that the source holds
        // no driver after a SELECT.
        select.reset();
        EXPECT_EQ(LiveTestObjects(), S_OK)
            << "a SELECT's own driver goes with its set, even when it reports DS_CACHED";

        auto insert = Command(CMD_INSERT);
        ASSERT_EQ(source.Execute(insert.get()), 1);
        EXPECT_TRUE(insert->Flags & DS_CACHED);
        ASSERT_NE(source.Driver, nullptr);
        // An INSERT that reports DS_CACHED leaves its driver in the source. The UPDATE after it
        // must find the same object there and not put a new one in its place.
        KyDataSourceThread* kept = source.Driver.get();
        auto again = Command(CMD_UPDATE);
        ASSERT_EQ(source.Execute(again.get()), 1);
        EXPECT_EQ(source.Driver.get(), kept);
    }
    EXPECT_EQ(LiveTestObjects(), S_OK);
}

TEST_F(KyDataSourceTest, ASetThatNeverCompletesStillEnds) {
    KyDataSource source("KyTestEndless", alias);
    auto select = Command(CMD_SELECT);
    ASSERT_EQ(source.Execute(select.get()), 1);
    EXPECT_EQ(ReadColumn(*select, "A"), std::vector<std::string>{"a0"});
    // Shows that the set itself came to its end; had ReadColumn merely run into its guard, this
    // flag would be missing.
    EXPECT_TRUE(select->Flags & DS_COMPLETE);
}

TEST(KyDataSet, CursorRules) {
    KyDataSet set;
    EXPECT_EQ(set.RowWidth, 1);
    set.Records = new KyRecBlock();
    // The names repeat from the third value on, so a row is 2 values wide and the 6 values make 3
    // rows. The block had no name and gets the column names "A,B".
    for (const char* name : {"A", "B", "A", "B", "A", "B"})
        set.Records->AddValue(name, std::string(name) + "v");
    set.ComputeRowWidth();
    EXPECT_EQ(set.RowWidth, 2);
    EXPECT_EQ(set.Records->Name, "A,B");
    EXPECT_EQ(set.RowCount(), 3);
    // A cursor beyond the rows is allowed: RecNo stops at the row count, 3, and Eof stays false
    // until DS_COMPLETE is set.
    set.RowIndex = 5;
    EXPECT_EQ(set.RecNo(), 3);
    EXPECT_FALSE(set.Eof()) << "a set that is not complete never ends by itself";
    // Index 2 is the last of the 3 rows. With no driver to bring more, Next returns false and sets
    // DS_COMPLETE.
    set.RowIndex = 2;
    EXPECT_FALSE(set.Next()) << "past the last row without a driver the set completes";
    EXPECT_TRUE(set.Flags & DS_COMPLETE);

    KyDataSet empty;
    empty.Flags = DS_COMPLETE;
    EXPECT_TRUE(empty.Eof());

    KyDataSet record;
    // Two different names would suggest a width of 2, but in this named block the width is 1. The
    // block's own name finds its first value, NAME, while the other values are found by their
    // names.
    record.Records = new KyRecBlock("RData");
    record.Records->AddValue("NAME", "a.doc");
    record.Records->AddValue("TXT", "words");
    record.ComputeRowWidth();
    EXPECT_EQ(record.RowWidth, 1);
    EXPECT_EQ(record.FieldByName("RData")->Name, "NAME");
    EXPECT_EQ(record.FieldAsText("TXT"), "words");
    EXPECT_EQ(record.FieldByName("NONE"), nullptr);

    KyDataSet ids;
    // With only IDs and no records the width is 0, and the field ID reads the number at the
    // cursor. An index outside the list, such as 3 or -1 here, gives 0.
    ids.IDs = new TIDList();
    ids.IDs->Add(7);
    ids.ComputeRowWidth();
    EXPECT_EQ(ids.RowWidth, 0);
    EXPECT_EQ(ids.FieldAsText("ID"), "7");
    ids.RowIndex = 3;
    EXPECT_EQ(ids.FieldAsText("ID"), "0");
    EXPECT_EQ(ids.GetID(-1), 0);
}

} // namespace
