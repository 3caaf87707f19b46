// An index block of a zone: Block_<n>.IND, a tree of 1024-byte character index pages, and
// Block_<n>.CNK, the word and continuation chunks, both after the 64-byte header "++    V.4";
// the parameters that shape them; and the block list kept in the zone's database.ini.
//
// Every offset is a signed 32-bit byte offset in its file and is checked against the file
// before use. While indexing, the front of both files (the index and the chunk cache) and the
// changed pages and chunks past it stay in memory; they reach the files, journal first, when
// what waits past the caches outgrows the index cache's size and when the block is closed.
#pragma once

#include "DataSources/KyBlockFile.h"
#include "DataSources/KyDataServerLog.h"
#include "DataSources/KyIndexJournal.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t kIndexPageSize = 1024;
inline constexpr int kPageEntries = 256;
// The entry of the words that end at a page's depth.
inline constexpr int kBlankEntry = 32;
inline constexpr int64_t kNewIndexFileSize =
    kBlockHeaderSize + int64_t{kPageEntries} * kIndexPageSize;

// The server's parameters, after Open has read and checked them.
struct KyIndexParams {
    int32_t SZ_WORD = 19;
    int32_t SZ_BCHUNK = 40;
    int32_t MAX_CIRCUIT_LEN = 10;
    int32_t IndexCacheSize = 0x200000;
    // Only switches the chunk cache on (when not 0); MaxChunkCacheSize bounds it.
    int32_t ChunkCacheSize = 0x400000;
    int32_t MaxChunkCacheSize = 20000000;
    int32_t Flags = 0;

    // Ids in a continuation chunk.
    int32_t IdsPerChunk() const { return (SZ_BCHUNK - 4) / 4; }
    bool LimitsBlocks() const { return (Flags & 1) != 0; }
};

// The largest offset a block may hand out; tests lower it to reach the limit quickly.
void SetIndexBlockOffsetLimit(int64_t limit);

class KyIndexBlock {
public:
    KyIndexBlock(const KyIndexParams& params, const KyDataServerLog& log);
    ~KyIndexBlock();
    KyIndexBlock(const KyIndexBlock&) = delete;
    KyIndexBlock& operator=(const KyIndexBlock&) = delete;

    // A new, empty block at the path (without extension). False, with a log line, when its
    // files cannot be made or already hold index data.
    static bool CreateBlock(const std::string& path, const KyDataServerLog& log);

    // 1 open; 2 full (indexing only; the block is closed again); 0 its files cannot be opened,
    // another server object or process indexes it, or another server object is still bringing
    // it back after the longest wait; 80 it is damaged (no block header, sizes that no block
    // has, a journal that cannot be replayed). Every refusal is logged.
    int OpenBlock(const std::string& path, bool indexing);
    // The last OpenBlock was refused only while another server object brought the block back
    // to its last clean close: a later open may succeed.
    bool Retryable() const { return retryable_; }
    // Writes back what the caches hold and ends the session. False when that failed; the
    // block is then back at its last clean close (or will be at its next open).
    bool CloseBlock();
    // Ends the session of a block found damaged: what the caches hold is dropped, and what
    // write-backs of the session put in the files is undone, so the block is as at its last
    // clean close. A session that wrote nothing back leaves both files untouched.
    void Abandon();
    bool IsOpen() const { return open_; }
    const std::string& Path() const { return path_; }

    // Flags bit 0 and the chunk file at MaxChunkCacheSize - SZ_BCHUNK.
    bool IsFull() const;
    // Too near the largest offset to take one more word (a chunk, a continuation and a page).
    bool NearOffsetLimit() const;

    int64_t IndSize() const { return index_.Size(); }
    int64_t CnkSize() const { return chunks_.Size(); }
    bool IsPageOffset(int64_t offset) const;
    bool IsChunkOffset(int64_t offset) const;

    // Pages and chunks. A read outside the files fails with a log line; in searching mode the
    // file's size is read again first, as a writer may have appended since.
    bool GetEntry(int64_t page, int entry, int32_t& value);
    bool GetPage(int64_t page, int32_t* entries);
    bool PostEntry(int64_t page, int entry, int32_t value);
    // A zeroed page at the end of the index file; its offset, or 0.
    int64_t AddIndex();
    // SZ_BCHUNK bytes.
    bool GetChunk(int64_t offset, uint8_t* chunk);
    bool PostChunk(int64_t offset, const uint8_t* chunk);
    // A new chunk at the end of the chunk file; its offset, or 0.
    int64_t AddChunk(const uint8_t* chunk);

    // A write or an allocation of this session failed: nothing more is stored.
    bool Failed() const { return failed_; }
    // Searching: the file sizes as they are now.
    bool RefreshSizes();
    // Before each lookup: what searchers of the process keep of the files is checked against
    // the files as they are now.
    void StartLookup();
    // Writes back the pages and chunks past the caches once they outgrow the index cache's
    // size. False when the write-back failed.
    bool WriteBackIfDue();

private:
    int Refuse(int status, const std::string& why);
    bool PageInReach(int64_t page);
    bool ChunkInReach(int64_t offset);
    void LogGetIndexBlock(int64_t page) const;
    // Logs a page or chunk a lookup could not read: the block's path, what, the offset.
    void LookupFailed(const char* what, int64_t offset) const;
    bool CheckFiles();
    bool WriteBack();
    bool Fail(const std::string& why);

    KyIndexParams params_;
    const KyDataServerLog& log_;
    std::string path_;
    bool open_ = false;
    bool indexing_ = false;
    bool failed_ = false;
    bool wroteThisSession_ = false;
    bool retryable_ = false;
    KyBlockFile index_;
    KyBlockFile chunks_;
    std::unique_ptr<KyIndexJournal> journal_;
};

// The zone's blocks in list order: section Server of database.ini, "Count" and "Data<n>".
// Entries are found by their file name under the zone folder, so a moved or attached zone
// reads its own blocks. Every write of database.ini replaces the file, so a list whose file
// may have changed since it was read may have grown, in this process or another; a change
// watch on the zone folder tells it without looking at the file.
class KyIndexBlockList {
public:
    void Load(const std::string& iniFile, const std::string& zoneFolder);
    // Reads the list again when database.ini may have changed since it was read; true when
    // the entries changed. A list that this process wrote is seen by the next call; one that
    // another process wrote, once the search cache's look interval has passed since the last
    // look, as that process's writes to the blocks themselves are: asking the change watch
    // is a system call, dear beside a lookup.
    bool Reload();
    void Forget();
    int Count() const { return static_cast<int>(entries_.size()); }
    // <zone folder>\<file name of entry i>.
    std::string PathOf(int index) const;
    // The path of the block AddBlock makes next: <zone folder>\Block_<count>.
    std::string NextPath() const;
    // Appends to the list and to database.ini. False when the ini file cannot be written.
    bool Append(const std::string& path);
    // Empties the list and the section. False when the ini file cannot be written.
    bool Clear();

private:
    std::string IniToken() const;

    std::string iniFile_;
    std::string linuxIniFile_;
    std::string zoneFolder_;
    std::string readToken_;   // database.ini's change token when the list was read
    uint64_t seenWrites_ = 0; // the process's writes of block lists at the last look
    std::chrono::steady_clock::time_point lookedAt_;
    std::vector<std::string> entries_;
};
