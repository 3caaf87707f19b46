#include "DataSources/KyIndexJournal.h"

#include "platform/vcl/SysUtils.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPaths.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr char kMagic[8] = {'K', 'Y', 'J', 'R', 'N', 'L', '0', '1'};
constexpr size_t kHeaderSize = 32;
constexpr size_t kRecordHeadSize = 24;
constexpr uint32_t kRecordTag = 0x4B4A5243;
// A range is saved in records of at most this many bytes, and a longer one read back is taken
// for damage.
constexpr uint32_t kLongestRecord = 0x100000;

// Table k holds the CRC of a byte followed by k zero bytes, so that eight bytes fold in at once:
// a journal sums every page it saves.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (size_t k = 1; k < tables.size(); ++k)
        for (uint32_t n = 0; n < 256; ++n)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t length) {
    const auto& t = kCrcTables;
    crc = ~crc;
    for (; length >= 8; bytes += 8, length -= 8) {
        const uint32_t low = crc ^ GetLE32(bytes);
        const uint32_t high = GetLE32(bytes + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; length > 0; ++bytes, --length)
        crc = t[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string JournalPath(const std::string& blockPath) {
    return blockPath + ".JNL";
}

void Log(const std::string& text) {
    PlatformLog("KyDataServer: " + text);
}

// The blocks whose journal an object of this process holds now, and what it does with it. The
// file lock keeps other processes out; these claims keep out other objects of this process
// before they touch the journal at all.
enum class Claim { Session, Replay };
std::mutex claimLock;
// Told each time a claim ends or changes.
std::condition_variable claimChanged;
std::map<std::string, Claim>& Claims() {
    static std::map<std::string, Claim> claims;
    return claims;
}

void SetClaim(const std::string& key, Claim claim) {
    {
        std::lock_guard<std::mutex> guard(claimLock);
        Claims()[key] = claim;
    }
    claimChanged.notify_all();
}

void DropClaim(const std::string& key) {
    {
        std::lock_guard<std::mutex> guard(claimLock);
        Claims().erase(key);
    }
    claimChanged.notify_all();
}

// A replay claim is held only for a look at the journal or for undoing one session, so it is
// waited for: a searcher then reads the block as that replay left it, and a session opens it,
// instead of taking the block for damaged or refusing to index it. Bounded, for a replay held
// up by a disk that no longer answers.
constexpr auto kLongestReplayWait = std::chrono::seconds(30);

// The claim on the key once no other object replays the block; Replay still when the wait
// ran out. Called with claimLock held.
std::map<std::string, Claim>::iterator AfterReplays(std::unique_lock<std::mutex>& guard,
                                                    const std::string& key) {
    claimChanged.wait_for(guard, kLongestReplayWait, [&key] {
        const auto found = Claims().find(key);
        return found == Claims().end() || found->second != Claim::Replay;
    });
    return Claims().find(key);
}

// A replay claim taken for one Recover, given up when it returns.
class ReplayClaim {
public:
    explicit ReplayClaim(std::string key) : key_(std::move(key)) {}
    ~ReplayClaim() { DropClaim(key_); }
    ReplayClaim(const ReplayClaim&) = delete;
    ReplayClaim& operator=(const ReplayClaim&) = delete;

private:
    std::string key_;
};

std::string ClaimKey(const std::string& blockPath) {
    std::string linuxPath;
    return WinPathToLinux(blockPath, linuxPath) ? linuxPath : blockPath;
}

// Searchers of other processes hold the lock only for the moment of a probe; a lock still held
// after a few tries is another session or replay.
constexpr int kSessionLockTries = 100;
constexpr auto kSessionLockPause = std::chrono::milliseconds(1);

KyFileLock TakeSessionLock(KyIndexFile& file) {
    for (int tries = 1;; ++tries) {
        const KyFileLock lock = file.TryLock();
        if (lock != KyFileLock::HeldElsewhere || tries == kSessionLockTries)
            return lock;
        std::this_thread::sleep_for(kSessionLockPause);
    }
}

struct Record {
    KyBlockPart part;
    int64_t offset;
    uint32_t length;
    int64_t dataAt; // in the journal file
};

// The records up to the first one that is cut short or fails its check: there a killed session
// stopped writing. False when a read itself failed, since what lies past it is not known.
bool ReadRecords(const KyIndexFile& journal, int64_t journalSize, const int64_t startSizes[2],
                 std::vector<Record>& records) {
    std::vector<uint8_t> data;
    int64_t at = kHeaderSize;
    while (journalSize - at >= static_cast<int64_t>(kRecordHeadSize)) {
        uint8_t head[kRecordHeadSize];
        if (!journal.ReadAt(at, head, sizeof head))
            return false;
        const uint8_t part = head[4];
        const auto offset = static_cast<int64_t>(GetLE64(head + 8));
        const uint32_t length = GetLE32(head + 16);
        if (GetLE32(head) != kRecordTag || part > 1 || length == 0 || length > kLongestRecord ||
            offset < 0 || offset > startSizes[part] - length ||
            journalSize - at - static_cast<int64_t>(kRecordHeadSize) < length)
            return true;
        data.resize(length);
        if (!journal.ReadAt(at + kRecordHeadSize, data.data(), length))
            return false;
        const uint32_t crc = Crc32(Crc32(0, head, 20), data.data(), length);
        if (crc != GetLE32(head + 20))
            return true;
        records.push_back({static_cast<KyBlockPart>(part), offset, length,
                           at + static_cast<int64_t>(kRecordHeadSize)});
        at += static_cast<int64_t>(kRecordHeadSize) + length;
    }
    return true;
}

// Puts back the old bytes, cuts both files to their start sizes, flushes them and empties the
// journal, which the caller holds open and locked. Replaying twice gives the same block, so a
// replay cut short is simply run again; a journal that cannot be read back whole is kept.
bool Replay(const std::string& blockPath, KyIndexFile& journal) {
    const std::string journalPath = JournalPath(blockPath);
    int64_t journalSize = 0;
    if (!journal.Size(journalSize)) {
        Log(journalPath + " cannot be read; the block is not used");
        return false;
    }
    if (journalSize == 0)
        return true;
    uint8_t header[kHeaderSize];
    const bool wholeHeader = journalSize >= static_cast<int64_t>(kHeaderSize);
    if (wholeHeader && !journal.ReadAt(0, header, sizeof header)) {
        Log(journalPath + " cannot be read; it is kept and the block is not used");
        return false;
    }
    if (!wholeHeader || std::memcmp(header, kMagic, 8) != 0 ||
        Crc32(0, header, 24) != GetLE32(header + 24)) {
        // The header reaches the disk before anything else of its session is written.
        Log(journalPath + " holds no whole session header; nothing was changed under it");
        return journal.Truncate(0) && journal.Sync();
    }
    const int64_t startSizes[2] = {static_cast<int64_t>(GetLE64(header + 8)),
                                   static_cast<int64_t>(GetLE64(header + 16))};
    KyIndexFile files[2];
    const char* extensions[2] = {".IND", ".CNK"};
    for (int part = 0; part < 2; ++part) {
        int64_t size = 0;
        if (!files[part].Open(blockPath + extensions[part], true, false) ||
            !files[part].Size(size) || startSizes[part] < 0 || size < startSizes[part]) {
            Log(blockPath + extensions[part] +
                " is missing or shorter than its journal says; the block is not used");
            return false;
        }
    }
    std::vector<Record> records;
    if (!ReadRecords(journal, journalSize, startSizes, records)) {
        Log(journalPath + " cannot be read back whole; it is kept and the block is not used");
        return false;
    }
    std::vector<uint8_t> data;
    // Backwards, so that a range saved twice ends with its oldest bytes.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        data.resize(record->length);
        KyIndexFile& file = files[static_cast<int>(record->part)];
        if (!journal.ReadAt(record->dataAt, data.data(), record->length) ||
            !file.WriteAt(record->offset, data.data(), record->length)) {
            Log(blockPath + " could not be brought back from its journal, which is kept");
            return false;
        }
    }
    for (int part = 0; part < 2; ++part)
        if (!files[part].Truncate(startSizes[part]) || !files[part].Sync()) {
            Log(blockPath + " could not be brought back from its journal, which is kept");
            return false;
        }
    if (!journal.Truncate(0) || !journal.Sync()) {
        Log(journalPath + " could not be emptied after its replay");
        return false;
    }
    Log(blockPath + " was brought back to its last clean close (" + IntToStr(records.size()) +
        " saved ranges put back)");
    return true;
}

} // namespace

std::unique_ptr<KyIndexJournal> KyIndexJournal::Attach(const std::string& blockPath) {
    const std::string key = ClaimKey(blockPath);
    {
        std::unique_lock<std::mutex> guard(claimLock);
        const auto found = AfterReplays(guard, key);
        if (found != Claims().end()) {
            Log(blockPath + (found->second == Claim::Replay
                                 ? " is being brought back by another server object"
                                 : " is being indexed by another server object"));
            return nullptr;
        }
        Claims().emplace(key, Claim::Replay);
    }
    std::unique_ptr<KyIndexJournal> journal(new KyIndexJournal(blockPath));
    journal->claimKey_ = key;
    const std::string journalPath = JournalPath(blockPath);
    if (!journal->file_.Open(journalPath, true, true)) {
        Log(journalPath + " cannot be opened or made; the block is not indexed");
        return nullptr;
    }
    switch (TakeSessionLock(journal->file_)) {
    case KyFileLock::Taken:
        break;
    case KyFileLock::HeldElsewhere:
        Log(blockPath + " is being indexed or brought back by another process");
        return nullptr;
    case KyFileLock::Failed:
        Log(journalPath + " cannot be locked; the block is not indexed");
        return nullptr;
    }
    if (!Replay(blockPath, journal->file_))
        return nullptr;
    SetClaim(key, Claim::Session);
    return journal;
}

KyJournalState KyIndexJournal::Recover(const std::string& blockPath) {
    const std::string key = ClaimKey(blockPath);
    {
        std::unique_lock<std::mutex> guard(claimLock);
        const auto found = AfterReplays(guard, key);
        if (found != Claims().end())
            return found->second == Claim::Replay ? KyJournalState::Replaying
                                                  : KyJournalState::Live;
        Claims().emplace(key, Claim::Replay);
    }
    const ReplayClaim claim(key);
    const std::string journalPath = JournalPath(blockPath);
    KyIndexFile journal;
    if (!journal.Open(journalPath, true, false)) {
        // Nearly every open of a block finds no journal: the open's error says so already.
        if (GetLastError() == ERROR_FILE_NOT_FOUND ||
            GetFileAttributesA(journalPath) == INVALID_FILE_ATTRIBUTES)
            return KyJournalState::Clean;
        Log(journalPath + " cannot be opened; the block is not used");
        return KyJournalState::Failed;
    }
    switch (journal.TryLock()) {
    case KyFileLock::Taken:
        break;
    case KyFileLock::HeldElsewhere:
        return KyJournalState::Live;
    case KyFileLock::Failed:
        Log(journalPath + " cannot be locked; the block is not used");
        return KyJournalState::Failed;
    }
    return Replay(blockPath, journal) ? KyJournalState::Clean : KyJournalState::Failed;
}

bool KyIndexJournal::InUse(const std::string& blockPath) {
    {
        std::lock_guard<std::mutex> guard(claimLock);
        if (Claims().count(ClaimKey(blockPath)) != 0)
            return true;
    }
    KyIndexFile journal;
    return journal.Open(JournalPath(blockPath), false, false) &&
           journal.TryLock() == KyFileLock::HeldElsewhere;
}

bool KyIndexJournal::IndexedHere(const std::string& blockPath) {
    std::lock_guard<std::mutex> guard(claimLock);
    const auto found = Claims().find(ClaimKey(blockPath));
    return found != Claims().end() && found->second == Claim::Session;
}

KyIndexJournal::KyIndexJournal(std::string blockPath) : blockPath_(std::move(blockPath)) {}

KyIndexJournal::~KyIndexJournal() {
    file_.Close();
    if (!claimKey_.empty())
        DropClaim(claimKey_);
}

void KyIndexJournal::Start(int64_t indexSize, int64_t chunkSize) {
    startSizes_[0] = indexSize;
    startSizes_[1] = chunkSize;
    headerOnDisk_ = false;
    end_ = 0;
    ranges_.clear();
    saved_.clear();
}

void KyIndexJournal::Save(KyBlockPart part, int64_t offset, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        SavedRange* last = ranges_.empty() ? nullptr : &ranges_.back();
        const bool extend = last && last->part == part && last->offset + last->length == offset &&
                            last->length < kLongestRecord;
        const size_t taken =
            std::min<size_t>(length, extend ? kLongestRecord - last->length : kLongestRecord);
        // A range is counted only once its bytes are kept; a failed allocation leaves none.
        saved_.insert(saved_.end(), bytes, bytes + taken);
        if (extend) {
            last->length += static_cast<uint32_t>(taken);
        } else {
            try {
                ranges_.push_back(
                    {part, offset, static_cast<uint32_t>(taken), saved_.size() - taken});
            } catch (...) {
                saved_.resize(saved_.size() - taken);
                throw;
            }
        }
        offset += static_cast<int64_t>(taken);
        bytes += taken;
        length -= taken;
    }
}

bool KyIndexJournal::Sync() {
    if (headerOnDisk_ && ranges_.empty())
        return true;
    output_.assign(headerOnDisk_ ? 0 : kHeaderSize, 0);
    if (!headerOnDisk_) {
        std::memcpy(output_.data(), kMagic, sizeof kMagic);
        PutLE64(output_.data() + 8, static_cast<uint64_t>(startSizes_[0]));
        PutLE64(output_.data() + 16, static_cast<uint64_t>(startSizes_[1]));
        PutLE32(output_.data() + 24, Crc32(0, output_.data(), 24));
    }
    for (const SavedRange& range : ranges_) {
        uint8_t head[kRecordHeadSize] = {};
        PutLE32(head, kRecordTag);
        head[4] = static_cast<uint8_t>(range.part);
        PutLE64(head + 8, static_cast<uint64_t>(range.offset));
        PutLE32(head + 16, range.length);
        PutLE32(head + 20, Crc32(Crc32(0, head, 20), saved_.data() + range.at, range.length));
        output_.insert(output_.end(), head, head + kRecordHeadSize);
        output_.insert(output_.end(), saved_.begin() + static_cast<ptrdiff_t>(range.at),
                       saved_.begin() + static_cast<ptrdiff_t>(range.at + range.length));
    }
    // A session's header goes at the start of an empty journal.
    int64_t size = 0;
    if (!headerOnDisk_ && (!file_.Size(size) || (size != 0 && !file_.Truncate(0)))) {
        Log(JournalPath(blockPath_) + " cannot be emptied; the block is not changed");
        return false;
    }
    if (!file_.WriteAt(end_, output_.data(), output_.size()) || !file_.Sync()) {
        Log(JournalPath(blockPath_) + " cannot be written; the block is not changed further");
        return false;
    }
    headerOnDisk_ = true;
    end_ += static_cast<int64_t>(output_.size());
    ranges_.clear();
    saved_.clear();
    return true;
}

bool KyIndexJournal::Commit() {
    ranges_.clear();
    saved_.clear();
    if (!headerOnDisk_)
        return true;
    if (!file_.Truncate(0) || !file_.Sync()) {
        Log(JournalPath(blockPath_) +
            " cannot be emptied; the session will be undone at the next open");
        return false;
    }
    headerOnDisk_ = false;
    end_ = 0;
    return true;
}

bool KyIndexJournal::Rollback() {
    ranges_.clear();
    saved_.clear();
    if (!headerOnDisk_)
        return true;
    // Under the lock still, so no other session or replay starts in between.
    SetClaim(claimKey_, Claim::Replay);
    const bool replayed = Replay(blockPath_, file_);
    SetClaim(claimKey_, Claim::Session);
    if (!replayed)
        return false;
    headerOnDisk_ = false;
    end_ = 0;
    return true;
}
