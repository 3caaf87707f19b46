// The search-zone wizard over real zones: the application interface with the control
// centre's own parts (the real controller and pages), a main window double taking the
// notifications, and the wizard's warnings answered and recorded.
#pragma once

#include "core/KyDataSources.h"
#include "tests/support/UInterfaceZone.h"
#include "ui/KyUIParts.h"
#include "ui/KyWizControl.h"
#include "ui/TFWSelect.h"
#include "ui/TFWarning.h"

class WizardZoneTest : public UInterfaceZoneTest {
protected:
    void SetUp() override {
        UInterfaceZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        ui.reset();
        UnloadLanguage();
        ui = std::make_unique<KyUInterface>(form.get(), 0, "Intranet Kestrova",
                                            std::vector<std::string>{}, MakeControlCentreParts());
        SetModalAnswer([this](TForm& shown) {
            if (auto* warning = dynamic_cast<TFWarning*>(&shown)) {
                warnings.push_back(warning->lbText->Caption());
                warning->bbOk->Click();
            } else {
                FailUnexpectedModalForm(shown);
            }
        });
    }
    void TearDown() override {
        ExpectNoModalForms();
        UInterfaceZoneTest::TearDown();
    }

    KyWizControl& Wizard() const { return *static_cast<KyWizControl*>(WizControl); }

    // A zone over the folders, made without the wizard.
    void MakeZone(const std::string& zone, const std::vector<std::string>& include) {
        ASSERT_TRUE(Module().CreateBase(zone, "", "", "KyDataServer44", "Documents")) << zone;
        ASSERT_EQ(Module().SetBaseScope(zone, *Folders("DescInclude", include),
                                        KyRecBlock("DescExclude")),
                  1);
    }

    // The wizard open on its statistics page for a zone over the folders, of these types,
    // without the pages before it.
    void OpenStatistics(const std::string& zone, const std::vector<std::string>& include,
                        const std::vector<std::string>& extensions, bool isNew = true) {
        ui->NewDataBaseWizard();
        KyWizControl& wizard = Wizard();
        wizard.FWSelect->Close();
        wizard.IsNew = isNew;
        wizard.ZoneName = zone;
        if (!isNew) {
            wizard.LoadZoneScope(zone);
        } else {
            wizard.DescInclude->Clear();
            for (const std::string& path : include)
                wizard.DescInclude->AddValue("KyFiles", "")->Title = path;
        }
        KyDataSources program("");
        for (const std::string& extension : extensions)
            if (KyObject* item = program.FindByExtension(extension))
                program.Active.AddCopy(item);
        wizard.Sources->AssignActive(program);
        wizard.ShowPage(WIZ_PAGE_STATISTICS);
    }

    std::vector<std::string> warnings;
};
