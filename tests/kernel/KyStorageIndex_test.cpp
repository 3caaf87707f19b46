/*
 * Drives the sort index of a storage zone through the two files it keeps for a field: a .srec with
 * the sorted keys, one per line, and a .sidx table that gives each document ID the line of its
 * key. Stores add keys and save both files; searches use a new adapter on the same zone, so they
 * see only what was saved. Sorting needs the table alone, while a range needs both files to agree.
 * Several tests write the files by hand, damaged or mismatched, and check that a store does not
 * save over them.
 */
#include "kernel/KyStorageIndex.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestAnswers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <vector>

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

// The bytes of a .sidx holding these entries.
std::string Table(std::initializer_list<uint32_t> entries) {
    // Four bytes for each entry, lowest byte first. Entry 0 is the highest ID the table covers,
    // and entry n is the line of document n, counted from 0.
    std::string bytes(entries.size() * 4, '\0');
    size_t offset = 0;
    for (const uint32_t entry : entries) {
        PutLE32(reinterpret_cast<uint8_t*>(bytes.data()) + offset, entry);
        offset += 4;
    }
    return bytes;
}

void Fill(TIDList& list, const std::vector<int>& ids) {
    for (const int id : ids)
        list.Add(id);
}

std::vector<int> Ids(const TIDList& list) {
    std::vector<int> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids.push_back(list.Get(i));
    return ids;
}

struct Doc {
    int id;
    std::string key;
};

// A record store's adapter that indexes one field for these documents and closes; the store
// holds the records, when given, and offers them for a rebuild.
void StoreKeys(const std::string& zone, const std::string& field, const std::vector<Doc>& docs,
               const std::vector<Doc>* records = nullptr) {
    // Works as one store session from opening to saving; a second call on the same zone therefore
    // loads what the first one saved and adds to it.
    KyStorageIndexAdapter store(zone);
    store.SortFields = field + ",";
    if (records)
        store.Records = [records](const std::string& name, const auto& keep) {
            for (const Doc& doc : *records)
                keep(doc.id, KyRecString(name, doc.key));
        };
    for (const Doc& doc : docs)
        ASSERT_EQ(store.Add(doc.id, KyRecString(field, doc.key)), 1) << doc.key;
    store.SaveAll();
}

std::vector<int> Sorted(const std::string& zone, const std::string& field,
                        const std::vector<int>& ids) {
    // A new adapter has nothing in memory, so the order can come only from the files.
    KyStorageIndexAdapter search(zone);
    TIDList list;
    Fill(list, ids);
    EXPECT_EQ(search.Sort(list, field), 0);
    return Ids(list);
}

std::vector<int> Range(const std::string& zone, const std::string& field, const std::string& low,
                       const std::string& high) {
    KyStorageIndexAdapter search(zone);
    TIDList result;
    EXPECT_EQ(search.SelectRange(field, low, high, result), 1);
    return Ids(result);
}

TEST(KyStorageIndex, KeyForms) {
    struct Case {
        const char* name;
        const char* index;
        std::string key;
        std::string expected;
        int result;
    };
    const Case cases[] = {
        {"four-digit size", "SIZE", "1234", "0000001234", 1},
        {"empty size", "SIZE", "", "0000000000", 1},
        {"size longer than ten", "SIZE", "12345678901", "12345678901", 1},
        {"seven-character time", "TIME", "1234567", "01234567", 1},
        {"six-character time", "TIME", "123456", "123456", 1},
        {"eight-character time", "TIME", "12345678", "12345678", 1},
        {"names compared exactly", "Size", "12", "12", 0},
        {"other index", "NAME", "Report", "Report", 0},
        {"line breaks become blanks", "NAME", "a\r\nb\rc\n", "a  b c ", 0},
        {"line break counts in the length", "TIME", "12\r\n345", "012  345", 1},
    };
    for (const Case& c : cases) {
        std::string key = c.key;
        // The result is 1 for the SIZE and TIME forms, even when the key needs no change, and 0
        // otherwise, though line breaks are still replaced. "12\r\n345" becomes "12  345", seven
        // characters, and so gets the leading 0 of a seven-character time.
        EXPECT_EQ(KyStorageIndex::NormalizeKey(c.index, key), c.result) << c.name;
        EXPECT_EQ(key, c.expected) << c.name;
    }
}

TEST(KyStorageIndex, SavedFilesHoldSortedKeysAndTheirLines) {
    TempProgramFolder folder;
    folder.MakeDir("zone");
    StoreKeys(folder.WinPath("zone"), "TITLE", {{2, "beta"}, {5, "Alpha"}});
    EXPECT_EQ(folder.ReadFile("zone/TITLE.srec"), "Alpha\r\nbeta\r\n");
    // IDs 1, 3 and 4 have no key; line 0 is a real key.
    EXPECT_EQ(folder.ReadFile("zone/TITLE.sidx"), Table({5, kNone, 1, kNone, kNone, 0}));
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path("zone")))
        leftovers.push_back(entry.path().filename().string());
    EXPECT_EQ(leftovers.size(), 2u) << "temporary files left behind";
}

TEST(KyStorageIndex, SortsByTheTableAlone) {
    struct Case {
        const char* name;
        std::string table;
        std::vector<int> ids;
        std::vector<int> expected;
        size_t damageLines;
    };
    const std::string extraBytes = Table({2, 1, 0}) + "xy";
    const Case cases[] = {
        {"a key on line 0 sorts first", Table({3, 1, 0, 2}), {1, 2, 3}, {2, 1, 3}, 0},
        {"an ID past the table comes last",
         Table({5, kNone, kNone, 0, kNone, 1}),
         {5, 3, 9},
         {3, 5, 9},
         0},
        {"IDs without a key come last in order",
         Table({4, kNone, 1, kNone, 0}),
         {1, 2, 3, 4},
         {4, 2, 1, 3},
         0},
        {"an ID twice comes once", Table({2, 1, 0}), {2, 1, 2, 1}, {2, 1}, 0},
        {"an unknown ID twice comes once", Table({2, 1, 0}), {9, 1, 9}, {1, 9}, 0},
        {"ID 0 and negative IDs are unknown", Table({2, 1, 0}), {0, -1, 1}, {1, 0, -1}, 0},
        {"entry 0 claims more IDs than the file holds", Table({10, 1, 0}), {3, 1, 2}, {2, 1, 3}, 1},
        {"entry 0 claims fewer IDs than the file holds", Table({1, 1, 0}), {2, 1}, {1, 2}, 1},
        {"a size not a multiple of 4", extraBytes, {3, 1, 2}, {2, 1, 3}, 1},
        {"an empty table", "", {3, 1, 2}, {3, 1, 2}, 1},
        {"a table of entry 0 alone", Table({0}), {3, 1}, {3, 1}, 0},
        {"IDs of one line keep their order", Table({4, 1, 0, 1, 0}), {3, 1, 4, 2}, {4, 2, 3, 1}, 0},
        {"lines far apart beside few IDs", Table({3, 900000, 7, 900000}), {3, 1, 2}, {2, 3, 1}, 0},
    };
    for (const Case& c : cases) {
        TempProgramFolder folder;
        // No .srec is written, so a sort that needed the keys would fail here.
        folder.WriteFile("zone/DATE.sidx", c.table);
        LogCapture log;
        EXPECT_EQ(Sorted(folder.WinPath("zone"), "DATE", c.ids), c.expected) << c.name;
        EXPECT_EQ(log.Count("DATE.sidx is damaged"), c.damageLines) << c.name << "\n" << log.All();
    }
}

TEST(KyStorageIndex, SortWithoutIndexFilesLeavesTheList) {
    TempProgramFolder folder;
    folder.MakeDir("zone");
    LogCapture log;
    EXPECT_EQ(Sorted(folder.WinPath("zone"), "DATE", {3, 1, 2}), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(Range(folder.WinPath("zone"), "DATE", "", "\xFF"), std::vector<int>{});
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST(KyStorageIndex, SelectRangeComparesBytes) {
    TempProgramFolder folder;
    const std::string zone = folder.WinPath("zone");
    folder.MakeDir("zone");
    // Keys are saved in case-blind order, equal ones as added, so documents 1, 2 and 3 stand side
    // by side as "abc", "ABC", "abc". A range then compares exact bytes, so "abc" to "abc" must
    // step over document 2 and still reach document 3.
    StoreKeys(zone, "NAME",
              {{1, "abc"}, {2, "ABC"}, {3, "abc"}, {4, "abd"}, {5, "\xE0\xE1\xE2"}, {6, "ab"}});
    StoreKeys(zone, "SIZE", {{1, "5"}, {2, "20"}, {3, "300"}, {4, "20"}});
    struct Case {
        const char* name;
        const char* field;
        std::string low;
        std::string high;
        std::vector<int> expected;
    };
    // Results follow the saved key order: "ABC" and "abc" are equal case-blind, kept as added.
    const Case cases[] = {
        {"low equal to high: every exact key", "NAME", "abc", "abc", {1, 3}},
        {"case counts", "NAME", "ABC", "ABC", {2}},
        {"bounds included", "NAME", "abc", "abd", {1, 3, 4}},
        {"bytes above 127 sort above letters", "NAME", "z", "\xFF", {5}},
        {"a prefix is below", "NAME", "ab", "ab", {6}},
        {"low above high finds nothing", "NAME", "abd", "abc", {}},
        {"bounds take the key form", "SIZE", "5", "20", {1, 2, 4}},
        {"an unknown field finds nothing", "TITLE", "", "\xFF", {}},
    };
    // Bounds are brought to the key form first. As typed, "5" is above "20" and the SIZE range
    // would be empty; as 0000000005 and 0000000020 it finds documents 1, 2 and 4.
    for (const Case& c : cases)
        EXPECT_EQ(Range(zone, c.field, c.low, c.high), c.expected) << c.name;

    KyStorageIndexAdapter search(zone);
    TIDList result;
    Fill(result, {3, 7});
    search.SelectRange("NAME", "abc", "abd", result);
    EXPECT_EQ(Ids(result), (std::vector<int>{3, 7, 1, 4})) << "IDs already there come once";
}

TEST(KyStorageIndex, LoadTakesEveryLineItsEntryNames) {
    struct Case {
        const char* name;
        std::string keys;
        std::string table;
        std::vector<int> aaa; // the documents whose key is "aaa"
        std::vector<int> bbb;
    };
    const Case cases[] = {
        {"line 0 is a key", "aaa\r\nbbb\r\n", Table({2, 1, 0}), {2}, {1}},
        {"an ID without a key takes none", "aaa\r\nbbb\r\n", Table({3, kNone, 0, 1}), {2}, {3}},
        {"lines ended by LF alone", "aaa\nbbb", Table({2, 1, 0}), {2}, {1}},
    };
    for (const Case& c : cases) {
        TempProgramFolder folder;
        folder.WriteFile("zone/NAME.srec", c.keys);
        folder.WriteFile("zone/NAME.sidx", c.table);
        LogCapture log;
        const std::string zone = folder.WinPath("zone");
        EXPECT_EQ(Range(zone, "NAME", "aaa", "aaa"), c.aaa) << c.name;
        EXPECT_EQ(Range(zone, "NAME", "bbb", "bbb"), c.bbb) << c.name;
        EXPECT_TRUE(log.lines.empty()) << c.name << "\n" << log.All();
    }
}

// A save killed between replacing the two files leaves keys beside a table of another save.
// Documents 1 "bbb" and 2 "ccc" were saved, then document 3 "aaa" was added. The store that
// next adds document 4 rebuilds every key from its records; an index without records (a
// search's) takes no key from the pair and never writes over it.
TEST(KyStorageIndex, ATornPairIsRebuiltFromTheRecords) {
    struct Case {
        const char* name;
        std::string keys;
        std::string table;
    };
    const Case cases[] = {
        {"new keys beside the old table", "aaa\r\nbbb\r\nccc\r\n", Table({2, 0, 1})},
        {"old keys beside the new table", "bbb\r\nccc\r\n", Table({3, 1, 2, 0})},
        {"two documents on one line", "bbb\r\nccc\r\n", Table({2, 0, 0})},
        {"a line past the keys", "bbb\r\n", Table({2, 0, 7})},
        {"a line that no entry names", "bbb\r\nccc\r\n", Table({1, 1})},
        {"key file alone", "aaa\r\nbbb\r\nccc\r\n", std::string()},
        {"table alone", std::string(), Table({3, 1, 2, 0})},
    };
    const std::vector<Doc> records = {{1, "bbb"}, {2, "ccc"}, {3, "aaa"}};
    for (const Case& c : cases) {
        TempProgramFolder folder;
        folder.MakeDir("zone");
        if (!c.keys.empty())
            folder.WriteFile("zone/NAME.srec", c.keys);
        if (!c.table.empty())
            folder.WriteFile("zone/NAME.sidx", c.table);
        const std::string zone = folder.WinPath("zone");
        LogCapture log;
        // A search has no records to rebuild from, so it must find nothing rather than give
        // documents the wrong keys.
        EXPECT_EQ(Range(zone, "NAME", "a", "z"), std::vector<int>{}) << c.name;
        // The add succeeds in memory, but saving is held back: writing now would drop the keys
        // that were not loaded.
        StoreKeys(zone, "NAME", {{4, "ddd"}});
        EXPECT_EQ(folder.ReadFile("zone/NAME.srec"), c.keys) << c.name;
        EXPECT_EQ(folder.ReadFile("zone/NAME.sidx"), c.table) << c.name;
        EXPECT_EQ(log.Count("the store rebuilds them"), 2u) << c.name << "\n" << log.All();
        StoreKeys(zone, "NAME", {{4, "ddd"}}, &records);
        EXPECT_EQ(folder.ReadFile("zone/NAME.srec"), "aaa\r\nbbb\r\nccc\r\nddd\r\n") << c.name;
        EXPECT_EQ(folder.ReadFile("zone/NAME.sidx"), Table({4, 1, 2, 0, 3})) << c.name;
        EXPECT_EQ(Range(zone, "NAME", "a", "z"), (std::vector<int>{3, 1, 2, 4})) << c.name;
        EXPECT_EQ(log.Count("3 keys rebuilt from the records"), 1u) << c.name << "\n" << log.All();
    }
}

TEST(KyStorageIndex, RoundTripAcrossObjects) {
    TempProgramFolder folder;
    const std::string zone = folder.WinPath("zone");
    folder.MakeDir("zone");
    StoreKeys(zone, "TITLE", {{3, "Minutes"}, {1, "agenda"}, {4, "Zeta"}});
    EXPECT_EQ(Sorted(zone, "TITLE", {4, 3, 2, 1}), (std::vector<int>{1, 3, 4, 2}));
    // A later store loads the saved keys, adds its own and saves all of them.
    StoreKeys(zone, "TITLE", {{2, "budget"}, {6, "Annex"}});
    // Case-blind order puts "agenda" before "Annex" and "Zeta" last; a byte order would start with
    // the capitals. Document 5 has no key and goes to the end.
    EXPECT_EQ(Sorted(zone, "TITLE", {6, 4, 3, 2, 1, 5}), (std::vector<int>{1, 6, 2, 3, 4, 5}));
    EXPECT_EQ(Range(zone, "TITLE", "agenda", "agenda"), std::vector<int>{1});
    EXPECT_EQ(folder.ReadFile("zone/TITLE.srec"),
              "agenda\r\nAnnex\r\nbudget\r\nMinutes\r\nZeta\r\n");

    // A store that adds nothing writes nothing; an index made by a search is never saved.
    KyStorageIndexAdapter idle(zone);
    TIDList ids;
    Fill(ids, {1});
    // Sorting makes an index for DATE in memory though no file exists; SaveAll must leave it out,
    // or a search would create files for a field that no store has indexed.
    idle.Sort(ids, "DATE");
    idle.SaveAll();
    EXPECT_FALSE(std::filesystem::exists(folder.Path("zone/DATE.srec")));
    EXPECT_FALSE(std::filesystem::exists(folder.Path("zone/DATE.sidx")));
}

TEST(KyStorageIndex, KeysOfAnyLengthComeBackWhole) {
    struct Case {
        const char* name;
        std::string key;
    };
    const Case cases[] = {
        {"empty", ""},
        {"one byte", "a"},
        {"127 bytes", std::string(127, 'b')},
        {"128 bytes", std::string(128, 'c')},
        {"16,384 bytes", std::string(16384, 'd')},
        {"with a NUL and bytes above 127", std::string("e\0\xFF\x80", 4)},
    };
    for (const Case& c : cases) {
        TempProgramFolder folder;
        const std::string zone = folder.WinPath("zone");
        folder.MakeDir("zone");
        // Keys added beside one loaded from the file, and found again by an exact range.
        StoreKeys(zone, "TITLE", {{1, c.key}});
        // The longer key is added first and has the lower ID, so the expected line order can come
        // only from comparing the keys.
        StoreKeys(zone, "TITLE", {{2, c.key + "z"}, {3, c.key}});
        EXPECT_EQ(folder.ReadFile("zone/TITLE.srec"),
                  c.key + "\r\n" + c.key + "\r\n" + c.key + "z\r\n")
            << c.name;
        EXPECT_EQ(Range(zone, "TITLE", c.key, c.key), (std::vector<int>{1, 3})) << c.name;
        EXPECT_EQ(Sorted(zone, "TITLE", {2, 3, 1}), (std::vector<int>{1, 3, 2})) << c.name;
    }
}

TEST(KyStorageIndex, TimeAndSizeKeysSortAsNumbers) {
    TempProgramFolder folder;
    const std::string zone = folder.WinPath("zone");
    folder.MakeDir("zone");
    // As plain text "10150000" would sort before "8000000"; the leading 0 given to seven-character
    // times puts 08000000 first. Sizes are padded to ten digits for the same reason.
    StoreKeys(zone, "TIME", {{1, "9300000"}, {2, "10150000"}, {3, "8000000"}});
    StoreKeys(zone, "SIZE", {{1, "1024"}, {2, "99"}, {3, "100000"}});
    EXPECT_EQ(folder.ReadFile("zone/TIME.srec"), "08000000\r\n09300000\r\n10150000\r\n");
    EXPECT_EQ(folder.ReadFile("zone/SIZE.srec"), "0000000099\r\n0000001024\r\n0000100000\r\n");
    EXPECT_EQ(Sorted(zone, "TIME", {1, 2, 3}), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(Sorted(zone, "SIZE", {1, 2, 3}), (std::vector<int>{2, 1, 3}));
}

TEST(KyStorageIndex, KeysWithLineBreaksKeepTheLinesInStep) {
    TempProgramFolder folder;
    const std::string zone = folder.WinPath("zone");
    folder.MakeDir("zone");
    // Each break character becomes one blank, so "a\r\nb" gets two and "a\nc" one. Written raw, a
    // break would add a line to the .srec and shift every line number after it in the table.
    StoreKeys(zone, "TITLE", {{1, "a\r\nb"}, {2, "a\nc"}, {3, "a d"}});
    EXPECT_EQ(folder.ReadFile("zone/TITLE.srec"), "a  b\r\na c\r\na d\r\n");
    EXPECT_EQ(Range(zone, "TITLE", "a  b", "a  b"), std::vector<int>{1});
    // The bound holds a line break and is changed the same way, or it would not meet the stored "a
    // c".
    EXPECT_EQ(Range(zone, "TITLE", "a\nc", "a\nc"), std::vector<int>{2});
    EXPECT_EQ(Range(zone, "TITLE", "a d", "a d"), std::vector<int>{3});
}

TEST(KyStorageIndex, BadNamesTouchNoFile) {
    TempProgramFolder folder;
    const std::string zone = folder.WinPath("zone");
    folder.MakeDir("zone/A");
    // What a name climbing out of the zone would reach.
    folder.WriteFile("x.srec", "aaa\r\n");
    // A valid pair for document 2: if a name reached it, sorting {3, 2, 1} would move 2 to the
    // front and the range would find it.
    folder.WriteFile("x.sidx", Table({2, kNone, 0}));
    const char* names[] = {"..\\x", "../x", "A/B", "A\\B", "", "TIME.x", "A B", "\xC8\xCC\xDF"};
    for (const char* name : names) {
        LogCapture log;
        KyStorageIndexAdapter store(zone);
        // The name is listed, so a refusal below is due to the name itself and not to a field that
        // is not wanted.
        store.SortFields = std::string(name) + ",";
        EXPECT_EQ(store.Add(1, KyRecString(name, "aaa")), 0) << name;
        store.SaveAll();
        TIDList ids;
        Fill(ids, {3, 2, 1});
        EXPECT_EQ(store.Sort(ids, name), 0) << name;
        EXPECT_EQ(Ids(ids), (std::vector<int>{3, 2, 1})) << name;
        TIDList found;
        EXPECT_EQ(store.SelectRange(name, "", "\xFF", found), 1) << name;
        EXPECT_EQ(found.Count(), 0) << name;
        EXPECT_GE(log.Count("is not a field name"), 1u) << name;
    }
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path("zone")))
        made.push_back(entry.path().string());
    EXPECT_EQ(made, std::vector<std::string>{folder.Path("zone/A")});
    EXPECT_EQ(folder.ReadFile("x.srec"), "aaa\r\n");
}

TEST(KyStorageIndex, FilesThatCannotBeReadAreNotSavedOver) {
    struct Case {
        const char* name;
        std::string keys;  // empty: no .srec
        std::string table; // empty: no .sidx
        bool keysFolder;   // the .srec path is a folder, so it cannot be read
        const char* logged;
        std::vector<int> found; // documents the range "a".."z" finds meanwhile
    };
    const Case cases[] = {
        {"table size not a multiple of 4",
         "bbb\r\n",
         Table({1, 0}) + "x",
         false,
         "NAME.sidx is damaged",
         {1}},
        {"entry 0 claims more IDs", "bbb\r\n", Table({4, 0}), false, "NAME.sidx is damaged", {1}},
        {"entry 0 claims fewer IDs", "bbb\r\n", Table({0, 0}), false, "NAME.sidx is damaged", {}},
        {"table of 3 bytes",
         "bbb\r\n",
         std::string("\1\0\0", 3),
         false,
         "NAME.sidx is damaged",
         {}},
        {"key file unreadable", "", Table({1, 0}), true, "cannot read", {}},
    };
    for (const Case& c : cases) {
        TempProgramFolder folder;
        const std::string zone = folder.WinPath("zone");
        if (c.keysFolder)
            folder.MakeDir("zone/NAME.srec");
        else
            folder.WriteFile("zone/NAME.srec", c.keys);
        folder.WriteFile("zone/NAME.sidx", c.table);
        LogCapture log;
        KyStorageIndexAdapter store(zone);
        store.SortFields = "NAME,";
        // Adding still works in memory after a failed load; what is blocked is the save.
        EXPECT_EQ(store.Add(2, KyRecString("NAME", "ccc")), 1) << c.name;
        TIDList found;
        // Ending at "bbb" keeps the new "ccc" out of the result. Entries that could be read still
        // count: with a claim of 4 over one entry document 1 is found, with a claim of 0 none is.
        store.SelectRange("NAME", "a", "bbb", found);
        EXPECT_EQ(Ids(found), c.found) << c.name;
        store.SaveAll();
        // Saving only the part that was loaded would drop the rest for good, so both files must
        // keep their bytes.
        EXPECT_EQ(folder.ReadFile("zone/NAME.sidx"), c.table) << c.name;
        if (!c.keysFolder) {
            EXPECT_EQ(folder.ReadFile("zone/NAME.srec"), c.keys) << c.name;
        }
        EXPECT_GE(log.Count(c.logged), 1u) << c.name << "\n" << log.All();
        EXPECT_EQ(log.Count("are kept as they are"), 1u) << c.name << "\n" << log.All();
    }
}

TEST(KyStorageIndex, HugeTableIsNotRead) {
    TempProgramFolder folder;
    const std::string zone = folder.WinPath("zone");
    folder.WriteFile("zone/NAME.srec", "aaa\r\n");
    folder.WriteFile("zone/NAME.sidx", Table({1, 0}));
    // A sparse file: no disk and no time spent on its size.
    const uintmax_t huge = uintmax_t{1} << 30;
    // Growing the file adds zeros and leaves the first entries as they were, so it is the size
    // alone that is refused.
    std::filesystem::resize_file(folder.Path("zone/NAME.sidx"), huge);
    LogCapture log;
    EXPECT_EQ(Sorted(zone, "NAME", {2, 1}), (std::vector<int>{2, 1}));
    // The store must not save either: its index holds just document 3, and the key of document 1
    // would be lost.
    StoreKeys(zone, "NAME", {{3, "bbb"}});
    EXPECT_EQ(std::filesystem::file_size(folder.Path("zone/NAME.sidx")), huge);
    EXPECT_EQ(folder.ReadFile("zone/NAME.srec"), "aaa\r\n");
    EXPECT_GE(log.Count("NAME.sidx is larger than"), 2u) << log.All();
}

TEST(KyStorageIndex, MissingFilesAreAnEmptyIndex) {
    TempProgramFolder folder;
    const std::string zone = folder.WinPath("zone");
    folder.MakeDir("zone");
    LogCapture log;
    StoreKeys(zone, "NAME", {{2, "bbb"}});
    EXPECT_EQ(folder.ReadFile("zone/NAME.srec"), "bbb\r\n");
    // With both files missing a new pair is written at once, unlike a single missing file, which
    // holds the save back until records are given.
    EXPECT_EQ(folder.ReadFile("zone/NAME.sidx"), Table({2, kNone, 0}));
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST(KyStorageIndexAdapter, IndexesTheFieldsSortFieldsNames) {
    struct Case {
        const char* name;
        const char* sortFields;
        const char* field;
        int flags;
        int id;
        int result;
    };
    const Case cases[] = {
        {"listed field", "TIME,SIZE,", "SIZE", 0, 1, 1},
        {"a substring of a listed name", "FILESIZEX,", "SIZEX", 0, 1, 1},
        {"a listed name's prefix is not enough", "FILESIZEX,", "FILE", 0, 1, 0},
        {"unlisted field", "TIME,", "TITLE", 0, 1, 0},
        {"binary data", "BODY,", "BODY", 0x200, 1, 0},
        {"ID 0 has no entry", "TIME,", "TIME", 0, 0, 0},
        {"negative ID", "TIME,", "TIME", 0, -4, 0},
    };
    for (const Case& c : cases) {
        TempProgramFolder folder;
        folder.MakeDir("zone");
        LogCapture log;
        KyStorageIndexAdapter store(folder.WinPath("zone"));
        store.SortFields = c.sortFields;
        // A field counts as listed when its name stands right before a comma, so "SIZEX" is found
        // at the end of "FILESIZEX," but "FILE" is not. The flag 0x200 marks binary data, which
        // gets no key.
        EXPECT_EQ(store.Add(c.id, KyRecString(c.field, "1", c.flags)), c.result) << c.name;
        store.SaveAll();
        const std::string file = folder.Path("zone/" + std::string(c.field) + ".sidx");
        EXPECT_EQ(std::filesystem::exists(file), c.result == 1) << c.name;
        // Only IDs below 1 are reported; entry 0 of the table holds the highest ID, so there is no
        // room for a document 0. A field that is merely unlisted is passed over without this
        // message.
        EXPECT_EQ(log.Count("cannot be kept"), c.id > 0 ? 0u : 1u) << c.name;
    }

    // An index once made keeps taking its field whatever SortFields says later.
    TempProgramFolder folder;
    KyStorageIndexAdapter store(folder.WinPath("zone"));
    store.SortFields = "TIME,";
    EXPECT_EQ(store.Add(1, KyRecString("TIME", "1200000")), 1);
    // The list matters only for making an index; the one for TIME already exists and takes the
    // second key too, so the count stays 1.
    store.SortFields = "";
    EXPECT_EQ(store.Add(2, KyRecString("TIME", "1300000")), 1);
    ASSERT_EQ(store.Count(), 1);
    EXPECT_EQ(store.Find("TIME"), store.Get(0));
    EXPECT_EQ(store.Find("time"), nullptr);
}

TEST(TIDList, PutReplacesOnlyExistingSlots) {
    ClearRecordedMessages();
    AnswerMessageBoxes(IDOK);
    TIDList ids;
    Fill(ids, {7, 8});
    ids.Put(1, 42);
    EXPECT_TRUE(RecordedMessages().empty());
    // Index 2 is one past the end: Put warns and neither appends nor changes the list.
    ids.Put(2, 99);
    EXPECT_EQ(Ids(ids), (std::vector<int>{7, 42}));
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].Text, "TIDList:: Index out of bounds !");
    EXPECT_THROW(ids.Put(-1, 5), EListError);
}

} // namespace
