/*
 * Runs query texts through the module's real search over small zones indexed from files on disk,
 * and checks both the returned status and the names of the files found. Most tests are tables of
 * cases that go through one helper, which reads the query, searches the zone and sorts the answer
 * by file name, so the expected lists can be written in alphabetical order. The fixture indexes
 * five documents before each test, and some tests index a second zone of their own beside it. The
 * later tests change what lies under the search first: documents deleted or added, the zone
 * detached, its files damaged. There the order of steps counts, since a search before the change
 * shows that the zone answered properly until then.
 */
#include "core/KyDataModule.h"

#include "core/KyQueryProxy.h"
#include "kernel/KyDataBase.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/LocalWriteTime.h"
#include "tests/support/QueryAreas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Plain text documents, each with words of its own; sizes grow from a to e.
const std::vector<std::pair<std::string, std::string>> kDocuments = {
    {"a.txt", "The red car stops near the house."},
    {"b.txt", "A red house and a blue car, parked."},
    {"c.txt",
     "\xEF\xBB\xBF\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xD0\xB2 \xD0\xBB\xD0\xB5\xD1\x81\xD1\x83 "
     "\xD1\x81\xD1\x82\xD0\xBE\xD0\xB8\xD1\x82 \xD0\xB7\xD0\xB8\xD0\xBC\xD0\xBE\xD0\xB9."},
    {"d.txt", "Supercalifragilisticexpialidocious is a long word of a song, sung loudly."},
    {"e.txt", "Green car. " + std::string(200, ' ') + "A car again, and again a car."},
};

class KyDataModuleSearchTest : public DataModuleZoneTest {
protected:
    // A failed fatal assertion inside CreateAndIndex returns from that helper alone. The macro
    // around the call makes SetUp stop as well, and googletest then skips the test body, so no
    // case runs against a half-made zone.
    void SetUp() override {
        DataModuleZoneTest::SetUp();
        for (const auto& [name, text] : kDocuments)
            folder.WriteFile("docs/" + name, text + "\r\n");
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex("zone", {folder.WinPath("docs")}));
    }

    // Returns the status of the search and replaces the contents of names with the files found.
    // The module's search is called even when the query was read with another status than 1; that
    // is recorded as a failure of the test. An unknown zone also passes through the sorting and
    // the naming, so both have to bear one.
    int Search(const std::string& query, std::vector<std::string>& names,
               const std::string& zone = "zone") {
        KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
        KyQueryProxy proxy("QueryProxy", area, query);
        // An EXPECT, since the fatal ASSERT macros return without a value and do not compile in a
        // function that returns int.
        EXPECT_EQ(proxy.Status, 1) << query;
        proxy.ZoneName = zone;
        const int status = module->Search(proxy);
        // The cases compare whole lists, so the order must not depend on how the search combined
        // its terms.
        module->SortResults(zone, proxy.Result, "NAME", false);
        names = FileNamesOf(proxy.Result, zone);
        return status;
    }
};

// One row of a table. The status is kept apart from the list because an empty list goes with two
// of them: "zzzzq" alone gives 148, while "zzzzq car" gives 1 and finds nothing.
struct SearchCase {
    std::string name;
    std::string query;
    int status;
    std::vector<std::string> found;
};

// Stop words count neither as words of a phrase nor as a gap in it: "house and blue" matches
// "house and a blue" in b.txt, and "red car and" matches a.txt, where "stops" follows the car.
// With "the" ignored, "the NOT car" has no positive term left and finds nothing, rather than every
// document without a car.
TEST_F(KyDataModuleSearchTest, SearchesAnIndexedZone) {
    // The size cases rest on the bytes of the files, with the line end that SetUp adds: a is 35, b
    // 37, c 48, d 75 and e 242. So 0 to 60 takes a, b and c, and 100 to 2000 takes e alone. A
    // change to a text can move its file across one of these bounds.
    const std::vector<SearchCase> cases = {
        {"word", "car", 1, {"a.txt", "b.txt", "e.txt"}},
        {"word in another case", "CaR", 1, {"a.txt", "b.txt", "e.txt"}},
        {"unknown word", "zzzzq", 148, {}},
        {"stop word", "the", 148, {}},
        {"unknown and known word", "zzzzq car", 1, {}},
        {"unknown or known word", "zzzzq OR car", 1, {"a.txt", "b.txt", "e.txt"}},
        {"two words", "red car", 1, {"a.txt", "b.txt"}},
        {"adjacent phrase", "\"red car\"", 1, {"a.txt"}},
        {"phrase over stop words", "\"house and blue\"", 1, {"b.txt"}},
        {"phrase across a comma", "\"blue car parked\"", 1, {"b.txt"}},
        {"phrase with operator words", "\"red car and\"", 1, {"a.txt"}},
        {"not", "car NOT house", 1, {"e.txt"}},
        {"ignored positive term with a negated one", "the NOT car", 1, {}},
        {"or of groups", "(green OR blue) AND car", 1, {"b.txt", "e.txt"}},
        {"expansion", "EX:car", 1, {"a.txt", "b.txt", "e.txt"}},
        {"expansion of a file name", "EX:e", 148, {}},
        {"expanded phrase", "EX:\"red car\"", 1, {"a.txt"}},
        {"field of its own", "txt:house", 1, {"a.txt", "b.txt"}},
        {"size range", "size:[100 - 2000]", 1, {"e.txt"}},
        {"size range below", "size:[0 - 60]", 1, {"a.txt", "b.txt", "c.txt"}},
        // A control byte cuts the range and leaves a term holding " AND ", which the lookup's
        // command would read as two conditions.
        {"term holding AND after a cut range", "size:[10 - 2\x1bx AND y0] car", 1, {}},
        // A caret after a comma leaves the term ", ", whose comma would end the condition.
        {"term of a comma and a blank", ",^", 148, {}},
        {"date range",
         "date:[2000.01.01 - 2999.12.31]",
         1,
         {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}},
        {"date range before", "date:[1990.01.01 - 1999.12.31]", 1, {}},
        {"range and word", "size:[100 - 2000] car", 1, {"e.txt"}},
        {"prefix", "super*", 1, {"d.txt"}},
        {"long word", "supercalifragilisticexpialidocious", 1, {"d.txt"}},
        {"prefix of a long word", "supercalifragilist*", 1, {"d.txt"}},
        {"cyrillic lower yo", Cp1251("ёлка"), 1, {"c.txt"}},
        {"cyrillic upper yo", Cp1251("ЁЛКА"), 1, {"c.txt"}},
        {"cyrillic phrase", Cp1251("\"стоит зимой\""), 1, {"c.txt"}},
    };
    // The checks do not stop the loop, so one run reports every failing row by its name.
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(Search(c.query, names), c.status) << c.name;
        EXPECT_EQ(names, c.found) << c.name;
    }
    std::vector<std::string> names;
    // A zone that does not exist answers 0, which differs from both 1 and 148.
    EXPECT_EQ(Search("car", names, "nozone"), 0);
    // Built by hand, because the helper looks up the subject area itself and expects the query to
    // have been read with status 1.
    KyQueryProxy unread("QueryProxy", nullptr, "car");
    unread.ZoneName = "zone";
    EXPECT_EQ(module->Search(unread), 148); // no terms were read without a subject area
}

// A save of the sort indexes killed between its two renames leaves each key file beside a table
// of another save: until the next update saves them whole, a range lookup rebuilds the keys
// from the store and finds every document.
TEST_F(KyDataModuleSearchTest, RangesOverATornSortIndexFindEveryDocument) {
    // Both ranges span all five documents, so a key lost or misplaced by the torn files shows as a
    // missing name.
    const std::vector<SearchCase> cases = {
        {"size", "size:[0 - 999999]", 1, {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}},
        {"date",
         "date:[2000.01.01 - 2999.12.31]",
         1,
         {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}},
    };
    for (const char* field : {"SIZE", "DATE"}) {
        const std::string keys = ZoneFile("zone", std::string(field) + ".srec");
        // Repeats the first line of the key file, so that the file no longer matches its table:
        // lines "x, y" become "x, x, y". This needs a line break in the file; without one, find
        // gives npos, npos + 1 wraps to 0, and the file would be written back unchanged.
        folder.WriteFile("zones/zone/" + std::string(field) + ".srec",
                         keys.substr(0, keys.find('\n') + 1) + keys);
    }
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(Search(c.query, names), c.status) << c.name;
        EXPECT_EQ(names, c.found) << c.name;
    }
}

// The nested cases fix how far NOT reaches. In "((NOT red OR blue) AND car)" it covers red alone:
// c, d and e, joined by b for blue, then cut to the documents with a car, gives b and e. Were it
// to cover "red OR blue", b would be missing. In the last case the inner groups give a, b, e and
// a, b; they share a and b, which leaves e of the three with a car.
TEST_F(KyDataModuleSearchTest, PhrasesAndNestingUnderEveryOperator) {
    // a: "The red car stops near the house.", b: "A red house and a blue car, parked.",
    // e: "Green car. ... A car again, and again a car."
    const std::vector<SearchCase> cases = {
        {"two phrases", "\"red car\" OR \"blue car\"", 1, {"a.txt", "b.txt"}},
        {"phrase or word", "\"red car\" OR house", 1, {"a.txt", "b.txt"}},
        {"word not phrase", "car NOT \"red car\"", 1, {"b.txt", "e.txt"}},
        {"phrase not phrase", "\"blue car\" NOT \"red car\"", 1, {"b.txt"}},
        {"not a group of a phrase", "NOT (\"red car\" OR green) AND car", 1, {"b.txt"}},
        {"phrase in a nested group",
         "\"red car\" OR (\"blue car\" AND parked)",
         1,
         {"a.txt", "b.txt"}},
        {"phrase that no document holds, or a word", "\"car red\" OR green", 1, {"e.txt"}},
        {"three parentheses", "(((red OR blue)))", 1, {"a.txt", "b.txt"}},
        {"groups of groups", "(((red AND car) OR (blue AND car)) OR boat)", 1, {"a.txt", "b.txt"}},
        {"not inside nested parentheses", "((NOT red OR blue) AND car)", 1, {"b.txt", "e.txt"}},
        {"or not under an and", "(red OR NOT blue) AND car", 1, {"a.txt", "b.txt", "e.txt"}},
        {"not of a nested group",
         "car AND NOT ((red OR green) AND (stops OR parked))",
         1,
         {"e.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(Search(c.query, names), c.status) << c.name;
        EXPECT_EQ(names, c.found) << c.name;
    }
}

// A prefix matches from the start of a word and still has to stand in its place in the phrase.
// "re* car" passes over "Green car" in e.txt, and "red ca*" passes over b.txt, which holds both
// words but has "house" after "red". A prefix that no word has gives status 1 with nothing found
// when it stands in a phrase with a known word.
TEST_F(KyDataModuleSearchTest, PhrasesWithPrefixes) {
    const std::vector<SearchCase> cases = {
        {"last word a prefix", "\"red ca*\"", 1, {"a.txt"}},
        {"first word a prefix", "\"re* car\"", 1, {"a.txt"}},
        {"middle word a prefix", "\"blue ca* parked\"", 1, {"b.txt"}},
        {"prefix of another word", "\"red ho*\"", 1, {"b.txt"}},
        {"a phrase of one prefix", "\"ca*\"", 1, {"a.txt", "b.txt", "e.txt"}},
        {"prefix phrases under or", "\"green ca*\" OR \"red ho*\"", 1, {"b.txt", "e.txt"}},
        {"prefix phrase under not", "car NOT \"red ca*\"", 1, {"b.txt", "e.txt"}},
        {"prefix no word has", "\"red zq*\"", 1, {}},
        {"prefix phrase expanded", "EX:\"red ca*\"", 1, {"a.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(Search(c.query, names), c.status) << c.name;
        EXPECT_EQ(names, c.found) << c.name;
    }
}

TEST_F(KyDataModuleSearchTest, FieldQueries) {
    // The names and texts are chosen to catch loose matching. "ba.txt" ends in "a.txt", so a
    // lookup by part of a name would find both; "keeper" stands in the body of the page but not in
    // its title, so a title search must not find it.
    folder.WriteFile("fields/a.txt", "Notes of the harbour office.\r\n");
    folder.WriteFile("fields/ba.txt", "Ships at the harbour.\r\n");
    folder.WriteFile("fields/red cars.txt", "Red cars in a row.\r\n");
    folder.WriteFile("fields/lights.htm", "<html><head><title>Harbour lights</title></head>"
                                          "<body>The keeper notes the ships.</body></html>");
    // Set before the indexing, which is when the zone takes in the file's date. The other files
    // keep the time of the test run, so a query for this one day finds ba.txt alone, whatever the
    // time of day.
    SetLocalWriteTime(folder.Path("fields/ba.txt"), 2004, 1, 29, 9, 5, 6);
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("fields", {folder.WinPath("fields")}));
    // Groups side by side are joined as by AND: (ships OR row) gives ba.txt, lights.htm and red
    // cars.txt, (red OR keeper) gives lights.htm and red cars.txt, and the two they share are
    // expected. The folder of the fixture's documents finds nothing here, as those belong to the
    // other zone.
    const std::vector<SearchCase> cases = {
        {"folder",
         "folder:" + folder.WinPath("fields"),
         1,
         {"a.txt", "ba.txt", "lights.htm", "red cars.txt"}},
        {"folder above it",
         "folder:" + folder.WinPath(),
         1,
         {"a.txt", "ba.txt", "lights.htm", "red cars.txt"}},
        {"folder beside it", "folder:" + folder.WinPath("docs"), 1, {}},
        {"date", "date:2004.01.29", 1, {"ba.txt"}},
        {"file name", "name:a.txt", 1, {"a.txt"}},
        {"file name in another case", "NAME:A.TXT", 1, {"a.txt"}},
        {"file name holding another", "name:ba.txt", 1, {"ba.txt"}},
        {"word of the file names", "name:txt", 1, {"a.txt", "ba.txt", "red cars.txt"}},
        {"file name of words", "name:\"red cars.txt\"", 1, {"red cars.txt"}},
        {"file name no document has", "name:b.txt", 1, {}},
        {"prefix of a file name", "name:ca*", 1, {"red cars.txt"}},
        {"title word", "title:harbour", 1, {"lights.htm"}},
        {"title word in another case", "TITLE:Lights", 1, {"lights.htm"}},
        {"title phrase", "title:\"harbour lights\"", 1, {"lights.htm"}},
        {"word of the text only", "title:keeper", 148, {}},
        {"word of texts and titles", "harbour", 1, {"a.txt", "ba.txt", "lights.htm"}},
        {"text phrase", "txt:\"harbour office\"", 1, {"a.txt"}},
        {"expansion over title, name and text", "EX:lights", 1, {"lights.htm"}},
        {"file name or title", "name:a.txt OR title:lights", 1, {"a.txt", "lights.htm"}},
        {"word not a file name", "harbour NOT name:a.txt", 1, {"ba.txt", "lights.htm"}},
        {"field list", "name:(a.txt OR ba.txt)", 1, {"a.txt", "ba.txt"}},
        {"field list after groups",
         "(ships OR row) AND (row OR red) AND name:(cars)",
         1,
         {"red cars.txt"}},
        {"nested field list", "name:((a.txt OR ba.txt) NOT ba.txt)", 1, {"a.txt"}},
        {"groups side by side",
         "(ships OR row) (red OR keeper)",
         1,
         {"lights.htm", "red cars.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(Search(c.query, names, "fields"), c.status) << c.name;
        EXPECT_EQ(names, c.found) << c.name;
    }
}

TEST_F(KyDataModuleSearchTest, PunctuationBetweenTwoWordsAsksForThePhraseTheTextReadsThere) {
    // Only the first word; both words apart; both adjacent; both adjacent across a slash.
    folder.WriteFile("marks/first.txt", "The lighthouse stands alone.\r\n");
    // Holds both words but not side by side, and so tells a phrase from a plain AND: a mark read
    // as a blank would find this file too.
    folder.WriteFile("marks/apart.txt", "A harbour lies far from the lighthouse.\r\n");
    folder.WriteFile("marks/joined.txt", "Old lighthouse harbour maps.\r\n");
    folder.WriteFile("marks/slashed.txt", "Routes of lighthouse/harbour pilots, 3.14 miles.\r\n");
    // The text has a colon and a blank between the words, the query a semicolon. The match shows
    // that the mark in the query need not be the one in the text.
    folder.WriteFile("marks/russian.txt", Cp1251("Отчёт: кворум собран.\r\n"));
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("marks", {folder.WinPath("marks")}));
    // The two files in which "harbour" directly follows "lighthouse", once after a blank and once
    // after a slash.
    const std::vector<std::string> phrase = {"joined.txt", "slashed.txt"};
    std::vector<SearchCase> cases;
    for (const char* mark : {"$", "#", ",", ";", "/", "+", "~", "%", "."})
        cases.push_back({std::string("lighthouse") + mark + "harbour",
                         std::string("lighthouse") + mark + "harbour", 1, phrase});
    // The cases where a mark does not ask for that phrase: "&" and "|" act as AND and OR, a mark
    // at the end leaves a single word, and the "a" before a mark drops out, which leaves "harbour"
    // alone. The point in "3.14" belongs to the number and does not split it.
    const std::vector<SearchCase> others = {
        {"the same phrase quoted", "\"lighthouse harbour\"", 1, phrase},
        {"the words the other way round", "harbour$lighthouse", 1, {}},
        {"a run of marks", "lighthouse$#.harbour", 1, phrase},
        {"a prefix after a mark", "lighthouse$harb*", 1, phrase},
        {"a mark at the end",
         "lighthouse$",
         1,
         {"apart.txt", "first.txt", "joined.txt", "slashed.txt"}},
        {"a short word before a mark", "a$harbour", 1, {"apart.txt", "joined.txt", "slashed.txt"}},
        {"a point inside a number", "3.14", 1, {"slashed.txt"}},
        {"a mark between Cyrillic words", Cp1251("отчёт;кворум"), 1, {"russian.txt"}},
        {"ampersand", "lighthouse&harbour", 1, {"apart.txt", "joined.txt", "slashed.txt"}},
        {"bar", "lighthouse|harbour", 1, {"apart.txt", "first.txt", "joined.txt", "slashed.txt"}},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(Search(c.query, names, "marks"), c.status) << c.name;
        EXPECT_EQ(names, c.found) << c.name;
    }
}

TEST_F(KyDataModuleSearchTest, KnownWordInNoActiveDocument) {
    // The file is deleted before the update, which then makes its document inactive while the
    // index still knows its words. That is why "stops", found in this file alone, gives 1 with an
    // empty list and not the 148 of an unknown word.
    fs::remove(folder.Path("docs/a.txt"));
    ASSERT_TRUE(module->Update("zone"));
    // The inactive document leaves every combination, whichever term held it.
    const std::vector<SearchCase> cases = {
        {"word of it alone", "stops", 1, {}},
        {"word", "car", 1, {"b.txt", "e.txt"}},
        {"two words", "red car", 1, {"b.txt"}},
        {"or", "stops OR green", 1, {"e.txt"}},
        {"not", "car NOT blue", 1, {"e.txt"}},
        {"not of its word", "house NOT stops", 1, {"b.txt"}},
        {"phrase of it alone", "\"red car\"", 1, {}},
        {"phrase", "\"blue car\"", 1, {"b.txt"}},
        {"phrase and word", "\"red car\" OR green", 1, {"e.txt"}},
        {"range", "size:[0 - 60]", 1, {"b.txt", "c.txt"}},
        {"expansion", "EX:red", 1, {"b.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(Search(c.query, names), c.status) << c.name;
        EXPECT_EQ(names, c.found) << c.name;
    }
}

TEST_F(KyDataModuleSearchTest, SearchesAfterIndexingSeeTheZoneAsItIsNow) {
    std::vector<std::string> names;
    // This search has to come before the changes: it has the module read the zone in its old
    // state, so anything kept from it would show below as a.txt still found or f.txt missing.
    ASSERT_EQ(Search("car", names), 1);
    ASSERT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "e.txt"}));
    fs::remove(folder.Path("docs/a.txt"));
    folder.WriteFile("docs/f.txt", "A yellow car and a tram.\r\n");
    ASSERT_TRUE(module->Update("zone"));
    EXPECT_EQ(Search("car", names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "e.txt", "f.txt"}));
    EXPECT_EQ(Search("tram", names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"f.txt"}));
    EXPECT_EQ(Search("\"yellow car\"", names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"f.txt"}));
}

TEST_F(KyDataModuleSearchTest, ASearchedZoneCanBeDetachedAndDropped) {
    std::vector<std::string> names;
    ASSERT_EQ(Search("car", names), 1);
    // Detaching takes the zone from the module but leaves its folder, from which it is attached
    // again below. Until then a search answers 0, as for a zone that never existed.
    ASSERT_EQ(module->DetachBase("zone"), 1);
    EXPECT_EQ(Search("car", names), 0);
    ASSERT_EQ(module->AttachBase(ZoneFolder("zone")), 1);
    EXPECT_EQ(Search("car", names), 1);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "e.txt"}));
    // Unlike detaching, dropping also deletes the zone's files; the check on the index file below
    // tells the two apart.
    EXPECT_TRUE(module->DropBase("zone"));
    EXPECT_EQ(Search("car", names), 0);
    EXPECT_FALSE(fs::exists(folder.Path("zones/zone/index")));
}

TEST_F(KyDataModuleSearchTest, SortsResults) {
    struct SortCase {
        std::string name;
        std::string field;
        bool descending;
        std::vector<std::string> order;
    };
    const std::vector<SortCase> cases = {
        {"size ascending", "SIZE", false, {"a.txt", "b.txt", "e.txt"}},
        {"size descending", "SIZE", true, {"e.txt", "b.txt", "a.txt"}},
        {"name descending", "NAME", true, {"e.txt", "b.txt", "a.txt"}},
        {"no sort index keeps the order", "TXT", false, {"a.txt", "b.txt", "e.txt"}},
        {"a name that is no field keeps the order", "..\\x", false, {"a.txt", "b.txt", "e.txt"}},
    };
    KySubjectArea* area = module->Kernel->FindSubjectArea("Documents");
    for (const auto& c : cases) {
        KyQueryProxy proxy("QueryProxy", area, "car");
        proxy.ZoneName = "zone";
        ASSERT_EQ(module->Search(proxy), 1) << c.name;
        // Sorted by name first to give a known starting order. The cases that must keep the order
        // would otherwise have nothing fixed to compare with.
        module->SortResults("zone", proxy.Result, "NAME", false);
        module->SortResults("zone", proxy.Result, c.field, c.descending);
        EXPECT_EQ(FileNamesOf(proxy.Result), c.order) << c.name;
    }
    // A list of a single ID has nothing to reorder and must come back with the same ID in it.
    TIDList one;
    one.Add(2);
    module->SortResults("zone", one, "SIZE", true);
    ASSERT_EQ(one.Count(), 1);
    EXPECT_EQ(one.Get(0), 2);
}

// Entries of the record store's index scribbled over: every search that meets them fails with
// the damage status, never answering as if the documents were not there, and the zone's
// check says so too.
TEST_F(KyDataModuleSearchTest, AScribbledRecordIndexFailsTheSearchAsDamaged) {
    std::vector<std::string> names;
    // The zone must answer and pass its check while whole; otherwise the failures below would not
    // prove that the damage caused them.
    ASSERT_EQ(Search("car", names), 1);
    ASSERT_EQ(module->CheckStore("zone"), 1);
    std::string index = folder.ReadFile("zones/zone/index");
    // Pins the layout that the next step relies on: 256 bytes, then 8 for each document, 296 in
    // all for five. If the layout changes, the test stops here instead of scribbling over
    // something else.
    ASSERT_EQ(index.size(), 256u + 8 * kDocuments.size());
    // Overwrites bytes 264 to 287, the second, third and fourth of the five entries, and keeps the
    // length of the file. With three of five damaged, any three documents include at least 3 + 3 -
    // 5 = 1 of them.
    index.replace(256 + 8, 3 * 8, std::string(3 * 8, '\x5A'));
    folder.WriteFile("zones/zone/index", index);
    // Each query finds three documents or more, so it meets at least one damaged entry.
    for (const char* query : {"car", "EX:car", "date:[2000.01.01 - 2999.12.31]"}) {
        const int status = Search(query, names);
        // Accepts any status that counts as damage, and prints the one received when it does not.
        EXPECT_TRUE(IsZoneDamage(status)) << query << ": " << status;
    }
    EXPECT_TRUE(IsZoneDamage(module->CheckStore("zone")));
}

TEST_F(KyDataModuleSearchTest, DamagedIndexBlockFailsTheQuery) {
    // Every index page is overwritten, and the derived posting file goes with it.
    for (const auto& entry : fs::directory_iterator(folder.Path("zones/zone"))) {
        const std::string name = entry.path().filename().string();
        if (name == "Postings.KYP")
            fs::remove(entry.path());
        // The extension is read from the path held by the entry, so this also works after the file
        // above was removed, and that file is not written anew.
        if (entry.path().extension() == ".IND") {
            // The size stays the same and the first 64 bytes become zeros, so the damage is in the
            // contents and not in the length. It needs files of 64 bytes or more: the subtraction
            // is unsigned, and a smaller size would wrap round to a length the string constructor
            // refuses with an exception.
            const auto size = fs::file_size(entry.path());
            folder.WriteFile("zones/zone/" + name,
                             std::string(64, '\0') + std::string(size - 64, '\xFF'));
        }
    }
    // The old module is destroyed before the new one is built; the assignment alone would build
    // the new one first and have both alive at once. The search then runs in a module that never
    // read the blocks while they were whole.
    module.reset();
    module = std::make_unique<KyDataModule>(kZoneInitText);
    std::vector<std::string> names;
    const int status = Search("car", names);
    // The exact status is left open, but two are ruled out: 1 would pass the damage off as an
    // answer, and 148 would say that no document knows the word.
    EXPECT_NE(status, 1);
    EXPECT_NE(status, 148);
    EXPECT_TRUE(names.empty());
}

} // namespace
