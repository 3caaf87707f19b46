#include "service/TService1.h"

#include <algorithm>
#include <exception>

TService1::TService1(KyServiceSettings settings, KyServiceClock& clock, KyMainWindowFinder& windows,
                     KyProgramLauncher& launcher)
    : settings_(std::move(settings)), clock_(clock), windows_(windows), launcher_(launcher) {}

void TService1::ServiceAfterInstall() {
    ResetServiceLog(settings_.Folder);
}

void TService1::ServiceStart() {
    Log("Start Kestrova service");
    LaunchResult = 0;
    Timer.Interval = settings_.Timeout * 1000;
    Timer.Enabled = true;
    StopRequested = false;
}

void TService1::ServiceExecute() {
    Log("Execute Kestrova service");
    try {
        RunUntilStopped();
    } catch (const std::exception& e) {
        Log(std::string("Exception : ") + e.what());
    }
    Log("Stop executing service ....");
}

void TService1::RunUntilStopped() {
    int64_t due = clock_.NowMs() + Timer.Interval;
    while (!StopRequested) {
        const int64_t now = clock_.NowMs();
        const int wait = Timer.Enabled ? static_cast<int>(std::max<int64_t>(0, due - now)) : -1;
        switch (clock_.WaitForControl(wait)) {
        case ServiceControlCode::Stop:
            ServiceStop();
            break;
        case ServiceControlCode::Pause:
            ServicePause();
            break;
        case ServiceControlCode::Continue:
            ServiceContinue();
            break;
        case ServiceControlCode::ChildEnded:
            // A copy refused by the main program's single-instance lock ends at once: it is
            // reaped then, not left behind until the next launch or the stop.
            launcher_.Reap(false);
            break;
        case ServiceControlCode::None:
            break;
        }
        if (Timer.Enabled && clock_.NowMs() >= due) {
            TimerTimer();
            due = clock_.NowMs() + Timer.Interval;
        }
    }
}

bool TService1::SendControlMessage(UINT message) {
    if (LaunchResult == 0)
        return false;
    HWND window = windows_.FindMainWindow(settings_.ClassName, settings_.ApplTitle);
    if (!window) {
        Log("can't find window");
        return false;
    }
    Log("post message");
    windows_.Send(window, message);
    return true;
}

void TService1::ServicePause() {
    Log("PAUSE Kestrova service");
    SendControlMessage(MYWM_PAUSE);
}

void TService1::ServiceContinue() {
    Log("CONTINUE Kestrova service");
    SendControlMessage(MYWM_CONTINUE);
}

void TService1::ServiceStop() {
    Log("STOP Kestrova service");
    Timer.Enabled = false;
    const bool sent = SendControlMessage(MYWM_STOP);
    if (sent) {
        LaunchResult = 0;
        // The service ends only after the main program has closed, so systemd never kills it
        // in the middle of its close.
        if (HWND window = windows_.FindMainWindow(settings_.ClassName, settings_.ApplTitle))
            windows_.WaitUntilGone(window);
    }
    // Mended: a started program whose window took no stop (none shown yet, another caption,
    // or a slow start launched again) is still closed, never left to be killed when the
    // service ends.
    launcher_.Stop();
    StopRequested = true;
}

void TService1::TimerTimer() {
    Timer.Enabled = false;
    if (LaunchResult != 0) {
        HWND window = windows_.FindMainWindow(settings_.ClassName, settings_.ApplTitle);
        if (!window) {
            // Mended: the window's end is no stop of the service; the next tick starts the
            // main program again, and the service reports stopped only when it ends.
            Log("Couldn't find any instances of " + settings_.ApplTitle);
            LaunchResult = 0;
            launcher_.Reap(false);
        } else if (windows_.TrayAvailable() && !MinimizeSent) {
            Log("TrayNotifyWnd exist -> send MYWM_MINIMIZE");
            windows_.Post(window, MYWM_MINIMIZE);
            MinimizeSent = true;
        }
    } else if (!StopRequested) {
        const std::string path = settings_.Folder + settings_.ApplName;
        LaunchResult = launcher_.Launch(path, {"/Service"}, settings_.Folder);
        Log((LaunchResult < 32 ? "CAN'T Create process : " : "Create process : ") + path);
    }
    Timer.Enabled = true;
}
