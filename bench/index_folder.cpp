// A folder of generated text documents (English and Russian, in code page 1251, about 2 KB
// each) indexed end to end: by our data module (walk, converter, record store and index
// server), by omindex on a UTF-8 copy and by recollindex on the 1251 files, each in a child
// process of its own; then an unchanged re-scan of the same tree by each.
// Usage: index_folder [documents].
#include "bench/BenchHarness.h"
#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/com/ComRuntime.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/WinPaths.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr const char* kTool = "index_folder";
constexpr uint64_t kSeed = 20261216;
constexpr long kDefaultDocuments = 20000;
constexpr long kDocumentsPerFolder = 500;
constexpr size_t kVocabulary = 20000; // words of each language
constexpr size_t kDocumentBytes = 2048;

// What one measured child reports: wall time and its peak resident memory.
struct Run {
    double Seconds = 0;
    long PeakKb = 0;
    bool Done = false;
};

// Syllables of each language; Russian ones are 1251 bytes.
const char* const kLatin[] = {"ka",  "to",  "re",  "mi",  "sa",  "no", "lu", "ve", "dor",
                              "pin", "ter", "gal", "bro", "sti", "an", "el", "om", "ul"};
const char* const kCyrillic[] = {"\xEA\xE0",     "\xF2\xEE",     "\xF0\xE5",     "\xEC\xE8",
                                 "\xF1\xE0",     "\xED\xEE",     "\xEB\xF3",     "\xE2\xE5",
                                 "\xE4\xEE\xF0", "\xEF\xE8\xED", "\xF2\xE5\xF0", "\xE3\xE0\xEB",
                                 "\xE1\xF0\xEE", "\xF1\xF2\xE8", "\xE0\xED",     "\xFD\xEB"};

std::vector<std::string> MakeWords(Random& random, const char* const* syllables, size_t count) {
    std::vector<std::string> words;
    for (size_t i = 0; i < kVocabulary; ++i) {
        std::string word;
        const uint64_t parts = 2 + random.Below(3);
        for (uint64_t p = 0; p < parts; ++p)
            word += syllables[random.Below(count)];
        words.push_back(word);
    }
    return words;
}

// A rank drawn from a Zipf-like law: frequent words first.
size_t ZipfRank(Random& random) {
    const double u = random.Unit();
    return static_cast<size_t>(std::pow(static_cast<double>(kVocabulary), u)) - 1;
}

bool WriteCorpus(const fs::path& ansi, const fs::path& utf8, long documents) {
    Random random(kSeed);
    const auto english = MakeWords(random, kLatin, std::size(kLatin));
    const auto russian = MakeWords(random, kCyrillic, std::size(kCyrillic));
    for (long d = 0; d < documents; ++d) {
        const std::string folder = "f" + std::to_string(d / kDocumentsPerFolder);
        const std::string name = "doc" + std::to_string(d) + ".txt";
        const auto& words = random.Below(100) < 60 ? english : russian;
        std::string text;
        while (text.size() < kDocumentBytes) {
            text += words[ZipfRank(random)];
            text += random.Below(12) == 0 ? ".\r\n" : " ";
        }
        fs::create_directories(ansi / folder);
        fs::create_directories(utf8 / folder);
        std::ofstream(ansi / folder / name, std::ios::binary) << text;
        std::string utf8Text;
        AnsiToUtf8(text, utf8Text);
        std::ofstream(utf8 / folder / name, std::ios::binary) << utf8Text;
    }
    return true;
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
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakKb = usage.ru_maxrss;
    run.Done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Another program, its output to a log file.
Run MeasureProgram(const std::vector<std::string>& arguments, const fs::path& log) {
    return Measure([&] {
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
        return false;
    });
}

std::string WinForm(const fs::path& path) {
    std::string win;
    LinuxPathToWin(path.string(), win);
    return win;
}

void WriteList(HKEY hive, const std::string& key, const std::vector<std::string>& items) {
    TStringList list;
    for (const std::string& item : items)
        list.Add(item);
    RegWriteList(hive, key, list);
}

// What the installer step records for the program folder of the build.
bool Install() {
    ProgramDir = WinForm(KESTRO_PROGRAM_FOLDER);
    LoadProgramDefinition(kInitText);
    ProgramDir = WinForm(KESTRO_PROGRAM_FOLDER);
    const std::string key = ProgramKey();
    RegWriteString(HKEY_LOCAL_MACHINE, key, "Path", ProgramDir);
    WriteList(HKEY_LOCAL_MACHINE, key + "\\SubjectAreas", {"Documents"});
    WriteList(HKEY_LOCAL_MACHINE, key + "\\DataSources", {"KyFiles,18,Files", "KyText,16,Text"});
    WriteList(HKEY_LOCAL_MACHINE, key + "\\DataSources\\KyText", {"KyText,16,.txt"});
    return RegisterServerLibrary(ProgramDir + "\\libKyComDS4.so") == S_OK ||
           Fail(kTool, "cannot register the document-source library");
}

bool IndexOurs(const fs::path& corpus, const fs::path& zones) {
    KyDataModule module(kInitText);
    const std::string zone = "Bench";
    if (!module.CreateBase(zone, WinForm(zones), "Bench", "KyDataServer44", "Documents"))
        return Fail(kTool, "CREATE BASE failed");
    KyDataSources types("");
    types.Active.AddCopy(types.FindByExtension(".txt"));
    types.SaveActiveToIni(WinForm(zones / zone));
    KyRecBlock include("DescInclude");
    include.AddValue("KyFiles", "")->Title = WinForm(corpus);
    const KyRecBlock exclude("DescExclude");
    module.SetBaseScope(zone, include, exclude);
    KyDataSources zoneTypes(WinForm(zones / zone));
    try {
        return module.Preview(PRC_STATE_PREVIEW, zone, include, exclude, zoneTypes) == 1 &&
               module.Indexing(PRC_STATE_INDEX, zone, include, exclude, zoneTypes) == 1;
    } catch (const std::exception& e) {
        return Fail(kTool, e.what());
    }
}

bool RescanOurs() {
    KyDataModule module(kInitText);
    return module.Update("Bench") && module.DescList->Count() == 0;
}

void Print(const char* engine, long documents, const Run& run, uint64_t bytes) {
    std::printf("%-12s %8.0f documents/s  %8.1f MB on disk  %8.1f MB peak memory  (%.1f s)\n",
                engine, run.Seconds > 0 ? static_cast<double>(documents) / run.Seconds : 0,
                Megabytes(bytes), static_cast<double>(run.PeakKb) / 1024.0, run.Seconds);
}

void Ratio(const char* what, double ours, double peer) {
    std::printf("%-44s %6.2f\n", what, peer > 0 ? ours / peer : 0);
}

} // namespace

int main(int argc, char** argv) {
    long documents = kDefaultDocuments;
    if (argc > 1 && !ParseCount(argv[1], 1, 2000000, documents))
        return Fail(kTool, "usage: index_folder [documents]") ? 0 : 2;
    TempFolder tmp;
    if (!tmp.UseAsRegistry())
        return Fail(kTool, "no temporary folder") ? 0 : 1;
    const fs::path ansi = tmp.Path() / "corpus";
    const fs::path utf8 = tmp.Path() / "corpus-utf8";
    const fs::path zones = tmp.Path() / "zones";
    fs::create_directories(zones);
    WriteCorpus(ansi, utf8, documents);
    std::printf("%ld documents, %.1f MB in code page 1251\n", documents,
                Megabytes(FolderBytes(ansi)));
    if (!RunInChild(kTool, Install))
        return 1;

    const Run ours = Measure([&] { return IndexOurs(ansi, zones); });
    const uint64_t oursBytes = FolderBytes(zones / "Bench");
    const fs::path xapianDb = tmp.Path() / "omindex-db";
    const fs::path compact = tmp.Path() / "omindex-compact";
    const fs::path log = tmp.Path() / "peers.log";
    const Run omindex =
        MeasureProgram({"omindex", "--db", xapianDb.string(), "--url", "/", utf8.string()}, log);
    MeasureProgram({"xapian-compact", xapianDb.string(), compact.string()}, log);
    const uint64_t omindexBytes = fs::exists(compact) ? FolderBytes(compact) : 0;
    const fs::path recollConfig = tmp.Path() / "recoll";
    fs::create_directories(recollConfig);
    std::ofstream(recollConfig / "recoll.conf")
        << "topdirs = " << ansi.string() << "\ndefaultcharset = CP1251\n";
    const Run recoll = MeasureProgram({"recollindex", "-c", recollConfig.string()}, log);
    const uint64_t recollBytes =
        fs::exists(recollConfig / "xapiandb") ? FolderBytes(recollConfig / "xapiandb") : 0;

    if (!ours.Done)
        Fail(kTool, "our indexing failed");
    if (!omindex.Done || !recoll.Done)
        Fail(kTool, "a peer failed or is not installed (scripts/install-deps.sh bench); see " +
                        log.string());
    Print("ours", documents, ours, oursBytes);
    Print("omindex", documents, omindex, omindexBytes);
    Print("recollindex", documents, recoll, recollBytes);
    const double oursRate = ours.Seconds > 0 ? documents / ours.Seconds : 0;
    const double omindexRate = omindex.Seconds > 0 ? documents / omindex.Seconds : 0;
    const double recollRate = recoll.Seconds > 0 ? documents / recoll.Seconds : 0;
    Ratio("documents/s ours/omindex", oursRate, omindexRate);
    Ratio("documents/s ours/recollindex", oursRate, recollRate);
    Ratio("size on disk ours/omindex compacted", static_cast<double>(oursBytes),
          static_cast<double>(omindexBytes));
    Ratio("size on disk ours/recollindex", static_cast<double>(oursBytes),
          static_cast<double>(recollBytes));
    Ratio("peak memory ours/omindex", static_cast<double>(ours.PeakKb),
          static_cast<double>(omindex.PeakKb));
    Ratio("peak memory ours/recollindex", static_cast<double>(ours.PeakKb),
          static_cast<double>(recoll.PeakKb));

    const Run oursAgain = Measure(RescanOurs);
    const Run omindexAgain =
        MeasureProgram({"omindex", "--db", xapianDb.string(), "--url", "/", utf8.string()}, log);
    const Run recollAgain = MeasureProgram({"recollindex", "-c", recollConfig.string()}, log);
    std::printf("unchanged re-scan: ours %.2f s%s, omindex %.2f s, recollindex %.2f s\n",
                oursAgain.Seconds, oursAgain.Done ? "" : " (failed)", omindexAgain.Seconds,
                recollAgain.Seconds);
    Ratio("re-scan time ours/recollindex", oursAgain.Seconds, recollAgain.Seconds);
    return ours.Done ? 0 : 1;
}
