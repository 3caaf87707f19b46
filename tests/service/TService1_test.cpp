/*
 * Drives TService1 through scripted runs without a real process, window or wait. One fake object
 * serves as clock, source of control requests, window finder and launcher, and its time advances
 * only while the service waits, so each recorded event has an exact millisecond. A run starts the
 * service and then executes it until a stop request, after which the events and the log in a
 * temporary folder are compared line by line. Other tests call single handlers directly or read
 * settings, including those shipped with the program.
 */
#include "service/TService1.h"

#include "platform/vcl/TIniFile.h"
#include "platform/win/WinPaths.h"
#include "tests/support/TempProgramFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <limits>
#include <sstream>

namespace {

// A time the scripted clock does not reach, for a window that stays open until it is told to
// close.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The clock, the control requests, the main window and the launcher in one scripted world:
// time passes only while the service waits for a control request.
struct FakeWorld final : KyServiceClock, KyMainWindowFinder, KyProgramLauncher {
    // Milliseconds since the start of the scripted run.
    int64_t Now = 0;
    // Has to be in order of time, because only the front is looked at.
    std::deque<std::pair<int64_t, ServiceControlCode>> Controls; // at which time, which
    // Any answer but LAUNCH_STARTED leaves the world without a window.
    int LaunchAnswer = LAUNCH_STARTED;
    bool Tray = false;
    bool Running = false;        // the main program's window exists
    int64_t GoneAt = kNever;     // when that window closes by itself
    int64_t NextGoneAt = kNever; // the same for the next launch
    std::vector<std::string> Events;

    int64_t NowMs() override { return Now; }
    ServiceControlCode WaitForControl(int timeoutMs) override {
        // A request that falls within the wait cuts it short: at 5000 with a wait of 5000, one due
        // at 6000 is delivered at 6000. A negative wait has no limit and takes the next request
        // however late it is.
        if (!Controls.empty() && (timeoutMs < 0 || Controls.front().first <= Now + timeoutMs)) {
            const auto [at, code] = Controls.front();
            Controls.pop_front();
            // A request whose time has already passed is delivered now, so the clock does not go
            // back.
            Now = std::max(Now, at);
            return code;
        }
        // An endless wait with an empty list could not end in a real run, so it fails the test.
        // The next line keeps a negative wait from turning the clock back.
        EXPECT_GE(timeoutMs, 0) << "waited for ever with no request left";
        Now += std::max(timeoutMs, 0);
        return ServiceControlCode::None;
    }
    HWND FindMainWindow(const std::string& className, const std::string& caption) override {
        EXPECT_EQ(className, "TFMain");
        EXPECT_EQ(caption, "Kestrova");
        // The window's end takes effect at the first lookup at or after its time: one set to close
        // at 7000 is found missing by the tick at 10000.
        if (Now >= GoneAt)
            Running = false;
        // The handle only has to be non-null, as nothing here looks at its value.
        return Running ? reinterpret_cast<HWND>(0x40) : nullptr;
    }
    bool Send(HWND, UINT message) override { return Record("send", message); }
    bool Post(HWND, UINT message) override { return Record("post", message); }
    bool TrayAvailable() override { return Tray; }
    void WaitUntilGone(HWND) override {
        Record("wait until gone", 0);
        Running = false;
    }
    int Launch(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder) override {
        EXPECT_EQ(arguments, std::vector<std::string>{"/Service"});
        Record("launch " + program + " in " + folder, 0);
        Running = LaunchAnswer == LAUNCH_STARTED;
        // The planned closing time belongs to this one launch. It is reset afterwards, so the
        // window of a relaunch stays open.
        GoneAt = NextGoneAt;
        NextGoneAt = kNever;
        return LaunchAnswer;
    }
    void Reap(bool wait) override { Record(wait ? "reap waiting" : "reap", 0); }
    void Stop() override { Record("stop", 0); }

    // Notes an event with its time and, unless the message is 0, the message in hexadecimal, as in
    // "10000 post 0x703". The result is true so that Send and Post can return it as their success.
    bool Record(const std::string& what, UINT message) {
        std::ostringstream event;
        event << Now << " " << what;
        if (message)
            event << " 0x" << std::hex << message;
        Events.push_back(event.str());
        return true;
    }
};

class ServiceHost : public ::testing::Test {
protected:
    // Leaves Timeout at its default of 5 seconds, which puts the ticks of the runs below at 5000,
    // 10000 and so on.
    KyServiceSettings Settings() const {
        KyServiceSettings settings;
        // The program's name is appended to the folder directly, so the folder has to end with a
        // backslash.
        settings.Folder = folder_.WinPath() + "\\";
        settings.ApplName = "Kestro4";
        settings.ClassName = "TFMain";
        settings.ApplTitle = "Kestrova";
        return settings;
    }
    std::string Program() const { return Settings().Folder + "Kestro4"; }
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream log(folder_.ReadFile("QkyService.log"));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }
    // Starts the service and runs it until the stop among the world's requests.
    void Run(TService1& service) {
        // Must come before ServiceExecute, because it gives the timer the interval its ticks run
        // on.
        service.ServiceStart();
        service.ServiceExecute();
    }

    TempProgramFolder folder_;
    FakeWorld world_;
};

TEST_F(ServiceHost, LaunchesAfterTimeoutMinimizesOnceAndStopsWhenTheWindowIsGone) {
    world_.Tray = true;
    // The tick at 5000 launches and the one at 10000 finds the window and posts 0x703. Those at
    // 15000 and 20000 add no event, as the minimize message goes out once, and the stop arrives
    // between two ticks.
    world_.Controls = {{23000, ServiceControlCode::Stop}};
    TService1 service(Settings(), world_, world_, world_);
    Run(service);
    const std::string launch = "launch " + Program() + " in " + Settings().Folder;
    // The launcher's stop comes last, so the program can first close its window by itself after
    // the message.
    EXPECT_EQ(world_.Events,
              (std::vector<std::string>{"5000 " + launch, "10000 post 0x703", "23000 send 0x702",
                                        "23000 wait until gone", "23000 stop"}));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "Start Kestrova service", "Execute Kestrova service",
                  "Create process : " + Program(), "TrayNotifyWnd exist -> send MYWM_MINIMIZE",
                  "STOP Kestrova service", "post message", "Stop executing service ...."}));
    // A stop that the window took clears the result of the launch.
    EXPECT_EQ(service.LaunchResult, 0);
    EXPECT_TRUE(service.MinimizeSent);
    EXPECT_TRUE(service.StopRequested);
    EXPECT_FALSE(service.Timer.Enabled);
}

TEST_F(ServiceHost, RelaunchesOnTheTickAfterTheWindowIsGone) {
    // The window of the launch at 5000 closes at 7000. The tick at 10000 finds it missing, logs
    // that and reaps; only the tick at 15000 launches again.
    world_.NextGoneAt = 7000;
    world_.Controls = {{17000, ServiceControlCode::Stop}};
    TService1 service(Settings(), world_, world_, world_);
    Run(service);
    const std::string launch = "launch " + Program() + " in " + Settings().Folder;
    // No tray: nothing posted. The window's end is logged, and no stop is reported.
    EXPECT_EQ(world_.Events, (std::vector<std::string>{"5000 " + launch, "10000 reap",
                                                       "15000 " + launch, "17000 send 0x702",
                                                       "17000 wait until gone", "17000 stop"}));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Start Kestrova service", "Execute Kestrova service",
                                        "Create process : " + Program(),
                                        "Couldn't find any instances of Kestrova",
                                        "Create process : " + Program(), "STOP Kestrova service",
                                        "post message", "Stop executing service ...."}));
    EXPECT_FALSE(service.MinimizeSent);
}

TEST_F(ServiceHost, FailedLaunchIsLoggedAndTriedAgain) {
    // The launch at 5000 fails, and the pause at 6000 finds no window. The next tick only reports
    // the missing program, and the one after it tries the launch again before the stop at 16000.
    world_.LaunchAnswer = 2;
    world_.Controls = {{16000, ServiceControlCode::Stop}};
    TService1 service(Settings(), world_, world_, world_);
    service.ServiceStart();
    // Put in front of the stop to keep the requests in order of time.
    world_.Controls.push_front({6000, ServiceControlCode::Pause});
    service.ServiceExecute();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Start Kestrova service", "Execute Kestrova service",
                              "CAN'T Create process : " + Program(), "PAUSE Kestrova service",
                              "can't find window", "Couldn't find any instances of Kestrova",
                              "CAN'T Create process : " + Program(), "STOP Kestrova service",
                              "can't find window", "Stop executing service ...."}));
    EXPECT_EQ(service.LaunchResult, 2) << "a stop that was not sent leaves the result";
    EXPECT_EQ(world_.Events.back(), "16000 stop") << "a stop the window did not take";
}

TEST_F(ServiceHost, PauseAndContinueReachTheWindowOnlyOnceLaunched) {
    // The first two requests come before the launch at 5000. They are logged but neither sent nor
    // followed by "can't find window", which is written only once a launch has been tried.
    world_.Controls = {{1000, ServiceControlCode::Pause},
                       {2000, ServiceControlCode::Continue},
                       {6000, ServiceControlCode::Pause},
                       {7000, ServiceControlCode::Continue},
                       {8000, ServiceControlCode::Stop}};
    TService1 service(Settings(), world_, world_, world_);
    Run(service);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Start Kestrova service", "Execute Kestrova service",
                                        "PAUSE Kestrova service", "CONTINUE Kestrova service",
                                        "Create process : " + Program(), "PAUSE Kestrova service",
                                        "post message", "CONTINUE Kestrova service", "post message",
                                        "STOP Kestrova service", "post message",
                                        "Stop executing service ...."}));
    // Event 0 is the launch, so nothing was sent to a window before it.
    EXPECT_EQ(world_.Events[1], "6000 send 0x700");
    EXPECT_EQ(world_.Events[2], "7000 send 0x701");
}

TEST_F(ServiceHost, NoLaunchOnceAStopWasRequested) {
    TService1 service(Settings(), world_, world_, world_);
    service.ServiceStart();
    // Nothing was launched yet, and still the launcher is told to stop.
    service.ServiceStop();
    EXPECT_TRUE(service.StopRequested);
    // Calls the tick directly, as if it came after the stop request. It must neither launch nor
    // reap, which leaves the stop as the only event.
    service.TimerTimer();
    EXPECT_EQ(world_.Events, std::vector<std::string>{"0 stop"});
    EXPECT_EQ(service.LaunchResult, 0);
}

TEST_F(ServiceHost, SettingsWithTheirDefaultsAndABadTimeout) {
    const std::string folder = folder_.WinPath() + "\\";
    // The folder holds no settings file yet, so these values are the defaults.
    KyServiceSettings missing = ReadServiceSettings(folder);
    EXPECT_EQ(missing.DisplayName, "Kestrova Service");
    EXPECT_EQ(missing.ApplName, "");
    EXPECT_EQ(missing.Timeout, 5);

    struct Case {
        const char* name;
        const char* value;
        int seconds;
        bool logged;
    };
    // Only 10 is accepted. The other values fall back to 5 seconds and leave one line in the log;
    // 90000 is refused because a day has 86400 seconds.
    const Case cases[] = {{"ten", "10", 10, false},
                          {"word", "soon", 5, true},
                          {"zero", "0", 5, true},
                          {"negative", "-3", 5, true},
                          {"past a day", "90000", 5, true}};
    for (const Case& c : cases) {
        // Lines left by the case before would otherwise be counted with this one's.
        ResetServiceLog(folder);
        folder_.WriteFile("qkyservice.ini", std::string("[SERVICE]\nDisplayName=Search\n"
                                                        "ApplName=Kestro4\nTimeout=") +
                                                c.value + "\n");
        const KyServiceSettings settings = ReadServiceSettings(folder);
        EXPECT_EQ(settings.DisplayName, "Search") << c.name;
        EXPECT_EQ(settings.ApplName, "Kestro4") << c.name;
        EXPECT_EQ(settings.Timeout, c.seconds) << c.name;
        EXPECT_EQ(LogLines().size(), c.logged ? 1u : 0u) << c.name;
        TService1 service(settings, world_, world_, world_);
        service.ServiceStart();
        // The setting is in seconds and the timer in milliseconds, so 10 becomes 10000.
        EXPECT_EQ(service.Timer.Interval, c.seconds * 1000) << c.name;
    }
}

TEST_F(ServiceHost, ShippedSettingsNameTheMainProgramAndItsWindow) {
    // The environment has to name the folder of the built program as a Linux path; without it the
    // test fails instead of being skipped.
    const char* built = std::getenv("KESTRO_PROGRAM_DIR");
    ASSERT_NE(built, nullptr);
    std::string folder;
    ASSERT_TRUE(LinuxPathToWin(built, folder));
    folder += "\\";
    const KyServiceSettings shipped = ReadServiceSettings(folder);
    EXPECT_EQ(shipped.ApplName, "Kestro4");
    EXPECT_EQ(shipped.ClassName, "TFMain");
    const TIniFile english(folder + "Language\\English.lng");
    // The service finds the main window by class and caption, so its title has to match the
    // caption in the language file exactly. If that entry is missing, the "?" makes the comparison
    // fail.
    EXPECT_EQ(shipped.ApplTitle, english.ReadString("English", "MAIN_Fcaption", "?"));
    EXPECT_EQ(shipped.Timeout, 5);
}

TEST_F(ServiceHost, InstallingEmptiesTheLog) {
    TService1 service(Settings(), world_, world_, world_);
    WriteServiceLog(Settings().Folder, "old line");
    EXPECT_EQ(LogLines().size(), 1u);
    service.ServiceAfterInstall();
    EXPECT_EQ(folder_.ReadFile("QkyService.log"), "");
    // Emptying a log that is already empty must leave it empty.
    service.ServiceAfterInstall();
    EXPECT_EQ(folder_.ReadFile("QkyService.log"), "");
}

} // namespace
