/*
 * Stores one index block as two files, pages in .IND and chunks in .CNK, and keeps the list of a
 * zone's blocks in an ini section. OpenBlock brings back an interrupted session, checks both files
 * and starts either indexing or searching. While indexing, changes wait in index_ and chunks_
 * until WriteBack, which syncs the journal before it touches the files; CloseBlock then commits
 * the journal or rolls it back. A failed write sets failed_, which refuses further storing until
 * the close. KyIndexBlockList notices other writers through a process-wide counter and a token of
 * the ini file.
 */
#include "DataSources/KyIndexBlock.h"

#include "DataSources/KyPostingBuilder.h"
#include "DataSources/KySearchCache.h"
#include "kernel/KyIniUtils.h"
#include "kernel/KyListEntries.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/TIniFile.h"
#include "platform/vcl/TStringList.h"
#include "platform/win/FileChangeWatch.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace {

constexpr char kHeaderText[] = "++    V.4";

// Shared by the blocks of the process. Page entries are signed 32-bit numbers, so INT32_MAX is the
// largest offset one can hold.
std::atomic<int64_t> offsetLimit{INT32_MAX};

// Counts the block lists this process has written, in any zone, so that every other list of
// the process looks at its file at its next lookup.
std::atomic<uint64_t> blockListWrites{0};

// The terminating zero is not copied, and the bytes after the text stay zero. CheckFiles compares
// the whole array, not just the text.
std::array<uint8_t, kBlockHeaderSize> BlockHeader() {
    std::array<uint8_t, kBlockHeaderSize> header{};
    std::memcpy(header.data(), kHeaderText, sizeof kHeaderText - 1);
    return header;
}

const std::array<uint8_t, kIndexPageSize> kZeroPage{};

// Units follow the header without gaps, so a start is the header size plus a multiple of the unit
// size. Offset 0 lies in the header and is no unit's start, which lets AddIndex and AddChunk
// return 0 for failure.
bool IsUnitStart(int64_t offset, int64_t unitSize) {
    return offset >= kBlockHeaderSize && (offset - kBlockHeaderSize) % unitSize == 0;
}

void Log(const std::string& text) {
    PlatformLog("KyDataServer: " + text);
}

} // namespace

void SetIndexBlockOffsetLimit(int64_t limit) {
    offsetLimit = limit;
}

KyIndexBlock::KyIndexBlock(const KyIndexParams& params, const KyDataServerLog& log)
    : params_(params), log_(log), index_(KyBlockPart::Index, kIndexPageSize),
      chunks_(KyBlockPart::Chunks, params.SZ_BCHUNK) {}

// Destroying a block open for indexing commits its changes as a normal close does. A caller that
// wants them dropped calls Abandon first.
KyIndexBlock::~KyIndexBlock() {
    CloseBlock();
}

// The journal checks come before the files are opened, so a block in use or awaiting recovery is
// not touched. A new index file is the header plus zeroed pages, and a new chunk file is the
// header alone. Both are synced before true is returned, so a caller may then list the block.
bool KyIndexBlock::CreateBlock(const std::string& path, const KyDataServerLog& log) {
    if (KyIndexJournal::InUse(path)) {
        Log("Create block : " + path + " is being indexed by another server object or process");
        return false;
    }
    // A killed session of an unlisted block must not be replayed over the new one later.
    if (KyIndexJournal::Recover(path) != KyJournalState::Clean) {
        Log("Create block : " + path + " has a journal that is not brought back; it is not made");
        return false;
    }
    KyIndexFile index;
    KyIndexFile chunks;
    int64_t indexSize = 0;
    int64_t chunkSize = 0;
    if (!index.Open(path + ".IND", true, true) || !chunks.Open(path + ".CNK", true, true) ||
        !index.Size(indexSize) || !chunks.Size(chunkSize)) {
        Log("Create block : " + path + " cannot be made");
        return false;
    }
    // Only a block that holds no word may be made again: a chunk file past its header or
    // pages past the first level mean index data that some list once named.
    if (indexSize > kNewIndexFileSize || chunkSize > kBlockHeaderSize) {
        Log("Create block : " + path + " already holds index data; it is not made again");
        return false;
    }
    const auto header = BlockHeader();
    std::vector<uint8_t> pages(static_cast<size_t>(kNewIndexFileSize - kBlockHeaderSize), 0);
    if (!index.WriteAt(0, header.data(), header.size()) ||
        !index.WriteAt(kBlockHeaderSize, pages.data(), pages.size()) ||
        !chunks.WriteAt(0, header.data(), header.size()) || !index.Sync() || !chunks.Sync()) {
        Log("Create block : " + path + " cannot be written");
        return false;
    }
    if (log.On())
        log.Write("Create block : " + path);
    return true;
}

// The common way out of a failed open: it hands back the caller's status after releasing both
// files and the journal. open_ is still false at this point, so CloseBlock has nothing left to do.
int KyIndexBlock::Refuse(int status, const std::string& why) {
    Log(path_ + " " + why);
    index_.Close();
    chunks_.Close();
    journal_.reset();
    return status;
}

bool KyIndexBlock::CheckFiles() {
    // A block that a session indexes now may be read while a write-back extends it: a unit
    // being appended is not counted yet.
    const bool wholeUnits = (index_.Size() - kBlockHeaderSize) % kIndexPageSize == 0 &&
                            (chunks_.Size() - kBlockHeaderSize) % params_.SZ_BCHUNK == 0;
    // Sizes are read again only if a journal is in use by a session elsewhere; otherwise an odd
    // size is judged as it stands.
    if (!indexing_ && !wholeUnits && KyIndexJournal::InUse(path_) && !RefreshSizes())
        return false;
    const int64_t indexSize = index_.Size();
    const int64_t chunkSize = chunks_.Size();
    // The last page starts one page before the end, and that start must fit a 32-bit entry.
    if (indexSize < kNewIndexFileSize || (indexSize - kBlockHeaderSize) % kIndexPageSize != 0 ||
        indexSize - kIndexPageSize > INT32_MAX) {
        Log(path_ + ".IND is " + IntToStr(indexSize) +
            " bytes long, which no index block is; the block is not used");
        return false;
    }
    // Unlike the index file, a chunk file may be only its header: that is a block without words.
    if (chunkSize < kBlockHeaderSize || (chunkSize - kBlockHeaderSize) % params_.SZ_BCHUNK != 0 ||
        chunkSize - params_.SZ_BCHUNK > INT32_MAX) {
        Log(path_ + ".CNK is " + IntToStr(chunkSize) +
            " bytes long, not a header and whole chunks of " + IntToStr(params_.SZ_BCHUNK) +
            " bytes; the block is not used");
        return false;
    }
    const auto expected = BlockHeader();
    std::array<uint8_t, kBlockHeaderSize> header{};
    for (KyBlockFile* file : {&index_, &chunks_})
        if (!file->ReadHeader(header.data()) || header != expected) {
            Log(file->Path() + " does not begin with the block header \"" + kHeaderText +
                "\"; the block is not used");
            return false;
        }
    return true;
}

// Returns 1 when the block is open, 2 when it is too full to index into, 0 when it cannot be used
// now and 80 when it is damaged or cannot be recovered. If it is already open, path and indexing
// are ignored. retryable_ is set only while another server object is replaying the journal.
int KyIndexBlock::OpenBlock(const std::string& path, bool indexing) {
    if (open_)
        return 1;
    path_ = path;
    indexing_ = indexing;
    failed_ = false;
    wroteThisSession_ = false;
    retryable_ = false;
    if (log_.On())
        log_.Write("OpenBlock : " + path);
    // Must come before the files are opened, so that the sizes and headers checked below are not
    // the leavings of a killed session.
    switch (KyIndexJournal::Recover(path)) {
    case KyJournalState::Clean:
    case KyJournalState::Live:
        break;
    case KyJournalState::Replaying:
        retryable_ = true;
        return Refuse(0, "is being brought back to its last clean close by another server "
                         "object; it is tried again later");
    case KyJournalState::Failed:
        return Refuse(80, "cannot be brought back to its last clean close");
    }
    if (indexing) {
        journal_ = KyIndexJournal::Attach(path);
        if (!journal_)
            return Refuse(0, "cannot be opened for indexing");
    }
    if (!index_.Open(path + ".IND", indexing) || !chunks_.Open(path + ".CNK", indexing)) {
        if (log_.On())
            log_.Write("OpenFiles FAILED : " + path);
        return Refuse(0, "is listed, but its files cannot be opened");
    }
    if (log_.On())
        log_.Write(indexing ? "Open files for indexing." : "Open files for searching.");
    if (!CheckFiles())
        return Refuse(80, "is damaged");
    if (indexing) {
        // Checked before the journal is started and before anything is written, so closing the
        // files is enough. This is an ordinary outcome and goes only to the optional log.
        if (IsFull() || NearOffsetLimit()) {
            if (log_.On())
                log_.Write("Chunk is full : " + path);
            index_.Close();
            chunks_.Close();
            journal_.reset();
            return 2;
        }
        // Under the journal's lock, before the session's first write.
        KyPostingBuilder::Withdraw(path);
        // The sizes are taken before the session appends anything, and they mark where the block
        // ended at its start.
        journal_->Start(IndSize(), CnkSize());
        // A ChunkCacheSize of 0 passes 0; any other value passes MaxChunkCacheSize, not the value
        // itself.
        const bool cached =
            index_.StartSession(params_.IndexCacheSize, *journal_) &&
            chunks_.StartSession(params_.ChunkCacheSize != 0 ? params_.MaxChunkCacheSize : 0,
                                 *journal_);
        if (!cached)
            return Refuse(0, "cannot be read");
        if (log_.On()) {
            log_.Write("AllocCache Index.");
            log_.Write("AllocCache Chunk.");
        }
    } else {
        // A block's index file stays smaller than its chunk file, which rolls over at the
        // chunk cache's size: each may be kept whole.
        index_.StartSearching(params_.MaxChunkCacheSize);
        chunks_.StartSearching(params_.MaxChunkCacheSize);
    }
    open_ = true;
    return 1;
}

void KyIndexBlock::StartLookup() {
    index_.StartLookup();
    chunks_.StartLookup();
}

// Only the first failure is logged, as later ones follow from it. Returns false so that callers
// can return its result directly.
bool KyIndexBlock::Fail(const std::string& why) {
    if (!failed_)
        Log(path_ + ": " + why + "; nothing more is stored in this block until it is closed");
    failed_ = true;
    return false;
}

bool KyIndexBlock::WriteBack() {
    if (!index_.HasChanges() && !chunks_.HasChanges())
        return true;
    // The journal must reach the disk before either file changes, or a crash during the writes
    // below could not be undone.
    if (!journal_->Sync())
        return Fail("its journal cannot be written");
    // Set before the first write, so CloseBlock knows that the files need flushing.
    wroteThisSession_ = true;
    // New data before what names it, so that a reader (or a crash) between two writes never
    // meets a page naming a chunk or page that is not there yet: appended chunks, appended
    // pages, pages rewritten in place, and chunks rewritten in place last, since a chain split
    // cuts the old chain there only once the pages name its new parts.
    if (log_.On())
        log_.Write("SaveCacheChunk");
    if (!chunks_.WriteAppended())
        return Fail(chunks_.Path() + " cannot be written");
    if (log_.On())
        log_.Write("SaveCacheIndex");
    if (!index_.WriteAppended() || !index_.WriteInPlace())
        return Fail(index_.Path() + " cannot be written");
    if (!chunks_.WriteInPlace())
        return Fail(chunks_.Path() + " cannot be written");
    return true;
}

// The result says whether the block can still store. A searching block has nothing to write and
// gets true.
bool KyIndexBlock::WriteBackIfDue() {
    if (!indexing_ || failed_)
        return !failed_;
    // The index cache size bounds the pending bytes of both files together. With a size of
    // 1000000, 600000 and 400000 pending bytes still wait; one more byte starts a write-back.
    if (index_.PendingBytes() + chunks_.PendingBytes() <=
        static_cast<size_t>(params_.IndexCacheSize))
        return true;
    return WriteBack();
}

// Returns false when an indexing session's changes were not kept. A block that is not open counts
// as closed cleanly.
bool KyIndexBlock::CloseBlock() {
    if (!open_)
        return true;
    bool clean = true;
    if (indexing_) {
        if (log_.On())
            log_.Write("FreeCache");
        // The order is fixed: write back, flush both files, then commit the journal. Committing
        // gives up the means of undoing, so the data must be on disk first. A session that has
        // already failed skips the write-back.
        clean = !failed_ && WriteBack();
        if (clean && wroteThisSession_ && !(chunks_.Sync() && index_.Sync()))
            clean = Fail("its files cannot be flushed to disk");
        clean = clean && journal_->Commit();
        if (!clean) {
            // Runs while the files are still open. If it fails, the journal is left for Recover at
            // the next open.
            if (journal_->Rollback())
                Log(path_ + ": the session's changes are undone; the block is as at its last "
                            "clean close");
            else
                Log(path_ + ": the session's changes will be undone at the next open");
        }
    }
    if (log_.On()) {
        log_.Write("CloseBlock");
        log_.Write("Close files.");
    }
    index_.Close();
    chunks_.Close();
    journal_.reset();
    open_ = false;
    failed_ = false;
    return clean;
}

// Marking the session failed sends CloseBlock down its rollback path. A block open for searching
// is simply closed.
void KyIndexBlock::Abandon() {
    if (open_ && indexing_)
        failed_ = true;
    CloseBlock();
}

// Full means that less than one more chunk fits below the cache size, or just one: with a maximum
// of 1000 and chunks of 100, the block is full from 900 bytes on.
bool KyIndexBlock::IsFull() const {
    return params_.LimitsBlocks() &&
           CnkSize() >= int64_t{params_.MaxChunkCacheSize} - params_.SZ_BCHUNK;
}

// A file's size is the offset its next unit will get, so a size equal to the limit can still take
// one unit. AddIndex and AddChunk apply the same test.
bool KyIndexBlock::NearOffsetLimit() const {
    return CnkSize() > offsetLimit || IndSize() > offsetLimit;
}

// The upper bound is the start of the last whole page, so an accepted offset has its full page
// inside the file.
bool KyIndexBlock::IsPageOffset(int64_t offset) const {
    return IsUnitStart(offset, kIndexPageSize) && offset <= IndSize() - kIndexPageSize;
}

bool KyIndexBlock::IsChunkOffset(int64_t offset) const {
    return IsUnitStart(offset, params_.SZ_BCHUNK) && offset <= CnkSize() - params_.SZ_BCHUNK;
}

bool KyIndexBlock::RefreshSizes() {
    return index_.RefreshSize() && chunks_.RefreshSize();
}

// Searching: a unit past the end this searcher knows may have been appended by a writer since,
// so the file's size is read again; an offset at no unit's start never names one, and a
// damaged block names many such.
bool KyIndexBlock::PageInReach(int64_t page) {
    if (IsPageOffset(page))
        return true;
    return !indexing_ && IsUnitStart(page, kIndexPageSize) && index_.RefreshSize() &&
           IsPageOffset(page);
}

bool KyIndexBlock::ChunkInReach(int64_t offset) {
    if (IsChunkOffset(offset))
        return true;
    return !indexing_ && IsUnitStart(offset, params_.SZ_BCHUNK) && chunks_.RefreshSize() &&
           IsChunkOffset(offset);
}

// A damaged block fails lookups at every step: the line is built only when the log keeps it.
void KyIndexBlock::LookupFailed(const char* what, int64_t offset) const {
    if (PlatformLogKept())
        Log(path_ + what + IntToStr(offset));
}

// Searching holds no front: every page is read from the file.
void KyIndexBlock::LogGetIndexBlock(int64_t page) const {
    log_.Write(std::string("GetIndexBlock from ") +
               (page < index_.FrontBytes() ? "Cache " : "File ") + IntToStr(page));
}

// An entry takes 4 bytes, so entry 3 of a page is read at page + 12. The caller keeps entry below
// kPageEntries, as only the page is checked here. On failure value is left unchanged, and the
// block is not marked failed.
bool KyIndexBlock::GetEntry(int64_t page, int entry, int32_t& value) {
    if (!PageInReach(page)) {
        LookupFailed(": GetIndexBlock : missing file offset - ", page);
        return false;
    }
    if (log_.On())
        LogGetIndexBlock(page);
    uint8_t bytes[4];
    if (!index_.Read(page + 4 * int64_t{entry}, bytes, sizeof bytes)) {
        LookupFailed(".IND cannot be read at ", page);
        return false;
    }
    value = static_cast<int32_t>(GetLE32(bytes));
    return true;
}

// Reads the page in one go, for callers that need many entries. entries must have room for
// kPageEntries values and stays untouched on failure.
bool KyIndexBlock::GetPage(int64_t page, int32_t* entries) {
    if (!PageInReach(page)) {
        LookupFailed(": GetIndexBlock : missing file offset - ", page);
        return false;
    }
    if (log_.On())
        LogGetIndexBlock(page);
    uint8_t bytes[kIndexPageSize];
    if (!index_.Read(page, bytes, sizeof bytes)) {
        LookupFailed(".IND cannot be read at ", page);
        return false;
    }
    for (int i = 0; i < kPageEntries; ++i)
        entries[i] = static_cast<int32_t>(GetLE32(bytes + 4 * i));
    return true;
}

// The page must already exist, from AddIndex or an earlier session. A failure here fails the whole
// session, unlike a failed read, because a lost entry would leave the index incomplete.
bool KyIndexBlock::PostEntry(int64_t page, int entry, int32_t value) {
    if (failed_)
        return false;
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(value));
    if (!IsPageOffset(page) || !index_.Write(page + 4 * int64_t{entry}, bytes, sizeof bytes))
        return Fail("a page entry cannot be stored at " + IntToStr(page));
    // CharIndex is logged as a byte offset within the page: entry 5 appears as 20.
    if (log_.On()) {
        log_.Write("PostIndex : IndexBlock=" + IntToStr(page) +
                   ", CharIndex=" + IntToStr(4 * entry) + ", choffs=" + IntToStr(value));
        // Past the index cache the page waits for a write-back, which stands for this write.
        if (page >= index_.FrontBytes())
            log_.Write("PostIndex : WriteIndexFile");
    }
    return true;
}

// Returns the new page's offset, or 0 on failure. The page starts with every entry 0, which is no
// page's or chunk's offset, and nothing refers to it until the caller posts its offset with
// PostEntry.
int64_t KyIndexBlock::AddIndex() {
    if (failed_)
        return 0;
    if (IndSize() > offsetLimit) {
        Fail("the index file has reached the largest offset");
        return 0;
    }
    const int64_t offset = index_.Append(kZeroPage.data());
    if (offset < 0) {
        Fail("no memory for a new page");
        return 0;
    }
    if (log_.On())
        log_.Write(std::string("AddIndex to ") +
                   (offset < index_.FrontBytes() ? "Cache " : "File ") + IntToStr(offset));
    return offset;
}

// chunk must hold SZ_BCHUNK bytes, since whole chunks are read. A searcher may reach chunks
// appended after it opened the block; an indexing session relies on the sizes it knows.
bool KyIndexBlock::GetChunk(int64_t offset, uint8_t* chunk) {
    if (!ChunkInReach(offset)) {
        LookupFailed(": GetChunk : missing chunk offset - ", offset);
        return false;
    }
    if (!chunks_.Read(offset, chunk, static_cast<size_t>(params_.SZ_BCHUNK))) {
        LookupFailed(".CNK cannot be read at ", offset);
        return false;
    }
    return true;
}

// Replaces a whole existing chunk; new ones come from AddChunk.
bool KyIndexBlock::PostChunk(int64_t offset, const uint8_t* chunk) {
    if (failed_)
        return false;
    if (!IsChunkOffset(offset) ||
        !chunks_.Write(offset, chunk, static_cast<size_t>(params_.SZ_BCHUNK)))
        return Fail("a chunk cannot be stored at " + IntToStr(offset));
    if (log_.On())
        log_.Write("PostChunk");
    return true;
}

int64_t KyIndexBlock::AddChunk(const uint8_t* chunk) {
    if (failed_)
        return 0;
    if (CnkSize() > offsetLimit) {
        Fail("the chunk file has reached the largest offset");
        return 0;
    }
    const int64_t offset = chunks_.Append(chunk);
    // A refused front is only logged if the chunk was still stored; a negative offset alone fails
    // the session.
    if (log_.On() && (offset < 0 || chunks_.FrontRefused()))
        log_.Write("KyDataServer::AddChunkToCache - FATAL ERROR in memory reallocation");
    if (offset < 0) {
        Fail("no memory for a new chunk");
        return 0;
    }
    if (log_.On())
        log_.Write(offset < chunks_.FrontBytes() ? "AddChunkToCache" : "AddChunkToFile");
    return offset;
}

// The ini path is converted again only for another ini file or after a failed conversion. Without
// a converted path the list is still read here, but Reload then does nothing.
void KyIndexBlockList::Load(const std::string& iniFile, const std::string& zoneFolder) {
    if (iniFile != iniFile_ || linuxIniFile_.empty()) {
        iniFile_ = iniFile;
        if (!WinPathToLinux(iniFile, linuxIniFile_))
            linuxIniFile_.clear();
    }
    zoneFolder_ = zoneFolder;
    // The count and the token before the read: a write between the two is seen by the next
    // Reload.
    seenWrites_ = blockListWrites.load(std::memory_order_acquire);
    lookedAt_ = std::chrono::steady_clock::now();
    readToken_ = IniToken();
    TStringList list;
    ReadIniList(iniFile, "Server", list);
    entries_.clear();
    for (int i = 0; i < list.Count(); ++i)
        entries_.push_back(list.Strings(i));
}

std::string KyIndexBlockList::IniToken() const {
    std::string token;
    if (!linuxIniFile_.empty())
        AppendFileChangeToken(linuxIniFile_.c_str(), token);
    return token;
}

// Tests go from cheap to costly: the write counter and the time since the last look, then the
// file's token, then a full read. Returns true only if the entries really differ, so a rewrite
// with the same list does not count as a change.
bool KyIndexBlockList::Reload() {
    if (linuxIniFile_.empty())
        return false;
    const uint64_t writes = blockListWrites.load(std::memory_order_acquire);
    const auto now = std::chrono::steady_clock::now();
    if (writes == seenWrites_ && now - lookedAt_ < SearchCacheTimes().LookInterval)
        return false;
    seenWrites_ = writes;
    lookedAt_ = now;
    if (IniToken() == readToken_)
        return false;
    std::vector<std::string> before;
    before.swap(entries_);
    // Load gets this object's own members, so the ini path compares equal and its converted form
    // is kept. Load also clears entries_, hence the old list was swapped out first.
    Load(iniFile_, zoneFolder_);
    return entries_ != before;
}

// Clears the memory only. Since readToken_ stays, Reload does not bring the entries back while the
// file is unchanged; Load does.
void KyIndexBlockList::Forget() {
    entries_.clear();
}

// Only the file name of the listed path counts: "D:\Old\Block_2" in the zone folder "C:\Zone"
// becomes "C:\Zone\Block_2". An index outside the list throws std::out_of_range.
std::string KyIndexBlockList::PathOf(int index) const {
    return zoneFolder_ + "\\" + ExtractFileName(entries_.at(static_cast<size_t>(index)));
}

// Numbering starts at 0, so a list of three blocks gives "Block_3".
std::string KyIndexBlockList::NextPath() const {
    return zoneFolder_ + "\\Block_" + IntToStr(Count());
}

bool KyIndexBlockList::Append(const std::string& path) {
    TIniFile ini(iniFile_);
    // The count comes from the file, not from entries_, which may lag behind another writer. A
    // negative count is taken as 0.
    const int count = std::max(ini.ReadInteger("Server", "Count", 0), 0);
    // The entry is written before the count, so if the second write fails, the count still leaves
    // the new entry out.
    const bool written = ini.WriteString("Server", ListEntryName(count), path) &&
                         ini.WriteInteger("Server", "Count", count + 1);
    // Raised even after a failed write, since part of it may have reached the file; the other
    // lists then look for themselves.
    blockListWrites.fetch_add(1, std::memory_order_release);
    if (!written)
        return false;
    entries_.push_back(path);
    return true;
}

// The list in memory is emptied even if the file cannot be written, so the result speaks only for
// the file.
bool KyIndexBlockList::Clear() {
    entries_.clear();
    TIniFile ini(iniFile_);
    const bool written = ini.EraseSection("Server") && ini.WriteInteger("Server", "Count", 0);
    blockListWrites.fetch_add(1, std::memory_order_release);
    return written;
}
