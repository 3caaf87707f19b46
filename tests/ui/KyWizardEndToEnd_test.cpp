// The search-zone wizard end to end: a zone over a folder of converter fixtures made through
// the wizard's forms, indexed with its progress shown, and its documents found through the
// search server on 127.0.0.1.
#include "core/LanguageTexts.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TListView.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/SearchServer.h"
#include "tests/support/WizardTickedTypes.h"
#include "tests/support/WizardZone.h"
#include "ui/KyDSListView.h"
#include "ui/KyDSManager.h"
#include "ui/KyDirTreeView.h"
#include "ui/TFWCreate.h"
#include "ui/TFWDir.h"
#include "ui/TFWType.h"
#include "ui/TFWstat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each name listed under Groups and Users has a section of its own, and the user's GroupId equals
// that of the group. The login in the test uses this Admin entry, so a change to the name or the
// stored password has to be matched in its LoginSession call.
const char* const kUsersFile = "[Groups]\r\nCount=1\r\nData0=Administrators\r\n\r\n"
                               "[Users]\r\nCount=1\r\nData0=Admin\r\n\r\n"
                               "[Group_Administrators]\r\nGroupId=1\r\n\r\n"
                               "[User_Admin]\r\nGroupId=1\r\n"
                               "Pajyrmuo=1ZVG0043TXE4M6I63KPP9026Z7Z3LE42\r\nCvgutyl=1\r\n";

class KyWizardEndToEndTest : public WizardZoneTest {
protected:
    void SetUp() override {
        WizardZoneTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a half-made folder.
        if (HasFatalFailure())
            return;
        CopyShippedTemplates(folder);
        folder.WriteFile("KyUsers.ini", kUsersFile);
        // What a new zone over a folder of the file system starts with ticked.
        WriteRegistryList(std::string(kZoneProgramKey) + "\\DataSources\\KyFiles\\Default",
                          {"KyText,16,.txt", "KyHtml,16,.htm", "KyRTF,16,.rtf"});
    }
    void TearDown() override {
        // The server was started on ui and folder, which belong to the base fixture, so it stops
        // before the base takes them down.
        search.Stop();
        WizardZoneTest::TearDown();
    }

    SearchServer search;
};

TEST_F(KyWizardEndToEndTest, AZoneMadeThroughTheWizardIsFoundThroughTheServer) {
    folder.WriteFile("fixtures/text-english.txt", FixtureBytes("text-english.txt"));
    // Stored as .htm although the fixture is .html, since the default types set up above name only
    // .htm.
    folder.WriteFile("fixtures/note-english.htm", FixtureBytes("note-english.html"));
    folder.WriteFile("fixtures/note-russian.rtf", FixtureBytes("note-russian.rtf"));
    folder.WriteFile("fixtures/ignored.xyz", "not a document type of the zone");
    const std::string fixtures = folder.WinPath("fixtures");
    // The folder is entered before the wizard opens, so the folder page is passed with Next alone
    // and nothing is ticked in its tree.
    ui->WizardInclude->AddValue("KyFiles", "")->Title = fixtures;

    ui->NewDataBaseWizard();
    KyWizControl& wizard = Wizard();
    wizard.FWSelect->cbTrains->Type("Docs");
    wizard.FWSelect->bbNext->Click();
    ASSERT_TRUE(wizard.FWDir->Visible());
    EXPECT_EQ(wizard.FWDir->DirTree->RootCaption, "Docs");
    wizard.FWDir->bbNext->Click();
    ASSERT_TRUE(wizard.FWType->Visible());
    // The comparison depends on order: the extensions are expected alphabetically, not in the
    // registry list's order of .txt, .htm, .rtf.
    EXPECT_EQ(TickedExtensions(wizard), (std::vector<std::string>{".htm", ".rtf", ".txt"}))
        << "the folder source's defaults";
    wizard.FWType->bbNext->Click();
    ASSERT_TRUE(wizard.FWstat->Visible());
    // Four files were written, but ignored.xyz matches none of the ticked types, which leaves 3.
    EXPECT_EQ(wizard.FWstat->lbFiles->Caption(), "3");
    wizard.FWstat->bbNext->Click();
    ASSERT_TRUE(wizard.FWCreate->Visible());

    std::vector<std::string> indexed;
    // Set just before Create, so only the indexing run's progress is recorded, one entry for each
    // of the 3 documents.
    form->onEvent = [&](int code, KyDbStat& record) {
        if (code == UI_INDEX_PROGRESS)
            indexed.push_back(record.CurrentDocument);
    };
    wizard.FWCreate->bbCreate->Click();
    // The handler holds a reference to the local vector, so it must not outlive this test body.
    form->onEvent = nullptr;
    EXPECT_EQ(indexed.size(), 3u);
    EXPECT_EQ(wizard.FWCreate->CGauge1->PercentDone(), 100);
    EXPECT_EQ(form->codes.back(), UI_WIZARD_CLOSES);
    EXPECT_FALSE(wizard.Running);
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    ASSERT_NO_FATAL_FAILURE(search.Start(*ui, folder));
    const std::string session = LoginSession(search.server->Port, "Admin", "secret");
    ASSERT_FALSE(session.empty());
    struct Case {
        const char* name;
        std::string query;
        std::string document;
    };
    const std::vector<Case> cases = {
        {"a word of the text file", "quarterly", "text-english.txt"},
        {"a word of the page", "library", "note-english.htm"},
        {"a Russian word of the RTF file", "%F1%F3%E1%E1%EE%F2%E0", "note-russian.rtf"},
    };
    for (const Case& c : cases) {
        const std::string page = FindPage(search.server->Port, "Docs", session, c.query);
        // The backslash before and the tag after pin the whole file name at the end of a path; a
        // longer name ending in text-english.txt would not match.
        EXPECT_NE(page.find("\\" + c.document + "</p>"), std::string::npos) << c.name << "\n"
                                                                            << page;
    }
}

} // namespace
