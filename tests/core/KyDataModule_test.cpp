#include "core/KyDataModule.h"

#include "core/KyDataSources.h"
#include "kernel/KyFlags.h"
#include "platform/charset/Cp1251.h"
#include "platform/win/WinFiles.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One fixture of each converter with a word no other fixture holds.
struct Fixture {
    const char* file;
    const char* word;
};
const Fixture kFixtures[] = {
    {"text-english.txt", "Quarterly"},
    {"note-english.html", "visitors"},
    {"word97-two-paragraphs.doc", "Kestrova"},
    {"russian-cp1251.rtf", nullptr},
    {"text-cp1251.txt", nullptr},
};

class KyDataModuleTest : public DataModuleZoneTest {
protected:
    // The fixtures copied into docs/, each with a word of its own.
    void WriteDocuments(const std::string& relative = "docs") {
        for (const Fixture& f : kFixtures)
            folder.WriteFile(relative + "/" + f.file, FixtureBytes(f.file));
    }
    std::string Docs(const std::string& relative = "") const {
        return folder.WinPath(relative.empty() ? "docs" : "docs/" + relative);
    }
    // A plain text document of its own words.
    void WriteText(const std::string& relative, const std::string& words) {
        folder.WriteFile(relative, words + "\r\n");
    }
    void SetOld(const std::string& relative, int hoursBack) {
        const std::string path = folder.Path(relative);
        const auto time = fs::last_write_time(path) - std::chrono::hours(hoursBack);
        fs::last_write_time(path, time);
    }
    std::string Line(const std::string& type, const std::string& relative) const {
        return type + "|" + folder.WinPath(relative) + "|";
    }
    bool Update(const std::string& zone) { return module->Update(zone); }
    std::string Log(const std::string& zone) const { return ZoneFile(zone, "database.log"); }
};

TEST_F(KyDataModuleTest, AZoneIsCreatedIndexedAndUpdated) {
    WriteDocuments();
    WriteText("docs/old/keep.txt", "Zeppelin harbour");
    WriteText("docs/old/gone.txt", "Marmalade factory");
    WriteText("docs/changed.txt", "Lighthouse keeper");
    SetOld("docs/changed.txt", 48);
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    struct Case {
        const char* word;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"Quarterly", Line("KyText", "docs/text-english.txt")},
        {"visitors", Line("KyHtml", "docs/note-english.html")},
        {"Kestrova", Line("KyMSWord", "docs/word97-two-paragraphs.doc")},
        {"Zeppelin", Line("KyText", "docs/old/keep.txt")},
        {"Lighthouse", Line("KyText", "docs/changed.txt")},
    };
    for (const Case& c : cases) {
        const auto found = Found("Docs", c.word);
        ASSERT_EQ(found.size(), 1u) << c.word;
        EXPECT_EQ(found.begin()->second, c.line) << c.word;
    }
    EXPECT_EQ(ActiveCount("Docs"), 8);
    EXPECT_NE(StatisticsOf("Docs").find("DocsCount=8"), std::string::npos) << StatisticsOf("Docs");
    const std::string log = Log("Docs");
    for (const char* part : {"Creating new Data Base : Docs", "8 documents founded when preview.",
                             "[+] 8 ", ">>> Indexing Started", "<<< Actualize Ended"})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;

    // An update of an unchanged tree re-reads nothing.
    ASSERT_TRUE(Update("Docs"));
    EXPECT_EQ(module->DescList->Count(), 0);
    EXPECT_EQ(module->Stat->DocsCount, 8);
    EXPECT_NE(Log("Docs").find("0 absent entries are deleted."), std::string::npos);

    // A changed, a deleted and an added file.
    WriteText("docs/changed.txt", "Lighthouse painter");
    fs::remove(folder.Path("docs/old/gone.txt"));
    WriteText("docs/new.txt", "Walrus choir");
    ASSERT_TRUE(Update("Docs"));
    EXPECT_EQ(DescLines(), (std::vector<std::string>{Line("KyText", "docs/changed.txt"),
                                                     Line("KyText", "docs/new.txt")}));
    EXPECT_NE(Log("Docs").find("2 absent entries are deleted."), std::string::npos) << Log("Docs");
    EXPECT_TRUE(Found("Docs", "Marmalade").empty());
    EXPECT_TRUE(Found("Docs", "keeper").empty());
    EXPECT_EQ(Found("Docs", "painter").size(), 1u);
    EXPECT_EQ(Found("Docs", "Lighthouse").size(), 1u);
    EXPECT_EQ(Found("Docs", "Walrus").size(), 1u);
    EXPECT_EQ(ActiveCount("Docs"), 8);
    EXPECT_NE(StatisticsOf("Docs").find("DocsCount=8"), std::string::npos) << StatisticsOf("Docs");
    EXPECT_NE(StatisticsOf("Docs").find("ChangedDocsCount=2"), std::string::npos);
}

TEST_F(KyDataModuleTest, UnreachableFoldersDeleteNothingAndLeaveTheStatistics) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::vector<std::string> include;
    };
    WriteText("docs/a/one.txt", "Alpha");
    WriteText("docs/b/two.txt", "Bravo");
    WriteText("other/three.txt", "Charlie");
    const std::vector<Case> cases = {
        {"an unreachable share", [] {}, {folder.WinPath("docs"), "\\\\nosuchserver\\docs"}},
        {"a missing local folder",
         [this] { fs::remove_all(folder.Path("other")); },
         {folder.WinPath("docs"), folder.WinPath("other")}},
    };
    int zoneNumber = 0;
    for (const Case& c : cases) {
        const std::string zone = "Zone" + std::to_string(++zoneNumber);
        WriteText("other/three.txt", "Charlie");
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex(zone, c.include)) << c.name;
        const int before = ActiveCount(zone);
        const std::string statistics = StatisticsOf(zone);
        fs::rename(folder.Path("docs/b"), folder.Path("docs-b"));
        c.breakIt();
        ASSERT_TRUE(Update(zone)) << c.name;
        EXPECT_TRUE(module->NetError) << c.name;
        EXPECT_EQ(ActiveCount(zone), before) << c.name;
        EXPECT_EQ(Found(zone, "Bravo").size(), 1u) << c.name;
        EXPECT_EQ(StatisticsOf(zone), statistics) << c.name;
        EXPECT_NE(Log(zone).find("[NET_RESOURCE_NOT_AVAILABLE] " + c.include[1]), std::string::npos)
            << c.name << "\n"
            << Log(zone);
        EXPECT_EQ(Log(zone).find("absent entries are deleted"), std::string::npos) << c.name;
        fs::rename(folder.Path("docs-b"), folder.Path("docs/b"));
    }
}

TEST_F(KyDataModuleTest, AnUnreadableSubFolderDeletesNothing) {
    WriteText("docs/a/one.txt", "Alpha");
    WriteText("docs/b/two.txt", "Bravo");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    const std::string statistics = StatisticsOf("Docs");
    // The child runs as an ordinary user, for whom a folder of mode 0 cannot be listed.
    for (const auto& entry : fs::recursive_directory_iterator(folder.Root()))
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(folder.Root().c_str(), 65534, 65534), 0);
    chmod(folder.Path("docs/b").c_str(), 0);
    const int failures = RunUnprivileged([this, &statistics] {
        int failed = 0;
        failed |= Update("Docs") ? 0 : 1;
        failed |= module->NetError ? 0 : 2;
        failed |= ActiveCount("Docs") == 2 ? 0 : 4;
        failed |= StatisticsOf("Docs") == statistics ? 0 : 8;
        failed |= Log("Docs").find("[NET_RESOURCE_NOT_AVAILABLE] " + Docs("b")) != std::string::npos
                      ? 0
                      : 16;
        return failed;
    });
    chmod(folder.Path("docs/b").c_str(), 0755);
    EXPECT_EQ(failures, 0) << Log("Docs");
}

TEST_F(KyDataModuleTest, ExcludedFoldersMasksLinksAndNamesTheLinesCannotHold) {
    WriteText("docs/a.txt", "Alpha");
    WriteText("docs/skip/b.txt", "Bravo");
    WriteText("docs/keep/c.txt", "Charlie");
    WriteText("docs/keep/draft-d.txt", "Delta");
    WriteText("docs/keep/quote\"e.txt", "Echo");
    WriteText("docs/keep/bar|f.txt", "Foxtrot");
    fs::create_directory_symlink("..", folder.Path("docs/keep/up"));
    fs::create_directory_symlink(folder.Path("docs/keep"), folder.Path("docs/again"));
    ASSERT_NO_FATAL_FAILURE(
        CreateAndIndex("Docs", {Docs()}, {Docs("skip")}, {{"KyText", "draft-*.txt"}}));
    // The library's file layer skips the names a descriptor line cannot hold, with a log line.
    EXPECT_EQ(DescLines(), (std::vector<std::string>{Line("KyText", "docs/a.txt"),
                                                     Line("KyText", "docs/again/c.txt")}))
        << ZoneFile("Docs", "database.ini");
    for (const char* word : {"Bravo", "Delta", "Echo", "Foxtrot"})
        EXPECT_TRUE(Found("Docs", word).empty()) << word;
    EXPECT_EQ(Found("Docs", "Charlie").size(), 1u);
}

TEST_F(KyDataModuleTest, AContainersInnerDocumentsAreListedOpenedAndChained) {
    folder.WriteFile("docs/pack.arc", "== first.txt\r\nInner albatross\r\n== second.txt\r\n"
                                      "Inner pelican\r\n== image.bmp\r\nnot text\r\n");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    const std::string archive = Docs("pack.arc");
    EXPECT_EQ(DescLines(),
              (std::vector<std::string>{"KyTestArchive|" + archive + "\\first.txt|",
                                        "KyTestArchive|" + archive + "\\second.txt|"}));
    const auto found = Found("Docs", "albatross");
    ASSERT_EQ(found.size(), 1u);
    std::string descriptor;
    std::vector<KyDataSet*> sets;
    ASSERT_TRUE(module->GetDocChain("Docs", found.begin()->first, descriptor, sets));
    EXPECT_EQ(sets.size(), 1u);
    EXPECT_EQ(descriptor.find(GetTempPathA() + "archive-"), 0u) << descriptor;
    module->FreeResults(sets);
    EXPECT_TRUE(sets.empty());
    EXPECT_FALSE(module->GetDocChain("Docs", 99, descriptor, sets));
    EXPECT_FALSE(module->GetDocChain("Nowhere", 1, descriptor, sets));
}

TEST_F(KyDataModuleTest, AChainLeadsOnlyIntoTheZonesFolders) {
    WriteText("docs/a.txt", "Alpha");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    std::string descriptor;
    std::vector<KyDataSet*> sets;
    ASSERT_TRUE(module->GetDocChain("Docs", 1, descriptor, sets));
    EXPECT_EQ(descriptor, Docs("a.txt"));
    // Once the zone's folders are elsewhere, its stored documents are never opened or sent.
    for (const std::string& include : {folder.WinPath("other"), Docs("a"), Docs("a.txt\\..")}) {
        ASSERT_EQ(module->SetBaseScope("Docs", *Folders("DescInclude", {include}),
                                       KyRecBlock("DescExclude")),
                  1);
        EXPECT_FALSE(module->GetDocChain("Docs", 1, descriptor, sets)) << include;
    }
}

// The folder tree names the folders below its personal-folder root relative to that folder's
// parent; the walk, the reachability check and the chain's folder check take them so too.
TEST_F(KyDataModuleTest, AFolderNamedBelowThePersonalFolderIsWalkedAndItsDocumentsSent) {
    WriteText("Documents/notes/one.txt", "Albatross");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Mine", {"Documents\\notes"}));
    EXPECT_FALSE(module->NetError) << Log("Mine");
    const auto found = Found("Mine", "Albatross");
    ASSERT_EQ(found.size(), 1u) << Log("Mine");
    EXPECT_EQ(found.begin()->second, Line("KyText", "Documents/notes/one.txt"));
    std::string descriptor;
    std::vector<KyDataSet*> sets;
    ASSERT_TRUE(module->GetDocChain("Mine", found.begin()->first, descriptor, sets));
    EXPECT_EQ(descriptor, folder.WinPath("Documents/notes/one.txt"));

    // Gone, it is unreachable like any other folder: nothing is deleted.
    fs::rename(folder.Path("Documents/notes"), folder.Path("Documents/away"));
    ASSERT_TRUE(Update("Mine"));
    EXPECT_TRUE(module->NetError);
    EXPECT_EQ(ActiveCount("Mine"), 1);
}

TEST_F(KyDataModuleTest, AStoppedUpdateDeletesNothingAndTheNextCompletesTheZone) {
    for (int i = 0; i < 6; ++i) {
        WriteText("docs/d" + std::to_string(i) + ".txt", "Common word" + std::to_string(i) + "x");
        SetOld("docs/d" + std::to_string(i) + ".txt", 48);
    }
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    const std::string statistics = StatisticsOf("Docs");
    fs::remove(folder.Path("docs/d0.txt"));
    for (int i = 1; i < 4; ++i)
        WriteText("docs/d" + std::to_string(i) + ".txt", "Common fresh" + std::to_string(i) + "y");
    module->WizardHandler = [](int code, const KyDbStat& stat) {
        if (code == 8 && stat.ProcessedCount == 2)
            ProcessStopFlag = true;
    };
    ASSERT_TRUE(Update("Docs"));
    EXPECT_EQ(StatisticsOf("Docs"), statistics);
    EXPECT_EQ(Found("Docs", "word0x").size(), 1u) << "nothing is deleted";
    EXPECT_EQ(Log("Docs").find("absent entries are deleted"), std::string::npos);
    module->WizardHandler = nullptr;
    ProcessStopFlag = false;
    ASSERT_TRUE(Update("Docs"));
    EXPECT_TRUE(Found("Docs", "word0x").empty());
    EXPECT_EQ(Found("Docs", "Common").size(), 5u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(Found("Docs", "fresh" + std::to_string(i) + "y").size(), 1u) << i;
        EXPECT_TRUE(Found("Docs", "word" + std::to_string(i) + "x").empty()) << i;
    }
    EXPECT_EQ(ActiveCount("Docs"), 5);
}

TEST_F(KyDataModuleTest, AnExtensionKeepsTheCountsAndReplacesChangedDocuments) {
    WriteText("docs/a.txt", "Alpha");
    WriteText("docs/b.txt", "Bravo");
    SetOld("docs/b.txt", 48);
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    WriteText("more/c.txt", "Charlie");
    WriteText("docs/b.txt", "Bravissimo");
    const auto includeBlock = Folders("DescInclude", {Docs(), folder.WinPath("more")});
    const KyRecBlock& include = *includeBlock;
    const KyRecBlock exclude("DescExclude");
    ASSERT_EQ(module->SetBaseScope("Docs", include, exclude), 1);
    KyDataSources zoneTypes(ZoneFolder("Docs"));
    ASSERT_EQ(module->Preview(PRC_STATE_EXTEND, "Docs", include, exclude, zoneTypes), 1);
    EXPECT_EQ(module->Stat->DocsCount, 1);
    EXPECT_EQ(module->Stat->ChangedDocsCount, 2);
    ASSERT_EQ(module->Indexing(PRC_STATE_EXTEND, "Docs", include, exclude, zoneTypes), 1);
    EXPECT_EQ(ActiveCount("Docs"), 3);
    EXPECT_TRUE(Found("Docs", "Bravo").empty());
    EXPECT_EQ(Found("Docs", "Bravissimo").size(), 1u);
    EXPECT_EQ(Found("Docs", "Charlie").size(), 1u);
    EXPECT_NE(StatisticsOf("Docs").find("DocsCount=3"), std::string::npos) << StatisticsOf("Docs");
}

TEST_F(KyDataModuleTest, ZoneNamesTitlesAndFoldersThatHoldKeywords) {
    struct Case {
        const char* name;
        std::string zone;
        std::string parent;
        std::string title;
        bool created;
    };
    folder.MakeDir("zones/in WHERE x");
    folder.MakeDir("zones/by ON y");
    const std::vector<Case> cases = {
        {"a comma", "a,b", "", "t", false},
        {"a dollar", "a$b", "", "t", false},
        {"a path", "a\\b", "", "t", false},
        {"a quote in the title", "Q", "", "say \"hi\"", false},
        {"a title holding AND", "Smith", "", "Smith AND Sons", true},
        {"a folder holding WHERE", "Where", folder.WinPath("zones/in WHERE x"), "t", true},
        {"a name and a folder holding ON", "Sales ON Monday", folder.WinPath("zones/by ON y"), "t",
         true},
    };
    std::vector<int> events;
    module->MainHandler = [&events](int code, const KyDbStat&) { events.push_back(code); };
    size_t expectedEvents = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(module->CreateBase(c.zone, c.parent, c.title, "KyDataServer44", "Documents"),
                  c.created)
            << c.name;
        expectedEvents += c.created;
        EXPECT_EQ(events.size(), expectedEvents) << c.name;
        if (!c.created)
            continue;
        KyDataBaseInfo info;
        ASSERT_TRUE(module->Kernel->GetDataBaseInfo(c.zone, info)) << c.name;
        EXPECT_EQ(info.Title, c.title) << c.name;
        const std::string parent = c.parent.empty() ? DefaultDBPath : c.parent;
        EXPECT_EQ(info.Folder, parent + "\\" + c.zone) << c.name;
    }
    EXPECT_FALSE(module->CreateBase("Other", "", "t", "KyDataServer44", "NoArea"));
    EXPECT_EQ(events.size(), expectedEvents) << "an unknown subject area sends nothing";
    EXPECT_TRUE(module->DropBase("Smith"));
    EXPECT_FALSE(module->DropBase("Smith"));
    EXPECT_EQ(events.back(), 2);
}

TEST_F(KyDataModuleTest, BaseInfoScopeAndStatistics) {
    ASSERT_TRUE(module->CreateBase("Docs", "", "Documents", "KyDataServer44", "Documents"));
    const auto includeBlock = Folders("DescInclude", {Docs("a"), Docs("b")});
    const KyRecBlock& include = *includeBlock;
    ASSERT_EQ(module->SetBaseScope("Docs", include, *Folders("DescExclude", {Docs("a\\x")})), 1);
    EXPECT_EQ(module->SetBaseScope("None", include, include), 0);
    KyRecBlock gotInclude, gotExclude;
    std::string zoneFolder;
    ASSERT_EQ(module->GetBaseScope("Docs", gotInclude, gotExclude, zoneFolder), 1);
    EXPECT_EQ(gotInclude.Count(), 2);
    EXPECT_EQ(gotExclude.Get(0)->Title, Docs("a\\x"));
    EXPECT_EQ(zoneFolder, ZoneFolder("Docs"));
    EXPECT_EQ(module->GetBaseScope("None", gotInclude, gotExclude, zoneFolder), 0);
    EXPECT_NE(ZoneFile("Docs", "database.ini").find(Docs("b")), std::string::npos);

    KyDbStat stat;
    stat.DocsCount = 10;
    stat.ChangedDocsCount = 3;
    module->SaveStatistics("Docs", stat);
    module->SaveStatistics("None", stat);
    const auto found = module->FindBase("Docs");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->DocsCount, 13);
    EXPECT_FALSE(module->FindBase("None").has_value());

    const std::string info = module->FormatBaseInfo("Docs", "%s|%s|%d %x %n|%s|%s");
    const std::string folders = "  " + Docs("a") + "\r\n  " + Docs("b") + "\r\n";
    EXPECT_EQ(info.find("Docs|" + folders + "|%d %x %n|"), 0u) << info;
    EXPECT_EQ(info.size(), ("Docs|" + folders + "|%d %x %n|").size() + 19 + 1) << info;
    EXPECT_EQ(module->FormatBaseInfo("None", "%s"), "None");
}

TEST_F(KyDataModuleTest, AReaderKeepsTheTypesItTookWhileTheyAreReplaced) {
    const std::shared_ptr<KyDataSources> held = module->GetTypes();
    ASSERT_NE(held->FindConfig("KyText"), nullptr);
    WriteRegistryList(std::string(kZoneProgramKey) + "\\DataSources", {"KyHtml,16,HTML"});
    module->ReloadTypes();
    const std::shared_ptr<KyDataSources> now = module->GetTypes();
    EXPECT_NE(now, held);
    EXPECT_EQ(now->FindConfig("KyText"), nullptr);
    EXPECT_NE(held->FindConfig("KyText"), nullptr) << "the old set stays whole for its reader";
    EXPECT_NE(held->FindByExtension(".txt"), nullptr);
}

TEST_F(KyDataModuleTest, CommandKinds) {
    folder.WriteFile("Smith AND Sons/a.txt", "x");
    const std::string smith = folder.WinPath("Smith AND Sons");
    const int kc = module->Kernel->Connect("Kernel");
    const std::string longName(5000, 'n');
    struct Case {
        const char* name;
        int kind;
        int connection;
        std::string first, second, third;
        std::vector<std::string> descs; // the rows' Desc values
        bool set;
    };
    const std::vector<Case> cases = {
        {"a folder holding AND", 4, kc, "KyFiles", ".TXT|", smith, {smith + "\\a.txt"}, true},
        {"the roots of a source", 2, kc, "KyFiles", "ROOT", "", {}, true},
        {"a long descriptor is sent whole",
         4,
         kc,
         "KyTestArchive",
         "ECHO",
         longName,
         {longName},
         true},
        {"an unknown kind", 5, kc, "KyFiles", "ROOT", "", {}, false},
        {"no connection", 4, 0, "KyFiles", ".TXT|", smith, {}, false},
    };
    for (const Case& c : cases) {
        const KyCommandResult result =
            module->RunCommand(c.kind, c.connection, c.first, c.second, c.third);
        EXPECT_EQ(result.Set != nullptr, c.set) << c.name;
        if (result.Set && !c.descs.empty()) {
            std::vector<std::string> descs;
            for (result.Set->RowIndex = 0; !result.Set->Eof(); result.Set->Next())
                descs.push_back(result.Set->FieldAsText("Desc"));
            EXPECT_EQ(descs, c.descs) << c.name;
        }
        if (result.Set && c.kind == 2) {
            EXPECT_GT(result.Set->RowCount(), 0) << c.name;
        }
        module->FreeResult(result.Set);
    }
    module->FreeResult(nullptr);
    EXPECT_EQ(module->RunCommand(7, kc, "NoSuchZone").Status, 0);
    module->Kernel->Disconnect(kc);
}

TEST_F(KyDataModuleTest, AFailedInsertEndsTheRunCleanly) {
    WriteText("docs/a.txt", "Alpha");
    ASSERT_TRUE(module->CreateBase("Docs", "", "t", "KyTestPersistent", "Documents"));
    ASSERT_NO_FATAL_FAILURE(WriteZoneTypes("Docs", {".txt"}));
    const auto includeBlock = Folders("DescInclude", {Docs()});
    const KyRecBlock& include = *includeBlock;
    const KyRecBlock exclude("DescExclude");
    module->SetBaseScope("Docs", include, exclude);
    // The zone's index server now fails every command.
    const std::string ini = folder.Path("zones/Docs/database.ini");
    std::string text = folder.ReadFile("zones/Docs/database.ini");
    text.replace(text.find("Server=KyTestPersistent"), 23, "Server=KyTestFailExecute");
    folder.WriteFile("zones/Docs/database.ini", text);
    KyDataSources zoneTypes(ZoneFolder("Docs"));
    ASSERT_EQ(module->Preview(PRC_STATE_PREVIEW, "Docs", include, exclude, zoneTypes), 1);
    try {
        module->Indexing(PRC_STATE_INDEX, "Docs", include, exclude, zoneTypes);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Insert Server Exception");
    }
    EXPECT_EQ(module->ProcessState, 0);
    EXPECT_EQ(module->Kernel->Connections->Count(), 0);
    EXPECT_NE(Log("Docs").find("<<< Update additional indexes and close DataBase Ended"),
              std::string::npos);
}

TEST_F(KyDataModuleTest, DiagnosticFiles) {
    folder.WriteFile("FailedFiles.log", "old\r\n");
    module.reset();
    DebugFailedFiles = false;
    module = std::make_unique<KyDataModule>(kZoneInitText);
    EXPECT_FALSE(fs::exists(folder.Path("FailedFiles.log"))) << "deleted at every start";
    WriteFailedFilesLog("INDEX : OPEN FAILED  x");
    EXPECT_FALSE(fs::exists(folder.Path("FailedFiles.log")));
    DebugFailedFiles = true;
    WriteFailedFilesLog("first\r\nsecond");
    const std::string log = folder.ReadFile("FailedFiles.log");
    EXPECT_EQ(log.find("\n"), log.size() - 1) << "one whole line: " << log;
    EXPECT_NE(log.find("  first  second"), std::string::npos) << log;

    DebugDescList = true;
    WriteText("docs/a.txt", "Alpha");
    folder.WriteFile("docs/broken.doc", "not a Word document");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    DebugDescList = false;
    EXPECT_EQ(folder.ReadFile("DescList.txt"),
              Line("KyText", "docs/a.txt") + "\r\n" + Line("KyMSWord", "docs/broken.doc") + "\r\n");
    EXPECT_NE(Log("Docs").find("[-] " + Line("KyMSWord", "docs/broken.doc")), std::string::npos)
        << Log("Docs");
    EXPECT_NE(folder.ReadFile("FailedFiles.log")
                  .find("INDEX : OPEN FAILED  " + Line("KyMSWord", "docs/broken.doc")),
              std::string::npos);
}

} // namespace
