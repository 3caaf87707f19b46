// Any query text on a small indexed zone: parsed and searched as a result page does, it gives
// a status and a result within the translator's caps, never a crash or a hang. Drive C: maps
// into a private folder, so nothing a query names can reach the machine's own files.
#include "core/KyDataModule.h"
#include "core/KyDataSources.h"
#include "core/KyQueryProxy.h"
#include "fuzz/FuzzFolder.h"
#include "kernel/Appdef.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/com/ComRuntime.h"
#include "platform/vcl/TStringList.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace {

const char* const kInitText =
    "Vendor=Ombrelux\nName=Intranet Kestrova\nVersion=4.5.0\nUserRegKey=HKLM";
// Repeats the vendor, name and version given in kInitText, so a change to one of them has to be
// made in both strings.
const char* const kProgramKey = "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0";

// Also the highest document ID a search may return. If it is raised without adding a text, the
// last entries of kTexts are null and the fixture builds a std::string from a null pointer.
constexpr int kDocuments = 6;
const char* const kTexts[kDocuments] = {
    "The red car stops near the house.",
    "A red house and a blue car, parked.",
    "Supercalifragilisticexpialidocious is a long word of a song.",
    "Green car. A car again, and again a car; or not.",
    "\xC5\xEB\xEA\xE0 \xE2 \xEB\xE5\xF1\xF3, \xB8\xEB\xEA\xE0 \xE7\xE8\xEC\xEE\xE9.",
    "Size 100 - 2000 bytes, dated 2024.01.31: title and name.",
};

// Found relative to this source file through __FILE__, so the source tree must still be in place
// when the fuzzer runs, and a relative __FILE__ also depends on the working directory.
std::string Shipped(const std::string& relative) {
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path() / "..";
    return FileBytes((root / relative).string());
}

void WriteList(const std::string& key, const std::vector<std::string>& items) {
    TStringList list;
    for (const std::string& item : items)
        list.Add(item);
    RegWriteList(HKEY_LOCAL_MACHINE, key, list);
}

// Members are destroyed in reverse order, so the module goes before the folder that holds its
// zone. The area is a plain pointer obtained from the module's kernel and is not freed here.
struct Fixture {
    Fixture() : folder("query"), root(folder.Root()) {
        // The environment is set before the first registry write below, so that the registry and
        // cache paths already point into the private folder.
        setenv("KESTRO_REGISTRY", (root + "/registry").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("KESTRO_MOUNTS", "/dev/null", 1);
        for (const char* dir : {"/registry", "/cache", "/SubjectAreas", "/Dict", "/zones", "/docs"})
            mkdir((root + dir).c_str(), 0700);
        RegWriteString(HKEY_LOCAL_MACHINE, "SYSTEM\\Drives", "C:", root);
        for (const char* file : {"SubjectAreas/Documents.ini", "Dict/Dict.ini", "Dict/wrdend.wrd",
                                 "Dict/wrdexept.wrd", "Dict/wrdstop.wrd"}) {
            const std::string bytes = Shipped(std::string("program/") + file);
            // An empty result counts as a missing file: stopping here keeps the inputs from
            // running on a half-built zone.
            if (bytes.empty())
                std::abort();
            PutFile(root + "/" + file, bytes);
        }
        for (int i = 0; i < kDocuments; ++i)
            PutFile(root + "/docs/d" + std::to_string(i) + ".txt", std::string(kTexts[i]) + "\r\n");
        ProgramDir = "C:";
        DefaultDBPath = "C:\\zones";
        RegWriteString(HKEY_LOCAL_MACHINE, kProgramKey, "Path", "C:\\");
        WriteList(std::string(kProgramKey) + "\\SubjectAreas", {"Documents"});
        const std::string types = std::string(kProgramKey) + "\\DataSources";
        WriteList(types, {"KyFiles,18,File system", "KyText,16,Text documents"});
        WriteList(types + "\\KyText", {"KyText,16,.txt"});
        // The library is named through drive C:, so it comes into the private folder.
        std::error_code copied;
        std::filesystem::copy_file(KESTRO_COMDS4_LIBRARY, root + "/libKyComDS4.so", copied);
        // Despite its name, copied holds the error of the copy and is true when it failed;
        // registration is then skipped.
        if (copied || RegisterServerLibrary("C:\\libKyComDS4.so") != S_OK)
            std::abort();
        module = std::make_unique<KyDataModule>(kInitText);
        if (!module->CreateBase("zone", "", "Zone", "KyDataServer44", "Documents"))
            std::abort();
        KyDataSources program("");
        KyObject* text = program.FindByExtension(".txt");
        if (!text)
            std::abort();
        program.Active.AddCopy(text);
        // Saved under the zone's path first, because zoneTypes is read from that same path below.
        program.SaveActiveToIni("C:\\zones\\zone");
        KyRecBlock include("DescInclude");
        include.AddValue("KyFiles", "")->Title = "C:\\docs";
        const KyRecBlock exclude("DescExclude");
        module->SetBaseScope("zone", include, exclude);
        KyDataSources zoneTypes("C:\\zones\\zone");
        // Indexing runs only if the preview returned 1, as || stops at the first failure.
        if (module->Preview(PRC_STATE_PREVIEW, "zone", include, exclude, zoneTypes) != 1 ||
            module->Indexing(PRC_STATE_INDEX, "zone", include, exclude, zoneTypes) != 1)
            std::abort();
        area = module->Kernel->FindSubjectArea("Documents");
        if (!area)
            std::abort();
    }
    const FuzzFolder folder;
    const std::string root;
    std::unique_ptr<KyDataModule> module;
    KySubjectArea* area = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once, on the first input; all later inputs search the same zone.
    static Fixture fixture;
    const std::string query(reinterpret_cast<const char*>(data), size);
    KyQueryProxy proxy("QueryProxy", fixture.area, query);
    if (proxy.Status != 1) {
        // The constructor has already set Status. A query that fails must do so with one of these
        // three codes and leave no terms behind.
        const bool refused = proxy.Status == kQueryRefused || proxy.Status == kQueryTooComplex ||
                             proxy.Status == kQueryTooLong;
        if (!refused || proxy.Count() != 0)
            std::abort();
        return 0;
    }
    if (proxy.Count() > QLTranslator::kMaxTerms)
        std::abort();
    proxy.ZoneName = "zone";
    const int status = fixture.module->Search(proxy);
    // A sound zone answers every query: done, or no term known.
    if (status != 1 && status != 148)
        std::abort();
    std::unordered_set<int> seen;
    for (int i = 0; i < proxy.Result.Count(); ++i) {
        const int id = proxy.Result.Get(i);
        // IDs must lie in 1 to 6 and occur once: a result of 3, 5, 3 aborts at the second 3, where
        // insert reports that nothing was added.
        if (id < 1 || id > kDocuments || !seen.insert(id).second)
            std::abort();
    }
    if (status == 148 && proxy.Result.Count() != 0)
        std::abort();
    // Runs on an empty result too. Since duplicates have aborted above, seen.size() is the count
    // before sorting, so a lost or added entry shows up; the IDs themselves are not compared
    // again.
    fixture.module->SortResults("zone", proxy.Result, "SIZE", true);
    if (proxy.Result.Count() != static_cast<int>(seen.size()))
        std::abort();
    return 0;
}
