/*
 * Keeps the list of a zone's chunk files in step with a section of the ini file and limits how
 * many stay open. Load merges the listed files into the items already held and sorts them by Id;
 * AddNewChunk needs that order, since it numbers the next file from the last item. Save writes the
 * whole list back, and a new chunk is kept only if that succeeds. OpenChunk and RefreshOpenChunks
 * share recentlyUsed_, which runs from the longest unused to the latest.
 */
#include "kernel/KyStorageChunkAdapter.h"

#include "kernel/KyIniUtils.h"
#include "kernel/KyListEntries.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TIniFile.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Enough for the chunk being filled and the few that searches read at once; every store
// holds its own, and a server has a store per zone and connection.
constexpr size_t kMostOpenChunks = 4;

// The file name of a listed path, whichever separator the path was written with.
std::string ListedFileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

KyStorageChunkAdapter::KyStorageChunkAdapter(const std::string& iniPath, const std::string& folder)
    : KyClassAdapter<TChunk>("StorageChunks"), IniPath(iniPath), Folder(folder) {}

int KyStorageChunkAdapter::Load() {
    const int before = Count();
    std::vector<std::unique_ptr<TChunk>> chunks;
    chunks.reserve(static_cast<size_t>(before)); // taking the items over cannot throw then
    for (int i = 0; i < before; ++i)
        chunks.emplace_back(Get(i));
    ClearList();
    const auto known = [&chunks](const auto& same) {
        return std::any_of(chunks.begin(), chunks.end(), same);
    };
    TStringList entries;
    ReadIniList(IniPath, Name, entries);
    for (int i = 0; i < entries.Count(); ++i) {
        const std::string& entry = entries.Strings(i);
        const size_t comma = entry.find(',');
        const std::string fileName = ListedFileName(Trim(entry.substr(0, comma)));
        // Only the listed file name counts, joined to the current folder, so a list written for
        // another folder still finds its chunks here.
        const std::string path = Folder + "\\" + fileName;
        // A chunk already held keeps its object, so pointers to it in recentlyUsed_ stay valid.
        if (fileName.empty() || known([&path](const auto& c) { return c->Name == path; }))
            continue;
        auto chunk = std::make_unique<TChunk>(path, false);
        const int id = chunk->Id;
        if (chunk->Status == CHUNK_ERR_NUMBER || known([id](const auto& c) { return c->Id == id; }))
            continue;
        // "Stor_2.CNK,5,A,B" gives Flags 5 and Title "A,B": only the first two commas separate.
        if (comma != std::string::npos) {
            const std::string rest = entry.substr(comma + 1);
            const size_t second = rest.find(',');
            chunk->Flags = StrToIntDef(rest.substr(0, second), 0);
            if (second != std::string::npos)
                chunk->Title = rest.substr(second + 1);
        }
        chunks.push_back(std::move(chunk));
    }
    std::sort(chunks.begin(), chunks.end(),
              [](const auto& a, const auto& b) { return a->Id < b->Id; });
    for (auto& chunk : chunks)
        Add(chunk.release());
    return Count() - before;
}

TChunk* KyStorageChunkAdapter::AddNewChunk() {
    // Counts on from the highest Id, so gaps below it are not filled: after 0, 1 and 6 comes 7.
    int number = Count() > 0 ? Get(Count() - 1)->Id + 1 : 0;
    std::string path;
    for (; number <= CHUNK_HIGHEST_NUMBER; ++number) {
        path = Folder + "\\Stor_" + std::to_string(number) + ".CNK";
        if (!FileExists(path))
            break;
        PlatformLog("Storage: " + path + " exists but is not listed; its number is passed over");
    }
    if (number > CHUNK_HIGHEST_NUMBER) {
        Status = 2;
        PlatformLog("Storage: no chunk number left in " + Folder);
        return nullptr;
    }
    auto chunk = std::make_unique<TChunk>(path, true);
    if (chunk->Status != 1) {
        Status = chunk->Status;
        return nullptr;
    }
    // Added before Save, which writes only what the list holds; a failed Save takes it out again.
    Add(chunk.get());
    TChunk* added = chunk.release();
    if (!Save()) {
        Status = 2;
        Delete(Count() - 1);
        DeleteFileA(path); // made just now and never listed: it holds nothing
        return nullptr;
    }
    return added;
}

bool KyStorageChunkAdapter::Save() {
    TIniFile ini(IniPath);
    bool written = ini.WriteInteger(Name, "Count", Count());
    for (int i = 0; i < Count(); ++i) {
        const TChunk* chunk = Get(i);
        std::string entry = chunk->Name;
        if (chunk->Flags != 0 || !chunk->Title.empty())
            entry += "," + std::to_string(chunk->Flags) + "," + chunk->Title;
        // The write stands before "&& written", so one failure does not keep the later entries
        // from being written.
        written = ini.WriteString(Name, ListEntryName(i), entry) && written;
    }
    return written;
}

int KyStorageChunkAdapter::OpenChunk(TChunk* chunk) {
    // Taken out first, so a chunk is never listed twice and one that fails to open is not listed
    // at all.
    std::erase(recentlyUsed_, chunk);
    if (!chunk->Open())
        return 0;
    recentlyUsed_.push_back(chunk);
    // Closes from the oldest on, passing over chunks with gathered data and never reaching the one
    // just opened. With five open and the oldest gathering, the second is closed; if all the older
    // ones gather, the limit is exceeded.
    for (auto old = recentlyUsed_.begin();
         recentlyUsed_.size() > kMostOpenChunks && old + 1 != recentlyUsed_.end();) {
        if ((*old)->HasGathered()) {
            ++old;
            continue;
        }
        (*old)->Close();
        old = recentlyUsed_.erase(old);
    }
    return 1;
}

void KyStorageChunkAdapter::RefreshOpenChunks() {
    std::erase_if(recentlyUsed_, [](TChunk* chunk) {
        if (chunk->Refresh())
            return false;
        chunk->Close();
        return true;
    });
}
