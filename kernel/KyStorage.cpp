#include "kernel/KyStorage.h"

#include "kernel/Appdef.h"
#include "kernel/KyBusyScope.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyDocKey.h"
#include "kernel/KyDrivers.h"
#include "kernel/KyFlags.h"
#include "kernel/KyRecBlock.h"
#include "kernel/KyStorageIndex.h"
#include "kernel/KySubjectArea.h"
#include "kernel/TIDList.h"
#include "platform/charset/Cp1251.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TIniFile.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int kIndexHeaderSize = 256;
constexpr int kEntrySize = 8;
constexpr int kTableCommands = CMD_SELECT | CMD_INSERT | CMD_UPDATE | CMD_DELETE;
constexpr int64_t kRecordOverhead = 257;
constexpr int kRecordMask = 0x3FFF;
constexpr int kDeleteDocument = 2;
constexpr int kTestFlags = 4;
// How far apart two listed documents' index entries may lie to be read together.
constexpr int64_t kEntryReadSpan = 64 * 1024;
constexpr uint32_t kEntriesAtOnce = kEntryReadSpan / kEntrySize;
// A listed ID stands for at most this many entries of the one read that spans the list:
// sparser lists are read in neighbourhoods, sorted first when out of order.
constexpr size_t kDenseEntriesPerId = 8;

// The IDs of a comma-separated list that may name one of count documents, in list order.
std::vector<uint32_t> ListedIds(const std::string& list, uint32_t count) {
    std::vector<uint32_t> listed;
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        uint32_t id = 0;
        const char* first = list.data() + start;
        const char* last = list.data() + comma;
        while (first < last && *first == ' ')
            ++first;
        while (last > first && last[-1] == ' ')
            --last;
        const auto [end, error] = std::from_chars(first, last, id);
        if (error == std::errc() && end == last && id > 0 && id <= count)
            listed.push_back(id);
        start = comma + 1;
    }
    return listed;
}

// The same of a list handed over whole.
std::vector<uint32_t> ListedIds(const TIDList& list, uint32_t count) {
    std::vector<uint32_t> listed;
    listed.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        if (const int id = list.Get(i); id > 0 && static_cast<uint32_t>(id) <= count)
            listed.push_back(static_cast<uint32_t>(id));
    return listed;
}

std::atomic<uint32_t> chunkSizeLimit{0x0FFFFFFF};

struct TableField {
    const char* name;
    int type;
};
constexpr TableField kStorageFields[] = {
    {"IDD", FIELD_INT},     {"RID", FIELD_INT},      {"IID", FIELD_INT},     {"Flags", FIELD_INT},
    {"Name", FIELD_STRING}, {"Value", FIELD_STRING}, {"Buffer", FIELD_BLOB}, {"RData", FIELD_RDATA},
};

int64_t EntryPosition(uint32_t n) {
    return kIndexHeaderSize - kEntrySize + int64_t{kEntrySize} * n;
}

// Every chunk of the store sweeps for one select, and is back to single walks after it.
class ChunkSweep {
public:
    explicit ChunkSweep(KyStorageChunkAdapter* chunks) : chunks_(chunks) { Set(true); }
    ~ChunkSweep() { Set(false); }
    ChunkSweep(const ChunkSweep&) = delete;
    ChunkSweep& operator=(const ChunkSweep&) = delete;

private:
    void Set(bool on) const {
        for (int i = 0; chunks_ && i < chunks_->Count(); ++i)
            chunks_->Get(i)->SetSweep(on);
    }

    KyStorageChunkAdapter* chunks_;
};

bool ReadAt(HANDLE file, int64_t offset, void* buffer, DWORD count) {
    const OVERLAPPED at = AtOffset(offset);
    DWORD read = 0;
    return ReadFile(file, buffer, count, &read, &at) && read == count;
}

bool WriteAt(HANDLE file, int64_t offset, const void* buffer, DWORD count) {
    const OVERLAPPED at = AtOffset(offset);
    DWORD written = 0;
    return WriteFile(file, buffer, count, &written, &at) && written == count;
}

const KyRecString* FindField(const std::unique_ptr<KyRecBlock>& block, const std::string& name) {
    return block ? block->Find(name) : nullptr;
}

int NumberOf(const KyRecString* condition) {
    return condition ? condition->AsInteger() : 0;
}

// "first-last", two decimal IDs from 1; none for any other text.
std::optional<std::pair<uint32_t, uint32_t>> WindowOf(std::string_view text) {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    uint32_t first = 0;
    uint32_t last = 0;
    const char* end = text.data() + text.size();
    const auto [firstEnd, firstError] = std::from_chars(text.data(), text.data() + dash, first);
    const auto [lastEnd, lastError] = std::from_chars(text.data() + dash + 1, end, last);
    if (firstError != std::errc() || firstEnd != text.data() + dash || lastError != std::errc() ||
        lastEnd != end || first == 0)
        return std::nullopt;
    return std::pair{first, last};
}

// The names of a comma-separated list, each trimmed. An empty item names no field, lest it
// take every record; a list of none is one empty name, as a single empty name is.
std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (std::string each = Trim(list.substr(start, comma - start)); !each.empty())
            names.push_back(std::move(each));
        start = comma + 1;
    }
    if (names.empty())
        names.emplace_back();
    return names;
}

// "Stor_<digits>.CNK", the only files a new store clears from its folder.
bool IsChunkFileName(std::string_view name) {
    constexpr std::string_view prefix = "Stor_";
    constexpr std::string_view extension = ".CNK";
    if (name.size() <= prefix.size() + extension.size() ||
        !AnsiSameText(name.substr(0, prefix.size()), prefix) ||
        !AnsiSameText(name.substr(name.size() - extension.size()), extension))
        return false;
    const std::string_view number =
        name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A chunk file of the folder that holds records (more than its header) and that the list does
// not name: a database.ini cut short loses its [StorageChunks], and a store opened on the
// rest would start a chunk of its own and leave those records out of the zone for good. A
// chunk holding only its header is one a writer has just made and is about to list. Empty
// when there is none.
std::string UnlistedChunkWithRecords(const std::string& folder, KyStorageChunkAdapter& chunks) {
    const auto listed = [&chunks](const std::string& name) {
        for (int i = 0; i < chunks.Count(); ++i)
            if (AnsiSameText(ExtractFileName(chunks.Get(i)->Name), name))
                return true;
        return false;
    };
    std::string unlisted;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(folder + "\\Stor_*.CNK", &data);
    for (bool more = find != INVALID_HANDLE_VALUE; more && unlisted.empty();
         more = FindNextFileA(find, &data)) {
        const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            IsChunkFileName(data.cFileName) && size > CHUNK_HEADER_SIZE && !listed(data.cFileName))
            unlisted = folder + "\\" + data.cFileName;
    }
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    return unlisted;
}

// Only a name that is not there at all: an index that cannot be read is never made anew.
bool IsMissing(const std::string& path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Every entry goes to index in one 8-byte write, so the store never leaves it anything but its
// header and whole entries: another length is damage, and counting past it would give a
// document's ID a second time. Empty when the length is sound; size is then the length.
std::string IndexLengthFault(HANDLE index, int64_t& size) {
    size = 0;
    if (!GetFileSizeEx(index, &size))
        return "cannot be measured";
    if (size < kIndexHeaderSize)
        return "is shorter than its header";
    if ((size - kIndexHeaderSize) % kEntrySize != 0)
        return "is " + std::to_string(size) + " bytes long, not its header and whole entries";
    return std::string();
}

// The entries after the header of an index of a sound length.
uint32_t DocCountOf(int64_t indexSize) {
    return static_cast<uint32_t>(
        std::min<int64_t>((indexSize - kIndexHeaderSize) / kEntrySize, INT32_MAX));
}

int64_t SpaceOf(const KyRecString& field) {
    return static_cast<int64_t>(field.Value.size()) + (field.Data ? field.DataLen : 0) +
           kRecordOverhead;
}

// Writers of one zone take turns, in this process and in others: every store has a handle of
// its own on index, and a lock held through one keeps out all the others.
class IndexLock {
public:
    explicit IndexLock(HANDLE index)
        : index_(index),
          held_(LockFileEx(index, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &wholeFile_)) {}
    ~IndexLock() {
        if (held_)
            UnlockFileEx(index_, 0, MAXDWORD, MAXDWORD, &wholeFile_);
    }
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;
    bool Held() const { return held_; }

private:
    const OVERLAPPED wholeFile_ = AtOffset(0);
    HANDLE index_;
    bool held_;
};

} // namespace

void InstallStorageDriver() {
    StorageDriverHooks hooks;
    hooks.Create = []() -> IKyDataSource* { return new KyStorage(); };
    hooks.Free = [](IKyDataSource* driver) { delete static_cast<KyStorage*>(driver); };
    SetStorageDriverHooks(hooks);
}

void SetChunkSizeLimit(uint32_t limit) {
    chunkSizeLimit = limit;
}

KyStorage::KyStorage() : KyObject(std::string(), DS_PERSISTENT) {}

KyStorage::~KyStorage() {
    Close();
}

int KyStorage::Fail(int status, const std::string& why) {
    Status = status;
    PlatformLog("Storage " + Folder + ": " + why);
    return status;
}

int32_t KyStorage::GetFlags() {
    return Flags | DS_COMPLETE;
}

int32_t KyStorage::Fetch(KyDataSet* set, int32_t) {
    if (set)
        set->Flags |= DS_COMPLETE;
    return 1;
}

int32_t KyStorage::ReleaseDataSet(KyDataSet* set) {
    if (!set)
        return 1;
    delete set->Records;
    delete set->IDs;
    set->Records = nullptr;
    set->IDs = nullptr;
    return 1;
}

int32_t KyStorage::Open(const char* settings) {
    Close();
    Status = 1;
    DocCount = 0;
    IniPath = InitTextValue(settings ? settings : "", "Alias");
    Folder = FolderOfFile(IniPath);
    if (Folder.empty() || !FileExists(IniPath))
        return Fail(0, "no database.ini \"" + IniPath + "\"");
    IndexPath = Folder + "\\index";
    KyBusyScope busy(Busy);
    // A database.ini can lose [Storage] (rewritten by hand or by a tool) while the store
    // stands: index alone tells an existing store, so opening never wipes one.
    if (IsMissing(IndexPath)) {
        if (TIniFile(IniPath).SectionExists("Storage"))
            return Fail(2, "the index file " + IndexPath +
                               " is missing; the store is not opened and no file is changed");
        if (!Create())
            return Status;
    }
    Opened = OpenFiles() == 1;
    return Status;
}

int KyStorage::OpenFiles() {
    IndexFile = CreateFileA(IndexPath, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (IndexFile == INVALID_HANDLE_VALUE) {
        Fail(2, "cannot open " + IndexPath);
        return 0;
    }
    const auto refuse = [this](int status, const std::string& why) {
        Chunks.reset();
        CloseHandle(IndexFile);
        IndexFile = INVALID_HANDLE_VALUE;
        if (status == CHUNK_ERR_MAGIC)
            SetError(status, "STORAGE_ERR_MAGIC");
        Fail(status, why);
        return 0;
    };
    int64_t size = 0;
    std::string fault = IndexLengthFault(IndexFile, size);
    if (fault.empty() && !ReadAt(IndexFile, 0, Header.data(), kIndexHeaderSize))
        fault = "cannot be read";
    if (!fault.empty())
        return refuse(CHUNK_ERR_READ, IndexPath + " " + fault);
    if (Header[0] != 'H' || Header[1] != 'Z')
        return refuse(CHUNK_ERR_MAGIC, IndexPath + " does not begin with HZ");
    DocCount = DocCountOf(size);
    Chunks = std::make_unique<KyStorageChunkAdapter>(IniPath, Folder);
    Chunks->Load();
    std::string unlisted = UnlistedChunkWithRecords(Folder, *Chunks);
    // Another writer may have listed a chunk and filled it since the list was read.
    if (!unlisted.empty() && Chunks->Load() > 0)
        unlisted = UnlistedChunkWithRecords(Folder, *Chunks);
    if (!unlisted.empty())
        return refuse(CHUNK_ERR_READ, unlisted + " holds records, but [StorageChunks] of " +
                                          IniPath +
                                          " does not name it; the store is not opened "
                                          "and no file is changed");
    const TIniFile ini(IniPath);
    if (!ini.SectionExists("Storage"))
        PlatformLog("Storage " + Folder + ": database.ini has no [Storage] beside index; " +
                    (WriteStorageSection() ? "[Storage] written back" : "not written back"));
    Alias = ini.ReadString("Storage", "Alias", "");
    Default = ini.ReadString("Storage", "Default", "");
    if (Default.empty())
        Default = Folder;
    if (!SortIndexes) {
        SortIndexes = std::make_unique<KyStorageIndexAdapter>(Folder);
        SortIndexes->Records = [this](const std::string& fieldName, const auto& keep) {
            KeysFromRecords(fieldName, keep);
        };
    }
    Status = 1;
    return 1;
}

int32_t KyStorage::Close() {
    if (Busy) {
        Status = STORAGE_ERR_BUSY;
        return 0;
    }
    if (!Opened)
        return 1;
    CloseHandle(IndexFile);
    IndexFile = INVALID_HANDLE_VALUE;
    Chunks.reset();
    // The records are on disk already; a sort index that cannot be saved makes the close fail,
    // so that no document is reported stored without the keys it is sorted by.
    const bool saved = SortIndexes->SaveAll();
    SortIndexes.reset();
    Opened = false;
    if (!saved) {
        Status = STORAGE_ERR_WRITE;
        return 0;
    }
    return 1;
}

bool KyStorage::SaveSortIndexes() {
    return !Opened || SortIndexes->SaveAll();
}

bool KyStorage::SwitchDocuments(const std::vector<std::pair<int, bool>>& steps) {
    if (!Opened)
        return steps.empty();
    const IndexLock lock(IndexFile);
    if (!lock.Held()) {
        Fail(STORAGE_ERR_WRITE,
             "cannot lock " + IndexPath + " (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    if (!ReadDocCount())
        return false;
    for (const auto& [id, active] : steps) {
        IndexEntry entry;
        if (id <= 0 || !ReadIndexEntry(static_cast<uint32_t>(id), entry))
            return false;
        entry.Flags = active ? DF_ACTIVE : DF_DELETED;
        if (!WriteIndexEntry(static_cast<uint32_t>(id), entry))
            return false;
    }
    return true;
}

int KyStorage::Create() {
    // Only the chunk files go: sort indexes (STORY.srec ...) and other files stay.
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(Folder + "\\Stor_*.CNK", &data);
    for (bool more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &data))
        if (IsChunkFileName(data.cFileName) && !DeleteFileA(Folder + "\\" + data.cFileName))
            PlatformLog("Storage " + Folder + ": cannot delete " + data.cFileName);
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    TIniFile(IniPath).EraseSection("StorageChunks");
    if (!CreateIndexFile())
        return 0;
    if (!WriteStorageSection()) {
        Status = STORAGE_ERR_CREATE;
        return 0;
    }
    return 1;
}

int KyStorage::CreateIndexFile() {
    // Made under another name and renamed: a creation cut short leaves no index, so the next
    // opening creates the zone again instead of finding a store it cannot read.
    const std::string made = IndexPath + ".new";
    HANDLE file = CreateFileA(made, GENERIC_WRITE, 0, CREATE_ALWAYS);
    std::array<uint8_t, kIndexHeaderSize> header{};
    header[0] = 'H';
    header[1] = 'Z';
    PutLE32(header.data() + 6, static_cast<uint32_t>(std::time(nullptr)));
    bool written =
        file != INVALID_HANDLE_VALUE && WriteAt(file, 0, header.data(), kIndexHeaderSize);
    if (file != INVALID_HANDLE_VALUE)
        written = CloseHandle(file) && written;
    if (!written || !MoveFileExA(made, IndexPath, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(made);
        SetError(STORAGE_ERR_CREATE, "Can't create Storage index file\n" + IndexPath);
        return 0;
    }
    return 1;
}

bool KyStorage::WriteStorageSection() {
    TIniFile ini(IniPath);
    if (ini.WriteString("Storage", "Alias", "Storage") &&
        ini.WriteString("Storage", "Default", Folder))
        return true;
    PlatformLog("Storage " + Folder + ": [Storage] not written into " + IniPath);
    return false;
}

bool KyStorage::ReadDocCount() {
    int64_t size = 0;
    if (const std::string fault = IndexLengthFault(IndexFile, size); !fault.empty()) {
        Fail(CHUNK_ERR_READ, IndexPath + " " + fault);
        return false;
    }
    DocCount = DocCountOf(size);
    return true;
}

std::string KyStorage::EntryFault(const IndexEntry& entry, int& status) {
    status = CHUNK_ERR_READ;
    // The store writes no other flags into an entry.
    if (entry.Flags != DF_ACTIVE && entry.Flags != DF_DELETED) {
        char flags[8];
        std::snprintf(flags, sizeof flags, "%04X", entry.Flags);
        return std::string("holds the flags 0x") + flags + ", which no document has";
    }
    // No offset: a document without a stored record, written with chunk 0.
    if (entry.Offset == 0) {
        if (entry.Chunk == 0) {
            status = 1;
            return std::string();
        }
        return "names chunk " + std::to_string(entry.Chunk) + " but no offset in it";
    }
    TChunk* chunk = Chunks->FindById(entry.Chunk);
    if (!chunk && Chunks->Load() > 0)
        chunk = Chunks->FindById(entry.Chunk);
    if (!chunk) {
        status = CHUNK_ERR_NUMBER;
        return "names chunk " + std::to_string(entry.Chunk) + ", which the store does not have";
    }
    const int64_t end = int64_t{entry.Offset} + CHUNK_RECORD_HEADER_SIZE;
    if (entry.Offset < CHUNK_HEADER_SIZE)
        return "names offset " + std::to_string(entry.Offset) + ", inside the header of " +
               ExtractFileName(chunk->Name);
    // Another connection may have appended since the chunk's length was read.
    if (end > chunk->FileLength && !Chunks->OpenChunk(chunk)) {
        status = chunk->Status;
        return "names " + ExtractFileName(chunk->Name) + ", which cannot be read";
    }
    if (end > chunk->FileLength && !chunk->Holds(end))
        return "names offset " + std::to_string(entry.Offset) + ", past the end of " +
               ExtractFileName(chunk->Name);
    status = 1;
    return std::string();
}

bool KyStorage::ReadIndexEntry(uint32_t n, IndexEntry& entry) {
    entry = IndexEntry();
    if (n == 0 || n > DocCount)
        return false;
    uint8_t raw[kEntrySize];
    if (!ReadAt(IndexFile, EntryPosition(n), raw, kEntrySize)) {
        Fail(CHUNK_ERR_READ, "short read of index entry " + std::to_string(n));
        return false;
    }
    entry.Flags = GetLE16(raw);
    entry.Chunk = GetLE16(raw + 2);
    entry.Offset = GetLE32(raw + 4);
    int status = 1;
    if (const std::string fault = EntryFault(entry, status); !fault.empty()) {
        Fail(status, IndexPath + " is damaged: entry " + std::to_string(n) + " " + fault);
        return false;
    }
    return true;
}

int KyStorage::WriteIndexEntry(uint32_t n, const IndexEntry& entry) {
    if (n == 0 || n > DocCount + 1)
        return 0;
    uint8_t raw[kEntrySize];
    PutLE16(raw, entry.Flags);
    PutLE16(raw + 2, entry.Chunk);
    PutLE32(raw + 4, entry.Offset);
    // The whole entry in one write at its own place: index never holds part of one.
    if (!WriteAt(IndexFile, EntryPosition(n), raw, kEntrySize)) {
        Fail(STORAGE_ERR_WRITE, "index entry " + std::to_string(n) + " not written");
        return 0;
    }
    DocCount = std::max(DocCount, n);
    return 1;
}

TChunk* KyStorage::GetFreeChunk(int lowest, int64_t space) {
    const int64_t limit = chunkSizeLimit;
    const auto firstFree = [&]() -> TChunk* {
        for (int i = 0; i < Chunks->Count(); ++i) {
            TChunk* chunk = Chunks->Get(i);
            // A full chunk never takes records again, so the flag kept from its last opening
            // spares opening it.
            if (chunk->Id < lowest || chunk->IsFull() || !Chunks->OpenChunk(chunk) ||
                chunk->IsFull())
                continue;
            // An empty chunk takes any record, so a record above the limit still finds a place.
            if (chunk->FileLength == CHUNK_HEADER_SIZE || chunk->FileLength + space <= limit)
                return chunk;
            chunk->MarkFull();
        }
        return nullptr;
    };
    // Writers hold the zone's lock: the chunks other connections started are taken in before
    // one is made, so none is passed over and the list saved with a new one leaves none out.
    TChunk* chunk = firstFree();
    if (!chunk && Chunks->Load() > 0)
        chunk = firstFree();
    if (chunk)
        return chunk;
    chunk = Chunks->AddNewChunk();
    if (!chunk) {
        Status = Chunks->Status;
        return nullptr;
    }
    if (!Chunks->OpenChunk(chunk)) {
        Status = chunk->Status;
        return nullptr;
    }
    return chunk;
}

TChunk* KyStorage::GatherRecord(const KyRecString& field, int lowest, bool last, Place& place) {
    TChunk* chunk = GetFreeChunk(lowest, SpaceOf(field));
    const uint32_t offset = chunk ? chunk->AppendRecord(field, last) : 0;
    if (offset == 0)
        return nullptr;
    place = {static_cast<uint16_t>(chunk->Id), offset};
    return chunk;
}

int KyStorage::Add(const KyRecBlock& block) {
    if (block.Count() == 0) {
        Fail(STORAGE_ERR_NOTHING_TO_INSERT, "INSERT of a record without fields");
        return 0;
    }
    const uint32_t id = DocCount + 1;
    int lastStored = -1;
    for (int i = 0; i < block.Count(); ++i)
        if (block.Get(i)->Flags & RF_STORE)
            lastStored = i;
    // An index rebuilt from the records reads them before any record of this one is written.
    for (int i = 0; i < block.Count(); ++i)
        SortIndexes->Prepare(block.Get(i)->Name);
    IndexEntry entry{DF_ACTIVE, 0, 0};
    TChunk* gathering = nullptr; // holds the document's records not yet written
    Place previous;              // the document's last record so far
    Place lastWritten;           // its last record known to be in a file
    bool written = true;
    for (int i = 0; i < block.Count() && written; ++i) {
        const KyRecString& field = *block.Get(i);
        SortIndexes->Add(static_cast<int>(id), field);
        if ((field.Flags & RF_STORE) == 0)
            continue;
        // Each record goes to the chunk of the one before it or a higher one: links only
        // ever lead forward.
        TChunk* chunk = GetFreeChunk(previous.Chunk, SpaceOf(field));
        written = chunk != nullptr;
        if (written && gathering && chunk != gathering) {
            // The records before go to their file; then the last of them names the place of
            // the next one.
            written = gathering->WriteGathered() == 1;
            if (written)
                lastWritten = previous;
            written =
                written && gathering->WriteLink(previous.Offset, static_cast<uint16_t>(chunk->Id),
                                                static_cast<uint32_t>(chunk->FileLength));
        }
        const uint32_t offset = written ? chunk->AppendRecord(field, i == lastStored) : 0;
        written = offset != 0;
        if (!written)
            break;
        gathering = chunk;
        previous = {static_cast<uint16_t>(chunk->Id), offset};
        if (entry.Offset == 0) {
            entry.Chunk = previous.Chunk;
            entry.Offset = offset;
        }
    }
    if (gathering && gathering->HasGathered()) {
        if (gathering->WriteGathered())
            lastWritten = previous;
        else
            written = false;
    }
    if (!written) {
        // The chain ends at its last record in a file; without one the entry names none.
        TChunk* end = lastWritten.Offset ? Chunks->FindById(lastWritten.Chunk) : nullptr;
        if (!end || !Chunks->OpenChunk(end) ||
            !end->WriteLink(lastWritten.Offset, lastWritten.Chunk, 0))
            entry = IndexEntry();
        entry.Flags = DF_DELETED;
    }
    // The entry comes after the records it names, so a reader never follows it into nothing.
    const bool listed = WriteIndexEntry(id, entry);
    if (!written || !listed) {
        SetError(STORAGE_ERR_WRITE, "Error in KyStorage::Add");
        return 0;
    }
    return static_cast<int>(id);
}

int KyStorage::AppendToDocument(uint32_t id, const KyRecString& field) {
    Status = 1;
    IndexEntry entry;
    if (!ReadIndexEntry(id, entry)) {
        // A damaged entry keeps its own status.
        if (Status == 1)
            Fail(STORAGE_ERR_WRITE, "no document " + std::to_string(id) + " to append to");
        return 0;
    }
    Place place;
    if (entry.Offset == 0) {
        TChunk* chunk = GatherRecord(field, 0, true, place);
        if (!chunk || !chunk->WriteGathered()) {
            Fail(STORAGE_ERR_WRITE, "record not appended to document " + std::to_string(id));
            return 0;
        }
        entry.Chunk = place.Chunk;
        entry.Offset = place.Offset;
        return WriteIndexEntry(id, entry);
    }
    const TRecordPlace everyRecord;
    TChunk* last = WalkChain(entry, {&everyRecord, 1}, std::string(), nullptr, SCAN_COLLECT);
    if (!last)
        return 0;
    const uint32_t lastOffset = last->LastOffset;
    // The new record is in its file before the old last record's link names it.
    TChunk* chunk = GatherRecord(field, last->Id, true, place);
    if (!chunk || !chunk->WriteGathered() || !Chunks->OpenChunk(last) ||
        !last->WriteLink(lastOffset, place.Chunk, place.Offset)) {
        Fail(STORAGE_ERR_WRITE, "record not appended to document " + std::to_string(id));
        return 0;
    }
    return 1;
}

TChunk* KyStorage::WalkChain(const IndexEntry& entry, std::span<const TRecordPlace> places,
                             const std::string& text, KyRecBlock* block, int mode) {
    uint16_t number = entry.Chunk;
    uint32_t offset = entry.Offset;
    bool reloaded = false;
    // Chunk numbers rise at every step to the next chunk, so the walk ends.
    for (;;) {
        TChunk* chunk = Chunks->FindById(number);
        if (!chunk && !reloaded) {
            // Another connection may have started the chunk since this store opened.
            reloaded = true;
            Chunks->Load();
            chunk = Chunks->FindById(number);
        }
        if (!chunk) {
            Fail(CHUNK_ERR_NUMBER, "a chain leads to chunk " + std::to_string(number) +
                                       ", which the store does not have");
            return nullptr;
        }
        const int result = Chunks->OpenChunk(chunk)
                               ? chunk->ScanChain(offset, places, text, block, mode)
                               : chunk->Status;
        if (result == 1)
            return chunk;
        if (result != CHUNK_CHAIN_GOES_ON || !chunk->ReadLink(chunk->LastOffset, number, offset)) {
            Status = chunk->Status;
            return nullptr;
        }
    }
}

int KyStorage::ScanDocument(uint32_t id, uint16_t rid, uint16_t iid, int flags,
                            const std::string& text, KyRecBlock* block, int mode) {
    Status = 1;
    IndexEntry entry;
    if (!ReadIndexEntry(id, entry))
        return 0;
    const TRecordPlace place{rid, iid, static_cast<uint32_t>(flags & kRecordMask)};
    return ScanEntry(id, entry, {&place, 1}, flags, text, block, mode);
}

int KyStorage::ScanEntry(uint32_t id, IndexEntry entry, std::span<const TRecordPlace> places,
                         int flags, const std::string& text, KyRecBlock* block, int mode) {
    if (mode == kDeleteDocument) {
        entry.Flags = DF_DELETED;
        return WriteIndexEntry(id, entry);
    }
    if (mode == kTestFlags)
        return (entry.Flags & flags) != 0 ? 1 : 0;
    // A deleted document yields its records only to a condition that names DF_DELETED.
    if ((entry.Flags & DF_DELETED) && (flags & DF_DELETED) == 0)
        return 0;
    if (entry.Offset == 0)
        return 1;
    // Records are marked only in a chain that reads well to its end.
    if (mode == SCAN_MARK_DELETED && !WalkChain(entry, places, text, nullptr, SCAN_COLLECT))
        return 0;
    return WalkChain(entry, places, text, block, mode) ? 1 : 0;
}

int32_t KyStorage::Execute(KyDataSet* set) {
    if (!set)
        return 0;
    if (set->Command == CMD_INFO) {
        set->RowWidth = 2;
        if (set->Name.empty()) {
            set->Flags = Flags;
            set->Records = new KyRecBlock("Name,Type");
            set->Records->AddInfoRow("tbStorage", kTableCommands);
        } else if (set->Name == "tbStorage") {
            set->Records = new KyRecBlock("Name,Type");
            for (const TableField& field : kStorageFields)
                set->Records->AddInfoRow(field.name, field.type);
        }
        set->Flags |= DS_COMPLETE;
        return 1;
    }
    Status = 1;
    if (!Opened)
        return Status = STORAGE_ERR_CLOSED;
    switch (set->Command) {
    case CMD_INSERT:
    case CMD_DELETE:
        return WriteLocked(set);
    case CMD_SELECT:
        if (FindField(set->Fields, "Count")) {
            if (!ReadDocCount())
                return Status;
            set->ResultValue = static_cast<int>(DocCount);
            return 1;
        }
        return Select(set);
    default:
        return 0;
    }
}

int KyStorage::WriteLocked(KyDataSet* set) {
    // Readers take no lock: a record is in its file before an entry or a link names it.
    const IndexLock lock(IndexFile);
    if (!lock.Held())
        return Fail(STORAGE_ERR_WRITE,
                    "cannot lock " + IndexPath + " (error " + std::to_string(GetLastError()) + ")");
    // What other connections wrote since this store last looked is taken in first, so no
    // document ID and no place in a chunk is given twice.
    if (!ReadDocCount())
        return Status;
    Chunks->RefreshOpenChunks();
    if (set->Command == CMD_INSERT)
        return Insert(set);
    if (set->TableName == "tbStorage")
        return DeleteDocument(set);
    return set->TableName == "tbRecStorage" ? DeleteRecords(set) : 0;
}

int KyStorage::Insert(KyDataSet* set) {
    set->ResultValue = 0;
    if (set->SubjectArea) {
        insertArea_ = set->SubjectArea;
        SortIndexes->SortFields = set->SubjectArea->ExtraInfo.Values("SortRecs") + ",";
    }
    const KyRecString* idd = nullptr;
    const KyRecString* field = nullptr;
    for (int i = 0; set->SubjectArea && set->Fields && i < set->Fields->Count(); ++i) {
        const KyRecString* item = set->Fields->Get(i);
        if (item->Name != "IDD")
            field = item;
        else if (!idd)
            idd = item;
    }
    // A failed insert gives its status, never an ID 0 that the caller would index under.
    if (idd) {
        if (!field)
            return Fail(STORAGE_ERR_NOTHING_TO_INSERT, "INSERT with IDD but no field");
        const int id = idd->AsInteger();
        if (id <= 0)
            return Fail(STORAGE_ERR_WRITE, "INSERT into document \"" + idd->Value + "\"");
        if (!AppendToDocument(static_cast<uint32_t>(id), *field))
            return Status;
        set->ResultValue = 1;
        return 1;
    }
    if (!set->Records)
        return Fail(STORAGE_ERR_NOTHING_TO_INSERT, "INSERT without records");
    const int id = Add(*set->Records);
    if (id == 0)
        return Status;
    set->ResultValue = id;
    return 1;
}

void KyStorage::KeysFromRecords(const std::string& fieldName,
                                const std::function<void(int id, const KyRecString& field)>& keep) {
    const KyRecString* definition = insertArea_ ? insertArea_->Recs->Find(fieldName) : nullptr;
    if (!definition)
        return;
    const int status = Status;
    const ChunkSweep sweep(Chunks.get());
    for (uint32_t n = 1; n <= DocCount; ++n) {
        KyRecBlock records("RData");
        if (ScanDocument(n, definition->RID, definition->IID, DF_ACTIVE, std::string(), &records,
                         SCAN_COLLECT) != 1)
            continue;
        for (int i = 0; i < records.Count(); ++i) {
            KyRecString& field = *records.Get(i);
            field.Name = fieldName;
            keep(static_cast<int>(n), field);
        }
    }
    Status = status;
}

int KyStorage::Select(KyDataSet* set) {
    // The index may have been damaged since this store opened: no answer is read from it.
    int64_t size = 0;
    if (const std::string fault = IndexLengthFault(IndexFile, size); !fault.empty())
        return Fail(CHUNK_ERR_READ, IndexPath + " " + fault);
    // A store kept open sees the documents other connections added since.
    DocCount = DocCountOf(size);
    const bool wantRecords = FindField(set->Fields, "RData") != nullptr;
    const KyRecString* idd = FindField(set->Where, "IDD");
    // "first-last" names a window of documents, read as a select over every document is.
    const std::optional<std::pair<uint32_t, uint32_t>> window =
        idd ? WindowOf(idd->Value) : std::nullopt;
    const KyRecString* single = window ? nullptr : idd;
    const KyRecString* flagNames = FindField(set->Where, "Flags");
    const int conditionFlags = flagNames ? ParseFlagNames(flagNames->Value) : 0;
    // Several names, "DD,DATE,TIME", take the records of each field in one walk of a chain.
    std::vector<TRecordPlace> places;
    int flags = 0;
    if (const KyRecString* name = FindField(set->Where, "Name")) {
        for (const std::string& each : SplitNames(name->Value)) {
            const KyRecString* definition =
                set->SubjectArea ? set->SubjectArea->Recs->Find(each) : nullptr;
            TRecordPlace& place = places.emplace_back();
            if (definition) {
                place = {definition->RID, definition->IID,
                         static_cast<uint32_t>(definition->Flags & kRecordMask)};
                flags |= definition->Flags;
            }
        }
    } else {
        places.push_back({static_cast<uint16_t>(NumberOf(FindField(set->Where, "RID"))),
                          static_cast<uint16_t>(NumberOf(FindField(set->Where, "IID"))), 0});
    }
    flags = flagNames ? conditionFlags : flags | DF_ACTIVE;
    if (flagNames)
        for (TRecordPlace& place : places)
            place.Mask = static_cast<uint32_t>(flags & kRecordMask);
    const KyRecString* value = FindField(set->Where, "Value");
    const std::string text = value ? value->Value : std::string();

    if (!single || !wantRecords)
        set->IDs = new TIDList;
    // Flags alone, of every ID or of the listed ones.
    if (!wantRecords &&
        (set->Listed || (!window && (!idd || idd->Value.find(',') != std::string::npos)))) {
        const bool tested =
            set->Listed ? TestListedFlags(ListedIds(*set->Listed, DocCount), flags, *set->IDs)
            : idd       ? TestListedFlags(ListedIds(idd->Value, DocCount), flags, *set->IDs)
                        : TestAllFlags(flags, *set->IDs);
        if (!tested) {
            const int status = Status;
            ReleaseDataSet(set);
            return status;
        }
        set->Flags |= DS_COMPLETE;
        set->ComputeRowWidth();
        return 1;
    }
    if (wantRecords)
        set->Records = new KyRecBlock("RData");
    // An IDD that is present but not a positive number selects nothing.
    const int id = NumberOf(single);
    const uint32_t first = window   ? window->first
                           : single ? static_cast<uint32_t>(std::max(id, 1))
                                    : 1;
    const uint32_t last = window   ? std::min(window->second, DocCount)
                          : single ? static_cast<uint32_t>(std::max(id, 0))
                                   : DocCount;
    // Over many documents, the index is read in pieces and the chunks in wide windows.
    const ChunkSweep sweep(single ? nullptr : Chunks.get());
    std::vector<IndexEntry> entries;
    for (uint32_t n = first; n <= last; ++n) {
        const int collected = set->Records ? set->Records->Count() : 0;
        const int mode = wantRecords ? SCAN_COLLECT : kTestFlags;
        int found = 0;
        if (single) {
            Status = 1;
            IndexEntry entry;
            if (ReadIndexEntry(n, entry))
                found = ScanEntry(n, entry, places, flags, text, set->Records, mode);
        } else {
            const uint32_t piece = (n - first) % kEntriesAtOnce;
            Status = 1;
            if (piece == 0)
                ReadIndexEntries(n, std::min(kEntriesAtOnce, last - n + 1), entries);
            if (Status == 1)
                found = ScanEntry(n, entries[piece], places, flags, text, set->Records, mode);
        }
        // A select over many documents tells whose each record is by its Id.
        for (int i = collected; set->Records && i < set->Records->Count(); ++i)
            set->Records->Get(i)->Id = static_cast<int>(n);
        if (Status != 1) {
            // Part of a damaged chain is no answer: the whole command fails.
            const int status = Status;
            ReleaseDataSet(set);
            return status;
        }
        if (found && set->IDs)
            set->IDs->Add(static_cast<int>(n));
    }
    if (wantRecords && set->SubjectArea)
        set->SubjectArea->MapFieldsById(set->Records);
    set->Flags |= DS_COMPLETE;
    set->ComputeRowWidth();
    return 1;
}

bool KyStorage::TestListedFlags(const std::vector<uint32_t>& listed, int flags, TIDList& ids) {
    if (listed.empty())
        return true;
    ids.SetCapacity(ids.Count() + static_cast<int>(listed.size()));
    const auto [lowest, highest] = std::minmax_element(listed.begin(), listed.end());
    const uint32_t low = *lowest;
    const size_t span = size_t{*highest - low} + 1;
    // A list in rising order, as a word's lookup gives it, holds each ID once. A list dense in
    // its span (a frequent word's, or a prefix's words one after another) is read whole, every
    // entry from its lowest ID to its highest, and needs no sorting.
    const bool rising =
        std::adjacent_find(listed.begin(), listed.end(), std::greater_equal<>()) == listed.end();
    const bool dense = span <= kDenseEntriesPerId * listed.size();
    // The checked flags of the entry an ID names. A list's documents mostly lie in one chunk:
    // an entry plainly inside the chunk the one before named is sound as EntryFault would find
    // it, without its lookups.
    const TChunk* named = nullptr;
    const auto check = [this, &named](uint32_t id, const uint8_t* at, uint16_t& entryFlags) {
        const IndexEntry entry{GetLE16(at), GetLE16(at + 2), GetLE32(at + 4)};
        entryFlags = entry.Flags;
        if ((entry.Flags == DF_ACTIVE || entry.Flags == DF_DELETED) &&
            ((entry.Offset == 0 && entry.Chunk == 0) ||
             (named && named->Id == entry.Chunk && entry.Offset >= CHUNK_HEADER_SIZE &&
              int64_t{entry.Offset} + CHUNK_RECORD_HEADER_SIZE <= named->FileLength)))
            return true;
        int status = 1;
        if (const std::string fault = EntryFault(entry, status); !fault.empty()) {
            Fail(status, IndexPath + " is damaged: entry " + std::to_string(id) + " " + fault);
            return false;
        }
        if (entry.Offset != 0)
            named = Chunks->FindById(entry.Chunk);
        return true;
    };
    const auto readFailed = [this](uint32_t first, uint32_t last) {
        Fail(CHUNK_ERR_READ, "short read of index entries " + std::to_string(first) + " to " +
                                 std::to_string(last));
        return false;
    };
    std::vector<uint8_t> raw;
    if (dense) {
        raw.resize(span * kEntrySize);
        if (!ReadAt(IndexFile, EntryPosition(low), raw.data(), static_cast<DWORD>(raw.size())))
            return readFailed(low, *highest);
        std::vector<bool> seen(rising ? 0 : span);
        for (const uint32_t id : listed) {
            const size_t slot = id - low;
            if (!rising) {
                if (seen[slot])
                    continue;
                seen[slot] = true;
            }
            uint16_t entryFlags = 0;
            if (!check(id, raw.data() + slot * kEntrySize, entryFlags))
                return false;
            if ((entryFlags & flags) != 0)
                ids.Add(static_cast<int>(id));
        }
        return true;
    }
    std::vector<uint32_t> sorted;
    if (!rising) {
        sorted = listed;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    }
    const std::vector<uint32_t>& wanted = rising ? listed : sorted;
    // Neighbouring entries come in one read, so a long list costs a few reads, not one each.
    std::vector<uint16_t> entryFlags(wanted.size());
    for (size_t first = 0; first < wanted.size();) {
        size_t last = first;
        while (last + 1 < wanted.size() &&
               int64_t{wanted[last + 1] - wanted[first]} * kEntrySize < kEntryReadSpan)
            ++last;
        raw.resize(size_t{wanted[last] - wanted[first] + 1} * kEntrySize);
        if (!ReadAt(IndexFile, EntryPosition(wanted[first]), raw.data(),
                    static_cast<DWORD>(raw.size())))
            return readFailed(wanted[first], wanted[last]);
        for (size_t i = first; i <= last; ++i)
            if (!check(wanted[i], raw.data() + size_t{wanted[i] - wanted[first]} * kEntrySize,
                       entryFlags[i]))
                return false;
        first = last + 1;
    }
    std::vector<bool> given(wanted.size());
    for (size_t n = 0; n < listed.size(); ++n) {
        const size_t at =
            rising ? n
                   : static_cast<size_t>(std::lower_bound(wanted.begin(), wanted.end(), listed[n]) -
                                         wanted.begin());
        if (!given[at] && (entryFlags[at] & flags) != 0) {
            given[at] = true;
            ids.Add(static_cast<int>(listed[n]));
        }
    }
    return true;
}

bool KyStorage::TestAllFlags(int flags, TIDList& ids) {
    std::vector<IndexEntry> entries;
    for (uint32_t first = 1; first <= DocCount; first += kEntriesAtOnce) {
        if (!ReadIndexEntries(first, std::min(kEntriesAtOnce, DocCount - first + 1), entries))
            return false;
        for (size_t i = 0; i < entries.size(); ++i)
            if ((entries[i].Flags & flags) != 0)
                ids.Add(static_cast<int>(first + i));
    }
    return true;
}

bool KyStorage::ReadIndexEntries(uint32_t first, uint32_t count, std::vector<IndexEntry>& entries) {
    std::vector<uint8_t> raw(size_t{count} * kEntrySize);
    entries.clear();
    if (!ReadAt(IndexFile, EntryPosition(first), raw.data(), static_cast<DWORD>(raw.size()))) {
        Fail(CHUNK_ERR_READ, "short read of index entries " + std::to_string(first) + " to " +
                                 std::to_string(first + count - 1));
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* at = raw.data() + size_t{i} * kEntrySize;
        const IndexEntry entry{GetLE16(at), GetLE16(at + 2), GetLE32(at + 4)};
        int status = 1;
        if (const std::string fault = EntryFault(entry, status); !fault.empty()) {
            Fail(status,
                 IndexPath + " is damaged: entry " + std::to_string(first + i) + " " + fault);
            return false;
        }
        entries.push_back(entry);
    }
    return true;
}

int KyStorage::DeleteDocument(KyDataSet* set) {
    const int id = NumberOf(FindField(set->Where, "IDD"));
    if (id <= 0)
        return Fail(STORAGE_ERR_NO_CONDITION, "DELETE without a document ID");
    return ScanDocument(static_cast<uint32_t>(id), 0, 0, DF_ACTIVE, std::string(), nullptr,
                        kDeleteDocument);
}

int KyStorage::DeleteRecords(KyDataSet* set) {
    const KyRecString* idd = FindField(set->Where, "IDD");
    uint16_t rid = static_cast<uint16_t>(NumberOf(FindField(set->Where, "RID")));
    const uint16_t iid = static_cast<uint16_t>(NumberOf(FindField(set->Where, "IID")));
    if (const KyRecString* name = FindField(set->Where, "Name"); name && set->SubjectArea)
        if (const KyRecString* definition = set->SubjectArea->Recs->Find(name->Value))
            rid = definition->RID;
    const KyRecString* flagNames = FindField(set->Where, "Flags");
    const int flags = flagNames ? ParseFlagNames(flagNames->Value) : DF_ACTIVE;
    const KyRecString* value = FindField(set->Where, "Value");
    const std::string text = value ? value->Value : std::string();
    if (idd) {
        const int id = idd->AsInteger();
        if (id <= 0)
            return Fail(STORAGE_ERR_NO_CONDITION, "DELETE of records without a document ID");
        return ScanDocument(static_cast<uint32_t>(id), rid, iid, flags, text, nullptr,
                            SCAN_MARK_DELETED);
    }
    // Without a document, something must narrow the records: never every record of the zone.
    if (rid == 0 && iid == 0 && !value)
        return Fail(STORAGE_ERR_NO_CONDITION, "DELETE of records without a condition");
    for (uint32_t n = 1; n <= DocCount; ++n)
        ScanDocument(n, rid, iid, flags, text, nullptr, SCAN_MARK_DELETED);
    return 1;
}
