/*
 * Drives the wizard's statistics page through its preview of the documents, its check of the index
 * folder and its Back and Next buttons. Opening the page walks the chosen folders; progress events
 * bring the figures to the wizard and its labels, and the main form records the same event codes.
 * StatsStale links the tests: a finished walk clears it, an interrupted or postponed one leaves it
 * set, and the next showing walks again only if it is set. Refusals are read from the collected
 * warnings.
 */
#include "ui/TFWstat.h"

#include "core/LanguageTexts.h"
#include "kernel/KyFileUtils.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/win/WinPaths.h"
#include "tests/support/WizardZone.h"
#include "ui/TFWType.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class TFWstatTest : public WizardZoneTest {
protected:
    // Looks the page up on each call, so a test that cancels one wizard and opens another need not
    // hold on to a reference from the first.
    TFWstat& Page() const { return *Wizard().FWstat; }
    // The codes pile up over the whole test, so a count that stays the same after a second showing
    // proves that no new event came.
    int Count(int code) const {
        int n = 0;
        for (int c : form->codes)
            n += c == code;
        return n;
    }
};

TEST(WizardSpaceNeeded, AThirdOfTheSizeAThousandPerDocumentAndAFixedPart) {
    struct Case {
        const char* name;
        uint32_t count;
        uint64_t size;
        uint64_t space;
    };
    // The sum is size / 3 + 1000 per document + a fixed part, which is 800000 below a million
    // bytes and 400000 in the larger cases: 3000000 / 3 + 10 * 1000 + 400000 = 1410000. The last
    // size needs 64 bits; cut to 32 it would be 2147483648 and its third only 715827882.
    const std::vector<Case> cases = {
        {"nothing found", 0, 0, 800000},
        {"the Part's example", 10, 3000000, 1410000},
        {"just below a million bytes", 1, 999999, 333333 + 1000 + 800000},
        {"past what 32 bits hold", 1, 6442450944ull, 2147483648ull + 1000 + 400000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WizardSpaceNeeded(c.count, c.size), c.space) << c.name;
}

TEST_F(TFWstatTest, ThePreviewShowsItsFiguresAndRunsAgainOnlyWhenStale) {
    // 35 is past 30 and no multiple of ten, so the regular label updates would stop at 30. The
    // label reads 35 only because the end of the preview forces the last figures out.
    const std::string docs = TextFolder("docs", 35);
    OpenStatistics("Fresh", {docs}, {".txt"});
    TFWstat& page = Page();
    EXPECT_EQ(page.lbFiles->Caption(), "35");
    EXPECT_EQ(Wizard().FoundCount, 35u);
    EXPECT_EQ(page.lbSize->Caption(), FormatSizeMb(static_cast<int64_t>(Wizard().FoundSize)));
    EXPECT_EQ(Wizard().SpaceNeeded, WizardSpaceNeeded(35, Wizard().FoundSize));
    EXPECT_EQ(page.lbFree->Caption(), FormatSizeMb(static_cast<int64_t>(Wizard().SpaceNeeded)));
    EXPECT_EQ(page.lbTrain->Caption(), "Fresh");
    EXPECT_NE(page.lbTypes->Caption().find(";\r\n"), std::string::npos);
    EXPECT_TRUE(page.bbNext->Enabled());
    EXPECT_TRUE(page.bbNext->Default());
    EXPECT_FALSE(Wizard().StatsStale);
    EXPECT_EQ(Count(UI_PREVIEW_ENDED), 1);
    EXPECT_EQ(Count(UI_PREVIEW_PROGRESS), 35) << "the main window hears every event too";

    page.bbBack->Click();
    EXPECT_TRUE(Wizard().FWType->Visible());
    EXPECT_FALSE(Wizard().StatsStale) << "Back after the preview keeps its figures";
    Wizard().FWType->Close();
    Wizard().ShowPage(WIZ_PAGE_STATISTICS);
    EXPECT_EQ(Count(UI_PREVIEW_ENDED), 1) << "not stale: no second walk";
    EXPECT_EQ(page.lbFiles->Caption(), "35");
}

TEST_F(TFWstatTest, LabelsFollowEveryCountToThirtyThenEveryTenth) {
    OpenStatistics("Fresh", {TextFolder("docs", 1)}, {".txt"});
    TFWstat& page = Page();
    // The preview has already put its own figures in the labels; the forced zeros give the loop a
    // known start.
    page.ShowStatistics(0, 0, true);
    KyDbStat stat;
    for (int count = 1; count <= 40; ++count) {
        stat.ProcessedCount = count;
        stat.ProcessedSize = count * 100;
        page.OnProgress(UI_PREVIEW_PROGRESS, &stat);
        // Counts 31 to 39 leave the label at 30 and 40 moves it on, while the wizard's own
        // FoundCount must follow every event.
        const int shown = count <= 30 ? count : count < 40 ? 30 : 40;
        EXPECT_EQ(page.lbFiles->Caption(), std::to_string(shown)) << count;
        EXPECT_EQ(Wizard().FoundCount, static_cast<uint32_t>(count)) << count;
    }
    page.OnProgress(UI_PREVIEW_BEGINS, nullptr);
    EXPECT_EQ(Wizard().FoundCount, 40u) << "an event without a record changes nothing";
    // As an ordinary event 37 would not reach the label; the last argument makes it do so.
    page.ShowStatistics(37, 3700, true);
    EXPECT_EQ(page.lbFiles->Caption(), "37") << "forced";
}

TEST_F(TFWstatTest, TheIndexFolderMustBeAFixedFolderWithRoomForTheZone) {
    OpenStatistics("Fresh", {TextFolder("docs", 1)}, {".txt"});
    TFWstat& page = Page();
    folder.MakeDir("share");
    folder.WriteFile("mounts", "/dev/vda / ext4 rw 0 0\n//filer/docs " + folder.Path("share") +
                                   " cifs rw 0 0\n");
    // The table makes the root a fixed drive and the share folder a network mount inside it. The
    // variable holds for the whole process, so it is removed at the end of the test.
    setenv("KESTRO_MOUNTS", folder.Path("mounts").c_str(), 1);
    std::string lowerCase = folder.WinPath("zones");
    lowerCase[0] = static_cast<char>(std::tolower(lowerCase[0]));
    const std::string errFolder = GetLangString("MSG_STATINFO_ERRFOLDER");
    const std::string errDrive = GetLangString("MSG_STATINFO_ERRDRIVE");
    const std::string errParent = GetLangString("MSG_STATINFO_ERRPARENT");
    folder.WriteFile("zones/a-file", "");
    struct Case {
        const char* name;
        std::string folder;
        std::string failure; // empty: passes
    };
    // The order matters. Checking \later must not create it, or \later\on would then have a parent
    // and pass. The Linux path is the last case that passes, and the edit still shows it in
    // Windows form after the loop, so the refused folders that follow leave the edit alone.
    const std::vector<Case> cases = {
        {"empty", "", errFolder},
        {"one character", "C", errFolder},
        {"relative", "zones\\here", errFolder},
        {"the zones folder", folder.WinPath("zones"), ""},
        {"a lower-case drive letter", lowerCase, ""},
        {"a folder not made yet, in one that is", folder.WinPath("zones") + "\\later", ""},
        {"the same with a final backslash", folder.WinPath("zones") + "\\later\\", ""},
        {"two levels not made yet", folder.WinPath("zones") + "\\later\\on", errParent},
        {"a file of that name", folder.WinPath("zones") + "\\a-file", errFolder},
        {"a Linux path", folder.Path("zones"), ""},
        {"a UNC folder not mounted", "\\\\filer\\docs\\zones", errDrive},
        {"a network mount inside a fixed drive", folder.WinPath("share") + "\\zones", errDrive},
        {"a drive not in the table", "Q:\\zones", errDrive},
    };
    for (const Case& c : cases) {
        warnings.clear();
        const bool passed = page.CheckIndexFolder(c.folder);
        EXPECT_EQ(passed, c.failure.empty()) << c.name;
        if (c.failure.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.name;
            EXPECT_NE(page.lbInfo->Caption().find(" on "), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(warnings, std::vector<std::string>{c.failure}) << c.name;
            EXPECT_EQ(page.lbInfo->Caption(), c.failure) << c.name;
        }
    }
    EXPECT_EQ(page.edDir->Text(), folder.WinPath("zones")) << "the Linux path in Windows form";

    warnings.clear();
    // The same folder passed a moment ago; only the size has changed. A third of 2^62 bytes is
    // about 1.5 * 10^18, more than the disk has free.
    page.ShowStatistics(1, uint64_t{1} << 62, true);
    EXPECT_FALSE(page.CheckIndexFolder(folder.WinPath("zones")));
    EXPECT_EQ(warnings, std::vector<std::string>{GetLangString("MSG_STATINFO_ERRFREESPACE")});
    unsetenv("KESTRO_MOUNTS");
}

// The folder left in the edit serves this zone; it becomes the default of later zones only
// once a zone is made there (TFWCreate).
TEST_F(TFWstatTest, LeavingTheFolderEditTakesAValidFolderForThisZoneOnly) {
    OpenStatistics("Fresh", {TextFolder("docs", 1)}, {".txt"});
    TFWstat& page = Page();
    // Both the default in memory and the one in the registry are kept for comparison, since a
    // valid folder must change neither.
    const std::string before = DefaultDBPath;
    const std::string stored = RegReadString(AppRootKey, ProgramKey(), "DBPath");
    page.edDir->SetText("Q:\\nowhere\\");
    page.edDir->Exit();
    EXPECT_EQ(Wizard().IndexFolder, before) << "an invalid folder changes nothing";

    folder.MakeDir("other");
    // The final backslash is dropped on the way into the wizard.
    page.edDir->SetText(folder.WinPath("other") + "\\");
    page.edDir->Exit();
    EXPECT_EQ(Wizard().IndexFolder, folder.WinPath("other"));

    folder.MakeDir("picked");
    page.edDir->ChooseFolder(folder.WinPath("picked"));
    EXPECT_EQ(Wizard().IndexFolder, folder.WinPath("picked")) << "a folder from the dialog too";
    EXPECT_EQ(DefaultDBPath, before);
    EXPECT_EQ(RegReadString(AppRootKey, ProgramKey(), "DBPath"), stored);
}

TEST_F(TFWstatTest, NextNeedsDocumentsAndBackDuringThePreviewLeavesItStale) {
    // A folder with no documents: Next must warn and stay on the page.
    OpenStatistics("Fresh", {TextFolder("empty", 0)}, {".txt"});
    Page().bbNext->Click();
    EXPECT_EQ(warnings, std::vector<std::string>{GetLangString("MSG_FWSTAT_NOFILES")});
    EXPECT_TRUE(Page().Visible());

    ui->Stop();
    Page().bbCancel->Click();
    const std::string docs = TextFolder("docs", 5);
    // Set before the page opens, because the preview runs inside OpenStatistics. The first
    // progress event presses Back; the Visible test keeps later events from pressing it again once
    // the page is hidden.
    form->onEvent = [this](int code, KyDbStat&) {
        if (code == UI_PREVIEW_PROGRESS && Page().Visible())
            Page().bbBack->Click();
    };
    OpenStatistics("Fresh", {docs}, {".txt"});
    form->onEvent = nullptr;
    EXPECT_TRUE(ProcessStopFlag);
    EXPECT_TRUE(Wizard().StatsStale) << "the next showing walks again";
    // Fewer than the five documents in the folder, so the walk really ended early.
    EXPECT_LT(Wizard().FoundCount, 5u);
    EXPECT_TRUE(Wizard().FWType->Visible());
    EXPECT_FALSE(Page().Visible());
}

TEST_F(TFWstatTest, ThePreviewWaitsWhileAnotherProcessRuns) {
    // The wizard is opened step by step here because the module must be made busy after the wizard
    // opens and before the statistics page shows.
    ui->NewDataBaseWizard();
    Wizard().FWSelect->Close();
    Wizard().DescInclude->AddValue("KyFiles", "")->Title = TextFolder("docs", 3);
    Module().ProcessState = PRC_STATE_UPDATE;
    Wizard().ShowPage(WIZ_PAGE_STATISTICS);
    // Set back before the checks, so that the busy state covers only the showing of the page.
    Module().ProcessState = PRC_STATE_NOTHING;
    EXPECT_EQ(warnings, std::vector<std::string>{GetLangString("MSG_FMAREA_PROCESS")});
    EXPECT_FALSE(Page().bbNext->Enabled());
    EXPECT_TRUE(Wizard().StatsStale);
    EXPECT_EQ(Count(UI_PREVIEW_BEGINS), 0);
}

} // namespace
