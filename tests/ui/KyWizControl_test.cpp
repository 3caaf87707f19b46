/*
 * Runs the search zone wizard by clicking its page buttons, and reads back the visible pages, the
 * wizard's state and the event codes sent to the main form. A run goes from the select page, which
 * settles the zone's name and whether it is new, to the folders page, which fills a tree, and on
 * to the types page. A refused Next leaves its page showing and reports either in a plain message
 * box or through the message form, which the tests collect apart. Only one run can be open, so a
 * test that needs another cancels the first. The last tests compare help topics and text keys with
 * the shipped files.
 */
#include "ui/KyWizControl.h"

#include "core/LanguageTexts.h"
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/TTreeView.h"
#include "tests/support/TestAnswers.h"
#include "tests/support/WizardZone.h"
#include "ui/KyDSListView.h"
#include "ui/KyDSManager.h"
#include "ui/KyDirTreeView.h"
#include "ui/TFWCreate.h"
#include "ui/TFWDir.h"
#include "ui/TFWSelect.h"
#include "ui/TFWType.h"
#include "ui/TFWstat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class KyWizControlTest : public WizardZoneTest {
protected:
    // Read from the wizard at each call, since a page pointer can be null, which Shown allows for.
    // Shown gives its names in this order.
    std::vector<TForm*> Pages() const {
        KyWizControl& w = Wizard();
        return {w.FWSelect, w.FWDir, w.FWType, w.FWstat, w.FWCreate};
    }
    // The visible pages' names.
    std::vector<std::string> Shown() const {
        std::vector<std::string> names;
        for (TForm* page : Pages())
            if (page && page->Visible())
                names.push_back(page->Name);
        return names;
    }
    // The title of each record is a folder's path, so the result can be compared directly with
    // what TextFolder returned.
    std::vector<std::string> IncludeFolders() const {
        return UIPartsRecord::Titles(*Wizard().DescInclude);
    }
};

TEST_F(KyWizControlTest, StartOpensTheSelectPageOnceAndASecondStartChangesNothing) {
    ui->NewDataBaseWizard();
    // The whole list is compared, so this also proves that opening sends no other event.
    EXPECT_EQ(form->codes, std::vector<int>{UI_WIZARD_OPENS});
    EXPECT_TRUE(Wizard().Running);
    EXPECT_TRUE(Wizard().IsNew);
    EXPECT_EQ(Shown(), std::vector<std::string>{"FWSelect"});
    // Index 0 of rgArea makes a new zone and index 1 extends an existing one.
    EXPECT_EQ(Wizard().FWSelect->rgArea->ItemIndex(), 0);
    EXPECT_EQ(Wizard().FWSelect->cbTrains->Text(), "New zone");
    EXPECT_EQ(Wizard().ZoneName, "New zone");

    // The second Start brings another name and another folder list, and neither may be taken over.
    // BaseInclude in particular must go on pointing at the interface's list, because this block
    // lives only as long as the test.
    KyRecBlock other("DescInclude");
    Wizard().Start("Reports", other);
    EXPECT_EQ(form->codes, std::vector<int>{UI_WIZARD_OPENS}) << "no second event 12";
    EXPECT_EQ(Wizard().ZoneName, "New zone");
    EXPECT_TRUE(Wizard().IsNew);
    EXPECT_EQ(Wizard().BaseInclude, ui->WizardInclude.get());

    // Cancel ends the whole run: it hides the page, clears the name, raises the stop flag and
    // sends the closing event. The next start depends on Running being false.
    Wizard().FWSelect->bbCancel->Click();
    EXPECT_EQ(form->codes, (std::vector<int>{UI_WIZARD_OPENS, UI_WIZARD_CLOSES}));
    EXPECT_FALSE(Wizard().Running);
    EXPECT_TRUE(Wizard().ZoneName.empty());
    EXPECT_TRUE(ProcessStopFlag);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(KyWizControlTest, ShowPageOfAnUnknownNumberShowsNothing) {
    ui->NewDataBaseWizard();
    // Hides the first page while the run stays open, so any page seen in the loop was shown by
    // ShowPage itself.
    Wizard().FWSelect->Close();
    for (int page : {0, 5, 7, -1}) {
        Wizard().ShowPage(page);
        EXPECT_TRUE(Shown().empty()) << page;
    }
    // The counter-check: a valid number still shows its page, so the empty results above come from
    // the numbers and not from a wizard that has stopped working.
    Wizard().ShowPage(WIZ_PAGE_SELECT);
    EXPECT_EQ(Shown(), std::vector<std::string>{"FWSelect"});
}

TEST_F(KyWizControlTest, TheDefaultNameSkipsTakenNamesIgnoringCase) {
    // "New zone" is taken, and "New zone 1" is taken too because "new zone 1" differs only in
    // case, so the first free name is "New zone 2". The macro stops the test if making a zone
    // fails, which an ASSERT inside MakeZone alone would not do.
    ASSERT_NO_FATAL_FAILURE(MakeZone("New zone", {}));
    ASSERT_NO_FATAL_FAILURE(MakeZone("new zone 1", {}));
    ui->NewDataBaseWizard();
    EXPECT_EQ(Wizard().FWSelect->cbTrains->Text(), "New zone 2");
    EXPECT_EQ(Wizard().ZoneName, "New zone 2");
}

TEST_F(KyWizControlTest, BadNamesAreRefusedInAPlainBox) {
    // The refusals are plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    ASSERT_NO_FATAL_FAILURE(MakeZone("a", {}));
    ui->NewDataBaseWizard();
    TFWSelect& page = *Wizard().FWSelect;
    const std::string badName = GetLangString("MSG_FWSELECT_BADNAME");
    struct Case {
        const char* name;
        std::string text;
    };
    // The control character is joined from two literals because a hex escape takes all the hex
    // digits that follow: "\x01b" would be the one character 0x1B, not 0x01 and a "b".
    const std::vector<Case> cases = {
        {"empty", ""},
        {"blanks only", "   "},
        {"less-than", "a<b"},
        {"greater-than", "a>b"},
        {"double quote", "a\"b"},
        {"opening bracket", "a[b"},
        {"closing bracket", "b]"},
        {"vertical bar", "a|b"},
        {"backslash", "a\\b"},
        {"slash", "a/b"},
        {"colon", "C:b"},
        {"star", "a*"},
        {"question mark", "a?"},
        {"comma", "a,b"},
        {"dollar", "$a"},
        {"control character", std::string("a\x01") + "b"},
        {"dot", "."},
        {"two dots", ".."},
    };
    for (const Case& c : cases) {
        // Each case must bring exactly one box, so what the previous case recorded is cleared
        // first.
        ClearRecordedMessages();
        page.cbTrains->Type(c.text);
        page.bbNext->Click();
        EXPECT_EQ(PlainMessages(), std::vector<std::string>{badName}) << c.name;
        EXPECT_EQ(Shown(), std::vector<std::string>{"FWSelect"}) << c.name;
    }
    EXPECT_TRUE(warnings.empty()) << "never the message form";

    // The zone "a" exists, and "A" is the same name when case is ignored. The name itself is well
    // formed, so the refusal has another text and goes through the message form.
    page.cbTrains->Type("A");
    page.bbNext->Click();
    EXPECT_EQ(warnings, std::vector<std::string>{GetLangString("MSG_FWSELECT_BADNEWNAME")});
    EXPECT_EQ(Shown(), std::vector<std::string>{"FWSelect"});

    ClearRecordedMessages();
    // The blanks around the name are dropped before it is checked and kept, so the zone is called
    // "Fresh". In the same way a name of blanks alone counts as empty and is refused above.
    page.cbTrains->Type("  Fresh  ");
    page.bbNext->Click();
    EXPECT_TRUE(PlainMessages().empty());
    EXPECT_EQ(Wizard().ZoneName, "Fresh") << "trimmed first";
    EXPECT_EQ(Shown(), std::vector<std::string>{"FWDir"});
}

TEST_F(KyWizControlTest, ExtendModeWithNoZoneChosenAsksToChooseOne) {
    struct Case {
        const char* name;
        std::vector<std::string> zones;
    };
    const std::vector<Case> cases = {
        {"no zone at all", {}},
        {"zones, none picked", {"Alpha", "Beta"}},
    };
    // The zones made in one round stay for the next, so the case without any zone has to come
    // first.
    for (const Case& c : cases) {
        for (const std::string& zone : c.zones)
            ASSERT_NO_FATAL_FAILURE(MakeZone(zone, {}));
        warnings.clear();
        ClearRecordedMessages();
        ui->NewDataBaseWizard();
        TFWSelect& page = *Wizard().FWSelect;
        // Switching to extend turns the edit box into a fixed list of the existing zones, 0 and
        // then 2 of them, with none picked in advance.
        page.rgArea->Click(1);
        EXPECT_FALSE(Wizard().IsNew) << c.name;
        EXPECT_EQ(page.cbTrains->Style(), csDropDownList) << c.name;
        EXPECT_EQ(page.cbTrains->ItemCount(), static_cast<int>(c.zones.size())) << c.name;
        EXPECT_EQ(page.cbTrains->ItemIndex(), -1) << c.name;
        page.bbNext->Click();
        EXPECT_EQ(warnings, std::vector<std::string>{GetLangString("MSG_FWSELECT_CHOOSEZONE")})
            << c.name;
        EXPECT_TRUE(PlainMessages().empty()) << c.name << ": no naming rule for a pick";
        EXPECT_EQ(Shown(), std::vector<std::string>{"FWSelect"}) << c.name;
        if (!c.zones.empty()) {
            // Index 1 is Beta. With a zone picked, the same Next that was refused goes on to the
            // folders page.
            page.cbTrains->Choose(1);
            page.bbNext->Click();
            EXPECT_EQ(Wizard().ZoneName, "Beta") << c.name;
            EXPECT_EQ(Shown(), std::vector<std::string>{"FWDir"}) << c.name;
            // The run has to end here, since a start during an open run changes nothing and the
            // next round would see the old state. The other branch cancels from the page it is
            // still on.
            Wizard().FWDir->bbCancel->Click();
        } else {
            page.bbCancel->Click();
        }
    }
}

TEST_F(KyWizControlTest, AnotherZoneAfterBackRefillsTheTreeAndANewZoneTakesTheBaseList) {
    const std::string alpha = TextFolder("alpha", 1);
    const std::string beta = TextFolder("beta", 1);
    ASSERT_NO_FATAL_FAILURE(MakeZone("Alpha", {alpha}));
    ASSERT_NO_FATAL_FAILURE(MakeZone("Beta", {beta}));
    // Opened for an existing zone, the wizard starts in extend mode with that zone already picked.
    ui->EditDataBaseWizard("Alpha");
    TFWSelect& select = *Wizard().FWSelect;
    EXPECT_EQ(select.rgArea->ItemIndex(), 1);
    EXPECT_EQ(select.cbTrains->Text(), "Alpha");
    EXPECT_EQ(select.cbTrains->Style(), csDropDownList);
    select.bbNext->Click();
    ASSERT_EQ(Shown(), std::vector<std::string>{"FWDir"});
    EXPECT_EQ(IncludeFolders(), std::vector<std::string>{alpha});
    // The reference is kept through Back and Next, so the later checks look at the same tree being
    // filled again.
    KyDirTreeView& tree = *Wizard().FWDir->DirTree;
    EXPECT_TRUE(tree.Filled);
    EXPECT_EQ(tree.RootCaption, "Alpha");

    Wizard().FWDir->bbBack->Click();
    EXPECT_EQ(Shown(), std::vector<std::string>{"FWSelect"});
    EXPECT_TRUE(tree.Filled) << "only a new choice of zone empties the tree";
    select.cbTrains->Choose(1);
    ASSERT_EQ(select.cbTrains->Text(), "Beta");
    select.bbNext->Click();
    EXPECT_EQ(IncludeFolders(), std::vector<std::string>{beta});
    EXPECT_EQ(tree.RootCaption, "Beta") << "filled again for the other zone";
    // The other zone brings other folders, so the statistics are marked as no longer current.
    EXPECT_TRUE(Wizard().StatsStale);
    KyRecBlock stored("DescInclude"), storedExclude("DescExclude");
    std::string storedFolder;
    // Alpha's stored scope is read afresh to show that turning to Beta changed only the wizard's
    // working list and wrote nothing into Alpha.
    Module().GetBaseScope("Alpha", stored, storedExclude, storedFolder);
    EXPECT_EQ(UIPartsRecord::Titles(stored), std::vector<std::string>{alpha});

    // A new zone again: the application interface's list, and the default zone folder.
    Wizard().FWDir->bbBack->Click();
    // The folder is added while the run is already open and still reaches the page, so the list is
    // read when the new zone is chosen or on Next, not copied at the start.
    ui->WizardInclude->AddValue("KyFiles", "")->Title = alpha;
    select.rgArea->Click(0);
    EXPECT_TRUE(Wizard().IsNew);
    // The default name is offered again, not the Beta picked before.
    EXPECT_EQ(select.cbTrains->Text(), "New zone");
    select.bbNext->Click();
    EXPECT_EQ(IncludeFolders(), std::vector<std::string>{alpha});
    EXPECT_EQ(Wizard().IndexFolder, DefaultDBPath);
    EXPECT_EQ(Wizard().FWDir->DirTree->RootCaption, "New zone");
}

TEST_F(KyWizControlTest, TheFoldersPageRefusesNextWithNoFolderTicked) {
    ui->NewDataBaseWizard();
    // The default name is valid, so the first page lets Next through. No folder was put into the
    // interface's list, so nothing is ticked on the next page.
    Wizard().FWSelect->bbNext->Click();
    ASSERT_EQ(Shown(), std::vector<std::string>{"FWDir"});
    Wizard().FWDir->bbNext->Click();
    EXPECT_EQ(warnings, std::vector<std::string>{GetLangString("MSG_FWDIR_DEF")});
    EXPECT_EQ(Shown(), std::vector<std::string>{"FWDir"});
    Wizard().FWDir->bbCancel->Click();
    EXPECT_FALSE(Wizard().Running);
    EXPECT_EQ(form->codes.back(), UI_WIZARD_CLOSES);
}

TEST_F(KyWizControlTest, ANewZoneStartsWithItsFoldersDefaultTypesAndNeedsOneTicked) {
    // The defaults must be in the registry before the types page is reached. The last field of
    // each entry is the title by which the ticked types are recognised below.
    WriteRegistryList(std::string(kZoneProgramKey) + "\\DataSources\\KyFiles\\Default",
                      {"KyText,16,.txt", "KyHtml,16,.htm"});
    ui->WizardInclude->AddValue("KyFiles", "")->Title = TextFolder("docs", 1);
    ui->NewDataBaseWizard();
    Wizard().FWSelect->bbNext->Click();
    Wizard().FWDir->bbNext->Click();
    ASSERT_EQ(Shown(), std::vector<std::string>{"FWType"});
    KyDSManager& manager = *Wizard().FWType->DSManager;
    // A new zone's path is the default folder followed by the zone's name.
    EXPECT_EQ(manager.ZonePath, DefaultDBPath + "\\New zone");
    std::vector<std::string> ticked;
    for (int i = 0; i < manager.View->GetChecked().Count(); ++i)
        ticked.push_back(manager.View->GetChecked().Get(i)->Title);
    // Sorted because the test is about which types are ticked, not about their order.
    std::sort(ticked.begin(), ticked.end());
    EXPECT_EQ(ticked, (std::vector<std::string>{".htm", ".txt"}));

    // An empty set unticks every type, so the following Next meets the rule that at least one is
    // needed.
    manager.View->SetChecked(KyObjects());
    Wizard().FWType->bbNext->Click();
    EXPECT_EQ(warnings, std::vector<std::string>{GetLangString("MSG_FWTYPE_DEF")});
    EXPECT_EQ(Shown(), std::vector<std::string>{"FWType"});

    Wizard().FWType->bbBack->Click();
    EXPECT_EQ(Shown(), std::vector<std::string>{"FWDir"});
    Wizard().FWDir->bbCancel->Click();
    EXPECT_FALSE(Wizard().Running);
}

// The folders page fills its tree inside its show, processing window messages; Cancel and New
// pressed meanwhile must not start a run that clears the tree under the fill.
TEST_F(KyWizControlTest, NewWaitsUntilTheLastRunsPageWorkHasReturned) {
    const std::string docs = TextFolder("docs", 1);
    ui->WizardInclude->AddValue("KyFiles", "")->Title = docs;
    ui->NewDataBaseWizard();
    bool pressed = false;
    // Starts as true, so the check below can pass only if the code inside the fill really ran and
    // found no run started.
    bool startedDuringFill = true;
    int tries = 0;
    // Waits for the fill by queueing itself again until the tree reports that it is working. It is
    // a named std::function because the queued lambda has to call it again.
    std::function<void()> duringFill = [&] {
        TFWDir& page = *Wizard().FWDir;
        if (!page.DirTree->Working()) {
            // The limit ends the requeueing if the fill never handles messages; pressed then stays
            // false and the ASSERT below says why.
            if (++tries < 100000)
                QueueOnMainThread([&] { duringFill(); });
            return;
        }
        // Cancel and New both arrive while the folders page is still inside its show. Cancel ends
        // the run, but New must be turned away, because the tree it would clear is still being
        // filled further up the stack.
        page.bbCancel->Click();
        pressed = true;
        ui->NewDataBaseWizard();
        startedDuringFill = Wizard().Running;
    };
    // Queued before the click, since Next returns only after the fill is over.
    QueueOnMainThread([&] { duringFill(); });
    Wizard().FWSelect->bbNext->Click();
    ASSERT_TRUE(pressed) << "the fill processed no messages";
    EXPECT_FALSE(startedDuringFill);
    EXPECT_FALSE(Wizard().Running);
    EXPECT_TRUE(Shown().empty());
    // One opening event in all: the New pressed during the fill sent none.
    EXPECT_EQ(std::count(form->codes.begin(), form->codes.end(), UI_WIZARD_OPENS), 1);
    EXPECT_NE(folder.ReadFile("Intranet Kestrova.log").find("still returning"), std::string::npos);

    // Once it has returned, New opens a fresh run, with the tree emptied for it.
    ui->NewDataBaseWizard();
    EXPECT_TRUE(Wizard().Running);
    EXPECT_EQ(Shown(), std::vector<std::string>{"FWSelect"});
    // The tree was filled by the run that was cancelled, so finding it empty shows that the new
    // run starts it afresh. Next then fills it again.
    EXPECT_FALSE(Wizard().FWDir->DirTree->Filled);
    Wizard().FWSelect->bbNext->Click();
    EXPECT_TRUE(Wizard().FWDir->DirTree->Filled);
    EXPECT_EQ(IncludeFolders(), std::vector<std::string>{docs});
    Wizard().FWDir->bbCancel->Click();
}

// Every page opens the help page at its own topic on F1.
TEST_F(KyWizControlTest, F1OnAPageOpensItsHelpTopic) {
    ui->NewDataBaseWizard();
    KyWizControl& w = Wizard();
    const std::pair<KyWizPage*, const char*> pages[] = {
        {w.FWSelect, "#5000"}, {w.FWType, "#5005"},   {w.FWDir, "#5010"},
        {w.FWstat, "#5015"},   {w.FWCreate, "#5020"},
    };
    for (const auto& [page, anchor] : pages) {
        std::vector<std::string> opened;
        // The page's help opener is replaced by one that only records its target.
        page->OpenHelp = [&](const std::string& target) { opened.push_back(target); };
        SendKeyPress(*page, VK_F1);
        ASSERT_EQ(opened.size(), 1u) << page->Name;
        EXPECT_EQ(opened[0], ProgramDir + "\\Help\\English.htm" + anchor) << page->Name;
        const std::string help = ShippedFile("program/Help/English.htm");
        // anchor + 1 skips the number sign: "#5000" in the target has to match id="5000" in the
        // page. The Russian help is checked for the same topics, though the target itself names
        // the English page.
        EXPECT_NE(help.find(std::string("id=\"") + (anchor + 1) + "\""), std::string::npos)
            << anchor << " has no topic";
        EXPECT_NE(ShippedFile("program/Help/Russian.htm")
                      .find(std::string("id=\"") + (anchor + 1) + "\""),
                  std::string::npos)
            << anchor << " has no Russian topic";
    }
    w.FWSelect->bbCancel->Click();
}

TEST_F(KyWizControlTest, EveryKeyThePagesAskForIsInBothLanguageFiles) {
    // A page that begins to use another text needs its key added here, as the list is kept by hand
    // and not taken from the pages.
    const std::vector<std::string> keys = {"WIZS_Fcaption",
                                           "WIZS_Ftext1",
                                           "WIZS_Ftext2",
                                           "WIZS_Fgroup",
                                           "WIZS_Fnew",
                                           "WIZS_Fchange",
                                           "WIZS_Ftext3",
                                           "WIZS_Bback",
                                           "WIZS_Bnext",
                                           "WIZS_Bcancel",
                                           "NEW_SEARCH_ZONE_NAME",
                                           "MAIN_HintSearchZone",
                                           "MSG_FWSELECT_BADNAME",
                                           "MSG_FWSELECT_BADNEWNAME",
                                           "MSG_FWSELECT_CHOOSEZONE",
                                           "WIZF_Fcaption",
                                           "WIZF_Ftext1",
                                           "WIZF_Ftext2",
                                           "MSG_FWDIR_DEF",
                                           "WIZT_Fcaption",
                                           "WIZT_Ftext1",
                                           "WIZT_Bback",
                                           "WIZT_Bnext",
                                           "WIZT_Bcancel",
                                           "OPTIONS_miInfo",
                                           "OPTIONS_miProperties",
                                           "MSG_FWTYPE_DEF",
                                           "WIZSTAT_Fcaption",
                                           "WIZSTAT_Fname",
                                           "WIZSTAT_Ftype",
                                           "WIZSTAT_Fstat",
                                           "WIZSTAT_Ffiles",
                                           "WIZSTAT_Fsize",
                                           "WIZSTAT_Fneed",
                                           "WIZSTAT_Bback",
                                           "WIZSTAT_BCancel",
                                           "WSTAT_DriveInfo",
                                           "MSG_FWSTAT_NOFILES",
                                           "MSG_STATINFO_ERRFOLDER",
                                           "MSG_STATINFO_ERRDRIVE",
                                           "MSG_STATINFO_ERRFREESPACE",
                                           "MSG_STATINFO_ERRPARENT",
                                           "MSG_FWCREATE_FAILED",
                                           "MSG_FWCREATE_NAME_TAKEN",
                                           "MSG_FWCREATE_NO_FOLDER",
                                           "MSG_FWCREATE_FOLDER_TAKEN",
                                           "MSG_FWCREATE_NOT_MADE",
                                           "WIZCREATE_Fcaption",
                                           "WIZCREATE_Finfo",
                                           "WIZCREATE_Fstat",
                                           "WIZSTAT_Finfo",
                                           "WIZCREATE_Fsearchzone",
                                           "WIZCREATE_Findexfolder",
                                           "WIZCREATE_Ffile",
                                           "WIZSTAT_CBhide",
                                           "WIZSTAT_BCreate",
                                           "WIZCREATE_Bstop"};
    for (const char* language : {"English", "Russian"}) {
        // A key has to stand at the start of a line and be followed at once by the equals sign, so
        // it is not found as part of a longer key. For the same reason a key on the file's very
        // first line would count as missing.
        const std::string text = ShippedFile(std::string("program/Language/") + language + ".lng");
        for (const std::string& key : keys)
            EXPECT_NE(text.find("\n" + key + "="), std::string::npos)
                << key << " missing from " << language;
    }
}

} // namespace
