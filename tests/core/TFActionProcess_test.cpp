/*
 * Ticks a progress form's timer by hand through two modal shows and checks its texts, size and
 * bar. The texts come from a language file in a temporary folder, so ProgramDir and that file are
 * set up before the form is built. The same form object is shown twice, which proves that the bar
 * starts again from 0.
 */
#include "core/TFActionProcess.h"

#include "core/LanguageTexts.h"
#include "kernel/Appdef.h"
#include "tests/support/OffscreenForms.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(TFActionProcess, ElevenTicksFillTheBarAndCloseItEachShow) {
    TempProgramFolder folder;
    UnloadLanguage();
    ProgramDir = folder.WinPath();
    folder.WriteFile("Language/English.lng", "QKY_ACTION_PROCESS_CAPTION=Restart\r\n"
                                             "QKY_MSG_SERVER_RESTARTED=\"Restarting\"\r\n");
    TFActionProcess form(nullptr);
    EXPECT_EQ(form.Caption(), "Restart");
    EXPECT_EQ(form.lbActionText->Caption(), "Restarting");
    EXPECT_EQ(form.ClientWidth(), 374);
    EXPECT_EQ(form.ClientHeight(), 118);
    EXPECT_FALSE(form.TimerProcess->Enabled());
    EXPECT_EQ(form.TimerProcess->Interval(), 200);

    for (int show = 0; show < 2; ++show) {
        std::vector<int> positions;
        int ticks = 0;
        SetModalAnswer([&](TForm&) {
            EXPECT_EQ(form.pbProcess->Position(), 0) << "each show starts empty";
            // The first tick is expected to give 10, and the eleventh closes the form with the bar
            // still at 100. The limit of 20 ends the loop if the form does not close.
            while (form.Visible() && form.ModalResult() == mrNone && ticks < 20) {
                form.TimerProcess->Tick();
                ++ticks;
                positions.push_back(form.pbProcess->Position());
            }
        });
        form.ShowModal();
        ExpectNoModalForms();
        EXPECT_EQ(ticks, 11) << "ten steps, then the closing tick";
        EXPECT_EQ(positions.front(), 10);
        EXPECT_EQ(positions.back(), 100);
        EXPECT_FALSE(form.TimerProcess->Enabled());
        EXPECT_FALSE(form.Visible());
    }
    UnloadLanguage();
}

} // namespace
