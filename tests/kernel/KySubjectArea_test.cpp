/*
 * Checks how a subject area is loaded from its ini file, how record fields are matched to its
 * definitions, and how the dictionary it hands out reads and reduces words. The first fixture
 * writes a small ini and word lists into a temporary program folder, so a test can rewrite them
 * and construct or reload an area. The second fixture points ProgramDir at the source tree and
 * checks the definitions and word lists kept there. Both set the program globals first, because
 * the expected paths are built from ProgramDir. Non-ASCII literals pass through Cp1251 before they
 * meet the dictionary, which works on single-byte text.
 */
#include "kernel/Appdef.h"
#include "kernel/KyFlags.h"
#include "kernel/KyRegistryUtils.h"
#include "kernel/KySubjectArea.h"
#include "platform/win/WinPaths.h"
#include "tests/support/AnsiText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace {

// Drives the scan the way a caller must: SetSource once, then ReadBlock until it returns 0. The
// buffer is copied after each call because the next word arrives in the same cursor. Only a
// pointer and a length go to SetSource, so the text has to outlive the loop.
std::vector<std::string> ReadAll(const KyWordsAdapter& words, const std::string& text) {
    KyWordCursor cursor;
    words.SetSource(cursor, text.data(), static_cast<int32_t>(text.size()));
    std::vector<std::string> read;
    while (words.ReadBlock(cursor, 0) != 0)
        read.emplace_back(cursor.WordBuffer);
    return read;
}

// The first three numbers of a record line are RID, IID and flags. TXT gives its flags by name and
// the others give numbers, so both spellings are parsed. SortRecs lists DATE, which has no record
// here; ExtraInfo is expected to keep such a line as plain text.
std::string AreaIni(const std::string& dictionary) {
    return "[SubjectArea]\r\nTitle=Office documents\r\nDictionary=" + dictionary +
           "\r\n\r\n[Recs]\r\nCount=3\r\nData0=1,1,3,NAME,File name\r\n"
           "Data1=7,1,RF_INDEX|RF_STORE,TXT,Text\r\nData2=9,2,5,KEY,Document key\r\n"
           "DefaultRec=TXT\r\n\r\n[Indexes]\r\nCount=2\r\nData0=0,1,1,WORDS,Words\r\n"
           "Data1=0,2,5,KEYS,Keys\r\n\r\n[ExtraInfo]\r\nSortRecs=NAME,DATE\r\nEx=TXT,NAME\r\n";
}

class KySubjectAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramDir = folder.WinPath();
        AppVendor = "Ombrelux";
        AppName = "Intranet Kestrova";
        AppVersion = "4.5";
        folder.WriteFile("SubjectAreas/Docs.ini", AreaIni("Dict"));
        // Each word three times, in three cases; Dict.ini's word size is replaced by the
        // index server's when the area loads.
        folder.WriteFile("Dict/Dict.ini", "[Dictionary]\r\nMinWordLen=1\r\nMaxWordLen=25\r\n"
                                          "WildChar=*\r\nAllowDelimiters=-\r\n");
        folder.WriteFile("Dict/wrdstop.wrd", Cp1251("the\r\nThe\r\nTHE\r\nи\r\nИ\r\nи\r\n"));
        folder.WriteFile("Dict/wrdexept.wrd", "news\r\nNews\r\nNEWS\r\n");
        folder.WriteFile("Dict/wrdend.wrd", Cp1251("ing\r\nIng\r\nING\r\nами\r\nАми\r\nАМИ"));
    }

    // The value takes effect when an area is next constructed or loaded. An area that is already
    // loaded keeps its word size until Load() runs again.
    void WriteSizeWordDef(int size) const {
        RegWriteInt(HKEY_LOCAL_MACHINE, ProgramKey() + "\\DataSources\\KyDataServer44",
                    "SizeWordDef", size);
    }

    // As a member it exists before SetUp asks for its path, and it outlives the areas that are
    // local to a test body.
    TempProgramFolder folder;
};

TEST_F(KySubjectAreaTest, LoadsDefinitionsSettingsAndDictionary) {
    const KySubjectArea area("Docs");
    EXPECT_EQ(area.Status, 1);
    EXPECT_EQ(area.Title, "Office documents");
    EXPECT_EQ(area.IniPath, ProgramDir + "\\SubjectAreas\\Docs.ini");
    EXPECT_EQ(area.Dictionary, ProgramDir + "\\Dict");
    EXPECT_EQ(area.DefaultRec, "TXT");
    ASSERT_EQ(area.Recs->Count(), 3);
    // The ini line says RF_INDEX|RF_STORE and the header text prints 3, so the names are combined
    // into one number and are not kept as text.
    EXPECT_EQ(area.Recs->Get(1)->HeaderText(), "7,1,3,TXT,Text") << "flag names are read";
    ASSERT_EQ(area.Indexes->Count(), 2);
    EXPECT_EQ(area.Indexes->Get(1)->HeaderText(), "0,2,5,KEYS,Keys");
    EXPECT_EQ(Lines(area.ExtraInfo),
              (std::vector<std::string>{"SortRecs=NAME,DATE", "Ex=TXT,NAME"}));
    EXPECT_EQ(area.ExtraInfo.Values("SortRecs"), "NAME,DATE");
    const auto words = area.Words();
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->Folder, area.Dictionary);
    // Dict.ini asks for 25 and this test writes no SizeWordDef, so 19 is what an unset registry
    // value gives.
    EXPECT_EQ(words->MaxWordLen, 19) << "the index server's word size, not Dict.ini's";
    EXPECT_EQ(words->WildChar, "*");
    EXPECT_EQ(words->AllowDelimitersLength, 1);
}

// The stop word file has six lines, three spellings of one English word and three lines of one
// Russian letter, and must shrink to two entries in file order. Cyrillic has to be folded to upper
// case as well as ASCII, or the Russian lines would leave two entries.
TEST_F(KySubjectAreaTest, WordListsHoldOneUpperCaseEntryPerWord) {
    const KySubjectArea area("Docs");
    const auto words = area.Words();
    ASSERT_NE(words, nullptr);
    struct Case {
        const char* name;
        // A reference into the dictionary, valid because the local words pointer keeps the
        // dictionary alive until the test ends.
        const TStringList& list;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {"stop words", words->StopWords, {"THE", Cp1251("И")}},
        {"exceptions", words->Exceptions, {"NEWS"}},
        {"endings", words->Endings, {"ING", Cp1251("АМИ")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.list), c.entries) << c.name;
}

// The path text alone would not show which files were read, so each reachable folder gets a stop
// word of its own. A value with a drive or a UNC prefix is kept unchanged, while the others are
// appended to ProgramDir. A single leading backslash does not count as absolute: \Dict\Russian
// gives the same folder as Dict\Russian.
TEST_F(KySubjectAreaTest, DictionaryFolderResolvesUnderTheProgramFolder) {
    struct Case {
        const char* name;
        std::string value;
        std::string folder; // Windows form
        const char* marker; // a stop word only that folder lists; none for no folder
    };
    const std::string elsewhere = folder.WinPath("Elsewhere\\Dict");
    const std::vector<Case> cases = {
        {"a name", "Dict", ProgramDir + "\\Dict", "THE"},
        {"a relative path with folders", "Dict\\Russian", ProgramDir + "\\Dict\\Russian",
         "RUSSIAN"},
        {"a leading backslash stays below the program folder", "\\Dict\\Russian",
         ProgramDir + "\\Dict\\Russian", "RUSSIAN"},
        {"no value is the program folder", "", ProgramDir + "\\", "ROOT"},
        {"a drive and folders stay as they are", elsewhere, elsewhere, "ELSEWHERE"},
        {"a lower-case drive letter", "c" + elsewhere.substr(1), "c" + elsewhere.substr(1),
         "ELSEWHERE"},
        {"a UNC path stays as it is", "\\\\server\\share\\Dict", "\\\\server\\share\\Dict",
         nullptr},
    };
    LogCapture log;
    folder.WriteFile("Dict/Russian/wrdstop.wrd", "russian\r\n");
    folder.WriteFile("wrdstop.wrd", "root\r\n");
    folder.WriteFile("Elsewhere/Dict/wrdstop.wrd", "elsewhere\r\n");
    for (const Case& c : cases) {
        // The ini is rewritten before the area is constructed, since the constructor is what reads
        // it.
        folder.WriteFile("SubjectAreas/Docs.ini", AreaIni(c.value));
        const KySubjectArea area("Docs");
        EXPECT_EQ(area.Dictionary, c.folder) << c.name;
        const auto words = area.Words();
        ASSERT_NE(words, nullptr) << c.name;
        if (c.marker) {
            // The files hold the markers in lower case; they are found in upper case because
            // loading folds the entries.
            EXPECT_GE(words->StopWords.IndexOf(c.marker), 0) << c.name;
        } else {
            // An unreachable folder still yields a dictionary object, only with an empty list, so
            // callers get no null pointer for it.
            EXPECT_EQ(words->StopWords.Count(), 0) << c.name;
        }
    }
}

// Names are compared with case, so txt does not match the definition TXT. A match copies RID and
// IID and adds flags to those the field already has: FIELD_STRING stays, 3 comes from the
// definition and FIELD_RDATA marks the match. A field without a match keeps RID and IID at 0.
TEST_F(KySubjectAreaTest, MapFieldsByNameTakesNumbersAndFlagsOfTheSameName) {
    const KySubjectArea area("Docs");
    KyRecBlock fields;
    fields.AddValue("NAME", "report.doc", FIELD_STRING);
    fields.AddValue("Other", "x", FIELD_STRING);
    fields.AddValue("txt", "case counts", 0);
    // The result is 3 although only NAME has a definition: it reflects the fields in the block,
    // not the matches.
    EXPECT_EQ(area.MapFieldsByName(&fields), 3);
    struct Case {
        const char* name;
        int index;
        uint16_t rid;
        uint16_t iid;
        int flags;
    };
    const std::vector<Case> cases = {
        {"a definition of that name", 0, 1, 1, FIELD_STRING | 3 | FIELD_RDATA},
        {"no definition", 1, 0, 0, FIELD_STRING},
        {"a name in another case", 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const KyRecString* field = fields.Get(c.index);
        EXPECT_EQ(field->RID, c.rid) << c.name;
        EXPECT_EQ(field->IID, c.iid) << c.name;
        EXPECT_EQ(field->Flags, c.flags) << c.name;
    }
    EXPECT_EQ(fields.Get(0)->Value, "report.doc");
    // A null block and an empty block both give 0, so a caller need not test for either first.
    EXPECT_EQ(area.MapFieldsByName(nullptr), 0);
    KyRecBlock empty;
    EXPECT_EQ(area.MapFieldsByName(&empty), 0);
}

// This is the reverse direction: RID 7 is looked up and brings the name TXT and IID 1. Unlike the
// mapping by name, it does not merge the definition's flags. The stored RF_STORE stays,
// FIELD_RDATA is added, and RF_INDEX from the definition does not appear.
TEST_F(KySubjectAreaTest, MapFieldsByIdNamesStoredFields) {
    const KySubjectArea area("Docs");
    KyRecBlock fields;
    fields.AddStored(7, 0, RF_STORE, "the text", nullptr, 0);
    fields.AddStored(42, 5, FIELD_STRING, "unknown", nullptr, 0);
    // The name is set beforehand so that the test can tell a field left alone from one whose name
    // was cleared.
    fields.Get(1)->Name = "Mine";
    area.MapFieldsById(&fields);
    struct Case {
        const char* name;
        int index;
        const char* fieldName;
        uint16_t iid;
        int flags;
    };
    const std::vector<Case> cases = {
        {"a known RID", 0, "TXT", 1, RF_STORE | FIELD_RDATA},
        {"an unknown RID is left alone", 1, "Mine", 5, FIELD_STRING},
    };
    for (const Case& c : cases) {
        const KyRecString* field = fields.Get(c.index);
        EXPECT_EQ(field->Name, c.fieldName) << c.name;
        EXPECT_EQ(field->IID, c.iid) << c.name;
        EXPECT_EQ(field->Flags, c.flags) << c.name;
    }
    // A null block must be accepted here too; there is no result to check, so returning normally
    // is the test.
    area.MapFieldsById(nullptr);
    ASSERT_NE(area.FindRecById(9), nullptr);
    EXPECT_EQ(area.FindRecById(9)->Name, "KEY");
    // No definition in this ini has RID 0, so the lookup gives null and callers have to check the
    // pointer.
    EXPECT_EQ(area.FindRecById(0), nullptr);
}

TEST_F(KySubjectAreaTest, EmptyNameGives128AndNoWords) {
    LogCapture log;
    const KySubjectArea unnamed("");
    EXPECT_EQ(unnamed.Status, 128);
    EXPECT_EQ(unnamed.Words(), nullptr);
    EXPECT_EQ(log.Count("without a name"), 1u);

    KySubjectArea area("Docs");
    ASSERT_NE(area.Words(), nullptr);
    // The area is loaded properly first and then reloaded without a name. The failed load must
    // drop the earlier records, path and dictionary, so that Status 128 never goes with leftovers
    // from the previous load.
    area.Name.clear();
    EXPECT_EQ(area.Load(), 128);
    EXPECT_EQ(area.Words(), nullptr);
    EXPECT_EQ(area.Recs->Count(), 0);
    EXPECT_TRUE(area.IniPath.empty());
}

// A missing ini is not a failure: Status is 1 and the lists are empty. Without a Dictionary value
// the folder becomes the program folder, which has no Dict.ini either, hence the second log entry.
// A dictionary without settings finds no words even in ordinary text.
TEST_F(KySubjectAreaTest, MissingFileLeavesAnEmptyAreaWithWords) {
    LogCapture log;
    const KySubjectArea area("Nowhere");
    EXPECT_EQ(area.Status, 1);
    EXPECT_EQ(area.Recs->Count(), 0);
    EXPECT_EQ(area.Indexes->Count(), 0);
    EXPECT_EQ(area.ExtraInfo.Count(), 0);
    EXPECT_EQ(area.Dictionary, ProgramDir + "\\");
    const auto words = area.Words();
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->MinWordLen, 0);
    EXPECT_TRUE(ReadAll(*words, "no words at all").empty());
    EXPECT_EQ(log.Count("Nowhere.ini not found"), 1u) << log.All();
    EXPECT_EQ(log.Count("Dict.ini not found"), 1u) << log.All();
}

TEST_F(KySubjectAreaTest, WordSizeComesFromTheIndexServerSettings) {
    LogCapture log;
    WriteSizeWordDef(12);
    KySubjectArea area("Docs");
    ASSERT_NE(area.Words(), nullptr);
    EXPECT_EQ(area.Words()->MaxWordLen, 12);
    // The word has 20 letters and the limit is 12. The first 12 are returned, and the other 8 are
    // dropped rather than returned as a second word.
    EXPECT_EQ(ReadAll(*area.Words(), "internationalisation"),
              std::vector<std::string>{"internationa"});
    // The same area is reloaded, which shows that the registry value is read again by each of
    // these loads. 1000 is refused, and the result is 19 rather than the previous 12.
    WriteSizeWordDef(1000);
    EXPECT_EQ(area.Load(), 1);
    EXPECT_EQ(area.Words()->MaxWordLen, 19) << "an impossible size gives the default";
}

TEST_F(KySubjectAreaTest, GarbageInTheIniIsSkippedAndLogged) {
    std::string ini = "\xFF\xFE garbage without an equals sign\r\n[SubjectArea\r\n"
                      "[SubjectArea]\r\nTitle=Junk\r\nDictionary=Dict\r\n";
    // The length is passed because the literal contains a null character; without it the string
    // would end after 12 characters and the rest of the line would be lost.
    ini += std::string("line with a \0 byte=1\r\n", 22);
    // Count claims a million records while six Data lines exist, so loading must cope with the
    // entries that are absent. Data2 has enough items but unreadable numbers, which become 0, and
    // the record is kept. Data4 is kept as well, although its RID is too large and is logged.
    ini += "[Recs]\r\nCount=1000000\r\nData0=abc\r\nData1=1,2\r\nData2=x,y,3,NAME,Bad numbers\r\n"
           "Data3=1,1,3,NAME,File name\r\nData4=700,1,1,BIG,Too big for the tag\r\n"
           "Data5=" +
           std::string(5000, 'z') + "\r\n[ExtraInfo]\r\n=no key\r\nSortRecs=NAME\r\n";
    folder.WriteFile("SubjectAreas/Docs.ini", ini);
    LogCapture log;
    const KySubjectArea area("Docs");
    EXPECT_EQ(area.Status, 1);
    EXPECT_EQ(area.Title, "Junk");
    std::vector<std::string> definitions;
    for (int i = 0; i < area.Recs->Count(); ++i)
        definitions.push_back(area.Recs->Get(i)->HeaderText());
    EXPECT_EQ(definitions,
              (std::vector<std::string>{"0,0,3,NAME,Bad numbers", "1,1,3,NAME,File name",
                                        "700,1,1,BIG,Too big for the tag"}));
    // A line with nothing before the equals sign is dropped, so only SortRecs is left.
    EXPECT_EQ(Lines(area.ExtraInfo), std::vector<std::string>{"SortRecs=NAME"});
    // The three are abc, the line with two items and the long run of z. The absent entries up to
    // Count add nothing to this number.
    EXPECT_EQ(log.Count("no field definition"), 3u) << log.All();
    EXPECT_EQ(log.Count("bad number"), 1u) << log.All();
    EXPECT_EQ(log.Count("below 256"), 1u) << log.All();
    ASSERT_NE(area.Words(), nullptr);
}

// One thread scans without pause while this one reloads the area, so Words() and Load() run at the
// same time. A dictionary must live as long as some cursor uses it, and must go once nobody does.
// The files do not change, so each scan has to give the same words whichever dictionary it started
// with.
TEST_F(KySubjectAreaTest, ReloadNeverFreesTheWordsOfARunningScan) {
    KySubjectArea area("Docs");
    const std::string text = "the working words of a long running scan";
    const std::vector<std::string> expected = ReadAll(*area.Words(), text);
    // A weak pointer, so that watching the first dictionary does not keep it alive.
    const std::weak_ptr<KyWordsAdapter> firstWords = area.Words();
    std::atomic<bool> stop{false};
    std::atomic<int> scans{0};
    std::atomic<int> wrong{0};
    std::thread scanner([&] {
        while (!stop) {
            KyWordCursor cursor;
            {
                // The shared pointer is confined to this block on purpose: once it is gone, a
                // reload may drop the area's own reference while the cursor is still reading.
                const auto words = area.Words();
                words->SetSource(cursor, text.data(), static_cast<int32_t>(text.size()));
            }
            // Only the cursor holds the dictionary from here on.
            std::vector<std::string> read;
            while (cursor.Words->ReadBlock(cursor, 0) != 0)
                read.emplace_back(cursor.WordBuffer);
            wrong += read != expected;
            ++scans;
        }
    });
    // Waits for the first finished scan; otherwise the reloads could be over before the thread has
    // even started.
    while (scans == 0)
        std::this_thread::yield();
    std::set<const KyWordsAdapter*> seen;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(area.Load(), 1);
        // Only addresses are stored, and a freed dictionary's address can be used again. That is
        // why the check below asks for more than one distinct address and not for twenty.
        seen.insert(area.Words().get());
    }
    const int scansDuringReloads = scans.load();
    stop = true;
    // The join has to come before the last check: it ends the scanner's cursor, which might still
    // hold a dictionary.
    scanner.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(scansDuringReloads, 0);
    EXPECT_GT(seen.size(), 1u) << "each load makes a new dictionary";
    EXPECT_TRUE(firstWords.expired()) << "the replaced dictionary goes with its last scan";
}

// The single-threaded form of the same rule: a cursor set up before a reload goes on reading with
// the dictionary it started with.
TEST_F(KySubjectAreaTest, CursorOutlivesAReload) {
    KySubjectArea area("Docs");
    const std::string text = "kept words";
    KyWordCursor cursor;
    area.Words()->SetSource(cursor, text.data(), static_cast<int32_t>(text.size()));
    const KyWordsAdapter* before = cursor.Words.get();
    ASSERT_EQ(area.Load(), 1);
    // The cursor still holds the old dictionary, so its address cannot have been reused and
    // comparing pointers is reliable.
    EXPECT_NE(area.Words().get(), before);
    ASSERT_NE(cursor.Words->ReadBlock(cursor, 0), 0);
    EXPECT_STREQ(cursor.WordBuffer, "kept");
}

// The program folder of the source tree: what ships, as the tree holds it.
std::string ShippedProgramDir() {
    // Three steps up from this source file: its folder, then tests, then the root that holds
    // program. Moving the file to another depth means changing the number of steps.
    const auto program =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "program";
    std::string winPath;
    EXPECT_TRUE(LinuxPathToWin(program.string(), winPath));
    return winPath;
}

class ShippedDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramDir = ShippedProgramDir();
        AppVendor = "Ombrelux";
        AppName = "Intranet Kestrova";
        AppVersion = "4.5";
    }
    // Its path is not used here. Being a member, it is constructed before SetUp runs, so the
    // ProgramDir set there is the one the tests see.
    TempProgramFolder registryOnly;
};

TEST_F(ShippedDocumentsTest, FieldsNameWhatIndexingSearchAndPagesUse) {
    const KySubjectArea area("Documents");
    ASSERT_EQ(area.Status, 1);
    EXPECT_EQ(area.Title, "Documents");
    EXPECT_EQ(area.Dictionary, ProgramDir + "\\Dict");
    struct Case {
        const char* name;
        // A minimum: further flags on the field are accepted. The 0 for DT therefore asks only
        // that the field exists.
        int flags; // that the field must hold
    };
    const std::vector<Case> cases = {
        {"NAME", RF_INDEX | RF_STORE},
        {"FOLDER", RF_STORE},
        {"DATE", RF_STORE},
        {"TIME", RF_STORE},
        {"SIZE", RF_STORE},
        {"DT", 0},
        {"TXT", RF_INDEX | RF_STORE},
        {"DD", RF_STORE | RF_DATADESC},
        {"KEY", RF_INDEX | RF_NOTPARSE},
        {"TITLE", RF_INDEX | RF_STORE},
    };
    std::set<uint16_t> rids;
    for (const Case& c : cases) {
        const KyRecString* field = area.Recs->Find(c.name);
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_EQ(field->Status, 1) << c.name;
        EXPECT_EQ(field->Flags & c.flags, c.flags) << c.name;
        // The insert reports false for a number already in the set, so this one condition checks
        // both the range 1 to 255 and that no two of these fields share a RID.
        EXPECT_TRUE(field->RID > 0 && field->RID < 256 && rids.insert(field->RID).second)
            << c.name << ": a RID of its own that fits the word tag";
        // An indexed field must name an index that the area defines. Fields without RF_INDEX may
        // have any IID.
        if (field->Flags & RF_INDEX) {
            bool listed = false;
            for (int i = 0; i < area.Indexes->Count(); ++i)
                listed |= area.Indexes->Get(i)->IID == field->IID;
            EXPECT_TRUE(field->IID > 0 && field->IID < 256 && listed) << c.name;
        }
    }
    EXPECT_NE(area.Recs->Find(area.DefaultRec), nullptr) << area.DefaultRec;
    for (const char* setting : {"SortRecs", "Ex"}) {
        // The added comma lets the loop treat the last name like the others: NAME,DATE, yields
        // NAME and then DATE. A missing setting leaves the comma alone, which is one character and
        // fails the size check.
        std::string names = area.ExtraInfo.Values(setting) + ",";
        EXPECT_GT(names.size(), 1u) << setting;
        for (size_t comma; (comma = names.find(',')) != std::string::npos;
             names.erase(0, comma + 1))
            EXPECT_NE(area.Recs->Find(names.substr(0, comma)), nullptr)
                << setting << " names " << names.substr(0, comma);
    }
}

// Indexing and searching reduce words by different calls, ReadBlock with CheckWord on one side and
// NormalizeWord on the other. Both must arrive at the same text, or a search would miss documents
// that contain another form of the word.
TEST_F(ShippedDocumentsTest, WordFormsShareTheirIndexWord) {
    const KySubjectArea area("Documents");
    const auto words = area.Words();
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->MaxWordLen, 19);
    struct Case {
        const char* name;
        std::vector<const char*> forms; // UTF-8; the first is the word as indexed
    };
    const std::vector<Case> cases = {
        {"a verb", {"work", "working", "works", "worked", "Work"}},
        {"a verb with a silent e", {"include", "includes", "included", "including"}},
        {"a verb in y", {"study", "studies", "studied", "studying"}},
        {"an exception and its plural", {"class", "classes"}},
        {"a Russian noun",
         {"документ", "документа", "документу", "документом", "документе", "документы",
          "документов", "документам", "документами", "документах"}},
        {"a Russian noun whose plural is listed whole", {"проблема", "проблем", "проблемам"}},
        {"a Russian noun listed whole", {"кредит", "кредита", "кредитов"}},
        {"a Russian verb in -ить", {"говорить", "говорит", "говорят", "говорим"}},
        {"a Russian feminine noun",
         {"система", "системы", "системе", "систему", "системой", "системам", "системами",
          "системах"}},
        {"a Russian noun in -ья",
         {"статья", "статьи", "статью", "статьей", "статье", "статей", "статьям", "статьями",
          "статьях"}},
        {"a Russian adjective",
         {"новый", "новая", "новое", "новые", "нового", "новому", "новым", "новых", "новыми"}},
        {"a Russian verb", {"читать", "читаю", "читаешь", "читает", "читаем", "читают"}},
    };
    for (const Case& c : cases) {
        // The index word as indexing makes it: scanned, then checked.
        const std::vector<std::string> scanned = ReadAll(*words, Cp1251(c.forms[0]));
        ASSERT_EQ(scanned.size(), 1u) << c.name;
        const std::string indexWord = words->CheckWord(scanned[0]);
        // Guards the comparison below: if the index word were empty, forms that were also reduced
        // to nothing would count as equal.
        EXPECT_GE(indexWord.size(), 3u) << c.name;
        for (const char* form : c.forms) {
            // Set to true for each form, so that false afterwards shows that the call itself
            // cleared it.
            bool prefix = true;
            EXPECT_EQ(words->NormalizeWord(Cp1251(form), prefix), indexWord)
                << c.name << ": " << form;
            EXPECT_FALSE(prefix) << c.name << ": " << form;
        }
    }
}

// CheckWord answers with the upper-case index word, or with an empty string for a word that is not
// to be indexed. Exceptions come back whole although they end like an inflected form: news keeps
// its s. In ring, cutting the ending would leave a single letter, so the word stays as it is.
TEST_F(ShippedDocumentsTest, StopWordsExceptionsAndShortWords) {
    const KySubjectArea area("Documents");
    const auto words = area.Words();
    ASSERT_NE(words, nullptr);
    struct Case {
        const char* name;
        const char* word; // UTF-8
        const char* indexWord;
    };
    const std::vector<Case> cases = {
        {"an English stop word", "the", ""},
        {"a capitalised stop word", "The", ""},
        {"a Russian stop word", "и", ""},
        {"a Russian stop word in upper case", "ЭТО", ""},
        {"a contraction", "don't", ""},
        {"an exception", "news", "NEWS"},
        {"an exception in -ss", "class", "CLASS"},
        {"an exception in -ways", "always", "ALWAYS"},
        {"a Russian exception", "метро", "МЕТРО"},
        {"a short word keeps its stem", "ring", "RING"},
        {"three characters stay", "дом", "ДОМ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(words->CheckWord(Cp1251(c.word)), Cp1251(c.indexWord)) << c.name;
}

TEST_F(ShippedDocumentsTest, DelimitersAndSymbolsOfBothLanguages) {
    const KySubjectArea area("Documents");
    const auto words = area.Words();
    ASSERT_NE(words, nullptr);
    // The scanner keeps the case as written; folding happens later, in CheckWord. Hyphen,
    // underscore and the curly apostrophe stay inside a word, while comma, colon and exclamation
    // mark end it. The letter ё is worth its own words because in Windows-1251 it lies outside the
    // run of the other Russian letters, so a plain range test would cut ёлка short.
    EXPECT_EQ(ReadAll(*words, Cp1251("Из-за e-mail, don’t file_name: ёлка и Ёж! a 42")),
              (std::vector<std::string>{Cp1251("Из-за"), "e-mail", Cp1251("don’t"), "file_name",
                                        Cp1251("ёлка"), Cp1251("Ёж"), "42"}))
        << "single characters are too short";
}

} // namespace
