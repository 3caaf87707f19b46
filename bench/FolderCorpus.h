// The seeded folder corpus the end-to-end benchmarks share: generated text documents in
// English and Russian (code page 1251, with a UTF-8 copy for the peers), the program folder of
// the build installed into the private registry, and a zone "Bench" indexed over the folder
// through the data module.
#pragma once

#include "bench/BenchHarness.h"
#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "core/KyOptions.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/com/ComRuntime.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/WinPaths.h"

#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline constexpr uint64_t kCorpusSeed = 20261216;
inline constexpr long kDocumentsPerFolder = 500;
inline constexpr size_t kVocabulary = 20000; // words of each language
inline constexpr size_t kDocumentBytes = 2048;
inline constexpr const char* kBenchZone = "Bench";

// Syllables of each language; Russian ones are 1251 bytes.
inline const char* const kLatin[] = {"ka",  "to",  "re",  "mi",  "sa",  "no", "lu", "ve", "dor",
                                     "pin", "ter", "gal", "bro", "sti", "an", "el", "om", "ul"};
inline const char* const kCyrillic[] = {
    "\xEA\xE0",     "\xF2\xEE",     "\xF0\xE5",     "\xEC\xE8",     "\xF1\xE0",     "\xED\xEE",
    "\xEB\xF3",     "\xE2\xE5",     "\xE4\xEE\xF0", "\xEF\xE8\xED", "\xF2\xE5\xF0", "\xE3\xE0\xEB",
    "\xE1\xF0\xEE", "\xF1\xF2\xE8", "\xE0\xED",     "\xFD\xEB"};

inline std::vector<std::string> MakeWords(Random& random, const char* const* syllables,
                                          size_t count) {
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
inline size_t ZipfRank(Random& random) {
    const double u = random.Unit();
    return static_cast<size_t>(std::pow(static_cast<double>(kVocabulary), u)) - 1;
}

// The two vocabularies, drawn first from the corpus seed: the words the documents are made of.
struct FolderVocabulary {
    explicit FolderVocabulary(Random& random)
        : English(MakeWords(random, kLatin, std::size(kLatin))),
          Russian(MakeWords(random, kCyrillic, std::size(kCyrillic))) {}
    std::vector<std::string> English;
    std::vector<std::string> Russian;
};

// f<n>/doc<d>.txt under ansi (1251) and utf8 (the same texts in UTF-8).
inline bool WriteFolderCorpus(const fs::path& ansi, const fs::path& utf8, long documents) {
    Random random(kCorpusSeed);
    const FolderVocabulary vocabulary(random);
    for (long d = 0; d < documents; ++d) {
        const std::string folder = "f" + std::to_string(d / kDocumentsPerFolder);
        const std::string name = "doc" + std::to_string(d) + ".txt";
        const auto& words = random.Below(100) < 60 ? vocabulary.English : vocabulary.Russian;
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

// A folder benchmark's corpus below its temporary folder: the documents in code page 1251,
// their UTF-8 copy for the peers, and the folder the zones go in.
struct CorpusFolders {
    fs::path Ansi;
    fs::path Utf8;
    fs::path Zones;
};

// Takes the temporary folder as registry and writes the corpus into it; false when there is
// no temporary folder.
inline bool WriteCorpusFolders(const TempFolder& tmp, long documents, CorpusFolders& corpus) {
    if (!tmp.UseAsRegistry())
        return false;
    corpus = {tmp.Path() / "corpus", tmp.Path() / "corpus-utf8", tmp.Path() / "zones"};
    fs::create_directories(corpus.Zones);
    WriteFolderCorpus(corpus.Ansi, corpus.Utf8, documents);
    return true;
}

inline std::string WinForm(const fs::path& path) {
    std::string win;
    LinuxPathToWin(path.string(), win);
    return win;
}

inline void WriteRegistryList(HKEY hive, const std::string& key,
                              const std::vector<std::string>& items) {
    TStringList list;
    for (const std::string& item : items)
        list.Add(item);
    RegWriteList(hive, key, list);
}

// What the installer step records for the program folder of the build.
inline bool InstallProgramFolder(const char* tool) {
    ProgramDir = WinForm(KESTRO_PROGRAM_FOLDER);
    LoadProgramDefinition(kInitText);
    ProgramDir = WinForm(KESTRO_PROGRAM_FOLDER);
    const std::string key = ProgramKey();
    RegWriteString(HKEY_LOCAL_MACHINE, key, "Path", ProgramDir);
    WriteRegistryList(HKEY_LOCAL_MACHINE, key + "\\SubjectAreas", {"Documents"});
    WriteRegistryList(HKEY_LOCAL_MACHINE, key + "\\DataSources",
                      {"KyFiles,18,Files", "KyText,16,Text"});
    WriteRegistryList(HKEY_LOCAL_MACHINE, key + "\\DataSources\\KyText", {"KyText,16,.txt"});
    return RegisterServerLibrary(ProgramDir + "\\libKyComDS4.so") == S_OK ||
           Fail(tool, "cannot register the document-source library");
}

// What a search server child reads before it starts: the program folder, the options, and the
// subject area and index server its searches use.
inline void LoadServerSettings() {
    ProgramDir = WinForm(KESTRO_PROGRAM_FOLDER);
    LoadProgramDefinition(kInitText);
    ProgramDir = WinForm(KESTRO_PROGRAM_FOLDER);
    InstallOptions();
    RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentSA", "Documents");
    RegWriteString(HKEY_LOCAL_MACHINE, ProgramKey(), "CurrentDataServer", "KyDataServer44");
}

// The zone "Bench" under zones over the corpus folder: preview and indexing.
inline bool IndexFolderZone(const char* tool, const fs::path& corpus, const fs::path& zones) {
    KyDataModule module(kInitText);
    const std::string zone = kBenchZone;
    if (!module.CreateBase(zone, WinForm(zones), "Bench", "KyDataServer44", "Documents"))
        return Fail(tool, "CREATE BASE failed");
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
        return Fail(tool, e.what());
    }
}

// The index server builds a zone's Postings.KYP on a worker thread of the document-source
// library once its blocks have settled, after the indexing that asked for it has returned; the
// worker holds the library while it waits and works. Waits (after the data module is gone, so
// that none of its objects holds the library) until the library could be unloaded, so that an
// indexing child's time and peak memory take in its last build; false when it has not in the
// longest wait.
inline bool WaitForPostingBuilds(const char* tool) {
    // A build waits for the blocks to settle (30 s at most) before it works.
    constexpr std::chrono::seconds longest{300};
    void* library = dlopen(KESTRO_PROGRAM_FOLDER "/libKyComDS4.so", RTLD_NOW | RTLD_NOLOAD);
    const auto canUnload =
        library ? reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow")) : nullptr;
    if (!canUnload)
        return Fail(tool, "the document-source library is not loaded");
    const auto giveUp = std::chrono::steady_clock::now() + longest;
    while (canUnload() != S_OK) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return Fail(tool, "the posting file was not built in the longest wait");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    dlclose(library);
    return true;
}

// The corpus written once, indexed into our zone and into an omindex database beside it, for
// the benchmarks that query both; our zone is searched with its posting file built, as omindex's
// database is searched once omindex has ended.
inline bool BuildZoneAndOmindex(const char* tool, const TempFolder& tmp, long documents,
                                CorpusFolders& corpus, fs::path& database) {
    if (!WriteCorpusFolders(tmp, documents, corpus))
        return Fail(tool, "no temporary folder");
    const auto indexZone = [&] {
        return IndexFolderZone(tool, corpus.Ansi, corpus.Zones) && WaitForPostingBuilds(tool);
    };
    if (!RunInChild(tool, [tool] { return InstallProgramFolder(tool); }) ||
        !RunInChild(tool, indexZone))
        return false;
    database = tmp.Path() / "omindex-db";
    const std::vector<std::string> omindex = {"omindex", "--db", database.string(),
                                              "--url",   "/",    corpus.Utf8.string()};
    if (!RunInChild(tool, [&]() -> bool { ExecLogged(omindex, tmp.Path() / "omindex.log"); }))
        return Fail(tool, "omindex failed or is not installed (scripts/install-deps.sh bench)");
    return true;
}

} // namespace bench
