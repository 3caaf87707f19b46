/*
 * Drives the document converter and the listing source directly through Execute, without a kernel
 * between, and checks the date texts made for files. A test builds a KyDataSet, installs a select
 * handler where one is needed, and reads the status, records and flags that Execute leaves in the
 * set. Records belong to the set until ReleaseDataSet takes them away. The date tests compare
 * fixed values with their texts, then the date of a listed file with that of the same file opened.
 */
#include "DataSources/KyDescDataSource.h"
#include "DataSources/KyDocDataSource.h"
#include "DataSources/KyFileDateTime.h"
#include "kernel/KyFlags.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/WinFileIO.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TimeZoneScope.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Requested fields go in as names with an empty value, conditions as name and value pairs. The
// order given is kept, so a caller decides the order in which the fields are asked for.
std::unique_ptr<KyDataSet> Select(const std::vector<std::string>& fields,
                                  const std::vector<std::pair<std::string, std::string>>& where) {
    auto set = std::make_unique<KyDataSet>("Kernel");
    set->Command = CMD_SELECT;
    for (const auto& field : fields)
        set->Fields->AddValue(field, "");
    for (const auto& [name, value] : where)
        set->Where->AddValue(name, value);
    return set;
}

TEST(KyEngines, InfoAnswers) {
    struct Case {
        const char* name;
        bool doc;
        std::string table;
        int rows;
        int flags;
    };
    // The two sources mark their answers differently: the converter sets DS_COMPLETE for a table's
    // fields, even for an unknown table with no rows, while the listing gives 0x412 for both
    // questions.
    const Case cases[] = {
        {"converter tables", true, "", 1, 0x410},
        {"converter fields", true, "tbDoc", 2, DS_COMPLETE},
        {"converter unknown table", true, "tbNone", 0, DS_COMPLETE},
        {"listing tables", false, "", 1, 0x412},
        {"listing fields", false, "tbDescs", 5, 0x412},
    };
    for (const auto& c : cases) {
        KyDocDataSource doc(16);
        KyDescDataSource desc(18);
        // The two engines have unrelated types as far as ?: is concerned, so one side is cast to
        // the base class. The other then converts to it, and the result is a reference, not a
        // copy.
        KyCustomDataSource& engine = c.doc ? static_cast<KyCustomDataSource&>(doc) : desc;
        KyDataSet set(c.table);
        set.Command = CMD_INFO;
        ASSERT_EQ(engine.Execute(&set), 1) << c.name;
        EXPECT_EQ(set.RowCount(), c.rows) << c.name;
        EXPECT_EQ(set.Flags, c.flags) << c.name;
        engine.ReleaseDataSet(&set);
        EXPECT_EQ(set.Records, nullptr) << c.name;
    }
    KyDocDataSource doc(16);
    KyDataSet fields("tbDoc");
    fields.Command = CMD_INFO;
    doc.Execute(&fields);
    // A row is a pair of entries, so entry 2 opens the second row with its name and flags, and
    // entry 3 holds those flags in words.
    EXPECT_EQ(fields.Records->Get(2)->Value, "RData");
    EXPECT_EQ(fields.Records->Get(2)->Flags, FIELD_RDATA);
    EXPECT_EQ(fields.Records->Get(3)->Value, "FIELD_RDATA");
    doc.ReleaseDataSet(&fields);
}

TEST(KyEngines, ListingRowsKeepOnlyTheRequestedFields) {
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        int entries;
        std::string blockName;
        int width;
        int count;
    };
    // The count is entries times kept fields: 3 * 4 = 12 and 3 * 2 = 6. "*" keeps all five. The
    // block's name and width come from the rows added, so with no entry they stay empty and 0
    // although two fields were asked for.
    const Case cases[] = {
        {"four fields", {"Desc", "Type", "Data1", "Data2"}, 3, "Desc,Type,Data1,Data2", 4, 12},
        {"two fields", {"Desc", "Type"}, 3, "Desc,Type", 2, 6},
        {"every field", {"*"}, 2, "Name,Desc,Type,Data1,Data2", 5, 10},
        {"no entry", {"Desc", "Type"}, 0, "", 0, 0},
    };
    for (const auto& c : cases) {
        KyDescDataSource engine(18);
        // The handler offers all five fields for an entry and leaves the choice to AddField, which
        // drops those the request did not name. Handlers therefore need not look at the field
        // list.
        engine.SetSelectHandler([&engine, &c](KyDataSet*) {
            for (int i = 0; i < c.entries; ++i)
                for (const char* field : {"Name", "Desc", "Type", "Data1", "Data2"})
                    engine.AddField(field, std::string(field) + std::to_string(i));
            return 1;
        });
        auto set = Select(c.fields, {{"Name", "C:\\Docs"}, {"Type", "FOLDER"}});
        ASSERT_EQ(engine.Execute(set.get()), 1) << c.name;
        EXPECT_EQ(engine.RequestName(), "C:\\Docs") << c.name;
        EXPECT_EQ(engine.Type(), "FOLDER") << c.name;
        EXPECT_EQ(set->Records->Count(), c.count) << c.name;
        EXPECT_EQ(set->Records->Name, c.blockName) << c.name;
        EXPECT_EQ(set->RowWidth, c.width) << c.name;
        // Returning 1 is not enough to mark a listing as complete; the source leaves that to the
        // handler.
        EXPECT_EQ(set->Flags & DS_COMPLETE, 0) << c.name << ": the handler did not complete it";
        engine.ReleaseDataSet(set.get());
    }
}

TEST(KyEngines, DocumentSelects) {
    KyDocDataSource engine(16);
    auto set = Select({"RData"}, {{"Desc", "C:\\a.txt"}});
    // The set is not used up by this refusal: the same one is executed again below, when a handler
    // is present.
    EXPECT_EQ(engine.Execute(set.get()), 0) << "no handler yet";
    int calls = 0;
    int answer = 1;
    // The handler adds to Records without creating it, so the engine must have made the block
    // before the call. The answer is captured by reference, which lets the test change the status
    // later without a new handler.
    engine.SetSelectHandler([&](KyDataSet* s) {
        ++calls;
        s->Records->AddValue("TXT", "words");
        return answer;
    });
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::vector<std::pair<std::string, std::string>> where;
        int status;
    };
    // A select needs a Desc that is not empty and RData among its fields. The call count checked
    // after the loop shows that these requests are turned away before the handler runs.
    const Case refused[] = {
        {"no Desc", {"RData"}, {}, 0x100005},
        {"empty Desc", {"RData"}, {{"Desc", ""}}, 0x100005},
        {"no RData", {"TXT"}, {{"Desc", "C:\\a.txt"}}, 0x100005},
    };
    for (const auto& c : refused) {
        auto bad = Select(c.fields, c.where);
        EXPECT_EQ(engine.Execute(bad.get()), c.status) << c.name;
        EXPECT_EQ(bad->Records, nullptr) << c.name;
    }
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(engine.Execute(set.get()), 1);
    EXPECT_EQ(engine.RequestName(), "C:\\a.txt");
    EXPECT_EQ(set->FieldAsText("TXT"), "words");
    engine.ReleaseDataSet(set.get());
    // From here the handler still adds its field but reports 7, which gives a failure with a
    // record half made. The engine must drop that record and mark the set complete.
    answer = 7;
    auto failing = Select({"RData"}, {{"Desc", "C:\\b.txt"}});
    EXPECT_EQ(engine.Execute(failing.get()), 7) << "a handler's status is passed on";
    EXPECT_EQ(failing->Records, nullptr) << "its partial record is dropped";
    EXPECT_TRUE(failing->Flags & DS_COMPLETE);
    EXPECT_EQ(engine.Fetch(nullptr, 0), 0);
}

TEST(KyFileDateTime, Texts) {
    struct Case {
        const char* name;
        double value;
        const char* date;
        const char* time;
    };
    const double second = 1 / 86400.0;
    // Values count days from 1899.12.30, with the time as the fraction. The first is day 38015
    // plus 32707 seconds, so 9:05:07, its hour without a leading zero; the year 800 is not padded
    // either. For negative values the day rounds down and the time still counts forwards: -401765
    // plus 61 seconds is 0:01:01 on that day.
    const Case cases[] = {
        {"a morning", 38015 + (9 * 3600 + 5 * 60 + 7) * second, "2004.01.29", "9:05:07"},
        {"the first day counted", 0, "1899.12.30", "0:00:00"},
        {"the last second of a day", 36525 + 86399 * second, "1999.12.31", "23:59:59"},
        {"an evening hour of two digits", 75971 + (22 * 3600 + 59 * 60 + 58) * second, "2107.12.31",
         "22:59:58"},
        {"a year of three digits", -401765 + 61 * second, "800.01.01", "0:01:01"},
    };
    for (const Case& c : cases) {
        KY_FILEDATETIME record;
        FileDateTimeFromValue(record, c.value);
        EXPECT_EQ(record.Date, c.date) << c.name;
        EXPECT_EQ(record.Time, c.time) << c.name;
        // The value is kept exactly as given, not rebuilt from the two texts, which hold whole
        // seconds.
        EXPECT_EQ(record.Value, c.value) << c.name;
    }
}

// A listing dates a file from its listing's write time, without opening it: the text is the
// one a converter takes from the open file, whatever the time.
TEST(KyFileDateTime, AListedFileHasTheDateOfItsOpenFile) {
    TempProgramFolder folder;
    // The texts are in local time, so the zone is fixed. Otherwise the summer time cases would
    // depend on the machine that runs the test.
    const TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        const char* name;
        const char* file;
        time_t seconds;
    };
    // DOS times hold even seconds and the years 1980 to 2107. 1075356307 is 7:05:07 in this zone
    // and becomes 7:05:06. 1174784400 is the very second at which the clock moves from 2:00 to
    // 3:00. The last two, in 1971 and 2108, fall outside the range on either side.
    const Case cases[] = {
        {"an odd second, which the DOS form rounds down", "odd.txt", 1075356307},
        {"summer time", "summer.txt", 1183300000},
        {"the hour summer time begins", "spring.txt", 1174784400},
        {"before 1980, held as its first day", "early.txt", 86400 * 365},
        {"after 2107, held as its last second", "late.txt", 4354819200},
    };
    for (const Case& c : cases) {
        folder.WriteFile(c.file, "words");
        // The access time is left as it is and just the write time is set, since that is the time
        // both ways of dating read.
        const timespec times[2] = {{0, UTIME_OMIT}, {c.seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, folder.Path(c.file).c_str(), times, 0), 0) << c.name;
        WIN32_FIND_DATAA found;
        const HANDLE find = FindFirstFileA(folder.WinPath(c.file), &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE) << c.name;
        // The find data has been filled in by now, so the handle can go before the write time is
        // used.
        FindClose(find);
        HANDLE file =
            CreateFileA(folder.WinPath(c.file), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.name;
        const int dosDateTime = FileGetDate(file);
        CloseHandle(file);
        // FileGetDate reports failure as -1, which must not be turned into a date.
        ASSERT_NE(dosDateTime, -1) << c.name;
        KY_FILEDATETIME opened;
        FileDateTimeFromValue(opened, FileDateToDateTime(dosDateTime));
        // The listing's text is date, space, time in one string, so the two parts taken from the
        // open file are joined in the same way.
        EXPECT_EQ(FileDateTimeText(found.ftLastWriteTime), opened.Date + " " + opened.Time)
            << c.name;
    }
}

} // namespace
