// The application interface over real zones: the data module's test program folder with the
// shipped language files and installed options (subject area "Documents", index server
// KyDataServer44), and a KyUInterface built over it with the forms' test double and a main
// window double.
#pragma once

#include "core/KyOptions.h"
#include "core/KyUInterface.h"
#include "core/LanguageTexts.h"
#include "platform/vcl/Forms.h"
#include "platform/win/MessageSink.h"
#include "tests/support/DataModuleZone.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/UIPartsDouble.h"

class UInterfaceZoneTest : public DataModuleZoneTest {
protected:
    void SetUp() override {
        DataModuleZoneTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* file : {"Language/English.lng", "Language/Russian.lng"})
            folder.WriteFile(file, ShippedFile(std::string("program/") + file));
        UnloadLanguage();
        InstallOptions();
        // The installer step writes these two; the options only read them.
        RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentSA", "Documents");
        RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentDataServer", "KyDataServer44");
        RegWriteString(AppRootKey, ProgramKey(), "DBPath", DefaultDBPath);
        module.reset();
        ClearRecordedMessages();
        form = std::make_unique<MainFormDouble>();
        MakeInterface();
    }
    void TearDown() override {
        ui.reset();
        form.reset();
        ExpectNoModalForms();
        ClearRecordedMessages();
        UnloadLanguage();
        DataModuleZoneTest::TearDown();
    }

    // A new interface in place of the old, on the main window double unless headless.
    void MakeInterface(const std::vector<std::string>& arguments = {}, bool headless = false) {
        ui.reset();
        UnloadLanguage();
        parts = UIPartsRecord();
        ui = std::make_unique<KyUInterface>(headless ? nullptr : form.get(), 0, "Intranet Kestrova",
                                            arguments, std::make_unique<UIPartsDouble>(parts));
    }

    KyDataModule& Module() const { return *DataModule; }

    // A new zone in <zones>\<zone>, its types chosen, over the folders, previewed and indexed.
    void CreateIndexedZone(const std::string& zone, const std::vector<std::string>& include) {
        ASSERT_TRUE(Module().CreateBase(zone, "", "Zone " + zone, "KyDataServer44", "Documents"))
            << zone;
        ASSERT_NO_FATAL_FAILURE(WriteZoneTypes(zone, {".txt", ".htm", ".rtf", ".doc"}));
        const auto includeBlock = Folders("DescInclude", include);
        const KyRecBlock exclude("DescExclude");
        ASSERT_EQ(Module().SetBaseScope(zone, *includeBlock, exclude), 1);
        KyDataSources zoneTypes(ZoneFolder(zone));
        ASSERT_EQ(Module().Preview(PRC_STATE_PREVIEW, zone, *includeBlock, exclude, zoneTypes), 1);
        ASSERT_EQ(Module().Indexing(PRC_STATE_INDEX, zone, *includeBlock, exclude, zoneTypes), 1);
    }

    // A folder of plain-text documents, each holding its own word and the word "shared".
    std::string TextFolder(const std::string& relative, int documents) const {
        for (int i = 0; i < documents; ++i)
            folder.WriteFile(relative + "/doc" + std::to_string(i) + ".txt",
                             "shared word" + std::to_string(i) + " text\r\n");
        return folder.WinPath(relative);
    }

    // The names of the zones, in catalogue order.
    std::vector<std::string> ZoneNames() const {
        TStringList names;
        ui->GetDataBaseNames(names);
        std::vector<std::string> list;
        for (int i = 0; i < names.Count(); ++i)
            list.push_back(names.Strings(i));
        return list;
    }

    // The texts of the plain message boxes shown so far.
    static std::vector<std::string> PlainMessages() {
        std::vector<std::string> texts;
        for (const SinkMessage& message : RecordedMessages())
            texts.push_back(message.Text);
        return texts;
    }

    UIPartsRecord parts;
    std::unique_ptr<MainFormDouble> form;
    std::unique_ptr<KyUInterface> ui;
};
