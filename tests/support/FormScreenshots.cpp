// Draws the progress form, the rename form, the About box, a warning, a confirmation, the
// update schedule dialog, the account dialogs, the message box of the user dialog's refusal
// and the message box that asks before a user is deleted in each shipped language and writes
// their pictures for the documentation. Run by scripts/screenshots.sh under a virtual display.
// Usage: FormScreenshots <program folder> <output folder>
#include "core/LanguageTexts.h"
#include "core/TFActionProcess.h"
#include "core/TFRenameDB.h"
#include "kernel/Appdef.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBoxWindow.h"
#include "platform/win/WinPaths.h"
#include "server/KyUserManager.h"
#include "tests/support/AccountsFile.h"
#include "tests/support/UsersPage.h"
#include "ui/TFAbout.h"
#include "ui/TFPassword.h"
#include "ui/TFShedule.h"
#include "ui/TFWarning.h"
#include "ui/TFormGroup.h"
#include "ui/TFormUser.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    std::string programDir;
    if (argc != 3 || !LinuxPathToWin(argv[1], programDir)) {
        std::fprintf(stderr, "usage: FormScreenshots <program folder> <output folder>\n");
        return 2;
    }
    const std::string output = argv[2];
    bool done = true;
    // The next message box's picture; every box gets the answer that changes nothing.
    std::string boxPicture;
    SetMessageBoxAnswer([&](const SinkMessage& message) {
        done = !boxPicture.empty() && SaveMessageBoxImage(message, boxPicture) && done;
        boxPicture.clear();
        return SafeMessageBoxAnswer(message.Type);
    });
    for (const char* language : {"English", "Russian"}) {
        UnloadLanguage();
        ProgramDir = programDir;
        LanguageFile = ProgramDir + "\\Language\\" + language + ".lng";
        LoadLanguage();
        SetProgramCaption(GetLangString("MAIN_Fcaption"));

        TFActionProcess progress(nullptr);
        progress.Show();
        progress.TimerProcess->SetEnabled(false);
        progress.pbProcess->SetPosition(60);
        done = SaveFormImage(&progress, output + "/FActionProcess-" + language + ".png") && done;
        progress.Hide();

        TFRenameDB rename(nullptr);
        rename.ZoneName = "Reports";
        rename.Show();
        done = SaveFormImage(&rename, output + "/FRenameDB-" + language + ".png") && done;
        rename.Hide();

        TFAbout about(nullptr);
        about.Show();
        done = SaveFormImage(&about, output + "/FAbout-" + language + ".png") && done;
        about.Hide();

        // Fresh forms, not the kept ones, so each takes this language's texts.
        TFWarning warning(nullptr);
        warning.SetCaption(GetLangString("MAIN_Fcaption") + " - " +
                           GetLangString("FWarning_Caption"));
        warning.Position = poScreenCenter;
        warning.lbText->SetWidth(257);
        warning.lbText->SetCaption(GetLangString("MSG_FMAREA_PROCESS"));
        warning.Show();
        done = SaveFormImage(&warning, output + "/FWarning-" + language + ".png") && done;
        warning.Hide();

        TFConfirm confirm(nullptr);
        confirm.Position = poScreenCenter;
        confirm.lbText->SetCaption(GetLangString("MSG_FAREA_DELETE_CONFIRM") + " Reports?");
        confirm.Show();
        done = SaveFormImage(&confirm, output + "/FConfirm-" + language + ".png") && done;
        confirm.Hide();

        TFShedule schedule(nullptr);
        schedule.ZoneName = "Reports";
        for (const char* text : {"2 8 2 6  ", "Every 4 1", "3 20 5 3"}) {
            schedule.Schedule = text;
            schedule.Show();
            const std::string form = text[0] == '2'   ? "Weekly"
                                     : text[0] == '3' ? "Monthly"
                                                      : "Every";
            done =
                SaveFormImage(&schedule, output + "/FShedule-" + form + "-" + language + ".png") &&
                done;
            schedule.Hide();
        }

        TFormUser user(nullptr);
        user.UserName = "reader";
        user.Title = "Reads the documents";
        user.Password = "";
        user.GroupNames.Add("Administrators");
        user.GroupNames.Add("Readers");
        user.GroupName = "Readers";
        user.Show();
        done = SaveFormImage(&user, output + "/FormUser-" + language + ".png") && done;
        // A password its confirmation does not repeat is refused in a message box.
        user.edPassword->SetText("secret");
        user.edConfirm->SetText("secert");
        boxPicture = output + "/MessageBox-" + language + ".png";
        user.btOk->Click();
        user.Hide();

        KyGroup readers("Readers");
        readers.Title = "Search the documents";
        readers.AddZone("Docs", KY_RIGHT_SEARCH);
        readers.AddZone("Letters", KY_RIGHT_SEARCH | KY_RIGHT_DOWNLOAD);
        readers.AddZone("Reports", 0);
        TFormGroup group(nullptr);
        group.Group = &readers;
        for (const char* zone : {"Docs", "Letters", "Reports"})
            group.BaseNames.Add(zone);
        group.Show();
        done = SaveFormImage(&group, output + "/FormGroup-" + language + ".png") && done;
        group.Hide();

        // The login's accounts live in a file of their own, never the program folder's.
        const std::filesystem::path accounts =
            std::filesystem::temp_directory_path() / "FormScreenshots-KyUsers.ini";
        std::string accountsFile;
        LinuxPathToWin(accounts.string(), accountsFile);
        {
            KyUserManager users(accountsFile);
            TFPassword login(nullptr, users);
            login.Show();
            done = SaveFormImage(&login, output + "/FPassword-" + language + ".png") && done;
            login.Hide();
        }
        // The Users page asks before a user is deleted; the picture's answer is Cancel.
        std::ofstream(accounts, std::ios::binary) << AccountsFileText();
        {
            const auto users = OpenAccounts(accountsFile);
            UsersPage page(*users, {"Docs"});
            UsersPage::SelectRow(page.usersView, "reader");
            boxPicture = output + "/DeleteUser-" + language + ".png";
            done = !users->DeleteUser() && done;
            done = users->FindUser("reader") != nullptr && done;
        }
        std::filesystem::remove(accounts);
    }
    SetMessageBoxAnswer(nullptr);
    UnloadLanguage();
    if (!done)
        std::fprintf(stderr, "FormScreenshots: a form could not be drawn (no display?)\n");
    return done ? 0 : 1;
}
