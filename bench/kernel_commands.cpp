// The kernel on hostile command sizes: the largest commands of digits, quotes and brackets, a
// SELECT with 500,000 conditions, freeing a set of 5 million fields, and an INSERT with
// 200,000 items. Each should cost time in proportion to its length; the longest time another
// connection waited for the kernel lock meanwhile is printed too.
// Usage: kernel_commands [megabytes of the long commands]
#include "bench/BenchHarness.h"
#include "kernel/KyKernel.h"
#include "kernel/KyRecBlock.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/vcl/TStringList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;

constexpr const char* kTool = "kernel_commands";
constexpr long kDefaultMegabytes = 10;
// The step names in RunAll spell these three counts out as text, so a changed count needs its name
// changed there too.
constexpr size_t kConditions = 500000;
constexpr size_t kFields = 5000000;
constexpr size_t kInsertItems = 200000;

// Takes and lets go of the kernel lock as another connection would, and keeps the longest
// wait.
class LockWatcher {
public:
    // Starting the thread is the last act of construction: thread_ is declared after the other
    // members, so the lock reference, the stop flag and the longest wait are set before Run reads
    // them. Keep thread_ last.
    explicit LockWatcher(KyKernel& kernel) : kernel_(kernel), thread_([this] { Run(); }) {}
    // The join waits for the round in progress, so the kernel must still exist here. RunAll
    // declares the watcher after the kernel and it is therefore destroyed first.
    ~LockWatcher() {
        stop_ = true;
        thread_.join();
    }
    LockWatcher(const LockWatcher&) = delete;
    LockWatcher& operator=(const LockWatcher&) = delete;

    // Reading also sets the value back to zero, so each call covers the time since the one before.
    double TakeLongestWait() { return longest_.exchange(0); }

private:
    void Run() {
        while (!stop_) {
            // The lock is released at the end of the inner block, before the wait is worked out,
            // so the watcher holds it as briefly as it can.
            const auto start = std::chrono::steady_clock::now();
            { std::lock_guard<TCriticalSection> guard(kernel_.Lock); }
            const double waited =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // TakeLongestWait may reset the value between the load and the exchange. A failed
            // exchange puts the current value into seen, and the loop goes on only while this wait
            // is still the longer one.
            double seen = longest_.load();
            while (waited > seen && !longest_.compare_exchange_weak(seen, waited)) {
            }
            std::this_thread::yield();
        }
    }

    KyKernel& kernel_;
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::thread thread_;
};

// The separator goes between pieces and not after the last: "IDD=1" three times with " AND " gives
// "IDD=1 AND IDD=1 AND IDD=1". A count of zero gives an empty string.
std::string Repeated(const std::string& piece, size_t count, const std::string& separator) {
    std::string text;
    text.reserve((piece.size() + separator.size()) * count);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += separator;
        text += piece;
    }
    return text;
}

struct Step {
    std::string Name;
    std::function<int()> Run; // the command's answer
};

// Returns true once all steps have run, whatever they answered: the answers are printed for the
// reader and not judged. Failures of the setup end it early.
bool RunAll(long megabytes) {
    TempFolder temp;
    if (!temp.UseAsRegistry())
        return Fail(kTool, "no temporary registry");
    std::string programDir, zonesDir;
    fs::create_directories(temp.Path() / "zones");
    if (!LinuxPathToWin(KESTRO_PROGRAM_FOLDER, programDir) ||
        !LinuxPathToWin((temp.Path() / "zones").string(), zonesDir))
        return Fail(kTool, "no Windows form for the program or zone folder");
    LoadProgramDefinition(kInitText);
    RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "Path", programDir);
    TStringList areas;
    areas.Add("Documents");
    RegWriteList(HKEY_LOCAL_MACHINE, ProgramKey() + "\\SubjectAreas", areas);

    KyKernel kernel(kInitText);
    const int system = kernel.Connect("Kernel");
    if (kernel.ExecSQL(system, "CREATE BASE Bench ON " + zonesDir + " WHERE SA=Documents") != 1)
        return Fail(kTool,
                    "CREATE BASE failed with " + std::to_string(kernel.GetLastResult(system)));
    const int zone = kernel.Connect("Bench");
    // The first document comes from a set, as a converter's record would.
    auto record = std::make_unique<KyDataSet>("Bench");
    // The INSERT below names this set by the same number in VALUES( 999 ).
    record->Id = 999;
    record->Records = new KyRecBlock("RData");
    record->Records->AddValue("NAME", "a.doc");
    kernel.Handles->Add(record.release());
    if (kernel.ExecSQL(zone, "INSERT Storage.tbStorage DATASET VALUES( 999 )") != 1)
        return Fail(kTool,
                    "the first INSERT failed with " + std::to_string(kernel.GetLastResult(zone)));

    // 10 megabytes make 10,485,760 bytes. The bracket step divides that by the five characters of
    // "[[x]]", which gives 2,097,152 pieces.
    const size_t bytes = static_cast<size_t>(megabytes) << 20;
    const std::string select = "SELECT RData FROM Storage.tbStorage WHERE ";
    int fieldsSet = 0;
    // A result above 1000 is taken as the handle of a set and closed, so the sets of these steps
    // do not pile up. The closing falls within the step's measured time.
    const auto exec = [&](const std::string& command) {
        const int result = kernel.ExecSQL(zone, command);
        if (result > 1000)
            kernel.CloseHandle(result);
        return kernel.GetLastResult(zone);
    };
    // The commands are built in the lambdas' captures and copied into the vector here, before any
    // clock starts, so the steps time the kernel and not the building of strings.
    std::vector<Step> steps = {
        {std::to_string(megabytes) + " MB of digits",
         [&, command = select + "IDD=" + std::string(bytes, '7')] { return exec(command); }},
        {std::to_string(megabytes) + " MB of quotes",
         [&, command = select + "NAME=" + std::string(bytes, '"')] { return exec(command); }},
        {std::to_string(megabytes) + " MB of brackets",
         [&, command = select + "RData=NAME:" + Repeated("[[x]]", bytes / 5, "")] {
             return exec(command);
         }},
        {std::to_string(megabytes) + " MB of open brackets",
         [&, command = select + "RData=NAME:" + std::string(bytes, '[')] { return exec(command); }},
        {"SELECT with 500,000 conditions",
         [&, command = select + Repeated("IDD=1", kConditions, " AND ")] { return exec(command); }},
        {"SELECT of 5,000,000 fields",
         [&, command = "SELECT " + Repeated("NAME", kFields, ",") +
                       " FROM Storage.tbStorage WHERE IDD=1"] {
             // The set stays open on purpose: its handle goes to fieldsSet, and the next step
             // times the freeing alone. These two steps must stay together and in this order.
             fieldsSet = kernel.ExecSQL(zone, command);
             return kernel.GetLastResult(zone);
         }},
        {"CloseHandle of that set", [&] { return kernel.CloseHandle(fieldsSet); }},
        {"INSERT with 200,000 items",
         [&, command = "INSERT Storage.tbStorage IDD," + Repeated("NAME", kInsertItems, ",") +
                       " VALUES( 1," + Repeated("v", kInsertItems, ",") +
                       " )"] { return exec(command); }},
    };

    LockWatcher watcher(kernel);
    std::printf("%-36s %10s %8s %16s\n", "command", "seconds", "answer", "longest lock wait");
    for (const Step& step : steps) {
        // Drops the waits gathered since the last reading, so that the line printed below belongs
        // to this step.
        watcher.TakeLongestWait();
        Phase phase;
        const PhaseClock clock;
        const int answer = step.Run();
        clock.Stop(phase);
        std::printf("%-36s %10.3f %8d %14.3f s\n", step.Name.c_str(), phase.Seconds, answer,
                    watcher.TakeLongestWait());
        // Shows the line at once, even when the output goes to a pipe and the next step takes
        // long.
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long megabytes = kDefaultMegabytes;
    if (argc > 2 || (argc == 2 && !ParseCount(argv[1], 1, 100, megabytes))) {
        std::fprintf(stderr, "usage: %s [megabytes 1..100]\n", kTool);
        return 2;
    }
    // Exit codes: 0 when the steps ran, 1 when the setup failed, 2 for wrong arguments.
    return RunAll(megabytes) ? 0 : 1;
}
