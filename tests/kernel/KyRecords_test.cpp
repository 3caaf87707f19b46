/*
 * Checks flag names, field records and blocks of records in both directions, from text into fields
 * and back to text. A record reads either a definition line of comma-separated items or a
 * "name:value" text. A block collects such records, can be copied whole and keeps their
 * definitions in an ini file. Tables of cases drive the parsing tests; the last test writes a real
 * file, adds a section to it and loads it again.
 */
#include "kernel/KyFlags.h"
#include "kernel/KyRecBlock.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(KyFlags, NamesInAndOut) {
    struct Case {
        const char* name;
        std::string text;
        int flags;
    };
    const Case parsed[] = {
        {"two names", "RF_INDEX|RF_STORE", 3},
        {"spaced", "RF_INDEX | RF_STORE | DF_DELETED", 0x8003},
        {"deleted", "RF_DELETED", 0x2000},
        {"case counts", "rf_index", 0},
        {"commands are not read", "CMD_SELECT|DS_CACHED|FIELD_INT", 0},
    };
    // Names are joined by OR, and an unknown one adds nothing instead of failing: "rf_index" gives
    // 0.
    for (const auto& c : parsed)
        EXPECT_EQ(ParseFlagNames(c.text), c.flags) << c.name;
    const Case printed[] = {
        {"select insert", "CMD_SELECT | CMD_INSERT | DS_TREEVIEW", 6},
        {"string", "FIELD_STRING", 0x20000},
        {"shared bit prints both", "CMD_DELETE | DS_PERSISTENT", 0x10},
        {"record store table",
         "CMD_SELECT | CMD_INSERT | CMD_UPDATE | CMD_DELETE | DS_TREEVIEW | "
         "DS_PERSISTENT",
         30},
        {"field flags never printed", "", RF_DELETED | DF_ACTIVE | DF_DELETED},
    };
    // One bit can carry two names, so printing is not the reverse of parsing: 30 is 2+4+8+16, four
    // bits that print six names.
    for (const auto& c : printed)
        EXPECT_EQ(FlagsToText(c.flags), c.text) << c.name;
}

TEST(KyRecString, DefinitionTexts) {
    struct Case {
        const char* name;
        std::string line;
        int rid, iid, flags;
        std::string fieldName, title;
        int status;
        std::string printed;
    };
    const Case cases[] = {
        {"plain", "1,2,3,Title,Document title", 1, 2, 3, "Title", "Document title", 1,
         "1,2,3,Title,Document title"},
        {"flag names", "0,0,RF_INDEX|RF_STORE,Body,Text", 0, 0, 3, "Body", "Text", 1,
         "0,0,3,Body,Text"},
        {"deleted flag", "0,0,RF_DELETED,X,Y", 0, 0, 0x2000, "X", "Y", 1, "0,0,8192,X,Y"},
        {"no title", "1,2,3,Name", 1, 2, 3, "Name", "No Title", 4096, "1,2,3,Name,No Title"},
        {"largest RID", "65535,0,0,N,T", 65535, 0, 0, "N", "T", 1, "65535,0,0,N,T"},
        {"bad number", "x,2,3,N,T", 0, 2, 3, "N", "T", 4096, "0,2,3,N,T"},
        {"leading number of the flags", " -2abc,0,  7 RF_INDEX,N,T", 0, 0, 7, "N", "T", 4096,
         "0,0,7,N,T"},
        {"quoted title keeps its quotes", "1,1,0,N,\"a, b\"", 1, 1, 0, "N", "\"a, b\"", 1,
         "1,1,0,N,\"a, b\""},
    };
    for (const auto& c : cases) {
        KyRecString field;
        // The result tells only that the line had its four needed items; a bad number or a lost
        // title still gives true and shows in Status, as 4096 instead of 1.
        ASSERT_TRUE(field.ParseHeader(c.line)) << c.name;
        EXPECT_EQ(field.RID, c.rid) << c.name;
        EXPECT_EQ(field.IID, c.iid) << c.name;
        EXPECT_EQ(field.Flags, c.flags) << c.name;
        EXPECT_EQ(field.Name, c.fieldName) << c.name;
        EXPECT_EQ(field.Title, c.title) << c.name;
        EXPECT_EQ(field.Status, c.status) << c.name;
        // Flags come back as a decimal number whatever the line held: RF_DELETED is read as 0x2000
        // and printed as 8192.
        EXPECT_EQ(field.HeaderText(), c.printed) << c.name;
    }
    KyRecString shortLine;
    EXPECT_FALSE(shortLine.ParseHeader("1,2,3"));
    EXPECT_EQ(shortLine.Status, 4096);
}

TEST(KyRecString, ValueTexts) {
    const std::string longValue(1500, 'v');
    struct Case {
        const char* name;
        std::string text;
        std::string fieldName, value;
    };
    const Case cases[] = {
        {"plain", "Size:5", "Size", "5"},
        {"empty value", "Size:", "Size", ""},
        {"one character", "Size:7", "Size", "7"},
        {"two lines", "Body:[[line one\r\nline two]]", "Body", "line one\r\nline two"},
        {"unclosed brackets", "Body:[[line one", "Body", ""},
        {"value holding ]] is cut there", "Body:[[a]]b]]", "Body", "a"},
        {"quoted word", "Title: \"word\" ", "Title", "word"},
        {"blanks only", "Title:   ", "Title", ""},
        {"up to the line break", "A:1\r\nB:2", "A", "1"},
        {"name trimmed to letters", "\n(Name):x", "Name", "x"},
        {"long value kept whole", "DD:" + longValue, "DD", longValue},
    };
    // Without brackets a value ends at the line break and loses the blanks and quotes around it.
    // Inside [[ ]] it is kept up to the first closing pair, and with no closing pair it is empty.
    for (const auto& c : cases) {
        const KyRecString field(c.text);
        EXPECT_EQ(field.Name, c.fieldName) << c.name;
        EXPECT_EQ(field.Value, c.value) << c.name;
    }
    KyRecString noColon("x", "kept");
    // With no colon the name is emptied, but the value from before stays.
    noColon.Parse("Text");
    EXPECT_EQ(noColon.Name, "");
    EXPECT_EQ(noColon.Value, "kept");
}

TEST(KyRecString, ValueTextsRoundTrip) {
    const std::string values[] = {"plain", "line one\r\nline two", "\n", "", "C:\\a|b|"};
    for (const std::string& value : values) {
        const KyRecString field("Body", value);
        // A value with a line break must be written in brackets, or reading would stop at the
        // break and "line one\r\nline two" would come back as "line one".
        const KyRecString back(field.AsText());
        EXPECT_EQ(back.Name, "Body") << value;
        EXPECT_EQ(back.Value, value) << value;
    }
    EXPECT_EQ(KyRecString("Body", "a\rb").AsText(), "Body:[[a\rb]]");
}

TEST(KyRecString, DataIsCopied) {
    char bytes[] = {1, 0, 2, 3};
    KyRecString field("Blob", "", bytes, 4);
    // Changing the caller's buffer afterwards shows that the field holds its own bytes. The 0 in
    // the middle is data: the length given counts, not a terminator.
    bytes[0] = 9;
    ASSERT_EQ(field.DataLen, 4);
    EXPECT_EQ(field.Data[0], 1);
    const KyRecString copy(field);
    EXPECT_NE(copy.Data.get(), field.Data.get());
    EXPECT_EQ(copy.Data[3], 3);
    // A null pointer overrules the length of 10, so DataLen promises no bytes that are not there.
    const KyRecString none("Blob", "", nullptr, 10);
    EXPECT_EQ(none.DataLen, 0);
    EXPECT_EQ(none.Data, nullptr);
    EXPECT_EQ(KyRecString("N", "-12").AsInteger(), -12);
    // The whole text must be a number; a leading 12 does not count, unlike in the flags item of a
    // definition line.
    EXPECT_EQ(KyRecString("N", "12a").AsInteger(), 0);
}

TEST(KyRecBlock, BuildersAndCopies) {
    KyRecBlock block("Recs");
    block.AddValue("Name", "x", RF_INDEX);
    block.AddField(1, 2, RF_STORE, "Title", "Document title");
    const char data[] = "abc";
    block.AddStored(3, 4, RF_ACTIVE, "stored", data, 3);
    std::string text = "Size:[[1,2]], Next:3";
    // Takes the first item off text and leaves the rest for the next call. The comma inside
    // [[1,2]] does not end the item; the one after it does and is consumed.
    ASSERT_NE(block.AddFieldFromText(text), nullptr);
    EXPECT_EQ(text, " Next:3");
    EXPECT_EQ(block.Get(3)->Value, "1,2");
    EXPECT_EQ(block.Get(3)->Flags, FIELD_RDATA);
    std::string emptyFirst = " , Rest:1";
    ASSERT_NE(block.AddFieldFromText(emptyFirst), nullptr) << "an empty first item gives the rest";
    EXPECT_EQ(block.Get(4)->Name, "Rest");
    std::string blank = "  ";
    EXPECT_EQ(block.AddFieldFromText(blank), nullptr);
    EXPECT_EQ(block.Count(), 5);

    KyRecBlock copy;
    // A row that Assign must throw away: the count afterwards is 5, not 6.
    copy.AddValue("stale", "");
    copy.Assign(block);
    EXPECT_EQ(copy.Name, "Recs");
    ASSERT_EQ(copy.Count(), 5);
    EXPECT_EQ(copy.Get(2)->RID, 3);
    EXPECT_EQ(copy.Get(2)->DataLen, 3);
    EXPECT_EQ(copy.Get(1)->Title, "Document title");

    KyRecBlock info;
    info.AddInfoRow("tbDescs", 6);
    EXPECT_EQ(info.Get(0)->Name, "Name");
    EXPECT_EQ(info.Get(0)->Flags, 6);
    EXPECT_EQ(info.Get(1)->Value, "CMD_SELECT | CMD_INSERT | DS_TREEVIEW");

    KyRecBlock named;
    named.AppendName("A");
    named.AppendName("B");
    EXPECT_EQ(named.Name, "A,B");
}

TEST(KyRecBlock, SavedAndLoadedThroughARealIniFile) {
    TempProgramFolder folder;
    const std::string ini = folder.WinPath("area.ini");
    KyRecBlock recs("Recs");
    recs.AddField(0, 1, RF_INDEX | RF_STORE, "TXT", "Text");
    // The hard cases for one line: the largest RID, all flag bits set, name bytes above 127 and a
    // comma inside a quoted title.
    recs.AddField(65535, 2, -1, "\xD0\xE0\xE7\xEC\xE5\xF0", "\"Size, bytes\"");
    EXPECT_EQ(recs.Save(ini), 2);
    folder.WriteFile("area.ini",
                     folder.ReadFile("area.ini") + "[Other]\r\nCount=1\r\nData0=1,2\r\n");

    KyRecBlock back("Recs");
    EXPECT_EQ(back.Load(ini), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(back.Get(i)->HeaderText(), recs.Get(i)->HeaderText()) << i;
    KyRecBlock shortLines("Other");
    EXPECT_EQ(shortLines.Load(ini), 0) << "a line of fewer than four items adds nothing";
    KyRecBlock missing("Missing");
    EXPECT_EQ(missing.Load(ini), 0);
}

} // namespace
