/*
 * Checks how a set of document types is read from the registry or an ini file, changed in memory
 * and written back. Each test seeds stored lists in a temporary program folder or hive, or builds
 * the types by hand, then compares the set's answers, and often the stored lines as well. Helpers
 * turn lists into one string with ";" after each item, so a single comparison covers content,
 * order and count. A stored line has the form name,flags,title, and in a type's own list the title
 * holds an extension. Much of the checking concerns when a list is written empty, left out or
 * kept.
 */
#include "core/KyDataSources.h"

#include "kernel/Appdef.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"
#include "tests/support/MimeDatabase.h"
#include "tests/support/ShippedLanguage.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/UserProgram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Googletest builds a new fixture object for each test, so SetUp runs again every time and no test
// relies on lists written by another.
class KyDataSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpUserProgram(folder);
        // Points the common files folder into the temporary one; the description test puts
        // KyHtml.txt below it and expects the help path there.
        RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                       "CommonFilesDir", folder.WinPath("common"));
    }

    // An empty name gives the main list of types. A name may itself hold a backslash, so
    // Key("KyHtml\\MasksInclude") reaches a list below the type's own.
    static std::string Key(const std::string& name = "") {
        return ProgramKey() + "\\DataSources" + (name.empty() ? "" : "\\" + name);
    }
    static void WriteList(HKEY hive, const std::string& key, std::vector<std::string> lines) {
        TStringList list;
        for (const auto& line : lines)
            list.Add(line);
        RegWriteList(hive, key, list);
    }
    // Keeps an absent list apart from an empty one: a negative read result gives "<missing>",
    // while a stored list without lines gives "". The tests on emptied lists depend on that
    // difference.
    static std::string Lines(HKEY hive, const std::string& key) {
        TStringList list;
        if (RegReadList(hive, key, list) < 0)
            return "<missing>";
        std::string text;
        for (int i = 0; i < list.Count(); ++i)
            text += list.Strings(i) + ";";
        return text;
    }
    static std::string Titles(const KyObjects* list) {
        if (!list)
            return "<none>";
        std::string text;
        for (int i = 0; i < list->Count(); ++i)
            text += list->Get(i)->Title + ";";
        return text;
    }
    static std::string Names(const KyObjAdapter& list) {
        std::string text;
        for (int i = 0; i < list.Count(); ++i)
            text += list.Get(i)->Name + ";";
        return text;
    }

    TempProgramFolder folder;
};

TEST_F(KyDataSourcesTest, LineForms) {
    struct Case {
        const char* name;
        const char* line;
        const char* itemName;
        int flags;
        const char* title;
    };
    // Only the first two commas split a line, so "KyX,1,a, b,c" keeps "a, b,c" as its title. Flags
    // that are not a number read as 0 and the title survives, whereas an empty flags field drops
    // the title too.
    const Case cases[] = {
        {"full line", "KyFiles,18,File system", "KyFiles", 18, "File system"},
        {"bare name", "KyHtml", "KyHtml", 0, ""},
        {"flags without title", "KyText,16", "KyText", 16, ""},
        {"flags not a number", "KyX,abc,T", "KyX", 0, "T"},
        {"empty flags lose the title", "KyX,,T", "KyX", 0, ""},
        {"title keeps its commas", "KyX,1,a, b,c", "KyX", 1, "a, b,c"},
        {"empty name", ",1,x", "", 1, "x"},
    };
    for (const auto& c : cases) {
        const KyObject item = ParseDataSourceLine(c.line);
        EXPECT_EQ(item.Name, c.itemName) << c.name;
        EXPECT_EQ(item.Flags, c.flags) << c.name;
        EXPECT_EQ(item.Title, c.title) << c.name;
    }
}

// The first KyHtml line gives the type its title, and the later two bring .htm and .html as
// extensions. The type's own stored list comes first with .shtml and .htm, so the .htm from the
// main list is a duplicate and only .html is appended. The nameless line makes no type, which
// leaves two.
TEST_F(KyDataSourcesTest, DuplicateLinesFoldIntoOneTypeAfterItsStoredExtensions) {
    WriteList(HKEY_CURRENT_USER, Key(),
              {"KyHtml,16,HTML documents", ",16,nameless", "KyHtml,16,.htm", "KyHtml,16,.html",
               "KyFiles,18,File system"});
    WriteList(HKEY_CURRENT_USER, Key("KyHtml"), {"KyHtml,16,.shtml", "KyHtml,16,.htm"});
    KyDataSources set("");
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(Names(set), "KyHtml;KyFiles;");
    EXPECT_EQ(set.Get(0)->Title, "HTML documents");
    EXPECT_EQ(Titles(set.GetAssociations("KyHtml")), ".shtml;.htm;.html;");
    EXPECT_EQ(set.Active.Count(), 0) << "the program-wide set has no active lines";
}

TEST_F(KyDataSourcesTest, EmptyProgramHiveTakesTheMachineListOnce) {
    WriteList(HKEY_LOCAL_MACHINE, Key(), {"KyText,16,Text"});
    WriteList(HKEY_LOCAL_MACHINE, Key("KyText"), {"KyText,16,.txt"});
    WriteList(HKEY_LOCAL_MACHINE, Key("KyText\\MasksExclude"), {"~*,0,"});
    {
        // No save is called in this block, so whatever the checks below find in the user hive was
        // put there during the lifetime of this object.
        KyDataSources set("");
        EXPECT_EQ(Names(set), "KyText;");
    }
    EXPECT_EQ(Lines(HKEY_CURRENT_USER, Key()), "KyText,16,Text;");
    EXPECT_EQ(Lines(HKEY_CURRENT_USER, Key("KyText")), "KyText,16,.txt;");
    EXPECT_EQ(Lines(HKEY_CURRENT_USER, Key("KyText\\MasksExclude")), "~*,0,;");
    EXPECT_EQ(Lines(HKEY_CURRENT_USER, Key("KyText\\MasksInclude")), "<missing>")
        << "a list that was empty is not written";
    // From now on the program's hive answers; the machine list is not read again.
    WriteList(HKEY_LOCAL_MACHINE, Key(), {"KyRTF,16,RTF"});
    KyDataSources again("");
    EXPECT_EQ(Names(again), "KyText;");
}

TEST_F(KyDataSourcesTest, ZoneIniLinesAndExtensionsText) {
    folder.WriteFile("zone/database.ini", "[DataBase]\r\nName=Z\r\n"
                                          "[DataSources]\r\nCount=3\r\nData0=KyHtml,16,.htm\r\n"
                                          "Data1=KyMSWord,16,.doc\r\nData2=KyText\r\n"
                                          "[DataSources\\KyHtml]\r\nCount=1\r\n"
                                          "Data0=KyHtml,16,.htm\r\n");
    // The three lines give three types and three active entries. KyText has no title and so adds
    // nothing to the extensions text, which is why only .htm and .doc appear. KyMSWord has no
    // section of its own and gets .doc from its main line alone.
    KyDataSources set(folder.WinPath("zone"));
    EXPECT_EQ(Names(set), "KyHtml;KyMSWord;KyText;");
    EXPECT_EQ(set.Active.Count(), 3);
    EXPECT_EQ(set.GetExtensionsText(), ".htm|.doc|");
    EXPECT_EQ(set.FindConfig("KyText")->Flags, 0) << "a bare name reads with flags 0";
    EXPECT_EQ(Titles(set.GetAssociations("KyHtml")), ".htm;") << "no second copy of .htm";
    EXPECT_EQ(Titles(set.GetAssociations("KyMSWord")), ".doc;");

    // Written back as the chosen lines; sections not ours stay.
    set.SaveActiveToIni(folder.WinPath("zone"));
    const std::string ini = folder.WinPath("zone/database.ini");
    EXPECT_EQ(ReadIniString(ini, "DataBase", "Name"), "Z");
    EXPECT_EQ(ReadIniString(ini, "DataSources", "Data0"), "KyHtml,16,.htm");
    EXPECT_EQ(ReadIniString(ini, "DataSources", "Data2"), "KyText") << "empty title: name alone";
    // Loading the written file into a fresh set shows that the saved form is one the reader
    // accepts.
    KyDataSources reread(folder.WinPath("zone"));
    EXPECT_EQ(reread.GetExtensionsText(), ".htm|.doc|");
}

// Neither type holds any list items here. KyUniConv still gets its Inside and Default sections,
// while its empty masks are skipped, and KyText gets only its own section.
TEST_F(KyDataSourcesTest, IniWritesContainerListsEvenEmptyAndMasksOnlyWhenHeld) {
    KyDataSources set;
    auto* uniconv = new KyDatasourceConfig("KyUniConv");
    uniconv->Flags = 1;
    set.Add(uniconv);
    auto* text = new KyDatasourceConfig("KyText");
    text->Flags = 16;
    set.Add(text);
    const std::string ini = folder.WinPath("zone/database.ini");
    // The folder has to be there before the save, since database.ini is created inside it.
    folder.MakeDir("zone");
    set.SaveToIni(ini);
    TStringList sections;
    struct Case {
        const char* section;
        bool written;
    };
    const Case cases[] = {
        {"DataSources\\KyUniConv", true},
        {"DataSources\\KyUniConv\\Inside", true},
        {"DataSources\\KyUniConv\\Default", true},
        {"DataSources\\KyUniConv\\MasksInclude", false},
        {"DataSources\\KyText", true},
        {"DataSources\\KyText\\Inside", false},
    };
    for (const auto& c : cases) {
        TStringList lines;
        // A result above zero counts as a written section, even when the list saved in it has no
        // items.
        EXPECT_EQ(ReadIniSection(ini, c.section, lines) > 0, c.written) << c.section;
    }
}

// What a list held at load decides whether its empty state is stored. MasksInclude held "*.htm"
// and is cleared, so an empty list replaces it; were it skipped, the old line would stay in the
// hive and return at the next load. Inside never held anything and stays absent.
TEST_F(KyDataSourcesTest, EmptiedListsAreWrittenEmptyOnlyWhenTheyHeldItems) {
    WriteList(HKEY_CURRENT_USER, Key(), {"KyHtml,16,HTML"});
    WriteList(HKEY_CURRENT_USER, Key("KyHtml"), {"KyHtml,16,.htm"});
    WriteList(HKEY_CURRENT_USER, Key("KyHtml\\MasksInclude"), {"*.htm,0,"});
    WriteList(HKEY_CURRENT_USER, Key("KyHtml\\MasksExclude"), {"index*,0,"});
    {
        KyDataSources set("");
        set.FindConfig("KyHtml")->MasksInclude.Clear();
        set.SaveToRegistry(HKEY_CURRENT_USER);
    }
    EXPECT_EQ(Lines(HKEY_CURRENT_USER, Key("KyHtml\\MasksInclude")), "");
    EXPECT_EQ(Lines(HKEY_CURRENT_USER, Key("KyHtml\\MasksExclude")), "index*,0,;");
    EXPECT_EQ(Lines(HKEY_CURRENT_USER, Key("KyHtml\\Inside")), "<missing>");
    KyDataSources reloaded("");
    EXPECT_EQ(reloaded.FindConfig("KyHtml")->MasksInclude.Count(), 0);
    // "*.htm" would have refused a.html. With no include mask left, and "index*" not fitting the
    // name, the file is accepted.
    EXPECT_TRUE(reloaded.MatchesMasks("KyHtml", "a.html"));

    // The same in a zone's ini.
    folder.MakeDir("zone");
    const std::string ini = folder.WinPath("zone/database.ini");
    // In this reloaded set the two masks have changed roles: MasksExclude came in with "index*"
    // and is emptied now, while MasksInclude was already empty when loaded.
    reloaded.FindConfig("KyHtml")->MasksExclude.Clear();
    reloaded.SaveToIni(ini);
    EXPECT_EQ(ReadIniString(ini, "DataSources\\KyHtml\\MasksExclude", "Count"), "0");
    EXPECT_EQ(ReadIniString(ini, "DataSources\\KyHtml\\MasksInclude", "Count"), "")
        << "empty at load, so never written";
}

// KyHtml is in both sets, so it takes the package's title and gains .html without a second .htm.
// The package has no masks for it, so "index*" stays. KyPdf is new and arrives with its extension
// and mask.
TEST_F(KyDataSourcesTest, MergeAddsTypesAndKeepsMasksWhenThePackageBringsNone) {
    WriteList(HKEY_CURRENT_USER, Key(), {"KyHtml,16,HTML"});
    WriteList(HKEY_CURRENT_USER, Key("KyHtml"), {"KyHtml,16,.htm"});
    WriteList(HKEY_CURRENT_USER, Key("KyHtml\\MasksExclude"), {"index*,0,"});
    KyDataSources set("");
    folder.WriteFile("pack/kypack.ini",
                     "[DataSources]\r\nCount=2\r\nData0=KyHtml,16,Web pages\r\n"
                     "Data1=KyPdf,16,PDF\r\n"
                     "[DataSources\\KyHtml]\r\nCount=2\r\nData0=KyHtml,16,.htm\r\n"
                     "Data1=KyHtml,16,.html\r\n"
                     "[DataSources\\KyPdf]\r\nCount=1\r\nData0=KyPdf,16,.pdf\r\n"
                     "[DataSources\\KyPdf\\MasksInclude]\r\nCount=1\r\n"
                     "Data0=*.pdf\r\n");
    KyDataSources package;
    package.LoadFromIni(folder.WinPath("pack/kypack.ini"));
    EXPECT_EQ(set.MergeFrom(package), 1);
    EXPECT_EQ(Names(set), "KyHtml;KyPdf;");
    EXPECT_EQ(set.FindConfig("KyHtml")->Title, "Web pages");
    EXPECT_EQ(Titles(set.GetAssociations("KyHtml")), ".htm;.html;");
    EXPECT_EQ(Names(set.FindConfig("KyHtml")->MasksExclude), "index*;");
    EXPECT_EQ(Names(set.FindConfig("KyPdf")->MasksInclude), "*.pdf;");
    // The test calls no save after the merge, so MergeFrom itself must have stored the result, and
    // in both hives. The machine hive held no such list before.
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        EXPECT_EQ(Lines(hive, Key()), "KyHtml,16,Web pages;KyPdf,16,PDF;");
        EXPECT_EQ(Lines(hive, Key("KyHtml\\MasksExclude")), "index*,0,;");
    }
}

TEST_F(KyDataSourcesTest, ExtensionsMasksStatesAndCopies) {
    KyDataSources set;
    const struct {
        const char* name;
        int flags;
        std::vector<const char*> extensions;
    } types[] = {
        {"KyFiles", 18, {}},     {"KyUniConv", 1, {".zip"}}, {"KyMSWord", 16, {".doc"}},
        {"KyRTF", 16, {".rtf"}}, {"KyHtml", 16, {".htm"}},
    };
    for (const auto& type : types) {
        auto* config = new KyDatasourceConfig(type.name);
        config->Flags = type.flags;
        set.Add(config);
        for (const char* extension : type.extensions)
            set.AddExtension(type.name, extension);
    }
    set.FindConfig("KyHtml")->MasksInclude.Add(new KyObject("*.htm"));
    // "index*" alone would not take "index.htm": a "*" stops at the name's last dot.
    set.FindConfig("KyHtml")->MasksExclude.Add(new KyObject("index*.htm"));
    // An Inside entry carries the inner type as its name and the extension as its title.
    // GetInsideText joins the titles, each followed by "|", hence ".doc|" below.
    set.FindConfig("KyUniConv")->Inside.Add(new KyObject("KyMSWord", 16));
    set.FindConfig("KyUniConv")->Inside.Get(0)->Title = ".doc";

    // KyMSWord already has .doc, so the call returns that type and leaves the extensions of KyRTF
    // as they were.
    const KyObject* clash = set.AddExtension("KyRTF", ".doc");
    ASSERT_NE(clash, nullptr);
    EXPECT_EQ(clash->Name, "KyMSWord");
    EXPECT_EQ(Titles(set.GetAssociations("KyRTF")), ".rtf;");
    // Null means only that no clash was reported, not that the extension was stored: KyNone is not
    // a type of this set.
    EXPECT_EQ(set.AddExtension("KyNone", ".xyz"), nullptr);
    EXPECT_EQ(set.FindByExtension(".rtf")->Name, "KyRTF");
    EXPECT_TRUE(set.RemoveExtension("KyRTF", ".rtf"));
    EXPECT_TRUE(set.RemoveExtension("KyRTF", ".rtf")) << "true also when nothing was there";
    EXPECT_FALSE(set.RemoveExtension("KyNone", ".rtf"));
    EXPECT_EQ(Titles(set.GetAssociations("KyRTF")), "");
    EXPECT_EQ(set.GetInsideText("KyUniConv"), ".doc|");
    EXPECT_EQ(set.GetInsideText("KyNone"), "");

    // An exclude mask wins over an include mask: index.htm fits "*.htm" but is refused by
    // "index*.htm". a.html fits no include mask. A type without masks accepts the file, and so
    // does a name the set does not know.
    const struct {
        const char* type;
        const char* file;
        bool matches;
    } masks[] = {
        {"KyHtml", "a.htm", true},    {"KyHtml", "index.htm", false}, {"KyHtml", "a.html", false},
        {"KyNone", "anything", true}, {"KyMSWord", "x.doc", true},
    };
    for (const auto& c : masks)
        EXPECT_EQ(set.MatchesMasks(c.type, c.file), c.matches) << c.type << " " << c.file;

    // With the flags given above, 18 yields state 2, 1 yields 1 and 16 yields 0. An unknown type
    // yields 3.
    const struct {
        const char* type;
        int state;
    } states[] = {{"KyFiles", 2}, {"KyUniConv", 1}, {"KyHtml", 0}, {"KyNone", 3}};
    for (const auto& c : states)
        EXPECT_EQ(set.GetTypeState(c.type), c.state) << c.type;

    // A copy takes the defaults only for a container type.
    set.FindConfig("KyUniConv")->Default.Add(new KyObject("KyMSWord"));
    set.FindConfig("KyHtml")->Default.Add(new KyObject("KyText"));
    KyDatasourceConfig copy("x");
    copy.Assign(set.FindConfig("KyUniConv"));
    EXPECT_EQ(copy.Name, "KyUniConv");
    EXPECT_EQ(copy.Default.Count(), 1);
    KyDatasourceConfig plain("y");
    plain.Assign(set.FindConfig("KyHtml"));
    EXPECT_EQ(plain.Default.Count(), 0);
    EXPECT_EQ(plain.MasksExclude.Count(), 1);
    // Assigning null changes nothing, so the name taken from the previous Assign remains.
    plain.Assign(nullptr);
    EXPECT_EQ(plain.Name, "KyHtml");
}

// Unplug stores the shortened list itself, with no separate save, and returns false for a type the
// set does not have.
TEST_F(KyDataSourcesTest, UnplugSavesTheSet) {
    WriteList(HKEY_CURRENT_USER, Key(), {"KyHtml,16,HTML", "KyText,16,Text"});
    KyDataSources set("");
    EXPECT_FALSE(set.Unplug("KyNone"));
    EXPECT_TRUE(set.Unplug("KyHtml"));
    EXPECT_EQ(Lines(HKEY_CURRENT_USER, Key()), "KyText,16,Text;");
}

// KyHtml has a description file of its own; KyRTF has none and falls back to kydatasource.txt in
// the program folder. Keys match without regard to case and the first match wins, so "title" gives
// "Web pages" and not "second". A key that is not found gives an empty string.
TEST_F(KyDataSourcesTest, DescriptionFilesIconsAndNames) {
    folder.WriteFile("common/Ombrelux Shared/KyHtml.txt",
                     "TITLE=Web pages\r\nDESCRIPTION=HTML files\r\ntitle=second\r\n");
    folder.WriteFile("program/kydatasource.txt", "TITLE=Documents\r\n");
    KyDataSources set;
    struct Case {
        const char* type;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"KyHtml", "title", "Web pages"},
        {"KyHtml", "HELPLINK", ""},
        {"KyRTF", "TITLE", "Documents"},
        {"KyRTF", "DESCRIPTION", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(set.GetInfoValue(c.type, c.key), c.value) << c.type << " " << c.key;
    // The help path is returned although the test creates no such file, so callers cannot take it
    // as proof that the file exists.
    EXPECT_EQ(set.GetHelpFile("KyHtml"), folder.WinPath("common/Ombrelux Shared/KyHtml.hlp"));
    EXPECT_EQ(set.GetIconFile(""), ProgramDir + "\\kydatasource.ico");
    EXPECT_EQ(set.GetIconFile("KyHtml"), ProgramDir + "\\kydatasource.ico");
    EXPECT_EQ(set.GetDisplayName(""), "");
    EXPECT_EQ(set.GetDisplayName("KyHtml"), "KyHtml");
    EXPECT_EQ(set.GetDisplayName(".qqq"), "Document");
}

// An extension's name is the desktop's description of its type, in the program's language
// where the description has one.
TEST_F(KyDataSourcesTest, AnExtensionIsNamedAsTheDesktopDescribesItsType) {
    WriteMimeDatabase(
        folder,
        {{"application/msword",
          {"50:*.doc"},
          {{"", "Word document"},
           {"ru", "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82 Word"}}},
         {"text/html", {"80:*.htm"}, {{"", "HTML document"}}}});
    // The braces matter: with std::string() in their place the line would declare a function, not
    // an object.
    const KyDataSources set(std::string{});
    struct Case {
        const char* language;
        const char* extension;
        std::string name;
    };
    // ".HTM" finds the "*.htm" pattern, so case is ignored. A type without a Russian description
    // falls back to the one with no language, and an unknown extension is called "Document". The
    // Russian letters take two bytes each in the database and one byte each in the expected name,
    // so the text is converted on the way.
    const Case cases[] = {
        {"English", ".doc", "Word document"},
        {"English", ".HTM", "HTML document"},
        {"English", ".qqq", "Document"},
        {"Russian", ".doc", "\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2 Word"},
        {"Russian", ".htm", "HTML document"},
    };
    for (const Case& c : cases) {
        // ProgramDir is put back after the language is loaded, so the lookup runs with the test's
        // own folder whatever the load left there.
        const std::string program = ProgramDir;
        LoadShippedLanguage(c.language);
        ProgramDir = program;
        // The same set answers for both languages, so the name has to be worked out at the time of
        // the call and not kept from an earlier one.
        EXPECT_EQ(set.GetDisplayName(c.extension), c.name) << c.language << " " << c.extension;
    }
    // The loaded language lives outside the fixture and would otherwise carry over into later
    // tests.
    UnloadLanguage();
}

} // namespace
