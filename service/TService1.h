// The service host: it starts the main program with /Service, passes pause, continue and
// stop on to its main window as window messages, asks it once to hide in the system tray
// when there is one, and starts it again when its window has gone. Every control request
// and every watch tick runs on the thread that runs ServiceExecute.
#pragma once

#include "platform/win/WinTypes.h"
#include "service/KyServiceSettings.h"
#include "service/KyServiceWindows.h"

inline constexpr UINT MYWM_PAUSE = 0x700;
inline constexpr UINT MYWM_CONTINUE = 0x701;
inline constexpr UINT MYWM_STOP = 0x702;
inline constexpr UINT MYWM_MINIMIZE = 0x703;

// LaunchResult of a started main program.
inline constexpr int LAUNCH_STARTED = 33;

struct KyWatchTimer {
    bool Enabled = false;
    int Interval = 5000; // ms
};

class TService1 {
public:
    TService1(KyServiceSettings settings, KyServiceClock& clock, KyMainWindowFinder& windows,
              KyProgramLauncher& launcher);

    const KyServiceSettings& Settings() const { return settings_; }

    void ServiceAfterInstall();
    void ServiceStart();
    // Takes control requests and runs the watch ticks until a stop has been handled.
    void ServiceExecute();
    void ServicePause();
    void ServiceContinue();
    // Sends MYWM_STOP and, when it was sent, waits until the main window is gone; then every
    // started program that still runs is stopped, and all are reaped before this returns.
    void ServiceStop();
    void TimerTimer();
    bool SendControlMessage(UINT message);

    KyWatchTimer Timer;
    int LaunchResult = 0;
    bool MinimizeSent = false;
    bool StopRequested = false;

private:
    void Log(const std::string& text) { WriteServiceLog(settings_.Folder, text); }
    void RunUntilStopped();

    KyServiceSettings settings_;
    KyServiceClock& clock_;
    KyMainWindowFinder& windows_;
    KyProgramLauncher& launcher_;
};
