/*
 * Builds a small fixed dialog whose progress bar is driven by time alone, not by the state of the
 * server. Showing the form starts the timer, and its ticks fill the bar and then close the form.
 */
#include "core/TFActionProcess.h"

#include "core/LanguageTexts.h"

TFActionProcess::TFActionProcess(TComponent* owner) : TForm(owner) {
    Name = "FActionProcess";
    SetBorderStyle(bsDialog);
    SetBorderIcons(0);
    Position = poScreenCenter;
    SetClientWidth(374);
    SetClientHeight(118);

    lbActionText = new TLabel(this);
    lbActionText->Name = "lbActionText";
    lbActionText->SetParent(this);
    lbActionText->SetWordWrap(true);
    lbActionText->SetBounds(16, 16, 342, 40);

    pbProcess = new TProgressBar(this);
    pbProcess->Name = "pbProcess";
    pbProcess->SetParent(this);
    pbProcess->SetBounds(16, 72, 342, 20);
    pbProcess->SetMin(0);
    pbProcess->SetMax(100);

    TimerProcess = new TTimer(this);
    TimerProcess->Name = "TimerProcess";
    TimerProcess->Tag = -1;
    TimerProcess->SetEnabled(false);
    TimerProcess->SetInterval(200);
    TimerProcess->OnTimer = [this](TObject* sender) { TimerProcessTimer(sender); };
    OnShow = [this](TObject* sender) { FormShow(sender); };

    SetCaption(GetLangString("QKY_ACTION_PROCESS_CAPTION"));
    lbActionText->SetCaption(GetLangString("QKY_MSG_SERVER_RESTARTED"));
}

void TFActionProcess::FormShow(TObject*) {
    // A finished run leaves the bar at 100, so without this reset a second showing would close on
    // its first tick.
    pbProcess->SetPosition(0);
    TimerProcess->SetEnabled(true);
}

void TFActionProcess::TimerProcessTimer(TObject*) {
    // At 200 ms a tick the bar is full after about 2 seconds, and the form closes at about 2.2.
    if (pbProcess->Position() < pbProcess->Max()) {
        pbProcess->SetPosition(pbProcess->Position() + 10);
        return;
    }
    TimerProcess->SetEnabled(false);
    Close();
}
