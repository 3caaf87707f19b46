// A newcomer's first session as one road: the installer step lays out a fresh program folder
// and registry folder, the control centre starts on it, the wizard makes a zone over a folder
// of converter fixtures ticked in its folder tree, a search through the server on 127.0.0.1
// finds each document, and a new port typed into the host page and applied moves the server:
// the search works there, the old port no longer answers, and the next start keeps the port.
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TListView.h"
#include "server/TTCPServer.h"
#include "tests/support/HeldPort.h"
#include "tests/support/InstallerStep.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/SearchServer.h"
#include "tests/support/TreeClicks.h"
#include "tests/support/WizardTickedTypes.h"
#include "ui/KyDSListView.h"
#include "ui/KyDSManager.h"
#include "ui/KyWizControl.h"
#include "ui/TFMain.h"
#include "ui/TFWCreate.h"
#include "ui/TFWDir.h"
#include "ui/TFWSelect.h"
#include "ui/TFWType.h"
#include "ui/TFWarning.h"
#include "ui/TFWstat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kAdminPassword = "first steps";

// The fixtures put into the newcomer's documents folder, each with a word only it holds
// (percent-encoded windows-1251, as the search page's form sends it).
struct Document {
    const char* name;
    const char* word;
};
const std::vector<Document> kDocuments = {
    {"text-english.txt", "quarterly"},
    {"note-english.html", "library"},
    {"note-russian.rtf", "%F1%F3%E1%E1%EE%F2%E0"},
    {"word97-russian-two-paragraphs.doc", "%E0%E1%E7%E0%F6"},
};

class NewcomerPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* built = std::getenv("KESTRO_PROGRAM_DIR");
        ASSERT_NE(built, nullptr);
        LayOutProgramFolder(folder, built);
        const SetupRun setup = RunInstallerStep(KESTRO_SETUP, folder, kAdminPassword);
        ASSERT_EQ(setup.ExitCode, 0) << setup.Output;
        for (const Document& document : kDocuments)
            folder.WriteFile(std::string("Documents/Reports/") + document.name,
                             FixtureBytes(document.name));
        ProgramDir = folder.WinPath("program");
        SetModalAnswer([this](TForm& shown) {
            if (auto* warning = dynamic_cast<TFWarning*>(&shown)) {
                warnings.push_back(warning->lbText->Caption());
                warning->bbOk->Click();
            }
        });
    }
    void TearDown() override {
        main.reset();
        ExpectNoModalForms();
        UnloadLanguage();
    }

    // The control centre as the run command starts it.
    void StartControlCentre() {
        UnloadLanguage();
        main = std::make_unique<TFMain>(nullptr, TFMainWorld{});
        main->Show();
        ASSERT_NE(main->Server, nullptr) << "no server";
    }

    // Each fixture found by its word through the server on the port, in the zone, and sent
    // as its own bytes.
    void ExpectEachDocumentFound(uint16_t port, const std::string& zone) const {
        const std::string session = LoginSession(port, "Admin", kAdminPassword);
        ASSERT_FALSE(session.empty()) << "no login on " << port;
        for (const Document& document : kDocuments) {
            const std::string page = FindPage(port, zone, session, document.word);
            EXPECT_NE(page.find(std::string("\\") + document.name + "</p>"), std::string::npos)
                << document.name << " on " << port << "\n"
                << page.substr(0, 2000);
            const size_t link = page.find("GETFILE?");
            ASSERT_NE(link, std::string::npos) << document.name;
            const std::string id = page.substr(link + 8, page.find('?', link + 8) - link - 8);
            const std::string sent =
                FetchCommand(port, ";" + zone + "?GETFILE?" + id + "?" + session);
            const std::string bytes = FixtureBytes(document.name);
            EXPECT_TRUE(sent.rfind("HTTP/1.0 200 OK", 0) == 0 && sent.size() > bytes.size() &&
                        sent.compare(sent.size() - bytes.size(), bytes.size(), bytes) == 0)
                << document.name << "\n"
                << sent.substr(0, 300);
        }
    }

    TempProgramFolder folder;
    std::unique_ptr<TFMain> main;
    std::vector<std::string> warnings;
};

TEST_F(NewcomerPathTest, InstallMakeAZoneWithTheWizardSearchItAndMoveTheServer) {
    // The installer's port 1010 needs root; the test takes a free one.
    HeldPort first;
    first.Release();
    RegWriteInt(HKEY_LOCAL_MACHINE, kZoneProgramKey, "Port", first.port);
    ASSERT_NO_FATAL_FAILURE(StartControlCentre());
    EXPECT_EQ(main->Caption(), "Intranet Kestrova");
    ASSERT_NE(main->FindZoneNode("Samples"), nullptr) << "the installer step's demo zone";

    // New on the toolbar: a name, the folder ticked in the tree, the installer's default
    // types, the count, and Create.
    main->ToolButtonNew->Click();
    KyWizControl& wizard = *static_cast<KyWizControl*>(WizControl);
    ASSERT_TRUE(wizard.FWSelect->Visible());
    wizard.FWSelect->cbTrains->Type("Reports");
    wizard.FWSelect->bbNext->Click();
    ASSERT_TRUE(wizard.FWDir->Visible());
    TTreeView& tree = *wizard.FWDir->tvDir;
    TTreeNode* documents = Child(tree.Items()->GetFirstNode(), "Documents");
    ASSERT_NE(documents, nullptr) << "the personal folder is a root of the tree";
    documents->Expand(false);
    TTreeNode* reports = Child(documents, "Reports");
    ASSERT_NE(reports, nullptr);
    ASSERT_TRUE(ClickTickBox(tree, reports));
    ASSERT_EQ(wizard.DescInclude->Count(), 1);
    EXPECT_EQ(wizard.DescInclude->Get(0)->Title, "Documents\\Reports")
        << "named below the personal folder's parent, as the tree names it";
    wizard.FWDir->bbNext->Click();
    ASSERT_TRUE(wizard.FWType->Visible());
    EXPECT_EQ(TickedExtensions(wizard),
              (std::vector<std::string>{".doc", ".htm", ".html", ".rtf", ".txt"}));
    wizard.FWType->bbNext->Click();
    ASSERT_TRUE(wizard.FWstat->Visible());
    EXPECT_EQ(wizard.FWstat->lbFiles->Caption(), std::to_string(kDocuments.size()));
    wizard.FWstat->bbNext->Click();
    ASSERT_TRUE(wizard.FWCreate->Visible());
    wizard.FWCreate->bbCreate->Click();
    EXPECT_FALSE(wizard.Running);
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    // The new zone is selected in the tree with its statistics.
    TTreeNode* zone = main->FindZoneNode("Reports");
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(main->tvMain->Selected(), zone);
    EXPECT_EQ(main->sgInfo->Cells(1, 1), "Reports");
    EXPECT_EQ(main->sgInfo->Cells(1, 3), std::to_string(kDocuments.size()));
    EXPECT_TRUE(main->ToolButtonNew->Enabled()) << "the zone commands are back";
    ASSERT_NO_FATAL_FAILURE(ExpectEachDocumentFound(first.port, "Reports"));

    // The host page's port, typed and applied.
    HeldPort second;
    second.Release();
    main->SelectNode(main->HostNode);
    main->sgInfo->SelectCell(1, 2);
    main->sgInfo->TypeText(std::to_string(second.port));
    ASSERT_TRUE(main->bbApply->Enabled());
    main->bbApply->Click();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_FALSE(main->bbApply->Enabled());
    ASSERT_NE(main->Server, nullptr);
    EXPECT_EQ(main->Server->Port, second.port);
    EXPECT_EQ(Fetch(first.port, "GET / HTTP/1.0\r\n\r\n"), "") << "the old port still answers";
    ASSERT_NO_FATAL_FAILURE(ExpectEachDocumentFound(second.port, "Reports"));

    // The next start serves on the applied port, with the zone.
    main->CloseWindow();
    ASSERT_TRUE(main->Closed());
    main.reset();
    ASSERT_NO_FATAL_FAILURE(StartControlCentre());
    EXPECT_EQ(main->Server->Port, second.port);
    EXPECT_NE(main->FindZoneNode("Reports"), nullptr);
}

} // namespace
