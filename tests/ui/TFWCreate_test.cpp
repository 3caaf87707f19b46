#include "ui/TFWCreate.h"

#include "core/LanguageTexts.h"
#include "tests/support/WizardZone.h"
#include "ui/TFWstat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class TFWCreateTest : public WizardZoneTest {
protected:
    TFWCreate& Page() const { return *Wizard().FWCreate; }
    int Count(int code) const {
        return static_cast<int>(std::count(form->codes.begin(), form->codes.end(), code));
    }
    // The statistics page's preview done, then on to the create page.
    void OpenCreate(const std::string& zone, const std::vector<std::string>& include,
                    bool isNew = true) {
        OpenStatistics(zone, include, {".txt"}, isNew);
        Wizard().FWstat->bbNext->Click();
        ASSERT_TRUE(Page().Visible());
    }
    bool ZoneExists(const std::string& zone) const {
        const std::vector<std::string> names = ZoneNames();
        return std::find(names.begin(), names.end(), zone) != names.end();
    }
};

TEST_F(TFWCreateTest, CreateMakesTheZoneStoresItsFoldersAndIndexesIt) {
    const std::string docs = TextFolder("docs", 4);
    OpenCreate("Fresh", {docs});
    TFWCreate& page = Page();
    EXPECT_EQ(page.lbDBName->Caption(), "Fresh");
    EXPECT_EQ(page.lbFiles->Caption(), "4");
    EXPECT_TRUE(page.bbCreate->Enabled());
    EXPECT_EQ(page.CGauge1->Progress(), 0);
    form->codes.clear();
    std::vector<int64_t> progress;
    form->onEvent = [&](int code, KyDbStat&) {
        if (code == UI_INDEX_PROGRESS) {
            progress.push_back(page.CGauge1->Progress());
            EXPECT_FALSE(page.bbBack->Enabled());
        }
    };
    page.bbCreate->Click();
    form->onEvent = nullptr;
    EXPECT_EQ(progress, (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(page.CGauge1->MaxValue(), 4);
    EXPECT_EQ(form->codes.front(), UI_ZONE_CREATED);
    EXPECT_EQ(Count(UI_INDEX_BEGINS), 1);
    EXPECT_EQ(Count(UI_INDEX_ENDED), 1);
    EXPECT_EQ(form->codes.back(), UI_WIZARD_CLOSES);
    EXPECT_FALSE(page.Visible());
    EXPECT_FALSE(Wizard().Running);
    ASSERT_TRUE(ZoneExists("Fresh"));
    KyRecBlock include("DescInclude"), exclude("DescExclude");
    std::string zoneFolder;
    Module().GetBaseScope("Fresh", include, exclude, zoneFolder);
    EXPECT_EQ(UIPartsRecord::Titles(include), std::vector<std::string>{docs});
    EXPECT_EQ(Module().FindBase("Fresh")->DocsCount, 4);
}

TEST_F(TFWCreateTest, AFailedCreateBaseStoresAndIndexesNothing) {
    const std::string docs = TextFolder("docs", 2);
    const std::string other = TextFolder("other", 1);
    ASSERT_NO_FATAL_FAILURE(MakeZone("Taken", {other}));
    OpenCreate("Taken", {docs});
    const std::string iniBefore = ZoneFile("Taken", "database.ini");
    form->codes.clear();
    Page().bbCreate->Click();
    EXPECT_EQ(form->codes, std::vector<int>{UI_WIZARD_CLOSES}) << "nothing indexed";
    EXPECT_EQ(ZoneFile("Taken", "database.ini"), iniBefore) << "neither types nor folders";
    EXPECT_FALSE(Page().Visible());
    EXPECT_FALSE(Wizard().Running);
}

TEST_F(TFWCreateTest, TheGateRefusesARunWhileAnUpdateRuns) {
    OpenCreate("Fresh", {TextFolder("docs", 2)});
    form->codes.clear();
    Module().ProcessState = PRC_STATE_UPDATE;
    Page().bbCreate->Click();
    Module().ProcessState = PRC_STATE_NOTHING;
    EXPECT_EQ(warnings, std::vector<std::string>{GetLangString("MSG_FMAREA_PROCESS")});
    EXPECT_TRUE(form->codes.empty());
    EXPECT_TRUE(Page().Visible());
    EXPECT_TRUE(Page().bbCreate->Enabled());
    EXPECT_TRUE(Wizard().Running);
    EXPECT_FALSE(ZoneExists("Fresh"));
}

TEST_F(TFWCreateTest, StopEndsTheWizardAtOnceAndTheRunEndsItAgain) {
    OpenCreate("Fresh", {TextFolder("docs", 6)});
    form->codes.clear();
    form->onEvent = [this](int code, KyDbStat&) {
        if (code == UI_INDEX_PROGRESS && Page().Visible()) {
            Page().bbCancel->Click();
            EXPECT_FALSE(Wizard().Running) << "the wizard ends before the run";
        }
    };
    Page().bbCreate->Click();
    form->onEvent = nullptr;
    EXPECT_EQ(Count(UI_WIZARD_CLOSES), 2);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(Count(UI_INDEX_ENDED), 1);
    EXPECT_LT(Module().FindBase("Fresh")->DocsCount, 6);
}

TEST_F(TFWCreateTest, TheHideBoxHidesThePageOnlyDuringARun) {
    OpenCreate("Fresh", {TextFolder("docs", 3)});
    TFWCreate& page = Page();
    page.cbHide->SetChecked(true);
    EXPECT_TRUE(page.Visible()) << "before Create";
    page.FormShow(&page);
    EXPECT_FALSE(page.cbHide->Checked()) << "each showing clears it";
    int seenWhileHidden = 0;
    form->onEvent = [&](int code, KyDbStat&) {
        if (code == UI_INDEX_BEGINS)
            page.cbHide->SetChecked(true);
        if (code == UI_INDEX_PROGRESS && !page.Visible())
            ++seenWhileHidden;
    };
    page.bbCreate->Click();
    form->onEvent = nullptr;
    EXPECT_EQ(seenWhileHidden, 3) << "the run goes on hidden";
    EXPECT_EQ(Module().FindBase("Fresh")->DocsCount, 3);
    EXPECT_EQ(form->codes.back(), UI_WIZARD_CLOSES);
}

TEST_F(TFWCreateTest, BackGoesToTheStatisticsWithoutAnotherPreview) {
    OpenCreate("Fresh", {TextFolder("docs", 2)});
    const int previews = Count(UI_PREVIEW_ENDED);
    Page().bbBack->Click();
    EXPECT_TRUE(ProcessStopFlag);
    EXPECT_TRUE(Wizard().FWstat->Visible());
    EXPECT_FALSE(Page().Visible());
    EXPECT_EQ(Count(UI_PREVIEW_ENDED), previews);
}

} // namespace
