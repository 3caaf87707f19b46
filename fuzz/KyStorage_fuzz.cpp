// Arbitrary bytes as a record store's index beside valid chunk files: opening, counting, reading
// documents by IDD, reading every document and testing flags never crash, never loop, allocate
// no more than the files hold, and change no byte of any file.
//
// The zone holds two documents: the first in chunks 0 and 1, the second in chunk 2.
#include "fuzz/FuzzFolder.h"
#include "kernel/KyDataBase.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "kernel/KyStorage.h"
#include "platform/win/MessageSink.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kMostDocuments = 8;

int Run(KyStorage& store, int command, const std::string& field,
        const std::map<std::string, std::string>& where) {
    KyDataSet set("zone");
    set.Command = command;
    set.TableName = "tbStorage";
    set.Fields->AddValue(field, "");
    for (const auto& [name, value] : where)
        set.Where->AddValue(name, value);
    const int status = store.Execute(&set);
    store.ReleaseDataSet(&set);
    return status;
}

// A zone made once per process by the store itself; its chunk files stay as they are.
class FuzzZone {
public:
    FuzzZone() : folder_("storage-fuzz"), settings_("Alias=" + folder_.WinPath("database.ini")) {
        SetPlatformLogTarget([](const std::string&) {});
        PutFile(Path("database.ini"), "[DataBase]\r\nName=zone\r\n");
        SetChunkSizeLimit(800);
        KyStorage store;
        if (store.Open(settings_.c_str()) != 1)
            std::abort();
        Insert(store, {{"one", 1}, {std::string(300, 'x'), 3}});
        Insert(store, {{"two", 1}, {"f", 2}});
        store.Close();
        for (const auto& entry : fs::directory_iterator(folder_.Root()))
            if (entry.path().filename() != "index")
                files_[entry.path()] = FileBytes(entry.path());
    }

    std::string Path(const std::string& name) const { return folder_.Path(name); }
    const char* Settings() const { return settings_.c_str(); }
    bool Unchanged() const {
        for (const auto& [path, bytes] : files_)
            if (FileBytes(path) != bytes)
                return false;
        return true;
    }

private:
    static void Insert(KyStorage& store, const std::vector<std::pair<std::string, int>>& fields) {
        KyRecBlock records;
        for (const auto& [value, rid] : fields)
            records.AddStored(static_cast<uint16_t>(rid), 0, RF_STORE, value, nullptr, 0);
        KyDataSet set("zone");
        set.Command = CMD_INSERT;
        set.TableName = "tbStorage";
        set.Records = &records;
        const int status = store.Execute(&set);
        set.Records = nullptr;
        if (status != 1)
            std::abort();
    }

    const FuzzFolder folder_;
    const std::string settings_;
    std::map<fs::path, std::string> files_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzZone zone;
    const std::string index(reinterpret_cast<const char*>(data), size);
    PutFile(zone.Path("index"), index);
    {
        KyStorage store;
        if (store.Open(zone.Settings()) == 1) {
            if (Run(store, CMD_SELECT, "Count", {}) != 1)
                std::abort();
            for (int id = 0; id <= kMostDocuments; ++id)
                Run(store, CMD_SELECT, "RData", {{"IDD", std::to_string(id)}});
            Run(store, CMD_SELECT, "RData", {});
            Run(store, CMD_SELECT, "RData", {{"Flags", "DF_DELETED RF_STORE"}});
            // A scribbled entry fails the flag test with the damage status, never a short list.
            const int active = Run(store, CMD_SELECT, "IDD", {{"Flags", "DF_ACTIVE"}});
            if (active != 1 && !IsZoneDamage(active))
                std::abort();
        }
    }
    if (FileBytes(zone.Path("index")) != index || !zone.Unchanged())
        std::abort();
    // A refused index shows a box, which the sink keeps: an input that leaves memory behind
    // makes the fuzzer run it again and search for a leak.
    ClearRecordedMessages();
    return 0;
}
