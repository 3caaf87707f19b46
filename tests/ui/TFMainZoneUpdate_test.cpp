// Updates started by the main window's Update button and schedule timer over real folders
// that do not cooperate: a private sub-folder the program may not read, and a zone on a small
// real file system that fills up during the run. The program keeps serving searches, says
// what happened, and the next update completes.
#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "core/LanguageTexts.h"
#include "kernel/KyIniUtils.h"
#include "platform/vcl/DateTime.h"
#include "server/KyUserManager.h"
#include "server/TTCPServer.h"
#include "tests/support/DocumentWords.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/SearchServer.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestAnswers.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr double kMinute = 1.0 / 1440;

class TFMainZoneUpdateTest : public MainWindowTest {
protected:
    void TearDown() override {
        main.reset();
        ui.reset();
        disk.reset();
        MainWindowTest::TearDown();
    }

    // The zone's documents found through the search server.
    std::string Search(const std::string& zone, const std::string& word) {
        const std::string session = LoginSession(servedPort, "Admin", "secret");
        EXPECT_FALSE(session.empty());
        return FindPage(servedPort, zone, session, word);
    }

    // The active records holding the word, read through the data module now running.
    static int Records(const std::string& zone, const std::string& word) {
        KyDataModule& module = *DataModule;
        const int zc = module.Kernel->Connect(zone);
        TIDList ids;
        const KyCommandResult found = module.RunCommand(8, zc, "TXT:" + word);
        for (int i = 0; found.Set && found.Set->IDs && i < found.Set->IDs->Count(); ++i)
            ids.Add(found.Set->IDs->Get(i));
        module.FreeResult(found.Set);
        module.CheckActive(zc, ids);
        module.Kernel->Disconnect(zc);
        return ids.Count();
    }

    // The number of "Call Update on" lines of the program log.
    int UpdatesStarted() const {
        const std::string log = AppLog();
        int count = 0;
        for (size_t at = log.find("Call Update on "); at != std::string::npos;
             at = log.find("Call Update on ", at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<SmallDisk> disk;
};

// A sub-folder the program may not read is skipped: the documents under it stay, those that
// vanished elsewhere go, and the statistics are written, so the next tick finds the zone not
// due.
TEST_F(TFMainZoneUpdateTest, APrivateSubFolderLeavesTheZoneUpdatedAndNotDueAgain) {
    const std::string docs = folder.WinPath("docs");
    TextFolder("docs/open", 2);
    TextFolder("docs/private", 2);
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {docs}));
    ASSERT_EQ(Records("Docs", "shared"), 4);
    // Last updated a day ago, and due every two hours.
    const std::string ini = folder.WinPath("zones/Docs/database.ini");
    WriteIniString(ini, "DataBase", "TimeLastUpdate", std::to_string(Now() - 1));
    WriteIniString(ini, "DataBase", "TimeShedule", "Every 2 1");
    fs::remove(folder.Path("docs/open/doc0.txt"));
    ASSERT_NO_FATAL_FAILURE(MakeServingMain());

    // As an ordinary user the folder of mode 0 cannot be listed; the program's files are
    // that user's then.
    if (geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(folder.Root()))
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
        ASSERT_EQ(chown(folder.Root().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(folder.Path("docs/private").c_str(), 0), 0);
    {
        const UnprivilegedScope unprivileged;
        ASSERT_EQ(geteuid() == 0, false) << "the folder would be read";
        clock = Now() + 11 * kMinute; // past the quiet time after the start
        main->TimerShedule->Tick();
        EXPECT_EQ(UpdatesStarted(), 1) << AppLog();
        clock += 5 * kMinute;
        main->TimerShedule->Tick();
        EXPECT_EQ(UpdatesStarted(), 1) << "the zone is not due again at the next tick";
        EXPECT_TRUE(main->TimerShedule->Enabled());
    }
    ASSERT_EQ(chmod(folder.Path("docs/private").c_str(), 0755), 0);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(Records("Docs", "word0"), 1) << "the private folder's doc0 stays";
    EXPECT_EQ(Records("Docs", "shared"), 3);
    const auto stat = main->UI->GetDataBaseInfo("Docs");
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->DocsCount, 3);
    EXPECT_GT(stat->TimeLastUpdate, Now() - 1 + kMinute);
    const std::string log = folder.ReadFile("zones/Docs/database.log");
    EXPECT_NE(log.find("[NET_RESOURCE_NOT_AVAILABLE] " + folder.WinPath("docs/private")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Partial update"), std::string::npos) << log;
}

// The disk of a zone fills while the Update button's run and then the schedule's run store
// documents: each run ends with a warning, the server goes on answering, every document the
// zone log calls stored is found after a restart, and with room again the next update
// completes the zone.
TEST_F(TFMainZoneUpdateTest, ADiskFillingDuringUpdatesLeavesTheProgramServing) {
    constexpr int kFirst = 10;
    constexpr int kDocuments = 400;
    disk = std::make_unique<SmallDisk>(folder.Path("disk"));
    if (const std::string why = disk->Mount(1500 * 1000); !why.empty())
        GTEST_SKIP() << why;
    // The record store tells of the full disk in a message box when it meets it.
    AnswerMessageBoxes(IDOK);
    std::string filler;
    for (int w = 0; w < 400; ++w)
        filler += "report" + WordOf(w + 1000) + " ";
    const auto write = [&](int from, int to) {
        for (int d = from; d < to; ++d)
            folder.WriteFile("docs/f" + std::to_string(d / 50) + "/d" + std::to_string(d) + ".txt",
                             "Stock " + WordOf(d) + " " + filler + "\r\n");
    };
    write(0, kFirst);
    const std::string zone = "Full";
    const std::string zoneFolder = folder.WinPath("disk/" + zone);
    ASSERT_TRUE(
        Module().CreateBase(zone, folder.WinPath("disk"), "t", "KyDataServer44", "Documents"));
    KyDataSources chosen("");
    chosen.Active.AddCopy(chosen.FindByExtension(".txt"));
    chosen.SaveActiveToIni(zoneFolder);
    const auto include = Folders("DescInclude", {folder.WinPath("docs")});
    const KyRecBlock exclude("DescExclude");
    ASSERT_EQ(Module().SetBaseScope(zone, *include, exclude), 1);
    {
        KyDataSources zoneTypes(zoneFolder);
        ASSERT_EQ(Module().Preview(PRC_STATE_PREVIEW, zone, *include, exclude, zoneTypes), 1);
        ASSERT_EQ(Module().Indexing(PRC_STATE_INDEX, zone, *include, exclude, zoneTypes), 1);
    }
    write(kFirst, kDocuments);
    ASSERT_NO_FATAL_FAILURE(MakeServingMain());
    DataModule->CheckpointDocuments = 8;
    DataModule->CheckpointSeconds = 0;
    const std::string warning = GetLangString("MSG_UPDATE_FAILED") + " " + zone + ": ";
    const auto logged = [this, &zone] {
        std::vector<int> documents;
        std::istringstream log(folder.ReadFile("disk/" + zone + "/database.log"));
        for (std::string line; std::getline(log, line);)
            if (line.compare(0, 4, "[+] ") == 0)
                documents.push_back(std::stoi(line.substr(line.rfind("\\d") + 2)));
        return documents;
    };

    main->SelectNode(main->FindZoneNode(zone));
    main->ToolButtonUpdateClick(nullptr);
    ASSERT_EQ(warnings.size(), 1u) << "the run ended without a warning";
    EXPECT_EQ(warnings[0].find(warning), 0u) << warnings[0];
    EXPECT_NE(AppLog().find(warning), std::string::npos);
    EXPECT_EQ(main->UI->GetProcessState(), 0);
    const std::vector<int> byButton = logged();
    ASSERT_GT(byButton.size(), 8u);
    ASSERT_LT(byButton.size(), static_cast<size_t>(kDocuments - kFirst));
    for (const int d : {byButton.front(), byButton.back()})
        EXPECT_NE(Search(zone, WordOf(d)).find("\\d" + std::to_string(d) + ".txt"),
                  std::string::npos)
            << "document " << d;

    // The schedule's run meets the same full disk and ends the same way; the timer goes on.
    ASSERT_TRUE(main->UI->SetSchedule(zone, "Every 2 1"));
    clock = Now() + 1;
    main->TimerShedule->Tick();
    EXPECT_EQ(UpdatesStarted(), 1) << AppLog();
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(main->TimerShedule->Enabled());
    const std::vector<int> byTimer = logged();
    EXPECT_NE(Search(zone, "stock").find("Stock"), std::string::npos);

    // A restart finds every document either log called stored.
    MakeMain();
    for (const int d : byButton)
        ASSERT_EQ(Records(zone, WordOf(d)), 1) << "document " << d;
    for (const int d : byTimer)
        ASSERT_EQ(Records(zone, WordOf(d)), 1) << "document " << d;

    // With room again the Update button's run completes the zone.
    ASSERT_TRUE(disk->Resize(64 * 1024 * 1024));
    main->SelectNode(main->FindZoneNode(zone));
    main->ToolButtonUpdateClick(nullptr);
    EXPECT_EQ(warnings.size(), 2u) << warnings.back();
    EXPECT_EQ(Records(zone, "stock"), kDocuments);
    EXPECT_EQ(main->UI->GetDataBaseInfo(zone)->DocsCount, kDocuments);
}

} // namespace
