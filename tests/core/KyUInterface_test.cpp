/*
 * Drives the application interface through its public methods: loading options and language,
 * gating operations, indexing and updating zones, attaching and detaching them, redirecting paths
 * and searching. The tests share a fixture whose ui is the object under test, whose form receives
 * progress codes, and whose parts both answer the dialogs and record what was shown. Zones are
 * first made through Module().CreateBase or CreateIndexedZone, then acted on through ui. Tests
 * that force Busy, ConfigFailed or ProcessState by hand put them back, since these values decide
 * whether later calls pass the gate. The last fixture rebuilds ui without the recording parts to
 * check the built-in replacements for missing forms.
 */
#include "core/KyUInterface.h"

#include "core/KyDataModule.h"
#include "core/KyQueryProxy.h"
#include "core/TFRenameDB.h"
#include "kernel/KyAppLog.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KySubjectArea.h"
#include "tests/support/TestAnswers.h"
#include "tests/support/UInterfaceZone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

namespace {

using Strings = std::vector<std::string>;

// Reduces recorded warnings or questions to their texts, so that number, order and wording are
// compared in one step; owners are checked separately where they matter.
Strings Texts(const std::vector<UIPartsRecord::Shown>& shown) {
    Strings texts;
    for (const auto& s : shown)
        texts.push_back(s.text);
    return texts;
}

// Looks the key up in whichever language is loaded, so the result is English only while
// English.lng is the loaded file.
std::string EnglishText(const std::string& key) {
    return GetLangString(key);
}

// The number of documents of the zone that hold the word "shared" (active ones only).
int SharedCount(KyUInterface& ui, const std::string& zone) {
    // A status other than 1 comes back as -1, so a failed query cannot be mistaken for a zone
    // without matches, which gives 0.
    KyQueryProxy query("q", ui.GetSubjectArea(), "shared");
    query.ZoneName = zone;
    return ui.ExecQuery(query) == 1 ? query.Result.Count() : -1;
}

class KyUInterfaceTest : public UInterfaceZoneTest {};

TEST_F(KyUInterfaceTest, ConstructionLoadsOptionsLanguageAndTitles) {
    EXPECT_EQ(ui->InitText,
              "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM");
    // Status is 1 after a good start and 0 when the configuration could not be read; ConfigFailed
    // is the flag the gate looks at.
    EXPECT_EQ(ui->Status, 1);
    EXPECT_FALSE(ui->ConfigFailed);
    EXPECT_FALSE(ui->Busy);
    EXPECT_FALSE(ui->Scheduled);
    EXPECT_NE(DataModule, nullptr);
    EXPECT_NE(WizControl, nullptr);
    EXPECT_EQ(LanguageFile, ProgramDir + "\\Language\\English.lng");
    EXPECT_TRUE(LanguageLoaded());
    EXPECT_GT(ProgramStartTime, 0);
    // The wizard got the options it needs.
    EXPECT_EQ(parts.dataServer, "KyDataServer44");
    EXPECT_EQ(parts.subjectArea, "Documents");
    EXPECT_FALSE(parts.networkOnly);
    ASSERT_NE(ui->CurrentArea, nullptr);
    // The same object, not an equal copy: both ways of reaching the subject area have to see the
    // same record titles.
    EXPECT_EQ(ui->CurrentArea, ui->GetSubjectArea());
    EXPECT_EQ(ui->CurrentArea->Recs->Find("DD")->Title, "Document descriptor");
    EXPECT_EQ(ui->ScopeInclude->Name, "DescInclude");
    EXPECT_EQ(ui->ScopeExclude->Name, "DescExclude");
    EXPECT_EQ(ui->WizardInclude->Name, "DescInclude");
}

TEST_F(KyUInterfaceTest, DestructionSavesTheOptionsAndClearsTheProcessReferences) {
    ui->Settings->Port = 2020;
    // Marks the options as not yet written, so the changed port is pending when the object is
    // destroyed.
    ui->Settings->Saved = false;
    // Destruction is the step under test: it has to write the port and also set the global
    // DataModule and WizControl back to null, or they would point at freed objects.
    ui.reset();
    EXPECT_EQ(DataModule, nullptr);
    EXPECT_EQ(WizControl, nullptr);
    EXPECT_EQ(RegReadInt(AppRootKey, ProgramKey(), "Port"), 2020);
}

TEST_F(KyUInterfaceTest, LanguageAndTitlesFollowTheDefaultLanguage) {
    // The language is chosen during construction, so the value must be in the registry before
    // MakeInterface builds the new object.
    RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Common", "DefaultLanguage", "Russian");
    MakeInterface();
    EXPECT_EQ(LanguageFile, ProgramDir + "\\Language\\Russian.lng");
    // "Text" in 1251.
    EXPECT_EQ(ui->CurrentArea->Recs->Find("TXT")->Title, "\xD2\xE5\xEA\xF1\xF2");
    // A key the chosen file lacks still comes from English.lng behind it.
    EXPECT_EQ(GetLangString("VERSION"), "4.5.0");
}

TEST_F(KyUInterfaceTest, TheProgramLogStartsEmpty) {
    // This line goes into the log before the second construction; the empty file afterwards shows
    // that starting the interface truncates the log rather than appending to it.
    WriteAppLog("from an earlier run");
    MakeInterface();
    EXPECT_EQ(folder.ReadFile("Intranet Kestrova.log"), "");
}

TEST_F(KyUInterfaceTest, WithoutEnglishTheBuiltInVersionKeepsTheSettingsKey) {
    // Ties the built-in constant to the shipped language file. If the two versions drifted apart,
    // a start without English.lng would report another version than a normal one.
    EXPECT_EQ(InitTextValue(ShippedFile("program/Language/English.lng"), "VERSION"),
              kBuiltInVersion);
    // Must happen before MakeInterface, which reads the version while it builds. With the file
    // gone the built-in version is used, the settings key stays the same, the configuration still
    // loads and the log says that VERSION was not given.
    std::filesystem::remove(folder.Path("Language/English.lng"));
    MakeInterface();
    EXPECT_EQ(InitTextValue(ui->InitText, "Version"), kBuiltInVersion);
    EXPECT_EQ(ProgramKey(), kZoneProgramKey);
    EXPECT_FALSE(ui->ConfigFailed);
    EXPECT_NE(folder.ReadFile("Intranet Kestrova.log").find("gives no VERSION"), std::string::npos);
}

TEST_F(KyUInterfaceTest, MissingConfigurationFailsEveryGatedOperation) {
    // The refusals are plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    // The old interface goes first because its destructor writes options, which could bring
    // settings back after the keys are deleted.
    ui.reset();
    // Both hives are cleared so that neither can supply the configuration in place of the other.
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        RegDeleteKeyA(hive, ProgramKey() + "\\Config\\Common");
    // Leaves only what the construction below reports, so the expected count of one message is
    // exact.
    ClearRecordedMessages();
    MakeInterface();
    EXPECT_TRUE(ui->ConfigFailed);
    EXPECT_EQ(ui->Status, 0);
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].Caption, "Error");
    EXPECT_EQ(RecordedMessages()[0].Text, "Configuration failed !");
    // Two gated calls, the wizard and the pack installer, give two warnings, and neither reaches
    // its dialog or installer: both records stay empty.
    ui->NewDataBaseWizard();
    EXPECT_FALSE(ui->InstallPack("a.qkyp"));
    EXPECT_TRUE(parts.wizardStarts.empty());
    EXPECT_TRUE(parts.installed.empty());
    ASSERT_EQ(parts.warnings.size(), 2u);
    for (const auto& warning : parts.warnings) {
        EXPECT_EQ(warning.text, EnglishText("MSG_ERR_CONFIG"));
        EXPECT_EQ(warning.owner, nullptr);
    }
    // Reads keep working.
    EXPECT_TRUE(ZoneNames().empty());
}

TEST_F(KyUInterfaceTest, SwitchesAreReadAfterASlashInAnyCase) {
    struct Case {
        const char* name;
        // A switch needs a leading slash and must match as a whole word, without regard to case:
        // "/debug_1" sets DebugRequests, while "-DEBUG_1", "DEBUG_1" and "/DEBUG_10" do not.
        // Unrelated arguments around it are passed over.
        Strings arguments;
        bool failedFiles, descList, requests, service;
    };
    const std::vector<Case> cases = {
        {"none", {}, false, false, false, false},
        {"all",
         {"/DEBUG_FAILED_FILES", "/DEBUG_DESCLIST", "/DEBUG_1", "/Service"},
         true,
         true,
         true,
         true},
        {"any case", {"/debug_1", "/SERVICE"}, false, false, true, true},
        {"dash is no switch character", {"-DEBUG_1", "-Service"}, false, false, false, false},
        {"no switch character", {"DEBUG_1", "Service"}, false, false, false, false},
        {"longer word", {"/DEBUG_10", "/ServiceX"}, false, false, false, false},
        {"between other arguments", {"/S", "/debug_desclist", "x"}, false, true, false, false},
    };
    for (const Case& c : cases) {
        // Starts the global flags at true, so a case that expects false proves that construction
        // resets them and does not merely leave them alone.
        DebugFailedFiles = DebugDescList = DebugRequests = true;
        MakeInterface(c.arguments);
        EXPECT_EQ(DebugFailedFiles, c.failedFiles) << c.name;
        EXPECT_EQ(DebugDescList, c.descList) << c.name;
        EXPECT_EQ(DebugRequests, c.requests) << c.name;
        EXPECT_EQ(ui->UnderService, c.service) << c.name;
    }
    // These flags are globals that outlive the test, and the last case leaves DebugDescList on.
    DebugRequests = DebugDescList = false;
}

// The gate checks a failed configuration first, then a running process, then Busy, and gives only
// the first reason that applies. The second case sets all three conditions and must produce the
// configuration warning alone.
TEST_F(KyUInterfaceTest, TheGateRefusesInItsOrder) {
    struct Case {
        const char* name;
        bool configFailed;
        int state;
        bool busy;
        const char* warning; // null: the gate passes
        // True when the warning is expected without an owner window; false when it should belong
        // to the main form. It has no effect in the case that passes.
        bool centred;
    };
    const std::vector<Case> cases = {
        {"free", false, PRC_STATE_NOTHING, false, nullptr, false},
        {"configuration first", true, PRC_STATE_PREVIEW, true, "MSG_ERR_CONFIG", true},
        {"preview before busy", false, PRC_STATE_PREVIEW, true, "MSG_FMAREA_PROCESS", false},
        {"indexing", false, PRC_STATE_INDEX, false, "MSG_FMAREA_PROCESS", false},
        {"update", false, PRC_STATE_UPDATE, false, "MSG_FMAREA_PROCESS", false},
        {"extend", false, PRC_STATE_EXTEND, false, "MSG_FMAREA_PROCESS", false},
        {"busy", false, PRC_STATE_NOTHING, true, "MSG_CANT_PERFORM_OP", false},
    };
    for (const Case& c : cases) {
        // Emptied per case, so that exactly one warning can be demanded when the gate refuses and
        // none when it passes.
        parts.warnings.clear();
        ui->ConfigFailed = c.configFailed;
        Module().ProcessState = c.state;
        ui->Busy = c.busy;
        EXPECT_EQ(ui->CanPerform(), c.warning == nullptr) << c.name;
        if (c.warning) {
            ASSERT_EQ(parts.warnings.size(), 1u) << c.name;
            EXPECT_EQ(parts.warnings[0].text, EnglishText(c.warning)) << c.name;
            EXPECT_EQ(parts.warnings[0].owner, c.centred ? nullptr : form.get()) << c.name;
        } else {
            EXPECT_TRUE(parts.warnings.empty()) << c.name;
        }
    }
    // Opens the gate again, since the last case leaves Busy set.
    ui->ConfigFailed = false;
    ui->Busy = false;
    Module().ProcessState = PRC_STATE_NOTHING;
}

TEST_F(KyUInterfaceTest, ProcessStateNames) {
    // The numbers are written out instead of the PRC_STATE names, so a renumbered state would show
    // up here as a wrong text.
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "PRC_NOTHING"}, {1, "PRC_PREVIEW"}, {2, "PRC_INDEX"}, {3, "PRC_UPDATE"},
        {4, "PRC_QUERY"},   {5, "PRC_BUSY"},    {6, "PRC_EXTEND"}};
    for (const auto& [state, key] : cases) {
        Module().ProcessState = state;
        std::string text = "before";
        ui->GetProcessStateName(text);
        EXPECT_EQ(ui->GetProcessState(), state);
        EXPECT_EQ(text, EnglishText(key)) << key;
        // Two missing keys could compare equal as empty texts, so the name is also required to
        // hold something.
        EXPECT_FALSE(text.empty()) << key;
    }
    // One above and one below the known range of 0 to 6: the text passed in must stay as it was,
    // which the "before" filler makes visible.
    for (const int state : {7, -1}) {
        Module().ProcessState = state;
        std::string text = "before";
        ui->GetProcessStateName(text);
        EXPECT_EQ(text, "before") << state;
    }
    Module().ProcessState = PRC_STATE_NOTHING;
}

TEST_F(KyUInterfaceTest, ProgressTexts) {
    struct Case {
        const char* name;
        // The expected texts fit (processed - 1) * 100 / total, rounded down, where total is the
        // larger of listed and processed. For 50 of 200 that is 4900 / 200, giving 24%; for 21
        // processed with 10 listed it is 2000 / 21, giving 95%. Thus 100% is not reached, and zero
        // processed or zero listed gives 0%.
        int state, listed, processed, docsCount;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"50 of 200 while a new zone is indexed", PRC_STATE_INDEX, 200, 50, 0, "24%"},
        {"the last document", PRC_STATE_INDEX, 200, 200, 0, "99%"},
        {"the first document", PRC_STATE_INDEX, 200, 1, 0, "0%"},
        {"none yet", PRC_STATE_INDEX, 200, 0, 0, "0%"},
        {"nothing listed", PRC_STATE_INDEX, 0, 0, 0, "0%"},
        {"more processed than listed", PRC_STATE_INDEX, 10, 21, 0, "95%"},
        {"the zone's old count is not the total", PRC_STATE_INDEX, 100, 51, 5000, "50%"},
        {"update", PRC_STATE_UPDATE, 200, 50, 0, ""},
        {"preview", PRC_STATE_PREVIEW, 200, 50, 0, ""},
        {"nothing runs", PRC_STATE_NOTHING, 200, 50, 0, ""},
    };
    for (const Case& c : cases) {
        Module().ProcessState = c.state;
        // The length of this list is the total that progress is measured against, so it is rebuilt
        // to the listed size for each case.
        Module().DescList->Clear();
        for (int i = 0; i < c.listed; ++i)
            Module().DescList->Add("KyText|C:\\d" + std::to_string(i) + ".txt|");
        Module().Stat->ProcessedCount = c.processed;
        // With 5000 here and 100 listed, 51 processed must still give 50%: the zone's previous
        // document count has to stay out of the sum.
        Module().Stat->DocsCount = c.docsCount;
        // In states other than indexing the result must be an empty text, so the filler also
        // proves that the call overwrites its argument.
        std::string text = "before";
        ui->GetProgressText(text);
        EXPECT_EQ(text, c.text) << c.name;
    }
    Module().ProcessState = PRC_STATE_NOTHING;
}

TEST_F(KyUInterfaceTest, ZoneNamesAndInformationAreCopies) {
    EXPECT_TRUE(ZoneNames().empty());
    EXPECT_FALSE(ui->GetDataBaseInfo("Reports").has_value());
    for (const char* zone : {"Reports", "Letters"})
        ASSERT_TRUE(Module().CreateBase(zone, "", "Zone", "KyDataServer44", "Documents"));
    EXPECT_EQ(ZoneNames(), (Strings{"Reports", "Letters"}));
    std::optional<KyDbStat> info = ui->GetDataBaseInfo("Letters");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->Name, "Letters");
    EXPECT_EQ(info->Path, ZoneFolder("Letters"));
    // Changes the returned record only; the next call must still give an empty schedule, which
    // shows that callers cannot alter the catalogue through this result.
    info->TimeShedule = "changed in the copy";
    EXPECT_EQ(ui->GetDataBaseInfo("Letters")->TimeShedule, "");
    // Zone names are compared with case, so "letters" does not find "Letters".
    EXPECT_FALSE(ui->GetDataBaseInfo("letters").has_value());
    // The list is emptied first.
    TStringList names;
    names.Add("old");
    ui->GetDataBaseNames(names);
    EXPECT_EQ(names.Count(), 2);
}

TEST_F(KyUInterfaceTest, WizardStarts) {
    // Puts one entry into the wizard's folder list, to see when starting the wizard for a new zone
    // empties it.
    KyRecString* kept = ui->WizardInclude->AddValue("KyFiles", "");
    kept->Title = "C:\\Docs";
    ui->NewDataBaseWizard();
    // No zone yet: the list is kept.
    EXPECT_EQ(ui->WizardInclude->Count(), 1);
    ASSERT_TRUE(Module().CreateBase("Reports", "", "Zone", "KyDataServer44", "Documents"));
    // Now that a zone exists, the same call starts with an empty folder list instead of keeping
    // what was entered before.
    ui->NewDataBaseWizard();
    EXPECT_EQ(ui->WizardInclude->Count(), 0);
    ui->EditDataBaseWizard("Reports");
    // An unknown zone starts no wizard and gives no warning, so it leaves no trace in either
    // record checked below.
    ui->EditDataBaseWizard("Unknown");
    ui->Busy = true;
    ui->EditDataBaseWizard("Reports");
    ui->NewDataBaseWizard();
    ui->Busy = false;
    // Two empty names for the two new zones and one "Reports" for the edit. The calls made while
    // Busy was set are absent here and appear as two warnings instead.
    EXPECT_EQ(parts.wizardStarts, (Strings{"", "", "Reports"}));
    EXPECT_EQ(Texts(parts.warnings), Strings(2, EnglishText("MSG_CANT_PERFORM_OP")));
}

TEST_F(KyUInterfaceTest, UpdateFindsNewDocumentsAndStopEndsIt) {
    const std::string docs = TextFolder("docs", 3);
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Reports", {docs}));
    EXPECT_EQ(SharedCount(*ui, "Reports"), 3);
    // Four more files in a subfolder of the indexed folder: a complete update has to raise the
    // count from 3 to 7.
    TextFolder("docs/more", 4);

    // Stopped at the first document the indexing reports.
    form->codes.clear();
    // Calls Stop from inside the notification, while UpdateDataBase is still at work. The stop
    // must take effect before a second progress event, which the count of one checks below.
    form->onEvent = [&](int code, KyDbStat&) {
        if (code == UI_INDEX_PROGRESS)
            ui->Stop();
    };
    // A scheduled update runs throttled; the second run clears Scheduled and must clear Throttled
    // with it.
    ui->Scheduled = true;
    ui->UpdateDataBase("Reports");
    EXPECT_TRUE(Module().Throttled);
    EXPECT_TRUE(ProcessStopFlag);
    // The interrupted run must not leave new documents searchable: the earlier three are still
    // found, and nothing else.
    EXPECT_EQ(SharedCount(*ui, "Reports"), 3);
    EXPECT_EQ(std::count(form->codes.begin(), form->codes.end(), UI_INDEX_PROGRESS), 1);
    EXPECT_EQ(ui->GetProcessState(), PRC_STATE_NOTHING);
    EXPECT_FALSE(ui->Busy);

    // Run again to its end: the stop flag is cleared first.
    form->onEvent = nullptr;
    form->codes.clear();
    ui->Scheduled = false;
    // The stop flag left by the first run would end this one at once if UpdateDataBase did not
    // reset it.
    ui->UpdateDataBase("Reports");
    EXPECT_FALSE(Module().Throttled);
    EXPECT_FALSE(ProcessStopFlag);
    EXPECT_EQ(SharedCount(*ui, "Reports"), 7);
    for (const int code : {UI_PREVIEW_BEGINS, UI_PREVIEW_ENDED, UI_INDEX_BEGINS, UI_INDEX_ENDED})
        EXPECT_EQ(std::count(form->codes.begin(), form->codes.end(), code), 1) << code;

    // The gate and an unknown zone run nothing.
    form->codes.clear();
    // The unknown zone is passed over silently, so the single warning expected below comes from
    // the call made in the preview state.
    ui->UpdateDataBase("Unknown");
    Module().ProcessState = PRC_STATE_PREVIEW;
    ui->UpdateDataBase("Reports");
    Module().ProcessState = PRC_STATE_NOTHING;
    EXPECT_TRUE(form->codes.empty());
    EXPECT_EQ(Texts(parts.warnings), Strings{EnglishText("MSG_FMAREA_PROCESS")});
}

TEST_F(KyUInterfaceTest, UpdateKeepsTheGateShutBetweenPreviewAndIndexing) {
    const std::string docs = TextFolder("docs", 2);
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Reports", {docs}));
    // Starts as true so that the test also fails if the end of the preview is never reported and
    // the callback does not run.
    bool passedAtPreviewEnd = true;
    // An update runs a preview and then the indexing. If the gate opened between the two, another
    // operation could slip in before the indexing begins.
    form->onEvent = [&](int code, KyDbStat&) {
        if (code == UI_PREVIEW_ENDED)
            passedAtPreviewEnd = ui->CanPerform();
    };
    ui->UpdateDataBase("Reports");
    EXPECT_FALSE(passedAtPreviewEnd);
    EXPECT_TRUE(ui->CanPerform());
}

// Without a main window neither MainForm nor the module's handler is set, so indexing a zone sends
// no codes to the form. The gate still refuses while Busy is set, but its warning has no owner.
TEST_F(KyUInterfaceTest, HeadlessBindsNoMainWindow) {
    MakeInterface({}, true);
    EXPECT_EQ(ui->MainForm, nullptr);
    EXPECT_FALSE(Module().MainHandler);
    const std::string docs = TextFolder("docs", 1);
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Reports", {docs}));
    EXPECT_TRUE(form->codes.empty());
    ui->Busy = true;
    EXPECT_FALSE(ui->CanPerform());
    ui->Busy = false;
    ASSERT_EQ(parts.warnings.size(), 1u);
    EXPECT_EQ(parts.warnings[0].owner, nullptr);
}

TEST_F(KyUInterfaceTest, DeleteAsksAndDropsOnlyOnYes) {
    for (const char* zone : {"Reports", "Letters"})
        ASSERT_TRUE(Module().CreateBase(zone, "", "Zone", "KyDataServer44", "Documents"));
    const std::string question = EnglishText("MSG_FAREA_DELETE_CONFIRM") + " Reports ?";

    // Answering No must leave both the catalogue entry and the zone's files in place.
    parts.confirmAnswer = false;
    EXPECT_FALSE(ui->DeleteDataBase("Reports"));
    EXPECT_EQ(ZoneNames(), (Strings{"Reports", "Letters"}));
    EXPECT_TRUE(std::filesystem::exists(folder.Path("zones/Reports/database.ini")));

    // In use by a connection: the kernel refuses, and the warning says why.
    const int zc = Module().Kernel->Connect("Reports");
    ASSERT_GT(zc, 0);
    parts.confirmAnswer = true;
    EXPECT_FALSE(ui->DeleteDataBase("Reports"));
    // The connection has to be closed before the later delete, which is expected to succeed.
    Module().Kernel->Disconnect(zc);
    EXPECT_EQ(Texts(parts.warnings), Strings{EnglishText("MSG_FMAREA_DELETE")});
    EXPECT_EQ(ZoneNames(), (Strings{"Reports", "Letters"}));

    form->codes.clear();
    EXPECT_TRUE(ui->DeleteDataBase("Reports"));
    EXPECT_EQ(ZoneNames(), Strings{"Letters"});
    EXPECT_FALSE(std::filesystem::exists(folder.Path("zones/Reports/database.ini")));
    // One code and no other: the form hears of the drop once, and the list was emptied just before
    // to make that exact.
    EXPECT_EQ(form->codes, std::vector<int>{UI_ZONE_DROPPED});

    // An unknown zone is refused before the question, so the three recorded questions are the
    // three attempts on "Reports": No, Yes while in use, and Yes.
    EXPECT_FALSE(ui->DeleteDataBase("Unknown"));
    EXPECT_EQ(Texts(parts.questions), (Strings{question, question, question}));
    for (const auto& asked : parts.questions)
        EXPECT_EQ(asked.owner, form.get());
    EXPECT_EQ(parts.warnings.size(), 1u);
}

TEST_F(KyUInterfaceTest, DetachAndAttachBack) {
    // The refusals are plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    ASSERT_TRUE(Module().CreateBase("Reports", "", "Zone", "KyDataServer44", "Documents"));
    const std::string zoneFolder = ZoneFolder("Reports");

    // A zone in use and an unknown zone are both refused, with different messages, which are
    // compared in order after the two calls.
    const int zc = Module().Kernel->Connect("Reports");
    EXPECT_FALSE(ui->DetachDataBase("Reports"));
    Module().Kernel->Disconnect(zc);
    EXPECT_FALSE(ui->DetachDataBase("Unknown"));
    EXPECT_EQ(PlainMessages(), (Strings{EnglishText("MSG_DISCONNECT_DB_BUSY"),
                                        EnglishText("MSG_DISCONNECT_ERROR")}));
    EXPECT_TRUE(ui->DetachDataBase("Reports"));
    EXPECT_TRUE(ZoneNames().empty());
    // The folder and its files stay.
    EXPECT_TRUE(std::filesystem::exists(folder.Path("zones/Reports/database.ini")));

    ClearRecordedMessages();
    // A trailing backslash on the folder is accepted. The returned name is the one the zone gets
    // in the catalogue, and an empty text means that nothing was attached.
    EXPECT_EQ(ui->AttachDataBase(zoneFolder + "\\"), "Reports");
    EXPECT_EQ(ZoneNames(), Strings{"Reports"});
    EXPECT_TRUE(PlainMessages().empty());

    struct Case {
        const char* name;
        std::string folder;
        const char* message;
    };
    // The drive letter is the part of a path whose case Linux ignores too.
    const std::string lower = "c" + zoneFolder.substr(1);
    const std::vector<Case> cases = {
        {"the same folder again", zoneFolder, "MSG_DB_EXISTS"},
        {"in other letter case", lower, "MSG_DB_EXISTS"},
        {"a folder without database.ini", folder.WinPath("zones"), "MSG_CANT_CONNECT_DB"},
        {"a folder that does not exist", folder.WinPath("none"), "MSG_CANT_CONNECT_DB"},
    };
    for (const Case& c : cases) {
        ClearRecordedMessages();
        EXPECT_EQ(ui->AttachDataBase(c.folder), "") << c.name;
        EXPECT_EQ(PlainMessages(), Strings{EnglishText(c.message)}) << c.name;
    }
    // None of the refused attempts may have added a second entry or removed the first.
    EXPECT_EQ(ZoneNames(), Strings{"Reports"});
}

TEST_F(KyUInterfaceTest, AttachWithATakenNameAsksUntilTheNameIsFree) {
    // The refusals are plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    for (const char* zone : {"Reports", "Letters", "Copy"})
        ASSERT_TRUE(Module().CreateBase(zone, "", "Zone", "KyDataServer44", "Documents"));
    // Detaching leaves the folder on disk, which gives the cases a zone to attach whose stored
    // name can be rewritten at will.
    ASSERT_TRUE(ui->DetachDataBase("Copy"));
    const std::string copyIni = ZoneFolder("Copy") + "\\database.ini";

    struct Case {
        const char* name;
        std::string stored; // the name in database.ini
        // Trace of the second case: the stored "Reports" is taken, so the form shows it. "Letters"
        // is taken too and is shown again, "a,b" is no valid name and brings the message, and
        // "Reports 2" is accepted. A taken name by itself brings no message, so only one is
        // recorded.
        Strings answers;    // typed names; "" as the last answer cancels
        std::string result;
        Strings asked; // the names the form showed
        std::string written;
        Strings messages;
    };
    const std::string badName = EnglishText("MSG_FWSELECT_BADNAME");
    const std::vector<Case> cases = {
        {"cancelled", "Reports", {""}, "", {"Reports"}, "Reports", {}},
        {"a taken name, one that is no zone name, then a free one",
         "Reports",
         {"Letters", "a,b", "Reports 2"},
         "Reports 2",
         {"Reports", "Letters", "a,b"},
         "Reports 2",
         {badName}},
        // The wizard's rules for a new zone's name, with its message.
        {"a stored name with a comma, cancelled", "a,b", {""}, "", {"a,b"}, "a,b", {badName}},
        {"a stored name with a dollar", "x$y", {"Copy 3"}, "Copy 3", {"x$y"}, "Copy 3", {badName}},
        {"a stored name with brackets", "[z]", {"Copy 4"}, "Copy 4", {"[z]"}, "Copy 4", {badName}},
    };
    for (const Case& c : cases) {
        // Sets the name the attach will find. It must be written again per case, because a
        // successful attach stores the newly chosen name in the same file.
        WriteIniString(copyIni, "DataBase", "Name", c.stored);
        Strings asked;
        size_t next = 0;
        SetModalAnswer([&](TForm& shown) {
            // The cast to a reference throws if any dialog other than the rename form appears, so
            // an unexpected form cannot be answered by mistake.
            auto& rename = dynamic_cast<TFRenameDB&>(shown);
            asked.push_back(rename.edName->Text());
            // The index stops at the last answer: a list of one answer keeps giving it, and a
            // surplus prompt shows up as an extra entry in asked.
            const std::string& answer = c.answers.at(std::min(next++, c.answers.size() - 1));
            if (answer.empty()) {
                rename.bbCancel->Click();
                return;
            }
            rename.edName->SetText(answer);
            rename.bbOk->Click();
        });
        ClearRecordedMessages();
        EXPECT_EQ(ui->AttachDataBase(ZoneFolder("Copy")), c.result) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
        // The file must hold the new name after success and the old one after a cancel: giving up
        // must not touch the stored name.
        EXPECT_EQ(ReadIniString(copyIni, "DataBase", "Name"), c.written) << c.name;
        EXPECT_EQ(PlainMessages(), c.messages) << c.name;
        if (!c.result.empty()) {
            EXPECT_EQ(ui->GetDataBaseInfo(c.result)->Path, ZoneFolder("Copy")) << c.name;
            // Takes the zone out again so that the next case can attach the same folder; otherwise
            // it would be refused as already present.
            ASSERT_TRUE(ui->DetachDataBase(c.result)) << c.name;
        }
    }
    EXPECT_EQ(ZoneNames(), (Strings{"Reports", "Letters"}));
}

TEST_F(KyUInterfaceTest, ScheduleEditedIntoTheZonesOwnRecord) {
    ASSERT_TRUE(Module().CreateBase("Reports", "", "Zone", "KyDataServer44", "Documents"));
    // Returns false without opening the dialog, so no entry for this zone appears in the list of
    // dialogs checked at the end.
    EXPECT_FALSE(ui->EditSchedule("Unknown"));
    // The dialog holds a new schedule but is cancelled, so that schedule must not reach the zone.
    parts.scheduleOk = false;
    parts.scheduleAnswer = "Daily,10:00";
    EXPECT_FALSE(ui->EditSchedule("Reports"));
    EXPECT_EQ(ui->GetDataBaseInfo("Reports")->TimeShedule, "");
    parts.scheduleOk = true;
    EXPECT_TRUE(ui->EditSchedule("Reports"));
    EXPECT_EQ(ui->GetDataBaseInfo("Reports")->TimeShedule, "Daily,10:00");
    // The accepted text must be in the zone's own file as well as in the catalogue, or it would be
    // gone once the zone is loaded again.
    EXPECT_EQ(ReadIniString(ZoneFolder("Reports") + "\\database.ini", "DataBase", "TimeShedule"),
              "Daily,10:00");
    // The dialog saw the stored text each time.
    EXPECT_EQ(parts.scheduleZones, (Strings{"Reports=", "Reports="}));
    EXPECT_EQ(ui->GetScheduleText("Never"), "readable Never");
}

TEST_F(KyUInterfaceTest, ZoneFoldersFillTheTree) {
    ASSERT_TRUE(Module().CreateBase("Reports", "", "Zone", "KyDataServer44", "Documents"));
    // Scope folders come from two lists, included and excluded, and must arrive at the tree still
    // apart and in the same order.
    ASSERT_EQ(Module().SetBaseScope("Reports",
                                    *Folders("DescInclude", {"C:\\Docs", "\\\\srv\\pub"}),
                                    *Folders("DescExclude", {"C:\\Docs\\old"})),
              1);
    // No tree yet: nothing to fill.
    ui->ShowZoneFolders("Reports", 1);
    EXPECT_TRUE(parts.fills.empty());
    // Filling starts to work after this call, even with a null control; the call made before it
    // had to record nothing.
    ui->SetTreeView(nullptr);
    // Imitates a stop left over from an earlier operation. Showing the folders has to clear it
    // first, as the check after the call demands.
    ProcessStopFlag = true;
    ui->ShowZoneFolders("Reports", 2);
    EXPECT_FALSE(ProcessStopFlag);
    ui->ShowZoneFolders("Unknown", 1);
    ui->Busy = true;
    ui->ShowZoneFolders("Reports", 1);
    ui->Busy = false;
    // Of the three calls since the tree was set, only the first counts: the unknown zone and the
    // one made while busy add no fill.
    ASSERT_EQ(parts.fills.size(), 1u);
    EXPECT_EQ(parts.clears, 1);
    EXPECT_EQ(parts.fills[0].root, "Reports");
    EXPECT_EQ(parts.fills[0].include, (Strings{"C:\\Docs", "\\\\srv\\pub"}));
    EXPECT_EQ(parts.fills[0].exclude, Strings{"C:\\Docs\\old"});
    EXPECT_FALSE(parts.fills[0].networkOnly);
    // The second argument of ShowZoneFolders, passed on unchanged.
    EXPECT_EQ(parts.fills[0].checkMode, 2);
    EXPECT_FALSE(ui->Busy);
}

TEST_F(KyUInterfaceTest, DataSourcesPathOfTheManager) {
    ASSERT_TRUE(Module().CreateBase("Reports", "", "Zone", "KyDataServer44", "Documents"));
    // Leaves no trace in the recorded calls: the manager is created by SetListView, so there is
    // nothing to direct yet.
    ui->ShowDataSources("Reports", 1); // no manager yet
    ui->SetListView(nullptr);
    ui->ShowDataSources("Reports", 1);
    // Text that is not a known zone name goes to the manager as a path, whereas "Reports" is
    // turned into the folder of that zone. An empty text stays an empty path.
    ui->ShowDataSources("C:\\Other", 2);
    ui->ShowDataSources("", 3);
    EXPECT_EQ(parts.managerCalls,
              (Strings{"made on ''", "path '" + ZoneFolder("Reports") + "'", "mode 1", "locked",
                       "path 'C:\\Other'", "mode 2", "locked", "path ''", "mode 3", "locked"}));
}

TEST_F(KyUInterfaceTest, InstallPackGivesTheInstallersOutcome) {
    bool busyDuring = false;
    // Samples Busy from inside the installer, the only moment at which it should be set. It must
    // be clear again after the call, whether the installer succeeded or not.
    parts.duringInstall = [&] { busyDuring = ui->Busy; };
    for (const bool outcome : {true, false}) {
        parts.installAnswer = outcome;
        EXPECT_EQ(ui->InstallPack("C:\\p.qkyp"), outcome);
    }
    EXPECT_TRUE(busyDuring);
    EXPECT_FALSE(ui->Busy);
    // A running update closes the gate, so the second pack is refused before the installer sees
    // it, and the record keeps only the two earlier calls.
    Module().ProcessState = PRC_STATE_UPDATE;
    EXPECT_FALSE(ui->InstallPack("C:\\q.qkyp"));
    Module().ProcessState = PRC_STATE_NOTHING;
    EXPECT_EQ(parts.installed, (Strings{"C:\\p.qkyp", "C:\\p.qkyp"}));
}

TEST_F(KyUInterfaceTest, UnplugAsksAndRemovesOnlyOnYes) {
    // Reads the registered sources afresh from the registry, to show that a removal is stored and
    // not only made in memory.
    const auto registered = [] {
        TStringList list;
        RegReadList(AppRootKey, ProgramKey() + "\\DataSources", list);
        return list.Text();
    };
    struct Case {
        const char* name;
        const char* type;
        bool answer;
        bool gateShut;
        bool result;
        // File system and network sources are refused outright, with a warning and no question.
        // Other types are asked about first and meet the gate afterwards, so Yes while busy counts
        // one question and still returns false.
        size_t questions;
    };
    const std::vector<Case> cases = {
        {"file system", "KyFiles", true, false, false, 0},
        {"network", "KyNetwork", true, false, false, 0},
        {"answered No", "KyRTF", false, false, false, 1},
        {"Yes while busy", "KyRTF", true, true, false, 1},
        {"Yes", "KyRTF", true, false, true, 1},
        {"a type that is not there", "KyRTF", true, false, false, 1},
    };
    // The order of the cases matters: "Yes" really removes KyRTF, and the last case relies on that
    // to ask for a type that is no longer there.
    for (const Case& c : cases) {
        parts.questions.clear();
        parts.warnings.clear();
        parts.confirmAnswer = c.answer;
        ui->Busy = c.gateShut;
        EXPECT_EQ(ui->UnplugDataSource(c.type), c.result) << c.name;
        ui->Busy = false;
        EXPECT_EQ(parts.questions.size(), c.questions) << c.name;
        if (std::string(c.type) != "KyRTF") {
            EXPECT_EQ(Texts(parts.warnings), Strings{EnglishText("MSG_UNPLUG_PROHIBITION")})
                << c.name;
        }
    }
    EXPECT_EQ(registered().find("KyRTF"), std::string::npos);
    EXPECT_NE(registered().find("KyText"), std::string::npos);
    EXPECT_EQ(Module().GetTypes()->FindConfig("KyRTF"), nullptr);
    EXPECT_NE(Module().GetTypes()->FindConfig("KyText"), nullptr);
}

TEST_F(KyUInterfaceTest, RedirectTableLosesTheDeadLinesOfEarlierVersionsAndGainsNone) {
    ASSERT_TRUE(Module().CreateBase("Reports", "", "Zone", "KyDataServer44", "Documents"));
    // Three kinds of folder are in the scope: a local path, a network share and a relative path.
    // They decide which table lines count as dead below.
    ASSERT_EQ(Module().SetBaseScope(
                  "Reports",
                  *Folders("DescInclude", {"C:\\Docs", "\\\\srv\\pub", "Documents\\corpus"}),
                  KyRecBlock("DescExclude")),
              1);
    const auto table = [&] {
        TStringList lines;
        ui->ReadRedirectTable("Reports", lines);
        return lines.Text();
    };
    ui->UpdateRedirectTable("Reports");
    EXPECT_EQ(table(), "") << "no file:// line for a folder, which no browser would open";

    // The lines earlier versions wrote go; the administrator's own stay, file:// ones too.
    TStringList mine;
    for (const char* line :
         {"C:\\Docs|file://C:/Docs", "C:\\Docs|http://docs.local/", "\\\\srv\\pub|file://srv/pub",
          "Documents\\corpus|file://Documents/corpus", "D:\\Old|file://D:/Old",
          "\\\\srv\\pub|file://other/pub"})
        mine.Add(line);
    ui->WriteRedirectTable("Reports", mine);
    ui->UpdateRedirectTable("Reports");
    EXPECT_EQ(table(), "C:\\Docs|http://docs.local/\r\nD:\\Old|file://D:/Old\r\n"
                       "\\\\srv\\pub|file://other/pub\r\n");

    // Unknown zones: nothing read, nothing written.
    TStringList lines;
    // A marker line: reading the table of an unknown zone must leave the caller's list as it was,
    // not empty it.
    lines.Add("kept");
    ui->ReadRedirectTable("Unknown", lines);
    EXPECT_EQ(lines.Text(), "kept\r\n");
    ui->WriteRedirectTable("Unknown", lines);
    ui->UpdateRedirectTable("Unknown");
    // Writing and updating must not create a folder for a zone that does not exist.
    EXPECT_FALSE(std::filesystem::exists(folder.Path("zones/Unknown")));
}

TEST_F(KyUInterfaceTest, RedirectPathCases) {
    ASSERT_TRUE(Module().CreateBase("Reports", "", "Zone", "KyDataServer44", "Documents"));
    struct Case {
        const char* name;
        Strings table;
        std::string path;
        std::optional<std::pair<std::string, std::string>> result; // address, rest
    };
    using Parts = std::pair<std::string, std::string>;
    // A source applies only at the start of the path, with matching case and up to a folder
    // boundary: C:\Docs does not cover C:\Docs2\a.txt, and C:\Do does not cover C:\Docs. Lines are
    // tried from the top and the first that applies wins, even when a longer source follows.
    const std::vector<Case> cases = {
        {"empty table", {}, "C:\\Docs\\a.doc", std::nullopt},
        {"no source matches", {"D:\\Other|http://other/"}, "C:\\Docs\\a.doc", std::nullopt},
        {"leading folder",
         {"C:\\Docs|http://docs/"},
         "C:\\Docs\\a.doc",
         Parts{"http://docs/", "\\a.doc"}},
        {"the folder twice in the path is replaced once",
         {"C:\\Docs|X:"},
         "C:\\Docs\\C:\\Docs\\a.doc",
         Parts{"X:", "\\C:\\Docs\\a.doc"}},
        {"a source inside the path but not leading", {"Docs|X:"}, "C:\\Docs\\a.doc", std::nullopt},
        {"case counts", {"c:\\docs|X:"}, "C:\\Docs\\a.doc", std::nullopt},
        {"a folder matches whole folders only",
         {"C:\\Docs|http://intranet/docs"},
         "C:\\Docs2\\a.txt",
         std::nullopt},
        {"a folder written with its backslash",
         {"C:\\Do|no", "C:\\Docs\\|http://intranet/docs/"},
         "C:\\Docs\\a.txt",
         Parts{"http://intranet/docs/", "a.txt"}},
        {"the first line that applies decides",
         {"D:\\x|no", "C:\\Docs|first", "C:\\Docs\\|second"},
         "C:\\Docs\\a.doc",
         Parts{"first", "\\a.doc"}},
        {"a target holding its own source",
         {"C:\\D|C:\\D\\C:\\D"},
         "C:\\D\\a",
         Parts{"C:\\D\\C:\\D", "\\a"}},
        {"a line without a bar or with an empty source is passed over",
         {"C:\\Docs", "|X:", "C:\\Docs|Y:"},
         "C:\\Docs\\a.doc",
         Parts{"Y:", "\\a.doc"}},
        {"an empty target", {"C:\\Docs\\|"}, "C:\\Docs\\a.doc", Parts{"", "a.doc"}},
        {"a query string stays as written",
         {"C:\\Docs|http://intranet/get?f=Samples&p="},
         "C:\\Docs\\a b.txt",
         Parts{"http://intranet/get?f=Samples&p=", "\\a b.txt"}},
    };
    for (const Case& c : cases) {
        TStringList table;
        for (const std::string& line : c.table)
            table.Add(line);
        // Replaces the table of the previous case, so the cases do not influence one another.
        ui->WriteRedirectTable("Reports", table);
        const auto redirected = ui->RedirectPath("Reports", c.path);
        // Stops the test on a mismatch, because the lines below read both values and one of them
        // would be empty.
        ASSERT_EQ(redirected.has_value(), c.result.has_value()) << c.name;
        if (redirected) {
            EXPECT_EQ(redirected->Address, c.result->first) << c.name;
            EXPECT_EQ(redirected->Rest, c.result->second) << c.name;
        }
    }
    EXPECT_FALSE(ui->RedirectPath("Unknown", "C:\\Docs\\a.doc"));
}

TEST_F(KyUInterfaceTest, SearchAndSortThroughTheInterface) {
    const std::string docs = TextFolder("docs", 3);
    ASSERT_NO_FATAL_FAILURE(CreateIndexedZone("Reports", {docs}));
    KyQueryProxy query("q", ui->GetSubjectArea(), "shared");
    query.ZoneName = "Reports";
    ASSERT_EQ(ui->ExecQuery(query), 1);
    EXPECT_EQ(query.Result.Count(), 3);
    ui->SortResults("Reports", query.Result, true, "NAME");
    // Sorting must reorder the result without adding or losing entries; the order itself is not
    // checked here.
    EXPECT_EQ(query.Result.Count(), 3);
    KyQueryProxy unknown("q", ui->GetSubjectArea(), "shared");
    unknown.ZoneName = "Unknown";
    // An unknown zone gives status 0, against 1 for a query that ran, so callers can tell it from
    // a search without matches.
    EXPECT_EQ(ui->ExecQuery(unknown), 0);
}

// The program's own stand-ins, until the control centre's forms exist.
class KyUInterfaceStandInTest : public UInterfaceZoneTest {
protected:
    void SetUp() override {
        UInterfaceZoneTest::SetUp();
        // The interface made by the base fixture has to go before the new one is built, since its
        // destructor clears the global DataModule and WizControl. Unloading the language makes the
        // new object load its texts itself.
        ui.reset();
        UnloadLanguage();
        // No recording parts are passed here, so questions and missing forms fall back to plain
        // messages, and those can be counted.
        ui = std::make_unique<KyUInterface>(form.get(), 0, "Intranet Kestrova");
        ClearRecordedMessages();
    }
};

TEST_F(KyUInterfaceStandInTest, FormsThatDoNotExistSaySoAndQuestionsAreAnsweredNo) {
    // The refusals are plain messages, which a person closes.
    AnswerMessageBoxes(IDOK);
    ASSERT_TRUE(Module().CreateBase("Reports", "", "Zone", "KyDataServer44", "Documents"));
    ui->NewDataBaseWizard();
    EXPECT_FALSE(ui->EditSchedule("Reports"));
    EXPECT_FALSE(ui->InstallPack("C:\\p.qkyp"));
    EXPECT_FALSE(ui->DeleteDataBase("Reports"));
    EXPECT_FALSE(ui->UnplugDataSource("KyRTF"));
    // Closes the gate for one last refusal, which must appear as a plain message after the five
    // earlier ones.
    ui->Busy = true;
    EXPECT_FALSE(ui->CanPerform());
    ui->Busy = false;
    const Strings messages = PlainMessages();
    // One message per call, in call order: 0 to 2 for the wizard, the schedule and the installer,
    // 3 and 4 for the delete and unplug questions, and 5 for the gate.
    ASSERT_EQ(messages.size(), 6u);
    for (int i : {0, 1, 2})
        EXPECT_NE(messages[i].find("is not available"), std::string::npos) << messages[i];
    for (int i : {3, 4})
        EXPECT_NE(messages[i].find("the answer is No"), std::string::npos) << messages[i];
    EXPECT_EQ(messages[5], EnglishText("MSG_CANT_PERFORM_OP"));
    // The automatic No must protect the data: the zone and the KyRTF source are both still there
    // after the delete and unplug calls.
    EXPECT_EQ(ZoneNames(), Strings{"Reports"});
    EXPECT_NE(Module().GetTypes()->FindConfig("KyRTF"), nullptr);
    // Without a schedule form the stored text comes back unchanged, where the recording parts put
    // "readable" in front of it.
    EXPECT_EQ(ui->GetScheduleText("Never"), "Never");
}

} // namespace
