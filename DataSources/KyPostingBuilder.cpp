#include "DataSources/KyPostingBuilder.h"

#include "DataSources/KyPostingFile.h"
#include "DataSources/KyPostingLayout.h"
#include "DataSources/KyPostingRuns.h"
#include "DataSources/KySearchCache.h"
#include "platform/com/ComServer.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinEnvironment.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kDeepestPage = 300;
constexpr int kWordAt = 12;
// A block is walked in memory; larger ones are left to the lookups' own walk.
constexpr int64_t kLargestWalkedFile = 1LL << 30;
constexpr int64_t kTicksPerMillisecond = 10000;
// A build waits this long at most for blocks another hand keeps changing.
constexpr auto kLongestSettleWait = std::chrono::seconds(30);
constexpr char kHeaderText[] = "++    V.4";

void Log(const std::string& text) {
    PlatformLog("KyDataServer: " + text);
}

int64_t Now() {
    FILETIME clock;
    GetSystemTimeAsFileTime(&clock);
    return FileTimeTicks(clock);
}

int64_t SettleTicks() {
    return SearchCacheTimes().Settled.count() * kTicksPerMillisecond;
}

// One (word, tag) of one block: its word in the pool, its rank and its ids' bytes.
struct Entry {
    uint64_t WordAt;
    uint16_t WordLength;
    uint16_t Tag;
    uint32_t Rank;
    uint32_t Count;
    bool Rising;
    uint64_t IdsAt;
    uint32_t IdsLength;
};

// What the walk of one block found.
struct Collected {
    std::vector<Entry> Entries;
    std::string Words;
    std::vector<uint8_t> Ids;

    void Add(std::string_view word, uint16_t tag, uint32_t rank, uint32_t count, bool rising,
             const uint8_t* ids, size_t length) {
        Entries.push_back({Words.size(), static_cast<uint16_t>(word.size()), tag, rank, count,
                           rising, Ids.size(), static_cast<uint32_t>(length)});
        Words.append(word);
        Ids.insert(Ids.end(), ids, ids + length);
    }
    std::string_view WordOf(const Entry& entry) const {
        return std::string_view(Words).substr(entry.WordAt, entry.WordLength);
    }
    // The block's run: its entries in (word, tag, rank) order.
    void AddRun(uint32_t slot, KyPostingRuns& runs) {
        std::vector<KyPostingSegment> segments;
        segments.reserve(Entries.size());
        for (const Entry& entry : Entries)
            segments.push_back({WordOf(entry), entry.Tag, slot, entry.Rank, entry.Count,
                                entry.Rising, Ids.data() + entry.IdsAt, entry.IdsLength});
        std::sort(segments.begin(), segments.end(),
                  [](const KyPostingSegment& a, const KyPostingSegment& b) {
                      return ComparePostingSegments(a, b) < 0;
                  });
        for (const KyPostingSegment& segment : segments)
            runs.Add(segment);
        runs.EndRun();
    }
};

// The whole walk of one block, as lookups walk it: pages by character code from 1, chains in
// their order, ids up to the first free slot. Anything a lookup would take for damage, and
// any page or chunk named twice or lying off its word's path, leaves the block out.
class BlockWalk {
public:
    BlockWalk(const KyIndexParams& params, const std::vector<uint8_t>& index,
              const std::vector<uint8_t>& chunks, Collected& out)
        : params_(params), index_(index), chunks_(chunks), out_(out),
          pageSeen_((index.size() - kBlockHeaderSize) / kIndexPageSize, false),
          chunkSeen_((chunks.size() - kBlockHeaderSize) / static_cast<size_t>(params.SZ_BCHUNK),
                     false) {}

    bool Run(std::string& why) {
        for (int c = 1; c < kPageEntries && why_.empty(); ++c) {
            path_.assign(1, static_cast<char>(c));
            Page(kBlockHeaderSize + int64_t{c} * kIndexPageSize, 1);
        }
        why = why_;
        return why_.empty();
    }

private:
    bool Fail(const std::string& why) {
        if (why_.empty())
            why_ = why;
        return false;
    }
    bool TakePage(int64_t offset) {
        if (offset < kBlockHeaderSize || (offset - kBlockHeaderSize) % kIndexPageSize != 0 ||
            offset > static_cast<int64_t>(index_.size()) - kIndexPageSize)
            return Fail("a page offset " + std::to_string(offset) + " lies outside its file");
        const auto unit = static_cast<size_t>((offset - kBlockHeaderSize) / kIndexPageSize);
        if (pageSeen_[unit])
            return Fail("the page at " + std::to_string(offset) + " is named twice");
        pageSeen_[unit] = true;
        return true;
    }
    const uint8_t* TakeChunk(int64_t offset) {
        const int64_t unit = params_.SZ_BCHUNK;
        if (offset < kBlockHeaderSize || (offset - kBlockHeaderSize) % unit != 0 ||
            offset > static_cast<int64_t>(chunks_.size()) - unit) {
            Fail("a chunk offset " + std::to_string(offset) + " lies outside its file");
            return nullptr;
        }
        const auto number = static_cast<size_t>((offset - kBlockHeaderSize) / unit);
        if (chunkSeen_[number]) {
            Fail("the chunk at " + std::to_string(offset) + " is named twice");
            return nullptr;
        }
        chunkSeen_[number] = true;
        return chunks_.data() + offset;
    }

    void Page(int64_t page, int depth) {
        if (!TakePage(page))
            return;
        for (int e = 1; e < kPageEntries && why_.empty(); ++e) {
            const auto value = static_cast<int32_t>(GetLE32(index_.data() + page + 4 * e));
            if (value == 0)
                continue;
            path_.push_back(static_cast<char>(e));
            if (value > 0) {
                Chain(value);
            } else {
                const int64_t child = -int64_t{value};
                if (child <= page)
                    Fail("the page at " + std::to_string(page) + " names an earlier page");
                else if (depth + 1 > kDeepestPage)
                    Fail("its pages run too deep");
                else
                    Page(child, depth + 1);
            }
            path_.pop_back();
        }
    }

    // Whether a lookup of the word reaches the chain at the path: it is chosen by the word's
    // first character and, page by page, by its next one or the blank past its end.
    bool OnPath(std::string_view word) const {
        if (word.empty() || word[0] != path_[0])
            return false;
        for (size_t k = 1; k < path_.size(); ++k) {
            const char key = k < word.size() ? word[k] : ' ';
            if (key != path_[k])
                return false;
        }
        return true;
    }

    void Chain(int64_t at) {
        for (;;) {
            const uint8_t* chunk = TakeChunk(at);
            if (!chunk)
                return;
            const auto length = static_cast<int16_t>(GetLE16(chunk + 10));
            if (length < 0 || kWordAt + (length + 1 + 3) / 4 * 4 > params_.SZ_BCHUNK - 4) {
                Fail("the word chunk at " + std::to_string(at) + " claims a word too long");
                return;
            }
            const std::string_view word(reinterpret_cast<const char*>(chunk + kWordAt),
                                        static_cast<size_t>(length));
            const uint32_t rank = rank_++;
            if (length > 0) {
                if (!OnPath(word) || word.find('\0') != std::string_view::npos ||
                    word.size() > static_cast<size_t>(params_.SZ_WORD)) {
                    Fail("the word chunk at " + std::to_string(at) + " lies off its path");
                    return;
                }
                if (!ReadIds(at, chunk, length))
                    return;
                if (!ids_.empty()) {
                    encoded_.clear();
                    const bool rising = EncodePostingIds(ids_.data(), ids_.size(), encoded_);
                    out_.Add(word, GetLE16(chunk + 8), rank, static_cast<uint32_t>(ids_.size()),
                             rising, encoded_.data(), encoded_.size());
                }
            }
            const int64_t next = static_cast<int32_t>(GetLE32(chunk));
            if (next == 0)
                return;
            if (next <= at) {
                Fail("the chunk at " + std::to_string(at) + " links back");
                return;
            }
            at = next;
        }
    }

    bool ReadIds(int64_t wordChunk, const uint8_t* chunk, int length) {
        ids_.clear();
        const int last = params_.SZ_BCHUNK - 4;
        for (int slot = kWordAt + (length + 1 + 3) / 4 * 4; slot + 4 <= last; slot += 4) {
            const auto id = static_cast<int32_t>(GetLE32(chunk + slot));
            if (id == 0)
                return true;
            if (id < 0)
                return Fail("the word chunk at " + std::to_string(wordChunk) +
                            " holds an id below 0");
            ids_.push_back(id);
        }
        int64_t at = wordChunk;
        int64_t link = static_cast<int32_t>(GetLE32(chunk + last));
        while (link != 0) {
            if (link <= at)
                return Fail("the chunk at " + std::to_string(at) + " links back");
            const uint8_t* continuation = TakeChunk(link);
            if (!continuation)
                return false;
            for (int slot = 0; slot < params_.IdsPerChunk(); ++slot) {
                const auto id = static_cast<int32_t>(GetLE32(continuation + 4 * slot));
                if (id == 0)
                    return true;
                if (id < 0)
                    return Fail("the continuation at " + std::to_string(link) +
                                " holds an id below 0");
                ids_.push_back(id);
            }
            at = link;
            link = static_cast<int32_t>(GetLE32(continuation + last));
        }
        return true;
    }

    const KyIndexParams& params_;
    const std::vector<uint8_t>& index_;
    const std::vector<uint8_t>& chunks_;
    Collected& out_;
    std::vector<bool> pageSeen_;
    std::vector<bool> chunkSeen_;
    std::string path_;
    std::string why_;
    uint32_t rank_ = 0;
    std::vector<int32_t> ids_;
    std::vector<uint8_t> encoded_;
};

bool ReadWhole(KyIndexFile& file, int64_t size, std::vector<uint8_t>& bytes) {
    bytes.resize(static_cast<size_t>(size));
    return file.ReadAt(0, bytes.data(), bytes.size());
}

bool SoundHeader(const std::vector<uint8_t>& bytes) {
    uint8_t expected[kBlockHeaderSize] = {};
    std::memcpy(expected, kHeaderText, sizeof kHeaderText - 1);
    return bytes.size() >= static_cast<size_t>(kBlockHeaderSize) &&
           std::memcmp(bytes.data(), expected, kBlockHeaderSize) == 0;
}

// A block as it is now, when it may be covered: settled, its journal quiet.
bool StampBlock(const std::string& path, uint32_t number, KyCoveredBlock& block, std::string& why) {
    block.Number = number;
    block.Name = ExtractFileName(path);
    if (!BlockJournalQuiet(path)) {
        why = "a session holds or left its journal";
        return false;
    }
    if (!StampOfPath(path + ".IND", block.Index) || !StampOfPath(path + ".CNK", block.Chunks)) {
        why = "its files cannot be opened";
        return false;
    }
    if (Now() - std::max(block.Index.LastChange(), block.Chunks.LastChange()) < SettleTicks()) {
        why = "it changed too recently";
        return false;
    }
    return true;
}

// The block's run, from a walk of its files read whole.
bool WalkBlock(const std::string& path, const KyIndexParams& params, const KyCoveredBlock& block,
               uint32_t slot, KyPostingRuns& runs, std::string& why) {
    KyIndexFile index;
    KyIndexFile chunks;
    FileIdentity indexStamp;
    FileIdentity chunkStamp;
    if (!index.Open(path + ".IND", false, false) || !chunks.Open(path + ".CNK", false, false) ||
        !StampOf(index, indexStamp) || !StampOf(chunks, chunkStamp) ||
        !(indexStamp == block.Index) || !(chunkStamp == block.Chunks)) {
        why = "it changed while it was read";
        return false;
    }
    const int64_t indexSize = indexStamp.Size;
    const int64_t chunkSize = chunkStamp.Size;
    if (indexSize < kNewIndexFileSize || (indexSize - kBlockHeaderSize) % kIndexPageSize != 0 ||
        chunkSize < kBlockHeaderSize || (chunkSize - kBlockHeaderSize) % params.SZ_BCHUNK != 0 ||
        indexSize > kLargestWalkedFile || chunkSize > kLargestWalkedFile) {
        why = "its files have sizes no block has, or are too large to walk in memory";
        return false;
    }
    std::vector<uint8_t> indexBytes;
    std::vector<uint8_t> chunkBytes;
    if (!ReadWhole(index, indexSize, indexBytes) || !ReadWhole(chunks, chunkSize, chunkBytes)) {
        why = "its files cannot be read";
        return false;
    }
    if (!SoundHeader(indexBytes) || !SoundHeader(chunkBytes)) {
        why = "its files do not begin with the block header";
        return false;
    }
    Collected collected;
    BlockWalk walk(params, indexBytes, chunkBytes, collected);
    if (!walk.Run(why))
        return false;
    indexBytes = {};
    chunkBytes = {};
    collected.AddRun(slot, runs);
    return true;
}

// What the old file holds for blocks that are still as it stamped them, as one run: its
// terms are in order, and their segments in slot order, which the new slots keep.
bool CopyFromOld(KyPostingFile& old, const std::vector<int>& newSlotOfOld, KyPostingRuns& runs) {
    std::vector<uint8_t> bytesOfRuns;
    std::vector<KyPostingFile::RawSegment> segments;
    // In pieces, so that a large file is not read whole at once.
    constexpr uint32_t kTermsAtOnce = 4096;
    for (uint32_t first = 0; first < old.TermCount(); first += kTermsAtOnce) {
        const uint32_t end = std::min(old.TermCount(), first + kTermsAtOnce);
        const uint8_t* bytes = old.Runs(first, end, bytesOfRuns);
        if (!bytes)
            return false;
        for (uint32_t term = first; term < end; ++term) {
            segments.clear();
            if (!old.Segments(term, first, bytes, segments))
                return false;
            const std::string word = old.Word(term);
            for (const KyPostingFile::RawSegment& segment : segments) {
                const int slot = newSlotOfOld[segment.Slot];
                if (slot >= 0)
                    runs.Add({word, old.TagOf(term), static_cast<uint32_t>(slot), segment.Rank,
                              segment.Count, segment.Rising, segment.Bytes, segment.Length});
            }
        }
    }
    if (old.Faulted())
        return false;
    runs.EndRun();
    return true;
}

// The file a build starts from: the zone's file, or else the newest sound temporary (a file
// moved aside by a session, or the last build's if it was cut before its rename).
std::vector<std::string> PostingCandidates(const std::string& zoneFolder) {
    std::vector<std::pair<int64_t, std::string>> temporaries;
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA(zoneFolder + "\\" + kPostingTempPrefix + "*", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                temporaries.emplace_back(FileTimeTicks(found.ftLastWriteTime),
                                         zoneFolder + "\\" + found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    std::sort(temporaries.rbegin(), temporaries.rend());
    std::vector<std::string> candidates = {zoneFolder + "\\" + kPostingFileName};
    for (auto& temporary : temporaries)
        candidates.push_back(std::move(temporary.second));
    return candidates;
}

void RemoveTemporaries(const std::string& zoneFolder, const std::string& keep) {
    for (const std::string& path : PostingCandidates(zoneFolder))
        if (path != keep && ExtractFileName(path) != kPostingFileName)
            DeleteFileA(path);
}

std::mutex writeHookLock;
std::function<bool(int64_t)> writeHook;
int64_t writeCount = 0;

bool WriteAllowed() {
    std::lock_guard<std::mutex> guard(writeHookLock);
    return !writeHook || writeHook(++writeCount);
}

std::atomic<int64_t> workMicroseconds{0};

// Held shared while a build works, and whole by a thread that forks: a child then never
// inherits a lock that a build held, of the ini files, the log or the journals.
std::shared_mutex& ForkGate() {
    static std::shared_mutex* gate = [] {
        auto* made = new std::shared_mutex;
        OnProcessFork([] { ForkGate().lock(); }, [] { ForkGate().unlock(); });
        return made;
    }();
    return *gate;
}

// The builds of this process, one zone at a time each: a build asked for while one runs is
// done once after it, over the blocks as they are then. No build starts while a session of
// this process indexes the zone, since that session asks again when it closes. A child made
// by fork inherits none of their threads: it gets state of its own, and what it inherited is
// left alone (never joined, never unlocked).
class Builds {
public:
    explicit Builds(DWORD process) : process_(process) {}

    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        WaitAll();
    }

    void Start(const std::string& alias, const std::string& zoneFolder,
               const KyIndexParams& params) {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return;
        Zone& zone = zones_[KyIndexFile::KeyOf(zoneFolder)];
        zone.alias = alias;
        zone.folder = zoneFolder;
        zone.params = params;
        zone.asked = true;
        if (zone.running)
            return;
        // The zone's last thread has set running aside and needs this lock no more.
        if (zone.thread.joinable())
            zone.thread.join();
        ComModuleLockServer(true);
        try {
            zone.thread = std::thread([this, key = KyIndexFile::KeyOf(zoneFolder)] {
                Run(key);
                ComModuleLockServer(false);
            });
        } catch (const std::system_error& error) {
            // Mended: the refusal reached the closing session, whose close then failed or, in
            // a destructor, ended the program. The ask stays for the next session's close;
            // lookups walk the blocks meanwhile.
            ComModuleLockServer(false);
            Log("the posting file of " + zoneFolder + " is not made now: no thread (" +
                error.what() + ")");
            return;
        }
        zone.running = true;
    }

    // One thread at a time is taken out and joined: none is ever left in a list that an
    // error could drop.
    void WaitAll() {
        for (;;) {
            std::thread thread;
            {
                std::lock_guard<std::mutex> guard(lock_);
                for (auto& [key, zone] : zones_)
                    if (zone.thread.joinable()) {
                        thread = std::move(zone.thread);
                        break;
                    }
            }
            if (!thread.joinable())
                return;
            thread.join();
        }
    }

    DWORD Process() const { return process_; }

private:
    struct Zone {
        std::string alias;
        std::string folder;
        KyIndexParams params;
        bool asked = false;   // a build was asked for that no build has begun yet
        bool running = false; // a thread serves the zone
        std::thread thread;
    };
    enum class Wait { Settled, Indexed, Stopping };

    // Builds while builds are asked for; ends when none is.
    void Run(const std::string& key) {
        for (;;) {
            std::string alias;
            std::string folder;
            KyIndexParams params;
            {
                std::lock_guard<std::mutex> guard(lock_);
                Zone& zone = zones_[key];
                if (stopping_ || !zone.asked) {
                    zone.running = false;
                    return;
                }
                alias = zone.alias;
                folder = zone.folder;
                params = zone.params;
            }
            try {
                if (WaitForSettled(key, alias, folder) == Wait::Settled) {
                    const std::shared_lock<std::shared_mutex> working(ForkGate());
                    KyPostingBuilder::Build(alias, folder, params);
                }
            } catch (const std::exception& error) {
                Log(std::string("the posting file of ") + folder + " is not made: " + error.what());
            }
        }
    }

    // Until every block's files have been unchanged for the settle time, or a session of this
    // process indexes one of them, or the process ends. The ask is taken up once the build
    // may begin: asks before it are served by this build, later ones by the next.
    Wait WaitForSettled(const std::string& key, const std::string& alias,
                        const std::string& zoneFolder) {
        KyIndexBlockList blocks;
        const auto giveUp = std::chrono::steady_clock::now() + kLongestSettleWait;
        for (;;) {
            int64_t newest = 0;
            bool indexed = false;
            std::shared_lock<std::shared_mutex> working(ForkGate());
            blocks.Load(alias, zoneFolder);
            for (int entry = 0; entry < blocks.Count() && !indexed; ++entry) {
                const std::string path = blocks.PathOf(entry);
                indexed = KyIndexJournal::IndexedHere(path);
                FileIdentity index;
                FileIdentity chunks;
                if (StampOfPath(path + ".IND", index) && StampOfPath(path + ".CNK", chunks))
                    newest = std::max({newest, index.LastChange(), chunks.LastChange()});
            }
            working.unlock();
            const int64_t wait = newest + SettleTicks() - Now();
            std::unique_lock<std::mutex> guard(lock_);
            if (stopping_)
                return Wait::Stopping;
            if (indexed) {
                // The session's close asks again; until then nothing is asked of this thread.
                zones_[key].asked = false;
                return Wait::Indexed;
            }
            if (wait <= 0 || std::chrono::steady_clock::now() >= giveUp) {
                zones_[key].asked = false;
                return Wait::Settled;
            }
            wake_.wait_for(guard, std::chrono::microseconds(wait / 10 + 1000));
            if (stopping_)
                return Wait::Stopping;
        }
    }

    const DWORD process_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<std::string, Zone> zones_; // by the zone folder's Linux path
};

std::atomic<Builds*> builds{nullptr};
// What a forked child inherited, kept reachable and untouched.
std::atomic<Builds*> inherited{nullptr};

Builds& TheBuilds() {
    const DWORD process = GetCurrentProcessId();
    Builds* current = builds.load();
    while (!current || current->Process() != process) {
        auto* made = new Builds(process);
        if (builds.compare_exchange_strong(current, made)) {
            if (current)
                inherited.store(current);
            current = made;
        } else {
            delete made;
        }
    }
    return *current;
}

// At the end of the process the builds are stopped and waited for before the statics they
// read (ini files, registry, log) are destroyed: the handler is registered when the first
// build starts, after the indexing session that scheduled it made those statics.
void StopBuildsAtExit() {
    Builds* current = builds.load();
    if (current && current->Process() == GetCurrentProcessId())
        current->Stop();
}

} // namespace

void KyPostingBuilder::Schedule(const std::string& alias, const std::string& zoneFolder,
                                const KyIndexParams& params) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(StopBuildsAtExit); });
    TheBuilds().Start(alias, zoneFolder, params);
}

void KyPostingBuilder::SetWriteHook(std::function<bool(int64_t)> hook) {
    std::lock_guard<std::mutex> guard(writeHookLock);
    writeCount = 0;
    writeHook = std::move(hook);
}

void KyPostingBuilder::WaitAll() {
    TheBuilds().WaitAll();
}

double KyPostingBuilder::WorkSeconds() {
    return static_cast<double>(workMicroseconds.load()) / 1e6;
}

void KyPostingBuilder::Withdraw(const std::string& blockPath) {
    const std::string folder = ExcludeTrailingBackslash(ExtractFilePath(blockPath));
    const std::string path = folder + "\\" + kPostingFileName;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return;
    if (!MoveFileExA(path, folder + "\\" + kPostingTempPrefix + RandomFileSuffix(),
                     MOVEFILE_REPLACE_EXISTING) &&
        !DeleteFileA(path) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        Log(path + " cannot be moved aside before " + blockPath + " changes");
}

bool KyPostingBuilder::Build(const std::string& alias, const std::string& zoneFolder,
                             const KyIndexParams& params) {
    const auto started = std::chrono::steady_clock::now();
    struct Timer {
        std::chrono::steady_clock::time_point start;
        ~Timer() {
            workMicroseconds += std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
        }
    } timer{started};
    KyIndexBlockList blocks;
    blocks.Load(alias, zoneFolder);
    if (blocks.Count() == 0)
        return false;
    KyPostingFile old;
    for (const std::string& candidate : PostingCandidates(zoneFolder)) {
        std::string why;
        if (old.Open(candidate, params, why))
            break;
    }
    // Every block that may be covered gets a slot; those the walk refuses lose theirs again.
    std::vector<KyCoveredBlock> slots;
    std::vector<int> newSlotOfOld(old.Blocks().size(), -1);
    std::vector<std::string> paths;
    std::vector<bool> toWalk;
    for (int entry = 0; entry < blocks.Count(); ++entry) {
        const std::string path = blocks.PathOf(entry);
        KyCoveredBlock block;
        std::string why;
        if (!StampBlock(path, static_cast<uint32_t>(entry), block, why)) {
            Log("Postings : " + path + " is left to the walk: " + why);
            continue;
        }
        bool copied = false;
        for (size_t slot = 0; slot < old.Blocks().size(); ++slot) {
            const KyCoveredBlock& before = old.Blocks()[slot];
            if (before.Number == block.Number && before.Name == block.Name &&
                before.Index == block.Index && before.Chunks == block.Chunks) {
                newSlotOfOld[slot] = static_cast<int>(slots.size());
                copied = true;
            }
        }
        slots.push_back(block);
        paths.push_back(path);
        toWalk.push_back(!copied);
    }
    KyPostingRuns runs(zoneFolder, WriteAllowed);
    if (old.IsOpen() && !CopyFromOld(old, newSlotOfOld, runs)) {
        Log("Postings : the old posting file of " + zoneFolder +
            " cannot be read; every block is walked");
        runs.DropRun();
        std::fill(toWalk.begin(), toWalk.end(), true);
    }
    old.Close();
    std::vector<int> finalSlot(slots.size(), -1);
    std::vector<KyCoveredBlock> covered;
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        std::string why;
        if (toWalk[slot] &&
            !WalkBlock(paths[slot], params, slots[slot], static_cast<uint32_t>(slot), runs, why)) {
            Log("Postings : " + paths[slot] + " is left to the walk: " + why);
            continue;
        }
        finalSlot[slot] = static_cast<int>(covered.size());
        covered.push_back(slots[slot]);
    }

    const std::string target = zoneFolder + "\\" + kPostingFileName;
    if (covered.empty()) {
        // Nothing to answer for: lookups walk every block, as they would with no file.
        DeleteFileA(target);
        RemoveTemporaries(zoneFolder, target);
        return false;
    }
    KyPostingWriter writer(params, covered, zoneFolder, WriteAllowed);
    std::string previousWord;
    uint16_t previousTag = 0;
    bool inTerm = false;
    std::string why;
    const bool merged = runs.Merge(
        [&](const KyPostingSegment& segment) {
            if (segment.Slot >= finalSlot.size() || finalSlot[segment.Slot] < 0)
                return false;
            if (!inTerm || segment.Tag != previousTag || segment.Word != previousWord) {
                writer.BeginTerm(segment.Word, segment.Tag);
                previousWord.assign(segment.Word);
                previousTag = segment.Tag;
                inTerm = true;
            }
            writer.AddSegment(static_cast<uint32_t>(finalSlot[segment.Slot]), segment.Rank,
                              segment.Count, segment.Rising, segment.Ids, segment.IdsLength);
            return true;
        },
        why);
    if (!merged) {
        Log("Postings : " + target + " is not made: " + why);
        return false;
    }

    const std::string temporary = zoneFolder + "\\" + kPostingTempPrefix + RandomFileSuffix();
    // Straight to the file: the temporary is no block file, which searchers would have to drop.
    if (!writer.WriteTo(temporary, WriteAllowed)) {
        DeleteFileA(temporary);
        Log("Postings : " + target + " cannot be written");
        return false;
    }
    // A block a session changed meanwhile is still put in place with the others: lookups
    // take a block from the file only while its files are as the file stamped them and no
    // session holds its journal, and the session asks for the next build when it closes.
    if (!MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporary);
        Log("Postings : " + target + " cannot be put in place");
        return false;
    }
    RemoveTemporaries(zoneFolder, target);
    return true;
}
