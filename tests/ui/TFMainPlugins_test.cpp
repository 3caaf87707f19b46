// The Plugins option page of the main window on Qt's offscreen platform: a package built here
// is plugged in through the open dialog and its type shows on the page and in the type
// manager; a type is unplugged after the question, built-in ones never; damaged packages are
// refused with a message and leave the types and the shared folder as they were.
#include "core/KyDataSources.h"
#include "kernel/KyObject.h"
#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/TListView.h"
#include "platform/win/MessageSink.h"
#include "tests/support/AnsiText.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/PluginPackage.h"
#include "tests/support/TestAnswers.h"
#include "ui/KyDSManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// One name ties the package, the page's rows, the manager's lookup and the stored types together,
// so the tests can follow the same type through all of them.
const std::string kPlugType = "KyTestPlug";

// A sound package of one new type for ".tpl" files, with nothing to register.
std::string PlugPackage(const std::string& version = "4.5") {
    // The settings name the type twice, as a data source and as a converter, and give its
    // description, which the question before installing shows. Version 4.5 is one the program
    // accepts; a test passes 3.9 to be refused.
    const std::string ini =
        PackIni(version,
                {IniList("DataSources\\" + kPlugType, {kPlugType + ",16,.tpl"}),
                 IniList("Converters", {kPlugType + ",16,.tpl|Test plug files"})},
                {kPlugType + ",16,Test plug files"});
    return BuildPackage({{"kypack.ini", ini}, {"readme.txt", "Test plug"}});
}

// Compares whole strings, so a message looked up with it must match to the last character, full
// stop included.
bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Fixture for the Plugins page. Plug and SelectRow act on the page as a user would, while Rows,
// Manager, StoredTypes and SharedFiles look at the outcome in four separate places: the list, the
// manager in memory, the registry and the disk. A type is properly plugged or unplugged when these
// agree.
class PluginsPageTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it is checked
        // here before the folder is used.
        if (HasFatalFailure())
            return;
        // Points the common files folder into the test's own folder, so that installed files land
        // where SharedFiles looks for them. It is set before a test makes its window.
        RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                       "CommonFilesDir", folder.WinPath("common"));
        folder.MakeDir("common");
    }
    void TearDown() override {
        // Resets the answer that Plug leaves installed, so it does not stay in place for the next
        // test.
        SetDialogAnswer(nullptr, nullptr);
        MainWindowTest::TearDown();
    }

    void ShowPlugins() {
        MakeMain();
        main->SelectNode(main->PluginsNode);
        ASSERT_EQ(main->PC->ActivePage(), main->tsPlugins);
    }
    // A cast to a reference throws std::bad_cast if the manager is of another class, so the test
    // fails there instead of going on with a null pointer.
    KyDSManager& Manager() const { return dynamic_cast<KyDSManager&>(*main->UI->TypeManager); }
    // The types the page's rows show, in row order.
    std::vector<std::string> Rows() const {
        std::vector<std::string> names;
        // Each row's Data points to the type it shows. The cast from it is unchecked, so this
        // relies on the page storing a KyObject in every row.
        TListItems* items = main->lvDataSources->Items();
        for (int i = 0; i < items->Count(); ++i)
            names.push_back(static_cast<KyObject*>(items->Item(i)->Data)->Name);
        return names;
    }
    // The program-wide types as a new reader of the registry finds them.
    static std::vector<std::string> StoredTypes() {
        // Built anew on each call, so it reports what was saved and not what the window's manager
        // still holds in memory.
        const KyDataSources stored("");
        std::vector<std::string> names;
        for (int i = 0; i < stored.Count(); ++i)
            names.push_back(stored.Get(i)->Name);
        return names;
    }
    std::vector<std::string> SharedFiles() const {
        std::vector<std::string> names;
        // The subfolder need not exist before a package is installed, and directory_iterator
        // throws on a missing folder, so a missing one counts as no files. The order of the names
        // is unspecified.
        const fs::path shared = folder.Path("common/Ombrelux Shared");
        if (fs::exists(shared))
            for (const auto& entry : fs::directory_iterator(shared))
                names.push_back(entry.path().filename().string());
        return names;
    }
    // Plug with the open dialog answered by the package file of these bytes.
    void Plug(const std::string& package, const std::string& name = "plug.qkyp") {
        folder.WriteFile("in/" + name, package);
        const std::string chosen = folder.WinPath("in\\" + name);
        // The lambda copies the path because it stays installed after Plug returns. It also checks
        // the filter the page gave the dialog before choosing the file.
        SetDialogAnswer(
            [chosen](TOpenDialog& dialog) {
                EXPECT_EQ(dialog.Filter, "Intranet Kestrova Plug-In|*.qkyp");
                dialog.FileName = chosen;
                return true;
            },
            nullptr);
        main->bbPlug->Click();
    }
    // Rows lists the names in item order, so the position found there is also the index of the
    // list item. An absent type fails the test before an item past the end is asked for.
    void SelectRow(const std::string& type) {
        const std::vector<std::string> rows = Rows();
        const auto at = std::find(rows.begin(), rows.end(), type);
        ASSERT_NE(at, rows.end()) << type;
        main->lvDataSources->SetSelected(
            main->lvDataSources->Items()->Item(static_cast<int>(at - rows.begin())));
    }
};

TEST_F(PluginsPageTest, ThePageShowsTheProgramsTypesUnderItsButtonsInEitherLanguage) {
    const struct {
        const char* language;
        std::string plug, unplug;
    } cases[] = {
        {"Russian", Cp1251("&Подключить"), Cp1251("&Отключить")},
        {"English", "&Plug", "&UnPlug"},
    };
    for (const auto& each : cases) {
        RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Common", "DefaultLanguage",
                       each.language);
        ASSERT_NO_FATAL_FAILURE(ShowPlugins());
        EXPECT_EQ(main->bbPlug->Caption(), each.plug);
        EXPECT_EQ(main->bbUnplug->Caption(), each.unplug);
        // The layout is checked in both languages since captions differ in length: the list ends
        // at or above the button panel, each checked button fits its place, and the two do not
        // overlap.
        EXPECT_LE(main->lvDataSources->Top() + main->lvDataSources->Height(),
                  main->pPluginButtons->Top())
            << each.language;
        EXPECT_GT(main->bbPlug->Width(), main->bbPlug->Canvas()->TextWidth(each.plug))
            << each.language;
        EXPECT_LE(main->bbPlug->Left() + main->bbPlug->Width(), main->bbUnplug->Left())
            << each.language;
        EXPECT_LE(main->bbUnplug->Left() + main->bbUnplug->Width(), main->pPluginButtons->Width())
            << each.language;
    }
    EXPECT_EQ(main->PC->HelpContext, 4440);
    EXPECT_EQ(main->lvDataSources->Parent(), main->tsPlugins);
    EXPECT_TRUE(main->ToolButtonNew->Enabled());
    EXPECT_FALSE(main->ToolButtonDelete->Enabled()) << "no zone is chosen here";
    const std::vector<std::string> rows = Rows();
    EXPECT_TRUE(Has(rows, "KyFiles")) << "the program-wide list shows the listing sources too";
    EXPECT_TRUE(Has(rows, "KyText"));
    EXPECT_FALSE(Has(rows, kPlugType));
}

TEST_F(PluginsPageTest, PlugInstallsAPackageAndUnplugRemovesTheType) {
    // The outcome is told in a plain message, which a person closes.
    AnswerMessageBoxes(IDOK);
    ASSERT_NO_FATAL_FAILURE(ShowPlugins());
    Plug(PlugPackage());
    // ASSERT, because the next line reads questions[0].
    ASSERT_EQ(questions.size(), 1u) << "the package's contents are shown first";
    EXPECT_NE(questions[0].find("Test plug files"), std::string::npos) << questions[0];
    EXPECT_TRUE(Has(PlainMessages(), "The package was installed."));
    EXPECT_TRUE(Has(Rows(), kPlugType));
    EXPECT_NE(Manager().Sources->FindConfig(kPlugType), nullptr);
    EXPECT_TRUE(Has(StoredTypes(), kPlugType));
    EXPECT_TRUE(Has(SharedFiles(), "readme.txt"));

    struct Case {
        const char* name;
        std::string type;
        bool yes;
        size_t questions;
        size_t warnings;
        bool kept;
    };
    // The order matters: the first two cases must leave the types alone, and the last removes the
    // plugged type for good. The built-in case has yes as its answer, so its survival comes from
    // the refusal and not from a no.
    const std::vector<Case> cases = {
        {"a built-in source is refused unasked", "KyFiles", true, 0, 1, true},
        {"answered no", kPlugType, false, 1, 0, true},
        {"answered yes", kPlugType, true, 1, 0, false},
    };
    for (const Case& each : cases) {
        ASSERT_NO_FATAL_FAILURE(SelectRow(each.type)) << each.name;
        // The question asked while plugging, and those of earlier cases, would otherwise be
        // counted here.
        questions.clear();
        warnings.clear();
        // Set before the click, because the question is answered while Click runs.
        answerYes = each.yes;
        main->bbUnplug->Click();
        EXPECT_EQ(questions.size(), each.questions) << each.name;
        EXPECT_EQ(warnings.size(), each.warnings) << each.name;
        EXPECT_EQ(Has(Rows(), each.type), each.kept) << each.name;
        EXPECT_EQ(Manager().Sources->FindConfig(each.type) != nullptr, each.kept) << each.name;
        EXPECT_EQ(Has(StoredTypes(), each.type), each.kept) << each.name;
    }
    // Each round clears the list, so this is the question of the last case. at() throws on an
    // empty list instead of reading past it.
    EXPECT_NE(questions.at(0).find("Remove the document type"), std::string::npos);
}

TEST_F(PluginsPageTest, NothingSelectedOrNoFileChosenDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(ShowPlugins());
    const std::vector<std::string> rows = Rows();
    // With no row selected, Unplug must neither ask nor warn. The open dialog below returns false,
    // which stands for closing it without a file.
    main->lvDataSources->SetSelected(nullptr);
    main->bbUnplug->Click();
    SetDialogAnswer([](TOpenDialog&) { return false; }, nullptr);
    main->bbPlug->Click();
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(PlainMessages().empty());
    EXPECT_EQ(Rows(), rows);
}

TEST_F(PluginsPageTest, ADamagedPackageIsRefusedWithAMessageAndNothingChanged) {
    // The outcome is told in a plain message, which a person closes.
    AnswerMessageBoxes(IDOK);
    ASSERT_NO_FATAL_FAILURE(ShowPlugins());
    const std::string sound = PlugPackage();
    const struct {
        const char* name;
        std::string package;
        std::string message;
    } cases[] = {
        {"cut short", sound.substr(0, sound.size() - 3), "The package could not be installed:"},
        {"not a package", "just some text, not a package", "The package could not be installed:"},
        {"no settings", BuildPackage({{"readme.txt", "x"}}),
         "This program cannot install packages of version"},
        {"too old", PlugPackage("3.9"), "This program cannot install packages of version  3.9"},
    };
    // Both lists are taken before the first case, so a type left behind by one refusal would also
    // show up in the cases after it.
    const std::vector<std::string> rows = Rows();
    const std::vector<std::string> stored = StoredTypes();
    for (const auto& each : cases) {
        // Empties the record so that the count of one message below belongs to this case alone.
        ClearRecordedMessages();
        Plug(each.package);
        const std::vector<std::string> messages = PlainMessages();
        ASSERT_EQ(messages.size(), 1u) << each.name;
        // rfind with position 0 tries just the start of the text, so this is a prefix test. The
        // rest of the message may vary, and it is printed on failure.
        EXPECT_EQ(messages[0].rfind(each.message, 0), 0u) << each.name << ": " << messages[0];
        EXPECT_TRUE(questions.empty()) << each.name << ": nothing is asked";
        EXPECT_EQ(Rows(), rows) << each.name;
        EXPECT_EQ(Manager().Sources->FindConfig(kPlugType), nullptr) << each.name;
        EXPECT_EQ(StoredTypes(), stored) << each.name;
        EXPECT_TRUE(SharedFiles().empty()) << each.name;
    }
}

} // namespace
