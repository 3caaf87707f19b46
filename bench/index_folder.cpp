// A folder of generated text documents (English and Russian, in code page 1251, about 2 KB
// each) indexed end to end: by our data module (walk, converter, record store and index
// server), by omindex on a UTF-8 copy and by recollindex on the 1251 files, each in a child
// process of its own; then an unchanged re-scan of the same tree by each. Our child ends only
// once the posting file its indexing asked for is built, so that its peak memory and processor
// time take it in; its rate counts the indexing alone. omindex's database is measured as
// omindex leaves it and after xapian-compact. Each child's bytes written are read from
// /proc/<child>/io before it is reaped: the bytes its write calls handed over (wchar), the
// bytes of the file pages they dirtied (write_bytes), which a small write to a page that was
// flushed since counts whole again, and of those the ones that reach the disk (less the
// pages of deleted or cut files that were dropped before they were written out).
// With "ours" after the count, the peers are left out (a large zone takes them long).
// Usage: index_folder [documents [ours]].
#include "bench/FolderCorpus.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr const char* kTool = "index_folder";
constexpr long kDefaultDocuments = 20000;

// What one measured child reports: wall time and its peak resident memory.
struct Run {
    double Seconds = 0;
    double CpuSeconds = 0; // user and system, of every thread
    long PeakKb = 0;
    bool Done = false;
    double IndexedSeconds = 0; // ours: until the indexing (or update) returned, in the child
    uint64_t WrittenBytes = 0; // handed to write calls, by the child's own threads
    uint64_t DirtiedBytes = 0; // of the file pages those writes dirtied
    uint64_t DroppedBytes = 0; // of those pages, dropped before they reached the disk
    uint64_t StoredBytes() const { return DirtiedBytes - std::min(DroppedBytes, DirtiedBytes); }
};

// Reads the bytes written of an ended child that is not yet reaped; zeros when missing.
void ReadWrittenBytes(pid_t child, Run& run) {
    std::ifstream io("/proc/" + std::to_string(child) + "/io");
    for (std::string line; std::getline(io, line);) {
        const auto value = [&line](size_t at) {
            return std::strtoull(line.c_str() + at, nullptr, 10);
        };
        if (line.compare(0, 6, "wchar:") == 0)
            run.WrittenBytes = value(6);
        else if (line.compare(0, 12, "write_bytes:") == 0)
            run.DirtiedBytes = value(12);
        else if (line.compare(0, 22, "cancelled_write_bytes:") == 0)
            run.DroppedBytes = value(22);
    }
}

// Runs body in a child; the wall time and peak memory come from the parent's clock and wait4.
template <class Body> Run Measure(Body&& body) {
    Run run;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const bool ran = body();
        std::fflush(nullptr);
        _exit(ran ? 0 : 1);
    }
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) == 0)
        ReadWrittenBytes(child, run);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakKb = usage.ru_maxrss;
    run.CpuSeconds = bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
    run.Done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Another program, its output to a log file.
Run MeasureProgram(const std::vector<std::string>& arguments, const fs::path& log) {
    return Measure([&]() -> bool { ExecLogged(arguments, log); });
}

// Our re-scan in a child, as the peers' run as programs; also how long the update itself took
// (the rest is the child's start and end).
Run RescanOurs(SharedArray<double>& updatedAfter) {
    Run run = Measure([&] {
        const auto start = std::chrono::steady_clock::now();
        KyDataModule module(kInitText);
        const bool unchanged = module.Update("Bench") && module.DescList->Count() == 0;
        updatedAfter[0] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return unchanged;
    });
    run.IndexedSeconds = updatedAfter[0];
    return run;
}

// The time the rate counts: ours its indexing, a peer its whole run.
double IndexingSeconds(const Run& run) {
    return run.IndexedSeconds > 0 ? run.IndexedSeconds : run.Seconds;
}

double DocumentsPerSecond(long documents, const Run& run) {
    const double seconds = IndexingSeconds(run);
    return seconds > 0 ? static_cast<double>(documents) / seconds : 0;
}

void Print(const char* engine, long documents, const Run& run, uint64_t bytes) {
    // The processor time is printed too: on a busy machine the wall time says little.
    std::printf("%-12s %8.0f documents/s  %8.1f MB on disk  %8.1f MB written (%.1f MB of pages "
                "dirtied, %.1f MB to disk)  %8.1f MB peak memory  (%.1f s, %.1f s of processor "
                "time)\n",
                engine, DocumentsPerSecond(documents, run), Megabytes(bytes),
                Megabytes(run.WrittenBytes), Megabytes(run.DirtiedBytes),
                Megabytes(run.StoredBytes()), static_cast<double>(run.PeakKb) / 1024.0,
                IndexingSeconds(run), run.CpuSeconds);
}

// An unchanged re-scan beside the same engine's indexing.
void PrintRescan(const char* engine, const Run& rescan, const Run& indexing) {
    std::printf("%-12s unchanged re-scan %6.3f s%s  %8.1f MB peak memory (indexing %.1f MB)  "
                "(%.3f s of processor time",
                engine, rescan.Seconds, rescan.Done ? "" : " (failed)",
                static_cast<double>(rescan.PeakKb) / 1024.0,
                static_cast<double>(indexing.PeakKb) / 1024.0, rescan.CpuSeconds);
    if (rescan.IndexedSeconds > 0)
        std::printf(", %.3f s until the update returned", rescan.IndexedSeconds);
    std::printf(")\n");
}

void Ratio(const char* what, double ours, double peer) {
    std::printf("%-44s %6.2f\n", what, peer > 0 ? ours / peer : 0);
}

} // namespace

int main(int argc, char** argv) {
    long documents = kDefaultDocuments;
    if ((argc > 1 && !ParseCount(argv[1], 1, 2000000, documents)) ||
        (argc > 2 && std::strcmp(argv[2], "ours") != 0) || argc > 3)
        return Fail(kTool, "usage: index_folder [documents [ours]]") ? 0 : 2;
    const bool peers = argc <= 2;
    TempFolder tmp;
    CorpusFolders corpus;
    if (!WriteCorpusFolders(tmp, documents, corpus))
        return Fail(kTool, "no temporary folder") ? 0 : 1;
    std::printf("%ld documents, %.1f MB in code page 1251\n", documents,
                Megabytes(FolderBytes(corpus.Ansi)));
    if (!RunInChild(kTool, [] { return InstallProgramFolder(kTool); }))
        return 1;

    SharedArray<double> indexedAfter(1);
    SharedArray<double> updatedAfter(1);
    if (!indexedAfter.Usable() || !updatedAfter.Usable())
        return Fail(kTool, "no shared memory") ? 0 : 1;
    Run ours = Measure([&] {
        const auto start = std::chrono::steady_clock::now();
        const bool indexed = IndexFolderZone(kTool, corpus.Ansi, corpus.Zones);
        indexedAfter[0] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return indexed && WaitForPostingBuilds(kTool);
    });
    ours.IndexedSeconds = indexedAfter[0];
    const uint64_t oursBytes = FolderBytes(corpus.Zones / "Bench");
    if (!peers) {
        if (!ours.Done)
            Fail(kTool, "our indexing failed");
        Print("ours", documents, ours, oursBytes);
        const Run oursAgain = RescanOurs(updatedAfter);
        PrintRescan("ours", oursAgain, ours);
        return ours.Done && oursAgain.Done ? 0 : 1;
    }
    const fs::path xapianDb = tmp.Path() / "omindex-db";
    const fs::path compact = tmp.Path() / "omindex-compact";
    const fs::path log = tmp.Path() / "peers.log";
    const Run omindex = MeasureProgram(
        {"omindex", "--db", xapianDb.string(), "--url", "/", corpus.Utf8.string()}, log);
    const uint64_t omindexBytes = fs::exists(xapianDb) ? FolderBytes(xapianDb) : 0;
    MeasureProgram({"xapian-compact", xapianDb.string(), compact.string()}, log);
    const uint64_t compactedBytes = fs::exists(compact) ? FolderBytes(compact) : 0;
    const fs::path recollConfig = tmp.Path() / "recoll";
    fs::create_directories(recollConfig);
    std::ofstream(recollConfig / "recoll.conf")
        << "topdirs = " << corpus.Ansi.string() << "\ndefaultcharset = CP1251\n";
    const Run recoll = MeasureProgram({"recollindex", "-c", recollConfig.string()}, log);
    const uint64_t recollBytes =
        fs::exists(recollConfig / "xapiandb") ? FolderBytes(recollConfig / "xapiandb") : 0;

    if (!ours.Done)
        Fail(kTool, "our indexing failed");
    if (!omindex.Done || !recoll.Done)
        Fail(kTool, "a peer failed or is not installed (scripts/install-deps.sh bench); see " +
                        log.string());
    Print("ours", documents, ours, oursBytes);
    std::printf("%-12s the posting file built %.1f s after the indexing returned; the peak "
                "memory and processor time include it\n",
                "ours", ours.Seconds - ours.IndexedSeconds);
    Print("omindex", documents, omindex, omindexBytes);
    std::printf("%-12s %8.1f MB on disk after xapian-compact\n", "omindex",
                Megabytes(compactedBytes));
    Print("recollindex", documents, recoll, recollBytes);
    Ratio("documents/s ours/omindex", DocumentsPerSecond(documents, ours),
          DocumentsPerSecond(documents, omindex));
    Ratio("documents/s ours/recollindex", DocumentsPerSecond(documents, ours),
          DocumentsPerSecond(documents, recoll));
    Ratio("size on disk ours/omindex as it leaves it", static_cast<double>(oursBytes),
          static_cast<double>(omindexBytes));
    Ratio("size on disk ours/omindex compacted", static_cast<double>(oursBytes),
          static_cast<double>(compactedBytes));
    Ratio("size on disk ours/recollindex", static_cast<double>(oursBytes),
          static_cast<double>(recollBytes));
    Ratio("bytes written/size on disk ours", static_cast<double>(ours.WrittenBytes),
          static_cast<double>(oursBytes));
    Ratio("pages dirtied/size on disk ours", static_cast<double>(ours.DirtiedBytes),
          static_cast<double>(oursBytes));
    Ratio("bytes to disk/size on disk ours", static_cast<double>(ours.StoredBytes()),
          static_cast<double>(oursBytes));
    Ratio("bytes to disk/size on disk omindex", static_cast<double>(omindex.StoredBytes()),
          static_cast<double>(omindexBytes));
    Ratio("bytes to disk/size on disk recollindex", static_cast<double>(recoll.StoredBytes()),
          static_cast<double>(recollBytes));
    Ratio("bytes written/size on disk omindex", static_cast<double>(omindex.WrittenBytes),
          static_cast<double>(omindexBytes));
    Ratio("bytes written/size on disk recollindex", static_cast<double>(recoll.WrittenBytes),
          static_cast<double>(recollBytes));
    Ratio("peak memory ours/omindex", static_cast<double>(ours.PeakKb),
          static_cast<double>(omindex.PeakKb));
    Ratio("peak memory ours/recollindex", static_cast<double>(ours.PeakKb),
          static_cast<double>(recoll.PeakKb));

    const Run oursAgain = RescanOurs(updatedAfter);
    const Run omindexAgain = MeasureProgram(
        {"omindex", "--db", xapianDb.string(), "--url", "/", corpus.Utf8.string()}, log);
    const Run recollAgain = MeasureProgram({"recollindex", "-c", recollConfig.string()}, log);
    PrintRescan("ours", oursAgain, ours);
    PrintRescan("omindex", omindexAgain, omindex);
    PrintRescan("recollindex", recollAgain, recoll);
    Ratio("re-scan time ours/omindex", oursAgain.Seconds, omindexAgain.Seconds);
    Ratio("re-scan time ours/recollindex", oursAgain.Seconds, recollAgain.Seconds);
    Ratio("re-scan peak memory ours/our indexing's", static_cast<double>(oursAgain.PeakKb),
          static_cast<double>(ours.PeakKb));
    Ratio("re-scan peak memory ours/omindex's re-scan", static_cast<double>(oursAgain.PeakKb),
          static_cast<double>(omindexAgain.PeakKb));
    return ours.Done && oursAgain.Done ? 0 : 1;
}
