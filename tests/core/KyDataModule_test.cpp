/*
 * Drives a KyDataModule through the life of a document zone: files are written, a zone is created
 * and indexed over them, the files or the zone's folders change, and an update or extension
 * follows. The result is judged from outside through word searches, the count of active records,
 * the descriptor lines of the documents read, the zone's log and its stored statistics. Most tests
 * share this order, with the module, the file tree and the zone helpers coming from the
 * DataModuleZoneTest base. Checks that need missing access rights run in a child process under an
 * ordinary user and report back as a bit mask. The last tests cover zone names, base information,
 * the type list, commands, a failing insert and the diagnostic files.
 */
#include "core/KyDataModule.h"

#include "core/KyDataSources.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyFlags.h"
#include "platform/charset/Cp1251.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
// The first test counts on these five entries: 5 fixtures and 3 texts of its own make the 8
// documents it expects. Adding or removing one here changes the numbers there.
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
    // Without an argument this is the docs folder itself, otherwise a path below it, in the
    // Windows form that zones take for their folders.
    std::string Docs(const std::string& relative = "") const {
        return folder.WinPath(relative.empty() ? "docs" : "docs/" + relative);
    }
    // A plain text document of its own words.
    void WriteText(const std::string& relative, const std::string& words) {
        // Writing to a path that already holds a text stands for an edit, so a test that edits a
        // file usually calls SetOld before the first indexing.
        folder.WriteFile(relative, words + "\r\n");
    }
    // Moves the modification time back from its present value. A file aged by 48 hours before
    // indexing and rewritten afterwards differs by two days, so the change does not depend on how
    // finely the file system keeps time.
    void SetOld(const std::string& relative, int hoursBack) {
        const std::string path = folder.Path(relative);
        const auto time = fs::last_write_time(path) - std::chrono::hours(hoursBack);
        fs::last_write_time(path, time);
    }
    // Builds the descriptor line a zone keeps for a plain file, the type, the full Windows path
    // and a closing bar, as in KyText|...\docs\a.txt| for docs/a.txt. Tests compare whole lines,
    // so a wrong type shows up as well as a wrong path.
    std::string Line(const std::string& type, const std::string& relative) const {
        return type + "|" + folder.WinPath(relative) + "|";
    }
    bool Update(const std::string& zone) { return module->Update(zone); }
    std::string Log(const std::string& zone) const { return ZoneFile(zone, "database.log"); }
    // The log's name is a Windows path and has to be converted before a Linux stream can open it.
    // A log that does not exist reads as an empty string.
    static std::string AppLog() {
        std::string linuxPath;
        WinPathToLinux(AppLogFile(), linuxPath);
        std::ifstream in(linuxPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(KyDataModuleTest, AZoneIsCreatedIndexedAndUpdated) {
    WriteDocuments();
    WriteText("docs/old/keep.txt", "Zeppelin harbour");
    WriteText("docs/old/gone.txt", "Marmalade factory");
    WriteText("docs/changed.txt", "Lighthouse keeper");
    // Aged before the first indexing, so that the rewrite further down gives the file a clearly
    // later date.
    SetOld("docs/changed.txt", 48);
    // A fatal assertion inside a helper leaves just that helper. The macro passes the failure on
    // and ends the test here, before checks on a zone that was not built.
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
        // Has to be fatal: the next line reads the first element, and an empty result has none.
        ASSERT_EQ(found.size(), 1u) << c.word;
        EXPECT_EQ(found.begin()->second, c.line) << c.word;
    }
    // Five fixtures and the three texts keep, gone and changed.
    EXPECT_EQ(ActiveCount("Docs"), 8);
    EXPECT_NE(StatisticsOf("Docs").find("DocsCount=8"), std::string::npos) << StatisticsOf("Docs");
    const std::string log = Log("Docs");
    for (const char* part : {"Creating new Data Base : Docs", "8 documents founded when preview.",
                             "[+] 8 ", ">>> Indexing Started", "<<< Actualize Ended"})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;

    // An update of an unchanged tree re-reads nothing.
    ASSERT_TRUE(Update("Docs"));
    // DescList holds the documents the last run chose to read, so an empty list means that all 8
    // stored records were taken as current. Stat->DocsCount then counts the kept ones.
    EXPECT_EQ(module->DescList->Count(), 0);
    EXPECT_EQ(module->Stat->DocsCount, 8);
    EXPECT_NE(Log("Docs").find("0 absent entries are deleted."), std::string::npos);

    // A changed, a deleted and an added file.
    WriteText("docs/changed.txt", "Lighthouse painter");
    // This one stands in a sub-folder beside keep.txt, which stays, so the purge has to work per
    // file and not per folder.
    fs::remove(folder.Path("docs/old/gone.txt"));
    WriteText("docs/new.txt", "Walrus choir");
    ASSERT_TRUE(Update("Docs"));
    EXPECT_EQ(DescLines(), (std::vector<std::string>{Line("KyText", "docs/changed.txt"),
                                                     Line("KyText", "docs/new.txt")}));
    // Two records go: the one of gone.txt and the older version of changed.txt, which counts as
    // absent once the new version is stored.
    EXPECT_NE(Log("Docs").find("2 absent entries are deleted."), std::string::npos) << Log("Docs");
    EXPECT_TRUE(Found("Docs", "Marmalade").empty());
    // The word stood in the replaced text alone, while Lighthouse is in both versions. No hit for
    // the first and a single hit for the second together show that the old record went and the new
    // one came.
    EXPECT_TRUE(Found("Docs", "keeper").empty());
    EXPECT_EQ(Found("Docs", "painter").size(), 1u);
    EXPECT_EQ(Found("Docs", "Lighthouse").size(), 1u);
    EXPECT_EQ(Found("Docs", "Walrus").size(), 1u);
    // 8 stored, less 2 deleted, plus the edited and the new document gives 8 again.
    EXPECT_EQ(ActiveCount("Docs"), 8);
    EXPECT_NE(StatisticsOf("Docs").find("DocsCount=8"), std::string::npos) << StatisticsOf("Docs");
    // Counts what this run read, the edited and the added file. The total of 8 above is the 6 kept
    // documents and these 2.
    EXPECT_NE(StatisticsOf("Docs").find("ChangedDocsCount=2"), std::string::npos);
}

// A folder that cannot be listed keeps the documents under it as they are; everything else
// is purged as usual and the statistics are written, so the schedule does not run the zone
// again at once.
TEST_F(KyDataModuleTest, UnreachableFoldersKeepTheirDocumentsAndTheRestIsPurged) {
    struct Case {
        const char* name;
        // Makes the second include folder unreachable after the zone is indexed. It does nothing
        // for the share, which could not be listed at indexing either.
        std::function<void()> breakIt;
        std::vector<std::string> include;
        // Documents stored from the second include folder. They have to survive its absence and
        // are added to the one document that remains in docs.
        int keptUnderIt;
    };
    const std::vector<Case> cases = {
        {"an unreachable share", [] {}, {Docs(), "\\\\nosuchserver\\docs"}, 0},
        {"a missing local folder",
         [this] { fs::remove_all(folder.Path("other")); },
         {Docs(), folder.WinPath("other")},
         1},
    };
    int zoneNumber = 0;
    for (const Case& c : cases) {
        const std::string zone = "Zone" + std::to_string(++zoneNumber);
        // The files are written anew for each case, as the case before removed docs/b and may have
        // removed other.
        WriteText("docs/a/one.txt", "Alpha");
        WriteText("docs/b/two.txt", "Bravo");
        WriteText("other/three.txt", "Charlie");
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex(zone, c.include)) << c.name;
        // Taken before the update, to show later that a partial update still moves the zone's time
        // forward.
        const double indexedAt = module->FindBase(zone)->TimeLastUpdate;
        // docs itself can still be listed, so what is missing below it is really gone. This is the
        // deletion that must go through although the other include folder is away.
        fs::remove_all(folder.Path("docs/b"));
        c.breakIt();
        ASSERT_TRUE(Update(zone)) << c.name;
        // A partial update reports success and raises NetError beside it. A caller has to look at
        // both to know that a folder was left out.
        EXPECT_TRUE(module->NetError) << c.name;
        EXPECT_EQ(Found(zone, "Alpha").size(), 1u) << c.name;
        EXPECT_TRUE(Found(zone, "Bravo").empty()) << c.name << ": vanished where it could be seen";
        // For the share, other is not an include folder, so Charlie was not indexed and 0 hits are
        // right. For the missing local folder the record is kept and gives 1.
        EXPECT_EQ(Found(zone, "Charlie").size(), static_cast<size_t>(c.keptUnderIt)) << c.name;
        // 1 + 0 for the share, 1 + 1 for the local folder.
        EXPECT_EQ(ActiveCount(zone), 1 + c.keptUnderIt) << c.name;
        EXPECT_GT(module->FindBase(zone)->TimeLastUpdate, indexedAt) << c.name;
        EXPECT_NE(StatisticsOf(zone).find("DocsCount=" + std::to_string(1 + c.keptUnderIt)),
                  std::string::npos)
            << c.name << "\n"
            << StatisticsOf(zone);
        const std::string log = Log(zone);
        // include[1] is the folder that cannot be listed in both cases, and Bravo is the one
        // absent entry. The line on kept documents is expected even when the number in it is 0.
        for (const std::string& part :
             {"[NET_RESOURCE_NOT_AVAILABLE] " + c.include[1], std::string("1 absent entries"),
              "Kept as they are : " + std::to_string(c.keptUnderIt) + " documents under " +
                  c.include[1],
              std::string("Partial update : 1 folders could not be listed")})
            EXPECT_NE(log.find(part), std::string::npos) << c.name << ": " << part << "\n" << log;
    }
}

TEST_F(KyDataModuleTest, AnUnreadableSubFolderKeepsItsDocumentsAndTheRestIsPurged) {
    WriteText("docs/a/one.txt", "Alpha");
    WriteText("docs/b/two.txt", "Bravo");
    WriteText("docs/c/three.txt", "Charlie");
    // An archive whose one inner document lies under the folder that will be closed, so the rule
    // for kept records is tried on a path that runs through a container file.
    folder.WriteFile("docs/b/pack.arc", "== inner.txt\r\nInner albatross\r\n");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    // The three texts and the archive's inner.txt. The archive itself adds no record of its own.
    ASSERT_EQ(ActiveCount("Docs"), 4);
    const double indexedAt = module->FindBase("Docs")->TimeLastUpdate;
    fs::remove(folder.Path("docs/c/three.txt"));
    // The child runs as an ordinary user, for whom a folder of mode 0 cannot be listed.
    for (const auto& entry : fs::recursive_directory_iterator(folder.Root()))
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    // The iterator above yields what lies below the root but not the root itself, which therefore
    // needs a call of its own.
    ASSERT_EQ(chown(folder.Root().c_str(), 65534, 65534), 0);
    // Mode 0 shuts out the owner too, as long as the owner is not root, so giving the tree to the
    // ordinary user does not open this folder for it.
    chmod(folder.Path("docs/b").c_str(), 0);
    // A failed expectation in the child would not reach this process's test result, so each check
    // sets one bit and the mask comes back as a number. A result of 12, for example, is 4 and 8:
    // the record count and the searches were wrong.
    const int failures = RunUnprivileged([this, indexedAt] {
        int failed = 0;
        failed |= Update("Docs") ? 0 : 1;
        // NetError has to be read in here, as the child's changes to the module's memory do not
        // show in the parent. What it writes to files does, which is why the parent can print the
        // log.
        failed |= module->NetError ? 0 : 2;
        // Bravo and the archive's inner document stay; Charlie is gone.
        failed |= ActiveCount("Docs") == 3 ? 0 : 4;
        // The condition binds looser than the logical and, so both searches must hold for 0,
        // otherwise bit 8 is set.
        failed |=
            Found("Docs", "albatross").size() == 1 && Found("Docs", "Charlie").empty() ? 0 : 8;
        failed |= module->FindBase("Docs")->TimeLastUpdate > indexedAt ? 0 : 16;
        failed |= StatisticsOf("Docs").find("DocsCount=3") != std::string::npos ? 0 : 32;
        const std::string log = Log("Docs");
        failed |=
            log.find("[NET_RESOURCE_NOT_AVAILABLE] " + Docs("b")) != std::string::npos ? 0 : 64;
        // The 2 documents are two.txt and inner.txt of the archive.
        failed |= log.find("Kept as they are : 2 documents under " + Docs("b")) != std::string::npos
                      ? 0
                      : 128;
        return failed;
    });
    // The rights come back before the result is judged, so the folder can be listed again whatever
    // the outcome.
    chmod(folder.Path("docs/b").c_str(), 0755);
    EXPECT_EQ(failures, 0) << Log("Docs") << "\n" << StatisticsOf("Docs");
}

// On Linux "B" and "b" are two folders: what is said of one, that it cannot be listed, is
// excluded or is an include folder of its own, says nothing of the other. Bravo, deleted from
// B, is purged in every case; Alpha beside it is found; Charlie in b as each case has it.
TEST_F(KyDataModuleTest, FoldersWhoseNamesDifferOnlyInCaseAreTwoFolders) {
    struct Case {
        const char* name;
        std::vector<std::string> include, exclude;
        // Whether docs/b gets mode 0 between the indexing and the update.
        bool closeLowerFolder;
        // Hits for Charlie after the update: 1 when b cannot be listed and its record is kept, 0
        // when b was excluded from the start, and 1, not 2, when b is reached both through docs
        // and as an include folder.
        size_t charlie;
    };
    const std::vector<Case> cases = {
        {"b cannot be listed", {"docs"}, {}, true, 1},
        {"b is excluded", {"docs"}, {"docs/b"}, false, 0},
        {"b is an include folder too", {"docs", "docs/b"}, {}, false, 1},
    };
    int zoneNumber = 0;
    for (const Case& c : cases) {
        const std::string zone = "Zone" + std::to_string(++zoneNumber);
        // Starts each case from an empty tree, as the one before deleted bravo.txt and changed the
        // owner of the files.
        fs::remove_all(folder.Path("docs"));
        WriteText("docs/B/alpha.txt", "Alpha");
        WriteText("docs/B/bravo.txt", "Bravo");
        WriteText("docs/b/charlie.txt", "Charlie");
        // The cases hold paths relative to the test's folder. They become full Windows paths here,
        // before the zone sees them.
        std::vector<std::string> include, exclude;
        for (const std::string& path : c.include)
            include.push_back(folder.WinPath(path));
        for (const std::string& path : c.exclude)
            exclude.push_back(folder.WinPath(path));
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex(zone, include, exclude)) << c.name;
        // Without this check a Bravo that was not indexed at all would pass as purged later. The
        // failure is recorded and the loop goes on, so the remaining cases still run.
        if (Found(zone, "Bravo").size() != 1u) {
            ADD_FAILURE() << c.name << ": Bravo was not indexed\n" << Log(zone);
            continue;
        }
        // Removed from the upper-case folder, which stays listable in each case. Mixing it up with
        // a closed b would keep the record, and bit 4 would show it.
        fs::remove(folder.Path("docs/B/bravo.txt"));
        // The child runs as an ordinary user, for whom a folder of mode 0 cannot be listed.
        for (const auto& entry : fs::recursive_directory_iterator(folder.Root()))
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(folder.Root().c_str(), 65534, 65534), 0);
        if (c.closeLowerFolder)
            chmod(folder.Path("docs/b").c_str(), 0);
        // The bits are 1, 2, 4 and 8, and the message below names them. The whole scope is
        // captured by reference because the checks need the zone's name and the case.
        const int failures = RunUnprivileged([&] {
            int failed = Update(zone) ? 0 : 1;
            failed |= Found(zone, "Alpha").size() == 1 ? 0 : 2;
            failed |= Found(zone, "Bravo").empty() ? 0 : 4;
            failed |= Found(zone, "Charlie").size() == c.charlie ? 0 : 8;
            return failed;
        });
        chmod(folder.Path("docs/b").c_str(), 0755);
        EXPECT_EQ(failures, 0) << c.name << " (1 update, 2 Alpha, 4 Bravo, 8 Charlie)\n"
                               << Log(zone);
    }
}

// A stored document whose file can no longer be read is purged at the next update, as its
// listing gives it no date and its open fails; the document beside it stays as it was. As root
// every file reads, so the update runs as an ordinary user.
TEST_F(KyDataModuleTest, AStoredFileThatCannotBeReadIsPurged) {
    WriteText("docs/open.txt", "Alpha");
    WriteText("docs/closed.txt", "Bravo");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    ASSERT_EQ(ActiveCount("Docs"), 2);
    // Giving files to another user takes root. Run by an ordinary user, the test already owns
    // them, and mode 0 alone makes the file unreadable.
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(folder.Root()))
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(folder.Root().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(folder.Path("docs/closed.txt").c_str(), 0), 0);
    const std::string closed = Line("KyText", "docs/closed.txt");
    const int failures = RunUnprivileged([this, &closed] {
        int failed = 0;
        failed |= Update("Docs") ? 0 : 1;
        // With no date to compare, the file counts as changed and is put on the list of documents
        // to read. open.txt is not on it, as its record is current.
        failed |= DescLines() == std::vector<std::string>{closed} ? 0 : 2;
        failed |= ActiveCount("Docs") == 1 ? 0 : 4;
        failed |= Found("Docs", "Alpha").size() == 1 && Found("Docs", "Bravo").empty() ? 0 : 8;
        const std::string log = Log("Docs");
        // The failed open leaves this line in the log, and as no new record was stored, the old
        // one is then counted as the one absent entry.
        failed |= log.find("[-] " + closed) != std::string::npos ? 0 : 16;
        failed |= log.find("1 absent entries are deleted.") != std::string::npos ? 0 : 32;
        failed |= StatisticsOf("Docs").find("DocsCount=1") != std::string::npos ? 0 : 64;
        return failed;
    });
    EXPECT_EQ(failures, 0) << Log("Docs") << "\n" << StatisticsOf("Docs");
}

// Mended: while an include folder is away, an edited document is replaced, not copied: one
// active record per file after every update.
TEST_F(KyDataModuleTest, UpdatesWithAFolderAwayKeepOneRecordOfAnEditedDocument) {
    WriteText("docs/a.txt", "Alpha first");
    // The file has to look changed when it is rewritten below, whatever the clock's resolution.
    SetOld("docs/a.txt", 48);
    WriteText("docs/b.txt", "Bravo");
    WriteText("other/c.txt", "Charlie");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs(), folder.WinPath("other")}));
    // A rename takes the folder out of reach without touching its contents or those of docs.
    fs::rename(folder.Path("other"), folder.Path("away"));
    WriteText("docs/a.txt", "Alpha second");
    // The first update has the edit to take in and the other three have nothing new. If the old
    // record stayed while a folder is away, or the new one were not recognised, the counts below
    // would grow from one round to the next.
    for (int update = 1; update <= 4; ++update) {
        ASSERT_TRUE(Update("Docs")) << update;
        EXPECT_TRUE(module->NetError) << update;
        EXPECT_EQ(Found("Docs", "Alpha").size(), 1u) << "update " << update << "\n" << Log("Docs");
        EXPECT_EQ(Found("Docs", "second").size(), 1u) << update;
        EXPECT_TRUE(Found("Docs", "first").empty()) << update;
        // a.txt once, b.txt, and c.txt, which is kept while its folder is away.
        EXPECT_EQ(ActiveCount("Docs"), 3) << update;
    }
}

// Zones in use hold copies that earlier runs left: an update keeps one record of each document
// and deletes the rest, also while a folder is away.
TEST_F(KyDataModuleTest, AnUpdateMendsTheCopiesAZoneAlreadyHolds) {
    struct Case {
        const char* name;
        bool editedBetween; // the copies are of an older and a newer version
        bool folderAway;
    };
    const std::vector<Case> cases = {
        {"copies of one version", false, false},
        {"an old version and copies of the new", true, false},
        {"copies while a folder is away", true, true},
    };
    int zoneNumber = 0;
    for (const Case& c : cases) {
        const std::string zone = "Zone" + std::to_string(++zoneNumber);
        // Each case has a docs folder of its own, so an edit to a.txt in one case does not reach
        // the zone of another.
        const std::string docs = "docs" + std::to_string(zoneNumber);
        WriteText(docs + "/a.txt", "Alpha first");
        SetOld(docs + "/a.txt", 48);
        WriteText(docs + "/b.txt", "Bravo");
        WriteText("other/c.txt", "Charlie");
        ASSERT_NO_FATAL_FAILURE(
            CreateAndIndex(zone, {folder.WinPath(docs), folder.WinPath("other")}))
            << c.name;
        // Edited after the first indexing and before the two repeats, so the zone holds one record
        // of the first text and two of the second.
        if (c.editedBetween)
            WriteText(docs + "/a.txt", "Alpha second");
        // Indexing the same folders again as a new zone's run stores every document again.
        const auto include =
            Folders("DescInclude", {folder.WinPath(docs), folder.WinPath("other")});
        const KyRecBlock exclude("DescExclude");
        KyDataSources zoneTypes(ZoneFolder(zone));
        for (int again = 0; again < 2; ++again) {
            // Preview lists the documents and Indexing stores them, so the two calls have to come
            // in this order. In these states what is already stored is not compared, and each
            // round adds all three documents again.
            ASSERT_EQ(module->Preview(PRC_STATE_PREVIEW, zone, *include, exclude, zoneTypes), 1);
            ASSERT_EQ(module->Indexing(PRC_STATE_INDEX, zone, *include, exclude, zoneTypes), 1);
        }
        // 3 from the first indexing and 3 from each of the two repeats.
        ASSERT_EQ(ActiveCount(zone), 9) << c.name;
        if (c.folderAway)
            fs::rename(folder.Path("other"), folder.Path("away"));
        ASSERT_TRUE(Update(zone)) << c.name;
        // One record for each of a.txt, b.txt and c.txt, so 6 of the 9 go. c.txt too is brought
        // down to one record while its folder cannot be listed.
        EXPECT_EQ(ActiveCount(zone), 3) << c.name << "\n" << Log(zone);
        EXPECT_EQ(Found(zone, "Alpha").size(), 1u) << c.name;
        // The survivor must be the version that is on disk now, not just any of the three copies.
        EXPECT_EQ(Found(zone, c.editedBetween ? "second" : "first").size(), 1u) << c.name;
        EXPECT_EQ(Found(zone, "Bravo").size(), 1u) << c.name;
        EXPECT_EQ(Found(zone, "Charlie").size(), 1u) << c.name;
        // An empty list shows that the update picked an up-to-date copy for each document and did
        // not delete them all and read the files again.
        EXPECT_EQ(module->DescList->Count(), 0) << c.name << ": the kept records are current";
        // Puts the folder back under its name for a case that may follow.
        if (c.folderAway)
            fs::rename(folder.Path("away"), folder.Path("other"));
    }
}

// The phrase the application log shows when an update falls back from reading the zone's records
// at once to asking for each document. One test expects it to be missing and another to be there.
const char* const kAskedPerDocument = "could not be read at once; each one listed is asked for";

// An update reads what the zone stores once, at its start: a record the store holds but whose
// words the index lost (a run killed between the two) is not taken for the document, which is
// read again, and the record goes.
TEST_F(KyDataModuleTest, AStoredRecordTheIndexDoesNotHoldIsNotKept) {
    WriteText("docs/a.txt", "Alpha");
    WriteText("docs/b.txt", "Bravo");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    WriteText("docs/c.txt", "Charlie");
    // The store's half of an insert: the record and its line, nothing in the index.
    const std::string line = Line("KyText", "docs/c.txt");
    // Two connections are needed: the document is opened through the kernel's own, and the record
    // is written through the zone's.
    const int kc = module->Kernel->Connect("Kernel");
    const int zc = module->Kernel->Connect("Docs");
    // Command 3 opens the file as a data set. The insert below refers to it by its Id, so the set
    // must not be freed before that.
    const KyCommandResult doc = module->RunCommand(3, kc, "KyText", folder.WinPath("docs/c.txt"));
    ASSERT_NE(doc.Set, nullptr);
    module->Kernel->ExecSQL(zc, "INSERT Storage.tbStorage DATASET VALUES( " +
                                    std::to_string(doc.Set->Id) + " )");
    ASSERT_EQ(module->Kernel->GetLastResult(zc), 1);
    // The insert's result value is the number of the new record. It is needed to write the
    // record's line and to tell the record apart later.
    const std::string orphan = std::to_string(module->Kernel->GetResultValue(zc));
    // The second half gives the record its descriptor line, the same text a real run would have
    // stored for c.txt. By its line alone the record cannot be told from a proper one.
    module->Kernel->ExecSQL(zc, "INSERT Storage.tbStorage IDD,RData VALUES( " + orphan + ",DD:\"" +
                                    line + "\" )");
    ASSERT_EQ(module->Kernel->GetLastResult(zc), 1);
    module->FreeResult(doc.Set);
    module->Kernel->Disconnect(zc);
    module->Kernel->Disconnect(kc);
    // The two real documents and the planted record, which counts as active although no search can
    // find it.
    ASSERT_EQ(ActiveCount("Docs"), 3);

    ASSERT_TRUE(Update("Docs"));
    // The records could be read at once here, so the result below comes from comparing the store
    // with the index and not from the fallback.
    EXPECT_EQ(AppLog().find(kAskedPerDocument), std::string::npos) << AppLog();
    EXPECT_EQ(DescLines(), std::vector<std::string>{line});
    const auto found = Found("Docs", "Charlie");
    ASSERT_EQ(found.size(), 1u);
    // A different number proves that c.txt was stored anew and the planted record was not adopted.
    EXPECT_NE(found.begin()->first, std::stoi(orphan));
    // Still 3: one record came with the new reading and the planted one went.
    EXPECT_EQ(ActiveCount("Docs"), 3);
    // A second update finds nothing to read, so the zone has settled and does not take c.txt for
    // new again.
    ASSERT_TRUE(Update("Docs"));
    EXPECT_EQ(module->DescList->Count(), 0);
}

// A store that cannot be read as a whole (one entry of its index scribbled over) is asked per
// document, as before: the documents it still reads are kept, the one it cannot is read again.
TEST_F(KyDataModuleTest, AStoreThatCannotBeReadWholeIsAskedPerDocument) {
    WriteText("docs/a.txt", "Alpha");
    WriteText("docs/b.txt", "Bravo");
    WriteText("docs/c.txt", "Charlie");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    const int zc = module->Kernel->Connect("Docs");
    // Command 9 fetches a stored record by its number. Its line is read rather than assumed, as it
    // depends on the order of the walk which of the three files became record 2.
    const KyCommandResult second = module->RunCommand(9, zc, "2");
    ASSERT_NE(second.Set, nullptr);
    const std::string line = second.Set->FieldAsText("RData");
    module->FreeResult(second.Set);
    module->Kernel->Disconnect(zc);
    std::string index = folder.ReadFile("zones/Docs/index");
    // 256 bytes stand ahead of the entries, then 8 bytes for each of the 3 records, 280 in all.
    // The check guards the offsets used next: if the layout changes, the test stops here instead
    // of damaging some other part.
    ASSERT_EQ(index.size(), 256u + 3 * 8);
    // Overwrites bytes 264 to 271, the entry of the second record, whose line was taken above. The
    // size stays the same, so just the contents of that entry are wrong.
    index.replace(256 + 8, 8, std::string(8, '\x5A'));
    folder.WriteFile("zones/Docs/index", index);

    ASSERT_TRUE(Update("Docs"));
    EXPECT_NE(AppLog().find(kAskedPerDocument), std::string::npos) << AppLog();
    // The damaged record's document is the one read again. The other two were recognised by asking
    // for each, which the count of 2 below confirms.
    EXPECT_EQ(DescLines(), std::vector<std::string>{line});
    EXPECT_EQ(module->Stat->DocsCount, 2);
    for (const char* word : {"Alpha", "Bravo", "Charlie"})
        EXPECT_EQ(Found("Docs", word).size(), 1u) << word;
}

TEST_F(KyDataModuleTest, ExcludedFoldersMasksLinksAndNamesTheLinesCannotHold) {
    WriteText("docs/a.txt", "Alpha");
    WriteText("docs/skip/b.txt", "Bravo");
    WriteText("docs/keep/c.txt", "Charlie");
    WriteText("docs/keep/draft-d.txt", "Delta");
    // The bar separates the parts of a descriptor line, and a quote encloses the line where it is
    // written into an INSERT command. A name with either could not be stored and read back whole.
    WriteText("docs/keep/quote\"e.txt", "Echo");
    WriteText("docs/keep/bar|f.txt", "Foxtrot");
    // Points from docs/keep back up to docs, so a walk that followed links without remembering
    // where it had been would not end.
    fs::create_directory_symlink("..", folder.Path("docs/keep/up"));
    // A second way to the same folder. c.txt can be reached through keep and through again but
    // must be listed once, and the expected lines show it under the link's path.
    fs::create_directory_symlink(folder.Path("docs/keep"), folder.Path("docs/again"));
    ASSERT_NO_FATAL_FAILURE(
        CreateAndIndex("Docs", {Docs()}, {Docs("skip")}, {{"KyText", "draft-*.txt"}}));
    // The library's file layer skips the names a descriptor line cannot hold, with a log line.
    EXPECT_EQ(DescLines(), (std::vector<std::string>{Line("KyText", "docs/a.txt"),
                                                     Line("KyText", "docs/again/c.txt")}))
        << ZoneFile("Docs", "database.ini");
    // Bravo lies in the excluded folder, Delta matches the mask draft-*.txt, and the other two
    // have names that a line cannot hold.
    for (const char* word : {"Bravo", "Delta", "Echo", "Foxtrot"})
        EXPECT_TRUE(Found("Docs", word).empty()) << word;
    EXPECT_EQ(Found("Docs", "Charlie").size(), 1u);
}

TEST_F(KyDataModuleTest, AContainersInnerDocumentsAreListedOpenedAndChained) {
    // In this test format a line with two equals signs and a name starts an inner document.
    // image.bmp is there to show that an inner name of an unlisted kind is left out, as the two
    // expected lines prove.
    folder.WriteFile("docs/pack.arc", "== first.txt\r\nInner albatross\r\n== second.txt\r\n"
                                      "Inner pelican\r\n== image.bmp\r\nnot text\r\n");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    const std::string archive = Docs("pack.arc");
    // An inner document's path is the archive's path with the inner name appended, as though the
    // archive were a folder.
    EXPECT_EQ(DescLines(),
              (std::vector<std::string>{"KyTestArchive|" + archive + "\\first.txt|",
                                        "KyTestArchive|" + archive + "\\second.txt|"}));
    const auto found = Found("Docs", "albatross");
    ASSERT_EQ(found.size(), 1u);
    std::string descriptor;
    std::vector<KyDataSet*> sets;
    // Follows a stored record back to something that can be opened. The descriptor receives the
    // path of the document, and the data sets opened on the way are handed to the caller, who
    // gives them back with FreeResults.
    ASSERT_TRUE(module->GetDocChain("Docs", found.begin()->first, descriptor, sets));
    EXPECT_EQ(sets.size(), 1u);
    // The inner document has no file of its own, so the chain ends at a file in the temporary
    // folder and not at the archive's path.
    EXPECT_EQ(descriptor.find(GetTempPathA() + "archive-"), 0u) << descriptor;
    module->FreeResults(sets);
    EXPECT_TRUE(sets.empty());
    // A record number the zone does not have and a zone that does not exist both give false.
    EXPECT_FALSE(module->GetDocChain("Docs", 99, descriptor, sets));
    EXPECT_FALSE(module->GetDocChain("Nowhere", 1, descriptor, sets));
}

TEST_F(KyDataModuleTest, AChainLeadsOnlyIntoTheZonesFolders) {
    WriteText("docs/a.txt", "Alpha");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    std::string descriptor;
    std::vector<KyDataSet*> sets;
    // The zone holds a single document, so its record number is 1.
    ASSERT_TRUE(module->GetDocChain("Docs", 1, descriptor, sets));
    EXPECT_EQ(descriptor, Docs("a.txt"));
    // Once the zone's folders are elsewhere, its stored documents are never opened or sent;
    // folders are compared as they really are, links and ".." parts followed.
    folder.MakeDir("other");
    fs::create_directory_symlink(folder.Path("other"), folder.Path("other-link"));
    fs::create_directory_symlink(folder.Path("docs"), folder.Path("docs-link"));
    struct Case {
        std::string include;
        bool sent;
    };
    // docs\a is the beginning of docs\a.txt as text but not a folder above it, so a plain
    // comparison of beginnings would wrongly send the document. In the same way
    // docs\a.txt\..\..\other starts with the document's own path and yet leads to other. The last
    // two are docs itself by another name and must be accepted.
    const Case cases[] = {
        {folder.WinPath("other"), false},      {Docs("a"), false},
        {folder.WinPath("other-link"), false}, {Docs("a.txt\\..\\..\\other"), false},
        {folder.WinPath("docs-link"), true},   {folder.WinPath("other\\..\\docs"), true},
    };
    for (const Case& c : cases) {
        // Changes the zone's folders without an update, so the record is still stored and the
        // folder check alone decides whether it is sent.
        ASSERT_EQ(module->SetBaseScope("Docs", *Folders("DescInclude", {c.include}),
                                       KyRecBlock("DescExclude")),
                  1);
        EXPECT_EQ(module->GetDocChain("Docs", 1, descriptor, sets), c.sent) << c.include;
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
    // The zone was given the short form of the folder, yet the stored line holds the full path.
    EXPECT_EQ(found.begin()->second, Line("KyText", "Documents/notes/one.txt"));
    std::string descriptor;
    std::vector<KyDataSet*> sets;
    ASSERT_TRUE(module->GetDocChain("Mine", found.begin()->first, descriptor, sets));
    EXPECT_EQ(descriptor, folder.WinPath("Documents/notes/one.txt"));

    // Gone, it is unreachable like any other folder: nothing is deleted.
    fs::rename(folder.Path("Documents/notes"), folder.Path("Documents/away"));
    // Documents itself is still there and can be listed. Since the include folder is what has
    // gone, this counts as unreachable and not as a deletion, and the one record stays.
    ASSERT_TRUE(Update("Mine"));
    EXPECT_TRUE(module->NetError);
    EXPECT_EQ(ActiveCount("Mine"), 1);
}

// The tree stores a folder below the personal folder by its alias; the walk compares excludes
// and includes with the listed paths as full paths, whichever form either side has.
TEST_F(KyDataModuleTest, ExcludesAndIncludesAreComparedAsFullPaths) {
    WriteText("Documents/notes/one.txt", "Albatross");
    WriteText("Documents/notes/private/two.txt", "Pelican");
    WriteText("Documents/notes/Deep/three.txt", "Cormorant");
    const std::string full = folder.WinPath("Documents/notes");
    struct Case {
        const char* name;
        std::vector<std::string> include;
        std::vector<std::string> exclude;
        // The words that must be found. Their number is also the expected record count, so a
        // document listed twice fails the case even if each search finds its word.
        std::vector<const char*> found;
    };
    // The three files are the same for each case, with one in notes, one in private and one in
    // Deep. A working exclude of private leaves 2 records. An exclude that names PRIVATE matches
    // nothing on Linux and leaves 3, and so does the include of Deep inside notes, where a double
    // listing would give 4.
    const std::vector<Case> cases = {
        {"an alias include and an alias exclude",
         {"Documents\\notes"},
         {"Documents\\notes\\private"},
         {"Albatross", "Cormorant"}},
        {"an alias include and a full exclude",
         {"Documents\\notes"},
         {full + "\\private"},
         {"Albatross", "Cormorant"}},
        {"a full include and an alias exclude",
         {full},
         {"Documents\\notes\\private"},
         {"Albatross", "Cormorant"}},
        {"an exclude with a final backslash",
         {full},
         {full + "\\private\\"},
         {"Albatross", "Cormorant"}},
        {"an exclude in another letter case names another folder",
         {full},
         {full + "\\PRIVATE"},
         {"Albatross", "Pelican", "Cormorant"}},
        {"an include below another is listed once",
         {"Documents\\notes", full + "\\Deep"},
         {},
         {"Albatross", "Pelican", "Cormorant"}},
    };
    int zoneNumber = 0;
    for (const Case& c : cases) {
        const std::string zone = "Zone" + std::to_string(++zoneNumber);
        ASSERT_NO_FATAL_FAILURE(CreateAndIndex(zone, c.include, c.exclude)) << c.name;
        EXPECT_EQ(ActiveCount(zone), static_cast<int>(c.found.size())) << c.name << "\n"
                                                                       << Log(zone);
        for (const char* word : c.found)
            EXPECT_EQ(Found(zone, word).size(), 1u) << c.name << ": " << word;
    }
}

// What the administrator takes out of a zone, an include folder or a sub-folder now excluded,
// loses its documents at the next update.
TEST_F(KyDataModuleTest, FoldersTakenOutOfAZoneLoseTheirDocumentsAtTheNextUpdate) {
    WriteText("Documents/notes/one.txt", "Albatross");
    WriteText("Documents/notes/private/two.txt", "Pelican");
    WriteText("other/three.txt", "Cormorant");
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {"Documents\\notes", folder.WinPath("other")}));
    ASSERT_EQ(ActiveCount("Docs"), 3);
    // Takes other out of the include folders and shuts out private below notes, both at once. The
    // files themselves stay on disk, so the changed scope is the one reason for their records to
    // go.
    ASSERT_EQ(module->SetBaseScope("Docs", *Folders("DescInclude", {"Documents\\notes"}),
                                   *Folders("DescExclude", {"Documents\\notes\\private"})),
              1);
    ASSERT_TRUE(Update("Docs"));
    // A folder that is no longer asked for is not an unreachable one. If it were treated as such,
    // its documents would be kept.
    EXPECT_FALSE(module->NetError);
    EXPECT_EQ(ActiveCount("Docs"), 1);
    EXPECT_EQ(Found("Docs", "Albatross").size(), 1u);
    EXPECT_TRUE(Found("Docs", "Pelican").empty());
    EXPECT_TRUE(Found("Docs", "Cormorant").empty());
    EXPECT_NE(Log("Docs").find("2 absent entries are deleted."), std::string::npos) << Log("Docs");
}

// A stopped update deletes no absent record, only the old record of the one document it
// stored anew, so every document keeps one record.
TEST_F(KyDataModuleTest, AStoppedUpdateDeletesNothingAbsentAndTheNextCompletesTheZone) {
    for (int i = 0; i < 6; ++i) {
        // Each document holds the shared word Common and one of its own, such as word3x, so the
        // searches can count them together and tell them apart.
        WriteText("docs/d" + std::to_string(i) + ".txt", "Common word" + std::to_string(i) + "x");
        SetOld("docs/d" + std::to_string(i) + ".txt", 48);
    }
    ASSERT_NO_FATAL_FAILURE(CreateAndIndex("Docs", {Docs()}));
    // Kept as text, to show that a stopped update leaves the stored statistics exactly as they
    // were.
    const std::string statistics = StatisticsOf("Docs");
    // One file deleted and three edited: d0 is absent, d1 to d3 are to be read, and d4 and d5 are
    // unchanged.
    fs::remove(folder.Path("docs/d0.txt"));
    for (int i = 1; i < 4; ++i)
        WriteText("docs/d" + std::to_string(i) + ".txt", "Common fresh" + std::to_string(i) + "y");
    // The handler is called with the run's progress and sets the global stop flag at a processed
    // count of 2. As the searches below show, d1 is stored anew by then while d2 and d3 still have
    // their old records.
    module->WizardHandler = [](int code, const KyDbStat& stat) {
        if (code == 8 && stat.ProcessedCount == 2)
            ProcessStopFlag = true;
    };
    // Being stopped is not an error, so Update still returns true.
    ASSERT_TRUE(Update("Docs"));
    EXPECT_EQ(StatisticsOf("Docs"), statistics);
    EXPECT_EQ(Found("Docs", "word0x").size(), 1u) << "nothing absent is deleted";
    EXPECT_EQ(Found("Docs", "fresh1y").size(), 1u);
    EXPECT_TRUE(Found("Docs", "word1x").empty()) << "replaced by the document stored anew";
    // The deleted d0, the new d1 and the old records of d2 to d5 make 6, one for each document.
    EXPECT_EQ(Found("Docs", "Common").size(), 6u);
    EXPECT_NE(Log("Docs").find("1 absent entries are deleted."), std::string::npos) << Log("Docs");
    module->WizardHandler = nullptr;
    // The flag is global and stays set until it is cleared. Left as it is, it would stop the next
    // run too.
    ProcessStopFlag = false;
    ASSERT_TRUE(Update("Docs"));
    EXPECT_TRUE(Found("Docs", "word0x").empty());
    // d0 is gone now, which leaves d1 to d3 in their new form and the unchanged d4 and d5.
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
    // The block is owned by includeBlock, which has to live as long as this reference is used. A
    // dereferenced temporary would be gone after this statement.
    const KyRecBlock& include = *includeBlock;
    const KyRecBlock exclude("DescExclude");
    ASSERT_EQ(module->SetBaseScope("Docs", include, exclude), 1);
    KyDataSources zoneTypes(ZoneFolder("Docs"));
    ASSERT_EQ(module->Preview(PRC_STATE_EXTEND, "Docs", include, exclude, zoneTypes), 1);
    // Unlike the plain preview state, extending compares with what the zone holds: a.txt is
    // current and counted as kept, while the edited b.txt and the new c.txt are the 2 to read.
    EXPECT_EQ(module->Stat->DocsCount, 1);
    EXPECT_EQ(module->Stat->ChangedDocsCount, 2);
    ASSERT_EQ(module->Indexing(PRC_STATE_EXTEND, "Docs", include, exclude, zoneTypes), 1);
    // a.txt, the new version of b.txt and c.txt. The old record of b.txt is replaced within the
    // same run, without an update after it.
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
    // The parent folders are made beforehand, as a zone gets a folder of its own name below the
    // parent it is given.
    folder.MakeDir("zones/in WHERE x");
    folder.MakeDir("zones/by ON y");
    // A comma, a dollar, a backslash in the name or a quote in the title refuses the zone. AND,
    // WHERE and ON are keywords of the command language and must pass as plain text within a
    // title, a folder or a name.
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
    // Collects the codes the module sends to its main handler. One per created zone is expected
    // and none for a refused one.
    module->MainHandler = [&events](int code, const KyDbStat&) { events.push_back(code); };
    size_t expectedEvents = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(module->CreateBase(c.zone, c.parent, c.title, "KyDataServer44", "Documents"),
                  c.created)
            << c.name;
        // A created zone adds 1 and a refused one 0, as the bool converts to a number.
        expectedEvents += c.created;
        EXPECT_EQ(events.size(), expectedEvents) << c.name;
        if (!c.created)
            continue;
        KyDataBaseInfo info;
        ASSERT_TRUE(module->Kernel->GetDataBaseInfo(c.zone, info)) << c.name;
        EXPECT_EQ(info.Title, c.title) << c.name;
        // An empty parent stands for the default database folder.
        const std::string parent = c.parent.empty() ? DefaultDBPath : c.parent;
        EXPECT_EQ(info.Folder, parent + "\\" + c.zone) << c.name;
    }
    EXPECT_FALSE(module->CreateBase("Other", "", "t", "KyDataServer44", "NoArea"));
    EXPECT_EQ(events.size(), expectedEvents) << "an unknown subject area sends nothing";
    EXPECT_TRUE(module->DropBase("Smith"));
    // The zone is already gone, so a second drop returns false.
    EXPECT_FALSE(module->DropBase("Smith"));
    // Code 2 is the last event after the drop.
    EXPECT_EQ(events.back(), 2);
}

TEST_F(KyDataModuleTest, BaseInfoScopeAndStatistics) {
    ASSERT_TRUE(module->CreateBase("Docs", "", "Documents", "KyDataServer44", "Documents"));
    const auto includeBlock = Folders("DescInclude", {Docs("a"), Docs("b")});
    const KyRecBlock& include = *includeBlock;
    ASSERT_EQ(module->SetBaseScope("Docs", include, *Folders("DescExclude", {Docs("a\\x")})), 1);
    // An unknown zone gives 0 both when the scope is set and when it is read.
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
    // Saving for a zone that does not exist must not bring one into being, which the lookup below
    // checks.
    module->SaveStatistics("None", stat);
    const auto found = module->FindBase("Docs");
    ASSERT_TRUE(found.has_value());
    // The total is the kept and the changed documents together, 10 + 3.
    EXPECT_EQ(found->DocsCount, 13);
    EXPECT_FALSE(module->FindBase("None").has_value());

    // The %s marks are filled in order: the zone's name, then its include folders, one indented
    // line each. Other percent signs must come out as they went in and not be taken as format
    // codes.
    const std::string info = module->FormatBaseInfo("Docs", "%s|%s|%d %x %n|%s|%s");
    const std::string folders = "  " + Docs("a") + "\r\n  " + Docs("b") + "\r\n";
    EXPECT_EQ(info.find("Docs|" + folders + "|%d %x %n|"), 0u) << info;
    // After the fixed beginning come the last two insertions with a bar between them. Together
    // they add 19 characters, and the bar is the 1.
    EXPECT_EQ(info.size(), ("Docs|" + folders + "|%d %x %n|").size() + 19 + 1) << info;
    // For an unknown zone the name alone is filled in.
    EXPECT_EQ(module->FormatBaseInfo("None", "%s"), "None");
}

TEST_F(KyDataModuleTest, AReaderKeepsTheTypesItTookWhileTheyAreReplaced) {
    // The shared pointer keeps this set of types alive for its holder, however often the module
    // replaces its own.
    const std::shared_ptr<KyDataSources> held = module->GetTypes();
    ASSERT_NE(held->FindConfig("KyText"), nullptr);
    WriteRegistryList(std::string(kZoneProgramKey) + "\\DataSources", {"KyHtml,16,HTML"});
    module->ReloadTypes();
    const std::shared_ptr<KyDataSources> now = module->GetTypes();
    // A reload puts a new object in place of the old one instead of changing it. Were the old one
    // changed, a reader halfway through it would see types vanish.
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
        // The three text arguments of the command. What they mean depends on the kind.
        std::string first, second, third;
        // Left empty where the rows are not compared, as for the roots, which are just checked to
        // be at least one.
        std::vector<std::string> descs; // the rows' Desc values
        // Whether a data set comes back at all. The unknown kind and connection 0 must give none.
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
            // The set has one cursor, which is put on the first row and moved on until Eof.
            for (result.Set->RowIndex = 0; !result.Set->Eof(); result.Set->Next())
                descs.push_back(result.Set->FieldAsText("Desc"));
            EXPECT_EQ(descs, c.descs) << c.name;
        }
        if (result.Set && c.kind == 2) {
            EXPECT_GT(result.Set->RowCount(), 0) << c.name;
        }
        // Also reached with no set, in the two refused cases, so FreeResult has to accept a null
        // pointer.
        module->FreeResult(result.Set);
    }
    module->FreeResult(nullptr);
    // An unknown zone is reported through the Status, which is 0.
    EXPECT_EQ(module->RunCommand(7, kc, "NoSuchZone").Status, 0);
    module->Kernel->Disconnect(kc);
}

TEST_F(KyDataModuleTest, AFailedInsertEndsTheRunCleanly) {
    WriteText("docs/a.txt", "Alpha");
    // Created with a server that works, since creating the zone and setting its folders have to
    // succeed. The failing one is put in afterwards.
    ASSERT_TRUE(module->CreateBase("Docs", "", "t", "KyTestPersistent", "Documents"));
    ASSERT_NO_FATAL_FAILURE(WriteZoneTypes("Docs", {".txt"}));
    const auto includeBlock = Folders("DescInclude", {Docs()});
    const KyRecBlock& include = *includeBlock;
    const KyRecBlock exclude("DescExclude");
    module->SetBaseScope("Docs", include, exclude);
    // The zone's index server now fails every command.
    const std::string ini = folder.Path("zones/Docs/database.ini");
    std::string text = folder.ReadFile("zones/Docs/database.ini");
    // 23 is the length of the text being replaced, Server= with 7 characters and the server's name
    // with 16. If the text is not found, replace throws and the test fails here.
    text.replace(text.find("Server=KyTestPersistent"), 23, "Server=KyTestFailExecute");
    folder.WriteFile("zones/Docs/database.ini", text);
    KyDataSources zoneTypes(ZoneFolder("Docs"));
    // The preview still succeeds with the failing server, so the error below belongs to the insert
    // made by Indexing.
    ASSERT_EQ(module->Preview(PRC_STATE_PREVIEW, "Docs", include, exclude, zoneTypes), 1);
    try {
        module->Indexing(PRC_STATE_INDEX, "Docs", include, exclude, zoneTypes);
        // Reached when no exception comes, in which case the test must not pass silently.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Insert Server Exception");
    }
    // The exception leaves no trace in the module: the state is back to 0, no connection stays
    // open, and the log has its closing line as after a normal run.
    EXPECT_EQ(module->ProcessState, 0);
    EXPECT_EQ(module->Kernel->Connections->Count(), 0);
    EXPECT_NE(Log("Docs").find("<<< Update additional indexes and close DataBase Ended"),
              std::string::npos);
}

TEST_F(KyDataModuleTest, DiagnosticFiles) {
    folder.WriteFile("FailedFiles.log", "old\r\n");
    // The old module is destroyed before the new one is built. Assigning the new one directly
    // would construct it while the old one still exists.
    module.reset();
    DebugFailedFiles = false;
    module = std::make_unique<KyDataModule>(kZoneInitText);
    EXPECT_FALSE(fs::exists(folder.Path("FailedFiles.log"))) << "deleted at every start";
    WriteFailedFilesLog("INDEX : OPEN FAILED  x");
    EXPECT_FALSE(fs::exists(folder.Path("FailedFiles.log")));
    DebugFailedFiles = true;
    // The carriage return and the line feed each become a space, hence the two spaces expected
    // between first and second. An entry thus stays on one line of the log.
    WriteFailedFilesLog("first\r\nsecond");
    const std::string log = folder.ReadFile("FailedFiles.log");
    EXPECT_EQ(log.find("\n"), log.size() - 1) << "one whole line: " << log;
    EXPECT_NE(log.find("  first  second"), std::string::npos) << log;

    // Writes the list of documents found to DescList.txt during the run. The flag is global, so it
    // is switched off again after the indexing.
    DebugDescList = true;
    WriteText("docs/a.txt", "Alpha");
    // Its extension gets it listed as a Word document, but opening it fails. It therefore stands
    // in DescList.txt, in the zone's log with a minus, and in FailedFiles.log, whose flag is still
    // on from above.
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
