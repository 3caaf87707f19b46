/*
 * Checks a string list as a sorted set, as name=value pairs, as text split into lines and as a
 * file on disk. Sorting and case rules are set on the list itself and steer where Add puts a text,
 * what the lookups match and which edits raise. SetText replaces the content and Text joins it
 * again with CR LF, and the file tests expect the same line ends on disk. Most checks compare the
 * whole content through Lines, so order counts as well as presence.
 */
#include "platform/vcl/TStringList.h"

#include "platform/vcl/TList.h"
#include "platform/win/MessageSink.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempProgramFolder.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(TStringList, SortedListsHonourDuplicatesAndCase) {
    struct Case {
        std::string name;
        TDuplicates duplicates;
        bool caseSensitive;
        std::vector<std::string> adds;
        // What each Add returns at the time of its call, with -1 for a dropped text. In the first
        // case b goes to 0, A goes to 0 ahead of it, a equals A and gives -1, and c lands at 2.
        std::vector<int> indexes;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"ignore drops a case-blind duplicate",
         dupIgnore,
         false,
         {"b", "A", "a", "c"},
         {0, 0, -1, 2},
         {"A", "b", "c"}},
        {"accept puts a duplicate before its equal",
         dupAccept,
         false,
         {"b", "a", "B"},
         {0, 0, 1},
         {"a", "B", "b"}},
        {"case-sensitive keeps both and sorts by byte",
         dupIgnore,
         true,
         {"b", "a", "B"},
         {0, 0, 0},
         {"B", "a", "b"}},
        // \xC0 and \xE0 are the 1251 upper and lower A.
        {"Cyrillic letters compare across case",
         dupIgnore,
         false,
         {"\xE0\xE1", "\xC0\xC1", "z"},
         {0, -1, 0},
         {"z", "\xE0\xE1"}},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetSorted(true);
        // Both rules are set before the first Add, since they decide the place or the refusal of
        // each text as it comes in.
        list.Duplicates = c.duplicates;
        list.CaseSensitive = c.caseSensitive;
        std::vector<int> indexes;
        for (const std::string& text : c.adds)
            indexes.push_back(list.Add(text));
        EXPECT_EQ(indexes, c.indexes) << c.name;
        EXPECT_EQ(Lines(list), c.expected) << c.name;
        for (const std::string& text : c.expected) {
            int index = -1;
            EXPECT_TRUE(list.Find(text, index)) << c.name << ": " << text;
        }
    }

    TStringList strict;
    strict.Duplicates = dupError;
    strict.SetSorted(true);
    strict.Add("x");
    // CaseSensitive is left as it is, so X counts as equal to x; the refused text must not be left
    // in the list.
    EXPECT_THROW(strict.Add("X"), EListError);
    EXPECT_EQ(strict.Count(), 1);

    TStringList later;
    for (const char* text : {"c", "a", "b"})
        later.Add(text);
    // Turning sorting on must also order the texts that are already there, and IndexOf then finds
    // b at 1 when asked for B.
    later.SetSorted(true);
    EXPECT_EQ(Lines(later), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(later.IndexOf("B"), 1);
    EXPECT_EQ(later.IndexOf("d"), -1);
}

TEST(TStringList, BadIndexesAndSortedEditsRaise) {
    TStringList list;
    list.Add("one");
    // With one entry only index 0 is valid: -1 lies before it, 1 is the first past the end and 7
    // is far outside.
    for (const int bad : {-1, 1, 7}) {
        EXPECT_THROW(list.Strings(bad), EListError) << bad;
        EXPECT_THROW(list.Objects(bad), EListError) << bad;
        EXPECT_THROW(list.PutString(bad, "x"), EListError) << bad;
        EXPECT_THROW(list.PutObject(bad, nullptr), EListError) << bad;
        EXPECT_THROW(list.Delete(bad), EListError) << bad;
        EXPECT_THROW(list.Names(bad), EListError) << bad;
    }
    // Insert takes an index equal to the count, which appends: with one entry, 1 works and 2
    // raises.
    EXPECT_THROW(list.Insert(2, "x"), EListError);
    list.Insert(1, "two");
    list.SetSorted(true);
    // In a sorted list the order decides the place, so Insert and PutString raise even at the
    // valid index 0, and the content stays as it was.
    EXPECT_THROW(list.Insert(0, "zero"), EListError);
    EXPECT_THROW(list.PutString(0, "x"), EListError);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"one", "two"}));
}

TEST(TStringList, NameValueLookupIgnoresCase) {
    int tag = 0;
    TStringList list;
    list.SetText(
        "Path=C:\\Docs\r\nempty=\r\nno separator\r\n\xC8\xEC\xFF=\xE4\xE0\r\npath=second\r\n");
    // An object on entry 0 shows further down that SetValue changes the text and keeps the object.
    list.PutObject(0, &tag);
    struct Case {
        std::string name;
        std::string lookup;
        int index;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"exact", "Path", 0, "C:\\Docs"},
        {"other case, first duplicate wins", "PATH", 0, "C:\\Docs"},
        {"empty value", "EMPTY", 1, ""},
        {"a line without '=' has no name", "no separator", -1, ""},
        {"Cyrillic across case", "\xE8\xCC\xDF", 3, "\xE4\xE0"},
        {"missing", "absent", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.IndexOfName(c.lookup), c.index) << c.name;
        EXPECT_EQ(list.Values(c.lookup), c.value) << c.name;
    }
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.ValueFromIndex(2), "");
    EXPECT_EQ(list.Names(0), "Path");

    // PATH matches Path without regard to case, and the whole line is written anew, so the name
    // takes the spelling of the call.
    list.SetValue("PATH", "D:\\New");
    EXPECT_EQ(list.Strings(0), "PATH=D:\\New");
    EXPECT_EQ(list.Objects(0), &tag);
    list.SetValue("added", "1");
    EXPECT_EQ(list.Strings(list.Count() - 1), "added=1");
    // An empty value deletes the first match. Five lines plus the added one make 6, less this one
    // 5, and the lookup now reaches the later path=second.
    list.SetValue("path", "");
    EXPECT_EQ(list.Values("path"), "second");
    EXPECT_EQ(list.Count(), 5);

    // The same entry that was found without regard to case is now missed by PATH and still found
    // by path.
    list.CaseSensitive = true;
    EXPECT_EQ(list.IndexOfName("PATH"), -1);
    EXPECT_EQ(list.Values("path"), "second");

    TStringList sorted;
    sorted.SetSorted(true);
    sorted.SetText("a=1\r\nm=2\r\n");
    // A matches a=1 and becomes A=z. SetValue works on a sorted list, although PutString raises
    // there.
    sorted.SetValue("A", "z");
    EXPECT_EQ(Lines(sorted), (std::vector<std::string>{"A=z", "m=2"}));
}

TEST(TStringList, SetTextSplitsAtEveryLineEnding) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"empty text, no lines", "", {}},
        {"no final break", "a", {"a"}},
        {"final CR LF adds no empty line", "a\r\nb\r\n", {"a", "b"}},
        {"LF", "a\n\nb", {"a", "", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"CR before CR LF is an empty line", "a\r\r\nb", {"a", "", "b"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"only a break", "\r\n", {""}},
        {"bytes kept", std::string("x\0y\t\xFF", 5), {std::string("x\0y\t\xFF", 5)}},
    };
    for (const Case& c : cases) {
        TStringList list;
        // An entry from before shows that SetText replaces the content instead of adding to it.
        list.Add("old");
        list.SetText(c.text);
        EXPECT_EQ(Lines(list), c.lines) << c.name;
        // Text ends every line with CR LF, the last one included, so "a" comes back as "a\r\n" and
        // a list without lines gives an empty text.
        std::string joined;
        for (const std::string& line : c.lines)
            joined += line + "\r\n";
        EXPECT_EQ(list.Text(), joined) << c.name;
    }
}

TEST(TStringList, FilesRoundTripWithCrLf) {
    TempProgramFolder folder;
    LogCapture log;

    TStringList list;
    list.SetText("first\nsecond\n\xC0\xE1\xE2\n");
    ASSERT_TRUE(list.SaveToFile(folder.WinPath("list.txt")));
    EXPECT_EQ(folder.ReadFile("list.txt"), "first\r\nsecond\r\n\xC0\xE1\xE2\r\n");

    TStringList loaded;
    ASSERT_TRUE(loaded.LoadFromFile(folder.WinPath("list.txt")));
    EXPECT_EQ(Lines(loaded), Lines(list));

    folder.WriteFile("lf.txt", "a\nb");
    ASSERT_TRUE(loaded.LoadFromFile(folder.WinPath("lf.txt")));
    EXPECT_EQ(Lines(loaded), (std::vector<std::string>{"a", "b"}));
    // Successful loads and saves log nothing, so the two lines counted below come from the two
    // failures, one each.
    EXPECT_TRUE(log.lines.empty());

    const std::string missing = folder.WinPath("missing.txt");
    EXPECT_FALSE(loaded.LoadFromFile(missing));
    // A failed load must leave the lines of the previous one in place.
    EXPECT_EQ(Lines(loaded), (std::vector<std::string>{"a", "b"}));
    const std::string noFolder = folder.WinPath("no\\such\\folder\\x.txt");
    EXPECT_FALSE(loaded.SaveToFile(noFolder));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find(missing), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find(noFolder), std::string::npos) << log.lines[1];
}

} // namespace
