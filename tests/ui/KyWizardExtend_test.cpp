// The wizard extending an existing zone with a new document type: the types go into the
// database.ini of the folder the catalogue records for the zone (an attached zone's folder
// is not <DefaultDBPath>\<name>), the documents stored stay, the new type's documents are
// indexed and kept by the next update; when that file cannot be written the administrator is
// told, nothing is indexed and the page stays.
#include "core/KyDataSources.h"
#include "core/LanguageTexts.h"
#include "platform/vcl/TListView.h"
#include "tests/support/ConverterSelect.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/WizardZone.h"
#include "ui/KyDSListView.h"
#include "ui/KyDSManager.h"
#include "ui/TFWCreate.h"
#include "ui/TFWDir.h"
#include "ui/TFWType.h"
#include "ui/TFWstat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

class KyWizardExtendTest : public WizardZoneTest {
protected:
    void TearDown() override {
        ui.reset();
        disk.reset();
        WizardZoneTest::TearDown();
    }

    // A zone of text documents in <parent>\<zone> over docs/, made without the wizard.
    void MakeTextZone(const std::string& zone, const std::string& parent) {
        folder.WriteFile("docs/a.txt", "Alpha report\r\n");
        folder.WriteFile("docs/b.htm", FixtureBytes("note-english.html"));
        ASSERT_TRUE(Module().CreateBase(zone, parent, "", "KyDataServer44", "Documents"));
        KyDataSources chosen("");
        chosen.Active.AddCopy(chosen.FindByExtension(".txt"));
        ASSERT_TRUE(chosen.SaveActiveToIni(parent + "\\" + zone));
        const auto include = Folders("DescInclude", {folder.WinPath("docs")});
        const KyRecBlock exclude("DescExclude");
        ASSERT_EQ(Module().SetBaseScope(zone, *include, exclude), 1);
        KyDataSources zoneTypes(parent + "\\" + zone);
        ASSERT_EQ(Module().Preview(PRC_STATE_PREVIEW, zone, *include, exclude, zoneTypes), 1);
        ASSERT_EQ(Module().Indexing(PRC_STATE_INDEX, zone, *include, exclude, zoneTypes), 1);
    }

    // The wizard opened on the zone, through its pages to the create page, with the extension
    // ticked on the types page as a person ticks it.
    void OpenCreateWithType(const std::string& zone, const std::string& extension) {
        ui->EditDataBaseWizard(zone);
        KyWizControl& wizard = Wizard();
        wizard.FWSelect->bbNext->Click();
        ASSERT_TRUE(wizard.FWDir->Visible());
        wizard.FWDir->bbNext->Click();
        ASSERT_TRUE(wizard.FWType->Visible());
        TListView& list = *wizard.FWType->DSListView;
        TListItem* row = nullptr;
        for (int i = 0; i < list.Items()->Count() && !row; ++i) {
            const TStringList* texts = list.Items()->Item(i)->SubItems();
            for (int c = 0; c < texts->Count(); ++c)
                if (texts->Strings(c) == extension)
                    row = list.Items()->Item(i);
        }
        ASSERT_NE(row, nullptr) << extension;
        list.SetSelected(row);
        list.KeyPress(' ');
        wizard.FWType->bbNext->Click();
        ASSERT_TRUE(wizard.FWstat->Visible());
        ASSERT_EQ(wizard.FWstat->lbFiles->Caption(), "2");
        wizard.FWstat->bbNext->Click();
        ASSERT_TRUE(wizard.FWCreate->Visible());
    }

    // The active records whose words hold the word.
    int Records(const std::string& zone, const std::string& word) {
        const int zc = Module().Kernel->Connect(zone);
        TIDList ids;
        const KyCommandResult found = Module().RunCommand(8, zc, "TXT:" + word);
        for (int i = 0; found.Set && found.Set->IDs && i < found.Set->IDs->Count(); ++i)
            ids.Add(found.Set->IDs->Get(i));
        Module().FreeResult(found.Set);
        Module().CheckActive(zc, ids);
        Module().Kernel->Disconnect(zc);
        return ids.Count();
    }

    std::unique_ptr<SmallDisk> disk;
};

TEST_F(KyWizardExtendTest, AnAttachedZoneExtendedWithATypeKeepsItsDocumentsAndIndexesTheType) {
    const std::string parent = folder.WinPath("elsewhere");
    folder.MakeDir("elsewhere");
    ASSERT_NO_FATAL_FAILURE(MakeTextZone("Docs", parent));
    ASSERT_TRUE(ui->DetachDataBase("Docs"));
    ASSERT_EQ(ui->AttachDataBase(parent + "\\Docs"), "Docs");
    ASSERT_EQ(Records("Docs", "Alpha"), 1);
    ASSERT_EQ(Records("Docs", "visitors"), 0);

    ASSERT_NO_FATAL_FAILURE(OpenCreateWithType("Docs", ".htm"));
    Wizard().FWCreate->bbCreate->Click();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_FALSE(Wizard().Running);
    const std::string ini = folder.ReadFile("elsewhere/Docs/database.ini");
    EXPECT_NE(ini.find("KyHtml,16,.htm"), std::string::npos) << ini;
    EXPECT_FALSE(std::filesystem::exists(folder.Path("zones/Docs")))
        << "nothing is written into the default zone folder";
    EXPECT_EQ(Records("Docs", "Alpha"), 1);
    EXPECT_EQ(Records("Docs", "visitors"), 1);

    // The next update keeps the new type's documents.
    ui->UpdateDataBase("Docs");
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(Records("Docs", "Alpha"), 1);
    EXPECT_EQ(Records("Docs", "visitors"), 1);
}

TEST_F(KyWizardExtendTest, TypesThatCannotBeSavedAreToldAndNothingIsIndexed) {
    disk = std::make_unique<SmallDisk>(folder.Path("disk"));
    if (const std::string why = disk->Mount(4 * 1024 * 1024); !why.empty())
        GTEST_SKIP() << why;
    const std::string parent = folder.WinPath("disk");
    ASSERT_NO_FATAL_FAILURE(MakeTextZone("Docs", parent));
    ASSERT_NO_FATAL_FAILURE(OpenCreateWithType("Docs", ".htm"));
    // The disk fills after the statistics page looked at it.
    disk->Fill();
    Wizard().FWCreate->bbCreate->Click();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              GetLangString("MSG_TYPES_NOT_SAVED") + " " + parent + "\\Docs\\database.ini");
    // The page stays for another try once there is room.
    TFWCreate& page = *Wizard().FWCreate;
    EXPECT_TRUE(page.Visible());
    EXPECT_TRUE(page.bbCreate->Enabled());
    EXPECT_TRUE(Wizard().Running);
    EXPECT_EQ(folder.ReadFile("disk/Docs/database.ini").find("KyHtml"), std::string::npos);
    EXPECT_EQ(Records("Docs", "Alpha"), 1);
    EXPECT_EQ(Records("Docs", "visitors"), 0);
    page.bbCancel->Click();
    EXPECT_FALSE(Wizard().Running);
}

} // namespace
