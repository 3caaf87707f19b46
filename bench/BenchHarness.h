// What every benchmark here runs on: a private temporary folder and registry, the shipped
// program folder with a new zone, seeded draws, per-phase clocks, and engines run in child
// processes of their own that report into memory shared with the parent.
#pragma once

#include "kernel/Appdef.h"
#include "kernel/IKyDataSource.h"
#include "kernel/KyDataSet.h"
#include "kernel/KySubjectArea.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

inline constexpr const char* kInitText =
    "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=" KESTRO_VERSION "\nUserRegKey=HKLM";

inline bool Fail(const char* tool, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    return false;
}

class Random {
public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    // mt19937_64's output is the same everywhere; the modulo bias is far below what matters.
    uint64_t Below(uint64_t bound) { return engine_() % bound; }
    // In [0, 1), from the top 53 bits, so that it does not depend on the library's
    // distributions either.
    double Unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

private:
    std::mt19937_64 engine_;
};

// A document date as the converters give it, "yyyy.mm.dd", in 1998..2024.
inline std::string RandomDate(Random& random) {
    const int year = 1998 + static_cast<int>(random.Below(27));
    const int month = 1 + static_cast<int>(random.Below(12));
    const int day = 1 + static_cast<int>(random.Below(28));
    char date[16];
    std::snprintf(date, sizeof date, "%04d.%02d.%02d", year, month, day);
    return date;
}

inline uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    return hash;
}

inline constexpr uint64_t kFnvStart = 0xCBF29CE484222325ULL;

// A value in kB of /proc/self/status ("VmRSS", "VmHWM"), 0 when it cannot be read.
inline long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

inline uint64_t FolderBytes(const fs::path& folder) {
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

inline double Megabytes(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

struct Phase {
    long Count = 0;
    double Seconds = 0;
    double UserSeconds = 0;
    double SystemSeconds = 0;

    double Rate() const { return Seconds > 0 ? static_cast<double>(Count) / Seconds : 0; }
};

inline double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Wall and processor time of one phase: the system share shows what the file calls cost.
class PhaseClock {
public:
    PhaseClock() : start_(std::chrono::steady_clock::now()) { getrusage(RUSAGE_SELF, &usage_); }
    void Stop(Phase& phase) const {
        rusage now{};
        getrusage(RUSAGE_SELF, &now);
        phase.Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        phase.UserSeconds = Seconds(now.ru_utime) - Seconds(usage_.ru_utime);
        phase.SystemSeconds = Seconds(now.ru_stime) - Seconds(usage_.ru_stime);
    }

private:
    std::chrono::steady_clock::time_point start_;
    rusage usage_{};
};

// The registry and the engines' files, removed at the end.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestro-bench-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = fs::canonical(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& Path() const { return path_; }

    // The folder with a registry folder in it that the process uses from now on, so that a
    // benchmark never reads or writes the machine's own settings. False when either cannot
    // be made.
    bool UseAsRegistry() const {
        if (path_.empty() || !fs::create_directories(path_ / "registry"))
            return false;
        setenv("KESTRO_REGISTRY", (path_ / "registry").c_str(), 1);
        return true;
    }

private:
    fs::path path_;
};

// The shipped program folder of the build as the program definition, and a new zone folder
// with the database.ini that CREATE BASE leaves before any source of the zone has opened.
// Gives the settings text an engine of the zone is opened with ("...\nAlias=<database.ini>").
inline bool MakeZone(const char* tool, const fs::path& zone, std::string& settings) {
    std::string programDir;
    std::string zoneDir;
    fs::create_directories(zone);
    if (!LinuxPathToWin(KESTRO_PROGRAM_FOLDER, programDir) ||
        !LinuxPathToWin(zone.string(), zoneDir))
        return Fail(tool, "no Windows form for the program or zone folder");
    std::ofstream(zone / "database.ini") << "[DataBase]\r\nName=Bench\r\nSubjectArea=Documents\r\n";
    LoadProgramDefinition(kInitText);
    ProgramDir = programDir;
    settings = KernelInitText + "\nAlias=" + zoneDir + "\\database.ini";
    return true;
}

// Count objects of T in memory that a forked child writes and its parent reads.
template <class T> class SharedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a child's bytes are read as they are, and nothing is destroyed");

public:
    explicit SharedArray(size_t count) : count_(count) {
        void* memory =
            mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        items_ = static_cast<T*>(memory);
        for (size_t i = 0; i < count_; ++i)
            new (items_ + i) T();
    }
    ~SharedArray() {
        if (items_)
            munmap(items_, Bytes());
    }
    SharedArray(const SharedArray&) = delete;
    SharedArray& operator=(const SharedArray&) = delete;

    bool Usable() const { return items_ != nullptr; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    size_t Count() const { return count_; }

private:
    size_t Bytes() const { return count_ ? count_ * sizeof(T) : 1; }

    size_t count_;
    T* items_ = nullptr;
};

// Runs body (returning whether it succeeded) in a child process and waits for it. The child
// never unwinds into the parent's frames: the parent owns the temporary folder.
template <class Body> bool RunInChild(const char* tool, Body&& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return Fail(tool, "fork failed");
    if (child == 0) {
        const bool ran = body();
        std::fflush(nullptr);
        _exit(ran ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail(tool, "the benchmark child " + std::to_string(child) + " failed");
    return true;
}

// In a child: becomes another program, with its output added to a log file; 127 when it
// cannot be started.
[[noreturn]] inline void ExecLogged(const std::vector<std::string>& arguments,
                                    const fs::path& log) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Median and 99th percentile of timed runs, in milliseconds.
struct Latency {
    double MedianMs = 0;
    double P99Ms = 0;
};

inline Latency LatencyOf(std::vector<double> seconds) {
    Latency latency;
    if (seconds.empty())
        return latency;
    std::sort(seconds.begin(), seconds.end());
    latency.MedianMs = seconds[seconds.size() / 2] * 1000;
    latency.P99Ms = seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)] * 1000;
    return latency;
}

inline bool ParseCount(const char* text, long lowest, long highest, long& count) {
    char* end = nullptr;
    count = std::strtol(text, &end, 10);
    return *text && *end == '\0' && count >= lowest && count <= highest;
}

// A source opened with its settings text; empty, said, when there is none or it does not open.
template <class Source>
Source OpenSource(const char* tool, Source source, const std::string& settings,
                  const std::string& what) {
    if (!source) {
        Fail(tool, "no driver for " + what);
        return nullptr;
    }
    if (source->Open(settings.c_str()) != 1) {
        Fail(tool, what + " did not open with \"" + settings + "\"");
        return nullptr;
    }
    return source;
}

// A command set as the kernel prepares it for a source: names mapped by the subject area.
inline std::unique_ptr<KyDataSet> SourceCommand(KySubjectArea& area, const char* source,
                                                const char* table, int command) {
    auto set = std::make_unique<KyDataSet>(source);
    set->SourceName = source;
    set->TableName = table;
    set->SubjectArea = &area;
    set->Command = command;
    return set;
}

} // namespace bench
