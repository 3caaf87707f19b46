// The General option page of the main window on Qt's offscreen platform: the language list,
// the change tracking that keeps a changed page from being left, Apply with its one restart
// message, Cancel, and the service's window caption after a change of language.
#include "platform/vcl/MessageLoop.h"
#include "platform/vcl/TIniFile.h"
#include "server/ServiceAccount.h"
#include "tests/support/MainWindowZone.h"
#include "tests/support/TestAnswers.h"
#include "ui/LangPlaces.h"
#include "ui/OptionTexts.h"
#include "ui/TFWarning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drives the General page through a whole main window: a test prepares files and registry values,
// ShowGeneral makes the window and selects the page, and the test then works the controls and
// clicks Apply or Cancel. The outcome is read from the controls, from the options the window holds
// and from the warnings the fixture collects. Stored values have to be written before ShowGeneral,
// because a new window takes its starting state from them. Several tests call ShowGeneral again to
// get a fresh window, which shows what was really saved rather than what the old controls still
// held.
class GeneralApplyTest : public MainWindowTest {
protected:
    // A fatal assertion in a helper ends just the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to keep a test from going on with the wrong page.
    void ShowGeneral() {
        MakeMain();
        main->SelectNode(main->GeneralNode);
        ASSERT_EQ(main->PC->ActivePage(), main->tsGeneral);
    }
    // Keeps the order of the combo box, so a position in the result is also the index that Choose
    // expects; ChooseLanguage relies on that.
    std::vector<std::string> Languages() const {
        std::vector<std::string> items;
        for (int i = 0; i < main->cbLanguage->ItemCount(); ++i)
            items.push_back(main->cbLanguage->Item(i));
        return items;
    }
    // Turns a name into the index Choose takes: in a list of English and Russian, "Russian" is
    // found at position 1. The assertion returns before a missing name could become an index one
    // past the last item.
    void ChooseLanguage(const std::string& language) {
        const std::vector<std::string> items = Languages();
        const auto found = std::find(items.begin(), items.end(), language);
        ASSERT_NE(found, items.end()) << language;
        main->cbLanguage->Choose(static_cast<int>(found - items.begin()));
    }
    // Goes through main on every call, so it follows the window made last. Don't keep the
    // reference across another ShowGeneral.
    KyOptions& Options() const { return *main->UI->Settings; }
    // The shipped service settings in the program folder, and a Russian caption of its own
    // so that the rewrite shows which file it came from.
    void ServiceSettings() {
        folder.WriteFile("qkyservice.ini", ShippedFile("program/qkyservice.ini"));
        TIniFile russian(folder.WinPath("Language/Russian.lng"));
        ASSERT_TRUE(russian.WriteString("Russian", "MAIN_Fcaption", kRussianCaption));
    }
    // "Intranet Kestrova" in Russian letters, in the language file's charset (1251).
    const std::string kRussianCaption = "\xC8\xED\xF2\xF0\xE0\xED\xE5\xF2 Kestrova";
};

TEST_F(GeneralApplyTest, TheLanguageListHoldsExactlyTheLanguageFilesOnceEach) {
    // German has its extension in capitals and must still be listed. The three entries after it
    // must not be: another extension, a further suffix behind .lng, and a folder whose own name
    // ends in .lng. English and Russian are in the folder already.
    folder.WriteFile("Language/German.LNG", "[German]\r\nVERSION=4.5.0\r\n");
    folder.WriteFile("Language/notes.txt", "not a language");
    folder.WriteFile("Language/Old.lng.bak", "not a language either");
    folder.WriteFile("Language/Folder.lng/inside.lng", "a folder is no file");
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    const std::vector<std::string> expected = {"English", "German", "Russian"};
    EXPECT_EQ(Languages(), expected);
    EXPECT_EQ(main->cbLanguage->Text(), "English");
    // Leaving the page and coming back fills the list again; a fill that appended without clearing
    // would give six entries instead of three.
    main->SelectNode(main->ResultsNode);
    main->SelectNode(main->GeneralNode);
    EXPECT_EQ(Languages(), expected) << "a second visit lists each language once";
    // The language keys count the radio items from 1 and the control counts them from 0, so key
    // rgServerMode_2 belongs to item 1.
    EXPECT_EQ(main->rgServerMode->Item(1), GetLangString("rgServerMode_2"));
    EXPECT_FALSE(main->GeneralChanged());
    EXPECT_FALSE(main->bbApply->Enabled());
}

// The texts a person reads on the option pages, by control name, in the window's language.
std::map<std::string, std::string> PageTexts(const TFMain& form) {
    // Keyed by control name so that two languages can be compared entry by entry. The strings are
    // copies and outlive the window they were read from.
    std::map<std::string, std::string> texts;
    for (int i = 0; i < form.ComponentCount(); ++i) {
        // Components that are not controls give null here and are skipped. Edit fields and the
        // language box are left out by the type checks below, as they hold values and not
        // translated texts.
        auto* control = dynamic_cast<TControl*>(form.Components(i));
        if (control && (IsOnPage(control, form.tsGeneral) || IsOnPage(control, form.tsResults)) &&
            (dynamic_cast<TLabel*>(control) || dynamic_cast<TCheckBox*>(control) ||
             dynamic_cast<TRadioButton*>(control) || dynamic_cast<TButton*>(control) ||
             dynamic_cast<TRadioGroup*>(control)))
            texts[control->Name] = control->Caption();
    }
    // Radio items are strings of the group and not components, so the loop above can't reach them;
    // they get made-up names with their index.
    for (int i = 0; i < form.rgServerMode->ItemCount(); ++i)
        texts["rgServerMode item " + std::to_string(i)] = form.rgServerMode->Item(i);
    // GetLangString takes no language, so its answer depends on the one in force now. Each map
    // must therefore be taken while the window of its language is the current one.
    texts["restart message"] = GetLangString("QKY_MSG_NEED_RESTART");
    return texts;
}

TEST_F(GeneralApplyTest, EveryTextOfTheOptionPagesComesFromEachLanguageFile) {
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    main->SelectNode(main->ResultsNode);
    const auto english = PageTexts(*main);
    // A fixed count makes a text that drops out of the collection show up, which comparing the two
    // languages alone would miss if it were gone from both.
    ASSERT_EQ(english.size(), 28u) << "the pages' texts, Apply and Cancel included";
    RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Common", "DefaultLanguage", "Russian");
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    main->SelectNode(main->ResultsNode);
    const auto russian = PageTexts(*main);
    ASSERT_EQ(russian.size(), english.size());
    // With equal sizes already asserted, finding each English name in the Russian map also proves
    // that both hold the same names; at() throws for one that is absent.
    for (const auto& [name, text] : english) {
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_NE(russian.at(name), text) << name << " has no Russian text of its own";
    }
}

TEST_F(GeneralApplyTest, AStoredLanguageWithoutItsFileIsNoChange) {
    RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Common", "DefaultLanguage", "German");
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    // No item matches the stored name, so nothing is selected. GeneralChanged must not take that
    // empty selection for a choice that differs from "German", or the page would count as changed
    // as soon as it is shown.
    EXPECT_EQ(main->cbLanguage->ItemIndex(), -1);
    EXPECT_FALSE(main->GeneralChanged()) << "the page can be left";
    // Another field is changed so that Apply has something to store; the check is that storing
    // doesn't replace the language with the empty selection.
    main->edMetaContent->SetText("utf-8");
    main->bbApply->Click();
    EXPECT_EQ(Options().DefaultLanguage, "German") << "Apply keeps it";
}

TEST_F(GeneralApplyTest, GeneralChangedFollowsEveryControlAndItsRevert) {
    struct Case {
        const char* name;
        std::function<void(TFMain&)> change, revert;
    };
    // Works with pointers to members because the table is built before ShowGeneral has made the
    // window. A click toggles, so the same action serves as change and as revert for most boxes.
    auto click = [](TCheckBox* TFMain::*box) {
        return [box](TFMain& form) { (form.*box)->Click(); };
    };
    // The text is captured by value, since the returned function runs long after this call has
    // ended.
    auto type = [](TEdit* TFMain::*edit, const std::string& text) {
        return [edit, text](TFMain& form) { (form.*edit)->SetText(text); };
    };
    const std::vector<Case> cases = {
        {"run at startup", click(&TFMain::cbRunAtStartup), click(&TFMain::cbRunAtStartup)},
        {"start minimised", click(&TFMain::cbStartMinimized), click(&TFMain::cbStartMinimized)},
        {"minimise to tray", click(&TFMain::cbMinimizeToTray), click(&TFMain::cbMinimizeToTray)},
        {"need login", click(&TFMain::cbNeedLogin),
         [](TFMain& form) {
             // Ticking the login box also ticks the tray box, and clearing the login doesn't undo
             // that, so the revert takes two clicks. The login goes first because the tray box is
             // disabled while a login is needed.
             form.cbNeedLogin->Click();
             form.cbMinimizeToTray->Click(); // the login box left it ticked
         }},
        {"run as service", click(&TFMain::cbRunAsService), click(&TFMain::cbRunAsService)},
        {"domain", type(&TFMain::edDomain, "OFFICE"), type(&TFMain::edDomain, "")},
        {"user", type(&TFMain::edUser, "indexer"), type(&TFMain::edUser, "")},
        {"password", type(&TFMain::edPassword, "secret"), type(&TFMain::edPassword, "")},
        {"charset", type(&TFMain::edMetaContent, "utf-8"),
         type(&TFMain::edMetaContent, "windows-1251")},
        {"host mode", [](TFMain& form) { form.rgServerMode->Click(1); },
         [](TFMain& form) { form.rgServerMode->Click(0); }},
        {"language", [](TFMain& form) { form.cbLanguage->Choose(1); },
         [](TFMain& form) { form.cbLanguage->Choose(0); }},
    };
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    // The table reverts the language with index 0 and the charset with "windows-1251". These two
    // assertions make sure that those really are the starting values.
    ASSERT_EQ(main->cbLanguage->Item(0), "English");
    ASSERT_EQ(main->edMetaContent->Text(), "windows-1251") << "the installer's charset";
    for (const Case& each : cases) {
        ASSERT_FALSE(main->GeneralChanged()) << each.name << ": clean before";
        each.change(*main);
        EXPECT_TRUE(main->GeneralChanged()) << each.name;
        EXPECT_TRUE(main->bbApply->Enabled()) << each.name;
        // A refused leave adds one warning. It is asked for once per case, while the page is
        // changed, so the eleven cases must end with eleven warnings.
        EXPECT_FALSE(main->tvMainChanging()) << each.name << ": a changed page is not left";
        each.revert(*main);
        EXPECT_FALSE(main->GeneralChanged()) << each.name << ": reverted";
        // Puts the page back to the stored options, so that nothing a case left behind reaches the
        // next one.
        main->bbCancel->Click();
    }
    EXPECT_EQ(warnings.size(), cases.size()) << "one refusal per changed page";
}

TEST_F(GeneralApplyTest, ApplyStoresThePageAndCancelShowsTheOptionsAgain) {
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    EXPECT_EQ(main->pInfoButtons->Parent(), main->tsGeneral);
    main->cbStartMinimized->Click();
    main->edMetaContent->SetText("utf-8");
    ChooseLanguage("Russian");
    main->bbCancel->Click();
    EXPECT_FALSE(main->cbStartMinimized->Checked());
    EXPECT_EQ(main->edMetaContent->Text(), "windows-1251");
    EXPECT_EQ(main->cbLanguage->Text(), "English");
    EXPECT_FALSE(main->GeneralChanged());
    EXPECT_TRUE(main->tvMainChanging());

    // The login box is the only box clicked, yet the new window below must also report minimising
    // to the tray, because needing a login brings that option with it. Neither language nor host
    // mode changes, hence no restart message.
    main->cbNeedLogin->Click();
    main->edMetaContent->SetText("utf-8");
    main->bbApply->Click();
    EXPECT_FALSE(main->GeneralChanged());
    EXPECT_FALSE(main->bbApply->Enabled());
    EXPECT_TRUE(main->LogOff1->Enabled());
    EXPECT_TRUE(warnings.empty()) << "nothing here needs a restart";

    // A new window reads what Apply saved.
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    EXPECT_TRUE(Options().GetNeedLogin());
    EXPECT_TRUE(Options().GetMinimizeToTray());
    EXPECT_EQ(Options().MetaContentCharset(), "utf-8");
    EXPECT_TRUE(main->cbNeedLogin->Checked());
    EXPECT_FALSE(main->cbMinimizeToTray->Enabled());
}

TEST_F(GeneralApplyTest, ACharsetThePagesCannotBeWrittenInIsRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::string charset;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"Latin-1 holds no Russian letter", "iso-8859-1", true},
        {"UTF-16 is no charset of pages", "utf-16", true},
        {"a name no charset has", "utf-88", true},
        {"koi8-r", "koi8-r", false},
        {"utf-8 in capitals", "UTF-8", false},
        {"empty: windows-1251", "", false},
    };
    for (const Case& each : cases) {
        RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Browser", "MetaContentCharset",
                       "windows-1251");
        ASSERT_NO_FATAL_FAILURE(ShowGeneral());
        // A second, valid change acts as a witness. After a refusal it must still be unsaved,
        // which shows that the charset is checked before anything is stored; after an accepted
        // charset it must be saved.
        main->cbStartMinimized->Click();
        main->edMetaContent->SetText(each.charset);
        // The one message box this Apply may open, answered as a person would close it.
        std::vector<std::string> shown;
        SetModalAnswer([&shown](TForm& form) {
            if (auto* warning = dynamic_cast<TFWarning*>(&form))
                shown.push_back(warning->lbText->Caption());
            else
                FailUnexpectedModalForm(form);
        });
        main->bbApply->Click();
        ExpectNoModalForms();
        if (each.refused) {
            ASSERT_EQ(shown.size(), 1u) << each.name;
            EXPECT_EQ(shown[0], FillLangPlaces("QKY_MSG_UNUSABLE_CHARSET", {each.charset}))
                << each.name;
            // The comparison above would also hold if the language text had no place for the name,
            // as both sides would lack it. This proves that the person sees the charset in quotes.
            EXPECT_NE(shown[0].find("\"" + each.charset + "\""), std::string::npos) << each.name;
            EXPECT_EQ(Options().MetaContentCharset(), "windows-1251") << each.name;
            EXPECT_FALSE(Options().GetStartHidden()) << each.name << ": nothing is applied";
            EXPECT_TRUE(main->GeneralChanged()) << each.name << ": the page keeps what was typed";
            EXPECT_TRUE(main->bbApply->Enabled()) << each.name;
            EXPECT_EQ(main->edMetaContent->Text(), each.charset) << each.name;
        } else {
            EXPECT_TRUE(shown.empty()) << each.name;
            // The name is kept as typed: "UTF-8" stays in capitals and an empty field is stored
            // empty.
            EXPECT_EQ(Options().MetaContentCharset(), each.charset) << each.name;
            EXPECT_TRUE(Options().GetStartHidden()) << each.name;
            EXPECT_FALSE(main->GeneralChanged()) << each.name;
        }
        main->bbCancel->Click();
        // An accepted case leaves the start-hidden bit set. Without this reset the window for
        // "UTF-8" would open with the box ticked after "koi8-r", the click would clear it, and the
        // check for a hidden start would fail.
        RegWriteInt(AppRootKey, ProgramKey() + "\\Config\\Common", "Options", 0);
    }
}

TEST_F(GeneralApplyTest, ALanguageOrHostModeChangeAsksForOneRestart) {
    struct Case {
        const char* name;
        bool language, hostMode;
        size_t messages;
    };
    const std::vector<Case> cases = {
        {"both", true, true, 1},
        {"language only", true, false, 1},
        {"host mode only", false, true, 1},
        {"neither", false, false, 0},
    };
    for (const Case& each : cases) {
        // The "both" case stores Russian and the other host mode. Both go back to their defaults
        // before the window is made, or choosing them again would be no change and bring no
        // message.
        RegWriteInt(AppRootKey, ProgramKey() + "\\Config\\Common", "Options", 0);
        RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Common", "DefaultLanguage", "English");
        ASSERT_NO_FATAL_FAILURE(ShowGeneral());
        warnings.clear();
        if (each.language)
            ChooseLanguage("Russian");
        if (each.hostMode)
            main->rgServerMode->Click(1);
        main->edMetaContent->SetText("koi8-r");
        main->bbApply->Click();
        // Fatal, because the next check reads the first element. With both changes made the count
        // must be 1, not 2.
        ASSERT_EQ(warnings.size(), each.messages) << each.name;
        if (each.messages) {
            EXPECT_EQ(warnings[0], GetLangString("QKY_MSG_NEED_RESTART")) << each.name;
        }
        EXPECT_EQ(Options().DefaultLanguage, each.language ? "Russian" : "English") << each.name;
        EXPECT_EQ(Options().GetHostIsComputerName(), each.hostMode) << each.name;
        // Apply stores the host mode as an option of its own and leaves the Host value alone, in
        // the cases that switch the mode too.
        EXPECT_EQ(RegReadString(AppRootKey, ProgramKey(), "Host"), "localhost") << each.name;
        EXPECT_FALSE(main->GeneralChanged()) << each.name;
    }
}

TEST_F(GeneralApplyTest, ALanguageChangeRewritesTheServiceCaptionOnlyForTheService) {
    ASSERT_NO_FATAL_FAILURE(ServiceSettings());
    const std::string shipped = folder.ReadFile("qkyservice.ini");
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    ChooseLanguage("Russian");
    main->bbApply->Click();
    EXPECT_EQ(folder.ReadFile("qkyservice.ini"), shipped) << "no service, no rewrite";

    RegWriteInt(AppRootKey, ProgramKey() + "\\Config\\Common", "Options", OPT_RUN_AS_SERVICE);
    // The first Apply stored Russian. English is put back so that choosing Russian is a change
    // again, this time with the service option set.
    RegWriteString(AppRootKey, ProgramKey() + "\\Config\\Common", "DefaultLanguage", "English");
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    ASSERT_TRUE(main->cbRunAsService->Checked());
    ChooseLanguage("Russian");
    main->bbApply->Click();
    // Opened after Apply so that it reads the rewritten file. The empty defaults make a lost key
    // fail the comparisons.
    const TIniFile service(folder.WinPath("qkyservice.ini"));
    EXPECT_EQ(service.ReadString("SERVICE", "ApplTitle", ""), kRussianCaption);
    EXPECT_EQ(service.ReadString("SERVICE", "ClassName", ""), "TFMain") << "the rest is kept";
    EXPECT_EQ(service.ReadString("SERVICE", "ApplName", ""), "Kestro4");
}

TEST_F(GeneralApplyTest, AnAutostartEntryThatCannotBeWrittenLeavesTheBoxClear) {
    // The failure is told in a message, which a person closes.
    AnswerMessageBoxes(IDOK);
    // A plain file in the folder's place makes creating the folder fail for any user, root
    // included, which withdrawn permissions would not.
    folder.WriteFile("config/autostart", "a file where the folder should be");
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    main->cbRunAtStartup->Click();
    main->bbApply->Click();
    EXPECT_FALSE(Options().GetAutoStart());
    EXPECT_FALSE(main->cbRunAtStartup->Checked()) << "the page shows what holds";
    EXPECT_FALSE(main->GeneralChanged());
    EXPECT_TRUE(main->tvMainChanging());

    // With the file gone the folder can be made. The box was left clear, so one click ticks it and
    // the same steps now succeed.
    fs::remove(folder.Path("config/autostart"));
    main->cbRunAtStartup->Click();
    main->bbApply->Click();
    EXPECT_TRUE(Options().GetAutoStart());
    EXPECT_TRUE(main->cbRunAtStartup->Checked());
    EXPECT_FALSE(main->cbRunAsService->Enabled()) << "still excluded after Apply";
}

TEST_F(GeneralApplyTest, AFailedServiceInstallUnticksTheBoxAndSaysWhy) {
    // The failure is told in a message, which a person closes.
    AnswerMessageBoxes(IDOK);
    // A script takes the place of the service program and fails with code 3, which the message has
    // to repeat. It needs the execute permission to be started at all.
    folder.WriteFile("QkyService", "#!/bin/sh\nexit 3\n");
    fs::permissions(folder.Path("QkyService"), fs::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(ShowGeneral());
    main->cbRunAsService->Click();
    main->bbApply->Click();
    EXPECT_TRUE(Options().GetRunAsService()) << "Apply returns before the service program ends";
    EXPECT_TRUE(warnings.empty());
    // The outcome comes back on the main loop: the window's handler, then the loop ends.
    const auto window = Options().OnServiceCommandEnd;
    // The window's handler is copied before it is replaced, and the wrapper keeps that copy. It
    // runs first and the loop is ended after it, so the warning and the cleared box are there once
    // RunMessageLoop returns.
    ASSERT_TRUE(window);
    Options().OnServiceCommandEnd = [window](bool done, const std::string& failure) {
        window(done, failure);
        QuitMessageLoop();
    };
    RunMessageLoop();
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 can match at the very start only, so this asks whether the message
    // begins with the translated text; the command and its exit code follow somewhere after it.
    EXPECT_EQ(warnings[0].rfind(GetLangString("QKY_MSG_SERVICE_COMMAND_FAILED"), 0), 0u);
    EXPECT_NE(warnings[0].find("QkyService /INSTALL /SILENT failed with exit code 3"),
              std::string::npos)
        << warnings[0];
    EXPECT_FALSE(Options().GetRunAsService());
    EXPECT_FALSE(main->cbRunAsService->Checked()) << "the page shows the bit again";
    EXPECT_FALSE(main->GeneralChanged());
    EXPECT_EQ(RunAsServiceFlag.load(), 0);
}

} // namespace
