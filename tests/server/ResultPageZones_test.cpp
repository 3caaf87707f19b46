// Result pages over a zone that changes while the server keeps its connection to it: an update
// in this process or in another one, a zone attached again from another folder under its name,
// and a zone dropped and made anew in its own folder by another process. Each page lists the
// zone's documents as they are now, with their extracts, and none that it no longer holds.
#include "kernel/KyDataBase.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/SearchServerZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ResultPageZonesTest : public SearchServerZoneTest {
protected:
    void SetUp() override {
        SearchServerZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        ui->Settings->SetSelStart("<mark>");
        ui->Settings->SetSelStop("</mark>");
        WriteDocuments("docs", {"heron0", "heron1", "heron2"}, "heron");
        ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Docs", {folder.WinPath("docs")}));
        ASSERT_NO_FATAL_FAILURE(StartAndSignIn());
    }
    // One text document per name, "<word> <name> text".
    void WriteDocuments(const std::string& relative, const std::vector<std::string>& names,
                        const std::string& word) {
        for (const std::string& name : names)
            WriteDocument(relative + "/" + name + ".txt", word + " " + name + " text\r\n");
    }
    // Each write gets a time of its own, a minute after the last: an update tells a changed
    // document by its time, to the second.
    void WriteDocument(const std::string& relative, const std::string& text) {
        folder.WriteFile(relative, text);
        fs::last_write_time(folder.Path(relative), firstWrite + std::chrono::minutes(++writes));
    }

    std::string Find(const std::string& query) const { return FindInDocs(query); }

    // Runs work in a child process with a data module of its own, as another program would.
    static void InAnotherProcess(const std::function<bool(KyDataModule&)>& work) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool done = false;
            {
                KyDataModule own(kZoneInitText);
                done = work(own);
            }
            _exit(done ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // A zone of that name made in the parent folder and indexed over the folder.
    static bool MakeZone(KyDataModule& module, const std::string& parent,
                         const std::string& include) {
        if (!module.CreateBase("Docs", parent, "Zone Docs", "KyDataServer44", "Documents"))
            return false;
        const std::string zoneFolder = KyDataBase::FolderFor("Docs", parent);
        KyDataSources program("");
        KyObject* text = program.FindByExtension(".txt");
        if (!text)
            return false;
        program.Active.AddCopy(text);
        program.SaveActiveToIni(zoneFolder);
        KyDataSources zoneTypes(zoneFolder);
        const auto includeBlock = Folders("DescInclude", {include});
        const KyRecBlock exclude("DescExclude");
        return module.SetBaseScope("Docs", *includeBlock, exclude) == 1 &&
               module.Preview(PRC_STATE_PREVIEW, "Docs", *includeBlock, exclude, zoneTypes) == 1 &&
               module.Indexing(PRC_STATE_INDEX, "Docs", *includeBlock, exclude, zoneTypes) == 1;
    }

    // The files below the zone's folder that this process holds open.
    size_t OpenZoneFiles() const {
        const std::string zone = folder.Path("zones/Docs/");
        size_t open = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const fs::path target = fs::read_symlink(entry.path(), error);
            if (!error && target.string().compare(0, zone.size(), zone) == 0)
                ++open;
        }
        return open;
    }

    const fs::file_time_type firstWrite = fs::file_time_type::clock::now() - std::chrono::hours(24);
    int writes = 0;
};

TEST_F(ResultPageZonesTest, APageListsTheDocumentsOfAnUpdateInThisOrAnotherProcess) {
    struct Case {
        std::string name;
        bool anotherProcess;
    };
    const std::vector<Case> cases = {{"in this process", false}, {"in another process", true}};
    for (const Case& c : cases) {
        fs::remove(folder.Path("docs/heron3.txt"));
        WriteDocuments("docs", {"heron0", "heron1", "heron2"}, "heron");
        ASSERT_TRUE(Module().Update("Docs")) << c.name;
        ASSERT_EQ(ItemNames(Find("heron")),
                  (std::vector<std::string>{"heron0.txt", "heron1.txt", "heron2.txt"}))
            << c.name;

        fs::remove(folder.Path("docs/heron0.txt"));
        WriteDocument("docs/heron1.txt", "heron heron1 egret text\r\n");
        WriteDocuments("docs", {"heron3"}, "heron");
        if (c.anotherProcess)
            ASSERT_NO_FATAL_FAILURE(InAnotherProcess([](KyDataModule& own) {
                return own.Update("Docs");
            })) << c.name;
        else
            ASSERT_TRUE(Module().Update("Docs")) << c.name;

        const std::string herons = Find("heron");
        EXPECT_NE(herons.find("<strong>3</strong> documents found"), std::string::npos) << c.name;
        EXPECT_EQ(ItemNames(herons),
                  (std::vector<std::string>{"heron1.txt", "heron2.txt", "heron3.txt"}))
            << c.name;
        const std::string egrets = Find("egret");
        EXPECT_EQ(ItemNames(egrets), std::vector<std::string>{"heron1.txt"}) << c.name;
        EXPECT_NE(egrets.find("heron heron1 <mark>egret</mark> text"), std::string::npos) << c.name;
        EXPECT_EQ(ItemNames(Find("heron3")), std::vector<std::string>{"heron3.txt"}) << c.name;
    }
}

TEST_F(ResultPageZonesTest, APageListsTheDocumentsOfTheZoneAsItIsAttachedOrMadeAnew) {
    ASSERT_EQ(ItemNames(Find("heron")),
              (std::vector<std::string>{"heron0.txt", "heron1.txt", "heron2.txt"}));

    // The same name attached from another folder, then the first folder again.
    WriteDocuments("others", {"stork0", "stork1"}, "heron");
    folder.MakeDir("elsewhere");
    ASSERT_EQ(Module().DetachBase("Docs"), 1);
    ASSERT_TRUE(MakeZone(Module(), folder.WinPath("elsewhere"), folder.WinPath("others")));
    EXPECT_EQ(ItemNames(Find("heron")), (std::vector<std::string>{"stork0.txt", "stork1.txt"}));
    ASSERT_EQ(Module().DetachBase("Docs"), 1);
    ASSERT_EQ(Module().AttachBase(ZoneFolder("Docs")), 1);
    EXPECT_EQ(ItemNames(Find("heron")),
              (std::vector<std::string>{"heron0.txt", "heron1.txt", "heron2.txt"}));

    // Dropped and made anew in its own folder by another program over other documents.
    WriteDocuments("third", {"crane0"}, "heron");
    const std::string third = folder.WinPath("third");
    ASSERT_NO_FATAL_FAILURE(InAnotherProcess(
        [&third](KyDataModule& own) { return own.DropBase("Docs") && MakeZone(own, "", third); }));
    const std::string page = Find("heron");
    EXPECT_NE(page.find("<strong>1</strong> document found"), std::string::npos) << page;
    EXPECT_EQ(ItemNames(page), std::vector<std::string>{"crane0.txt"});
    EXPECT_NE(page.find("<mark>heron</mark> crane0 text"), std::string::npos);
}

TEST_F(ResultPageZonesTest, WhenTheInterfaceGoesNoFileOfTheZoneNorAThreadOfItsConnectionRemains) {
    search.Stop();
    const size_t threadsBefore = ProcessThreads();
    ASSERT_EQ(OpenZoneFiles(), 0u);
    ASSERT_NO_FATAL_FAILURE(search.Start(*ui, folder));
    session = LoginSession(search.server->Port, "Admin", "secret");
    for (const char* query : {"heron", "heron0", "text"})
        EXPECT_FALSE(ItemNames(Find(query)).empty()) << query;
    search.Stop();
    EXPECT_GT(OpenZoneFiles(), 0u) << "the search keeps its connection to the zone";
    ui.reset();
    EXPECT_EQ(OpenZoneFiles(), 0u);
    // A check of a posting file that a search started ends on its own.
    for (int wait = 0; wait < 10000 && ProcessThreads() > threadsBefore; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LE(ProcessThreads(), threadsBefore);
}

} // namespace
