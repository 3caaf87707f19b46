// The built-in data source "Storage": the record store of one zone. The file index holds one
// 8-byte entry per document naming its first record; the chunk files hold the records, each
// document's records linked into one chain. The kernel makes one per zone connection.
#pragma once

#include "kernel/KyObject.h"
#include "kernel/KyOwnedDataSource.h"
#include "kernel/KyStorageChunkAdapter.h"
#include "kernel/TChunk.h"
#include "platform/win/WinTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

class KyRecBlock;
class KyRecString;
class KyStorageIndexAdapter;
class KySubjectArea;
class TIDList;

inline constexpr int STORAGE_ERR_WRITE = 514;
inline constexpr int STORAGE_ERR_CREATE = 519;
inline constexpr int STORAGE_ERR_CLOSED = 0x100001;
inline constexpr int STORAGE_ERR_BUSY = 0x100002;
inline constexpr int STORAGE_ERR_NOTHING_TO_INSERT = 0x100005;
inline constexpr int STORAGE_ERR_NO_CONDITION = 0x100008;

// Sets the store's driver hooks, so that the source "Storage" makes a KyStorage.
void InstallStorageDriver();
// The size a chunk file may reach before the next one is started (0x0FFFFFFF); tests lower it
// to cross chunks with small documents.
void SetChunkSizeLimit(uint32_t limit);

// The kernel deletes the store directly: no reference counting.
class KyStorage final : public KyOwnedDataSource, public KyObject {
public:
    KyStorage();
    ~KyStorage();
    KyStorage(const KyStorage&) = delete;
    KyStorage& operator=(const KyStorage&) = delete;

    int32_t Close() override;
    int32_t GetFlags() override;
    int32_t Execute(KyDataSet* set) override;
    int32_t Fetch(KyDataSet* set, int32_t row) override;
    // Opens the zone whose database.ini the settings' Alias names. The file index decides:
    // when it is there it is opened, never made anew (a lost [Storage] is written back);
    // without it, only a zone being created (no [Storage] yet) gets new files, and a zone
    // that has [Storage] fails with 2 and is left untouched.
    int32_t Open(const char* settings) override;
    int32_t ReleaseDataSet(KyDataSet* set) override;

    // The checkpoint of an indexing connection, before and after the index server's close:
    // the sort indexes are saved first, so the keys of every document the switch then makes
    // active are on disk. False when one could not be saved (logged).
    bool SaveSortIndexes();
    // Each step makes a document active (true) or deleted (false), in order and under the
    // zone's write lock: a document becomes searchable in the same moment its predecessor
    // stops being so. False, with Status, when an entry could not be read or written.
    bool SwitchDocuments(const std::vector<std::pair<int, bool>>& steps);

    bool Opened = false;
    bool Busy = false;
    HANDLE IndexFile = INVALID_HANDLE_VALUE;
    uint32_t DocCount = 0;
    std::string Alias;
    std::string Folder;
    std::string Default;
    std::string IniPath;
    std::string IndexPath;
    std::array<uint8_t, 256> Header{};
    std::unique_ptr<KyStorageChunkAdapter> Chunks;
    std::unique_ptr<KyStorageIndexAdapter> SortIndexes;

private:
    struct IndexEntry {
        uint16_t Flags = 0;
        uint16_t Chunk = 0;
        uint32_t Offset = 0; // 0: the document has no stored record
    };
    struct Place {
        uint16_t Chunk = 0;
        uint32_t Offset = 0; // 0: no record
    };

    int OpenFiles();
    int Create();
    int CreateIndexFile();
    bool WriteStorageSection();
    // DocCount from the size of index.
    bool ReadDocCount();
    // Reads entry n and checks it: an entry that fails a check of the format fails the read
    // with Status 513 or 517 and a log line.
    bool ReadIndexEntry(uint32_t n, IndexEntry& entry);
    // Entries first to first + count - 1 in one read, each checked as ReadIndexEntry checks.
    bool ReadIndexEntries(uint32_t first, uint32_t count, std::vector<IndexEntry>& entries);
    // Why the entry names no document's first record: flags no document has, a chunk the
    // store does not have, an offset outside its chunk. Empty when it may; status is then 1.
    std::string EntryFault(const IndexEntry& entry, int& status);
    // Every document whose entry carries one of the flags, in ID order, the index read in
    // pieces. False when an entry fails its check or the index cannot be read.
    bool TestAllFlags(int flags, TIDList& ids);
    int WriteIndexEntry(uint32_t n, const IndexEntry& entry);
    TChunk* GetFreeChunk(int lowest, int64_t space);
    // The chunk that gathered the field's record, to be written by TChunk::WriteGathered.
    TChunk* GatherRecord(const KyRecString& field, int lowest, bool last, Place& place);
    // INSERT and DELETE, one writer of the zone at a time.
    int WriteLocked(KyDataSet* set);
    int Add(const KyRecBlock& block);
    int AppendToDocument(uint32_t id, const KyRecString& field);
    TChunk* WalkChain(const IndexEntry& entry, std::span<const TRecordPlace> places,
                      const std::string& text, KyRecBlock* block, int mode);
    int ScanDocument(uint32_t id, uint16_t rid, uint16_t iid, int flags, const std::string& text,
                     KyRecBlock* block, int mode);
    // The same for an entry already read.
    int ScanEntry(uint32_t id, IndexEntry entry, std::span<const TRecordPlace> places, int flags,
                  const std::string& text, KyRecBlock* block, int mode);
    int Insert(KyDataSet* set);
    // Offers every active document's records of the field to keep: what a sort index that
    // does not belong to its records is rebuilt from.
    void KeysFromRecords(const std::string& fieldName,
                         const std::function<void(int id, const KyRecString& field)>& keep);
    int Select(KyDataSet* set);
    // The listed documents whose entries carry one of the flags, each once, in list order.
    // False when the index cannot be read.
    bool TestListedFlags(const std::vector<uint32_t>& listed, int flags, TIDList& ids);
    int DeleteDocument(KyDataSet* set);
    int DeleteRecords(KyDataSet* set);
    int Fail(int status, const std::string& why);

    // The subject area of the last INSERT: it names the fields the sort indexes keep.
    const KySubjectArea* insertArea_ = nullptr;
};
