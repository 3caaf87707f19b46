/*
 * Drives the wizard page that creates a search zone and indexes its folders, from a finished
 * preview to the close of the wizard. OpenCreate leads there through the statistics page; pressing
 * bbCreate then does the whole run inside the click, so results can be read on the next line.
 * Events arrive through the fixture's form, which keeps their codes in order and calls onEvent
 * while the run is going on, and that hook is where tests look at or press controls mid-run. Tests
 * that examine the codes of a run clear them first, because the preview has already added its own.
 */
#include "ui/TFWCreate.h"

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "tests/support/WizardZone.h"
#include "ui/TFWstat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class TFWCreateTest : public WizardZoneTest {
protected:
    TFWCreate& Page() const { return *Wizard().FWCreate; }
    // Counts from the last time codes was cleared, or from the start of the test if it never was.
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
    // Asks for the zone names on each call, so it can be used before and after a create.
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
    // The hook holds references to this test's locals, so it is taken off again right after the
    // click that needs it.
    form->onEvent = [&](int code, KyDbStat&) {
        if (code == UI_INDEX_PROGRESS) {
            progress.push_back(page.CGauge1->Progress());
            // Going back is barred while files are being indexed.
            EXPECT_FALSE(page.bbBack->Enabled());
        }
    };
    page.bbCreate->Click();
    form->onEvent = nullptr;
    // The gauge has already moved when the event arrives, so four files give 1, 2, 3, 4 and not 0
    // to 3.
    EXPECT_EQ(progress, (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(page.CGauge1->MaxValue(), 4);
    // The order matters as well as the counts: the zone is announced before any indexing, and
    // closing the wizard is the last event.
    EXPECT_EQ(form->codes.front(), UI_ZONE_CREATED);
    EXPECT_EQ(Count(UI_INDEX_BEGINS), 1);
    EXPECT_EQ(Count(UI_INDEX_ENDED), 1);
    EXPECT_EQ(form->codes.back(), UI_WIZARD_CLOSES);
    EXPECT_FALSE(page.Visible());
    EXPECT_FALSE(Wizard().Running);
    ASSERT_TRUE(ZoneExists("Fresh"));
    KyRecBlock include("DescInclude"), exclude("DescExclude");
    std::string zoneFolder;
    // Reads the scope back from the module rather than from the wizard, which shows that the
    // folder was stored with the zone.
    Module().GetBaseScope("Fresh", include, exclude, zoneFolder);
    EXPECT_EQ(UIPartsRecord::Titles(include), std::vector<std::string>{docs});
    EXPECT_EQ(Module().FindBase("Fresh")->DocsCount, 4);
}

// A zone that cannot be made is named with the reason; the page stays for another folder or
// name, and nothing is stored, indexed or made the default.
TEST_F(TFWCreateTest, AFailedCreateSaysWhyStoresNothingAndKeepsThePage) {
    const std::string docs = TextFolder("docs", 2);
    const std::string other = TextFolder("other", 1);
    // The first case needs this zone to exist already; if it cannot be made, the test stops here
    // instead of failing later for another reason.
    ASSERT_NO_FATAL_FAILURE(MakeZone("Taken", {other}));
    // A folder of a zone's name that holds the administrator's own files.
    folder.MakeDir("zones");
    folder.WriteFile("zones/Mine/notes.txt", "mine");
    // The default index folder lives both in this global and in the registry, so both are noted
    // now and compared after each refusal.
    const std::string defaultFolder = DefaultDBPath;
    const std::string stored = RegReadString(AppRootKey, ProgramKey(), "DBPath");
    struct Case {
        const char* name;
        std::string zone;
        std::string indexFolder; // empty: the default
        std::string reason;
    };
    const Case cases[] = {
        {"a zone of that name", "Taken", "", GetLangString("MSG_FWCREATE_NAME_TAKEN")},
        {"a folder of that name with other files", "Mine", folder.WinPath("zones"),
         "the folder " + folder.WinPath("zones") + "\\Mine exists and holds files of its own."},
    };
    for (const Case& c : cases) {
        warnings.clear();
        OpenCreate(c.zone, {docs});
        if (!c.indexFolder.empty()) {
            Wizard().IndexFolder = c.indexFolder;
            // The page is already open when the folder changes, so its show handler is run again
            // by hand.
            Page().FormShow(&Page());
        }
        // Comparing the existing zone's file before and after shows that a refused create did not
        // write over it, which matters most when the new name is the same.
        const std::string iniBefore = ZoneFile("Taken", "database.ini");
        form->codes.clear();
        Page().bbCreate->Click();
        // Has to be an ASSERT, since the lines after it read warnings[0].
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the reason may follow anywhere after it.
        EXPECT_EQ(warnings[0].rfind("The search zone " + c.zone + " was not created: ", 0), 0u)
            << c.name << ": " << warnings[0];
        EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << c.name << ": " << warnings[0];
        EXPECT_TRUE(form->codes.empty()) << c.name << ": nothing indexed, the wizard open";
        EXPECT_EQ(ZoneFile("Taken", "database.ini"), iniBefore) << c.name;
        EXPECT_EQ(folder.ReadFile("zones/Mine/notes.txt"), "mine") << c.name;
        EXPECT_TRUE(Page().Visible()) << c.name;
        EXPECT_TRUE(Page().bbCreate->Enabled()) << c.name;
        EXPECT_TRUE(Page().bbBack->Enabled()) << c.name;
        EXPECT_TRUE(Wizard().Running) << c.name;
        EXPECT_EQ(DefaultDBPath, defaultFolder) << c.name;
        EXPECT_EQ(RegReadString(AppRootKey, ProgramKey(), "DBPath"), stored) << c.name;
        // Leaves the wizard, which the checks above found still running, before the next case
        // opens it again.
        Page().bbCancel->Click();
    }
    EXPECT_FALSE(ZoneExists("Mine"));
}

// An index folder typed on the statistics page that does not exist yet is made by Create, and
// serves later zones once this one is made in it; on Linux a folder whose name differs from the
// default's only in case is another folder.
TEST_F(TFWCreateTest, ATypedIndexFolderIsMadeAndBecomesTheDefaultOnceAZoneIsMadeThere) {
    const std::string docs = TextFolder("docs", 2);
    for (const char* name : {"new zones", "ZONES"}) {
        // Each pass needs its own zone name, because the zone made in the first still exists in
        // the second: "new zones" gives Fresh and "ZONES" gives FreshUpper.
        const std::string zone = std::string("Fresh") + (name[0] == 'n' ? "" : "Upper");
        OpenStatistics(zone, {docs}, {".txt"});
        TFWstat& statistics = *Wizard().FWstat;
        const std::string typed = folder.WinPath(name);
        // Typed with a closing backslash, while the default folder is later expected without it.
        statistics.edDir->SetText(typed + "\\");
        statistics.edDir->Exit();
        // The streamed part is evaluated only when the check fails, and then the list has a first
        // element, so front() is not reached on an empty list.
        EXPECT_TRUE(warnings.empty()) << name << ": " << warnings.front();
        statistics.bbNext->Click();
        ASSERT_TRUE(Page().Visible()) << name;
        EXPECT_FALSE(std::filesystem::exists(folder.Path(name))) << name << ": made by Create only";
        Page().bbCreate->Click();
        EXPECT_TRUE(warnings.empty()) << name << ": " << warnings.front();
        ASSERT_TRUE(ZoneExists(zone)) << name;
        EXPECT_TRUE(std::filesystem::is_directory(folder.Path(std::string(name) + "/" + zone)));
        EXPECT_EQ(Module().FindBase(zone)->DocsCount, 2) << name;
        EXPECT_EQ(DefaultDBPath, typed) << name;
        EXPECT_EQ(RegReadString(AppRootKey, ProgramKey(), "DBPath"), typed) << name;
        // Create has just changed the default to the typed folder. The second pass needs "zones"
        // again, or "ZONES" would no longer differ from the default in case alone.
        DefaultDBPath = folder.WinPath("zones");
    }
}

TEST_F(TFWCreateTest, TheGateRefusesARunWhileAnUpdateRuns) {
    OpenCreate("Fresh", {TextFolder("docs", 2)});
    form->codes.clear();
    // Setting the state by hand stands for an update in progress. It is put back right after the
    // click, so the refusal has to happen inside the click itself.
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
        // Cancel is pressed from inside the run, at the first progress event. The visibility test
        // keeps later events from pressing it again once the page is gone.
        if (code == UI_INDEX_PROGRESS && Page().Visible()) {
            Page().bbCancel->Click();
            EXPECT_FALSE(Wizard().Running) << "the wizard ends before the run";
        }
    };
    Page().bbCreate->Click();
    form->onEvent = nullptr;
    // One close comes from the Cancel press and the other from the end of the run, so whatever
    // handles this code must bear getting it twice.
    EXPECT_EQ(Count(UI_WIZARD_CLOSES), 2);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(Count(UI_INDEX_ENDED), 1);
    // A stopped run keeps the zone, with fewer than its six files in it.
    EXPECT_LT(Module().FindBase("Fresh")->DocsCount, 6);
}

TEST_F(TFWCreateTest, TheHideBoxHidesThePageOnlyDuringARun) {
    OpenCreate("Fresh", {TextFolder("docs", 3)});
    TFWCreate& page = Page();
    page.cbHide->SetChecked(true);
    EXPECT_TRUE(page.Visible()) << "before Create";
    // Showing the page clears the tick made above, so the run below starts with the box off.
    page.FormShow(&page);
    EXPECT_FALSE(page.cbHide->Checked()) << "each showing clears it";
    int seenWhileHidden = 0;
    form->onEvent = [&](int code, KyDbStat&) {
        // Ticked as indexing begins, before the first file is reported, so all three progress
        // events find the page hidden.
        if (code == UI_INDEX_BEGINS)
            page.cbHide->SetChecked(true);
        if (code == UI_INDEX_PROGRESS && !page.Visible())
            ++seenWhileHidden;
    };
    page.bbCreate->Click();
    form->onEvent = nullptr;
    EXPECT_EQ(seenWhileHidden, 3) << "the run goes on hidden";
    EXPECT_EQ(Module().FindBase("Fresh")->DocsCount, 3);
    // The wizard still closes by itself at the end, though its page was hidden.
    EXPECT_EQ(form->codes.back(), UI_WIZARD_CLOSES);
}

TEST_F(TFWCreateTest, BackGoesToTheStatisticsWithoutAnotherPreview) {
    OpenCreate("Fresh", {TextFolder("docs", 2)});
    // Includes the preview that OpenCreate ran, so an unchanged count after Back means that no
    // second one was made.
    const int previews = Count(UI_PREVIEW_ENDED);
    Page().bbBack->Click();
    // Back raises the stop flag even though no run has been started from this page.
    EXPECT_TRUE(ProcessStopFlag);
    EXPECT_TRUE(Wizard().FWstat->Visible());
    EXPECT_FALSE(Page().Visible());
    EXPECT_EQ(Count(UI_PREVIEW_ENDED), previews);
}

} // namespace
