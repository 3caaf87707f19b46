#include "DataSources/KyPostingVersion.h"

#include "DataSources/KyPostingLayout.h"
#include "platform/win/ThreadPriority.h"

#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// A file larger than this is left to its lookups: faulting it in and checking it whole would
// push out of memory what the rest of the machine uses.
constexpr uint64_t kLargestCheckedWhole = 256ULL << 20;

std::mutex versionsLock;
std::map<std::string, std::weak_ptr<KyPostingVersion>>& Versions() {
    static std::map<std::string, std::weak_ptr<KyPostingVersion>> versions;
    return versions;
}

// The threads of Start that have not ended, counted without a lock: a check thread waiting
// for a processor must hold nothing another thread waits for. Never destroyed: a thread may
// still end while the process exits.
std::atomic<int>& Threads() {
    static std::atomic<int>* const running = new std::atomic<int>(0);
    return *running;
}

} // namespace

KyPostingVersion::KyPostingVersion(Layout layout, uint32_t terms)
    : layout_(std::move(layout)), soundPieces_((layout_.Pieces.size() + 63) / 64),
      soundRuns_((uint64_t{terms} + 63) / 64) {}

std::shared_ptr<KyPostingVersion> KyPostingVersion::Of(const KyIndexFile& file,
                                                       const std::string& key, uint64_t length,
                                                       Layout layout, bool checkAll) {
    std::shared_ptr<KyPostingVersion> version;
    bool made = false;
    {
        std::lock_guard<std::mutex> guard(versionsLock);
        auto& versions = Versions();
        for (auto entry = versions.begin(); entry != versions.end();)
            entry = entry->second.expired() ? versions.erase(entry) : std::next(entry);
        std::weak_ptr<KyPostingVersion>& slot = versions[key];
        version = slot.lock();
        if (version && version->layout_.Sum != layout.Sum)
            version.reset();
        if (!version) {
            const uint32_t terms = layout.TermCount;
            version.reset(new KyPostingVersion(std::move(layout), terms));
            if (!file.Map(version->view_, length))
                return nullptr;
            slot = version;
            made = true;
        }
    }
    if (length <= kLargestCheckedWhole)
        version->Start(version, made, checkAll && !version->checkStarted_.exchange(true));
    return version;
}

// A page's first read from a fresh mapping costs a fault, dearer than the read: the thread
// fills the mapping while the first lookups run, then checks what they have not. The check
// runs only on a processor nobody else wants: beside busy searchers it would take the
// processor they wait for, and whatever it leaves undone the lookups that need it do.
void KyPostingVersion::Start(std::shared_ptr<KyPostingVersion> self, bool populate, bool checkAll) {
    if (!populate && !checkAll)
        return;
    std::atomic<int>& threads = Threads();
    ++threads;
    try {
        std::thread([self = std::move(self), populate, checkAll, &threads] {
            if (populate)
                self->view_.Populate();
            // Only the check: the fill holds the process's mapping lock, which a thread left
            // waiting for a processor would keep from every searcher that maps memory.
            if (checkAll) {
                RunCallingThreadAtIdlePriority();
                self->CheckAll();
            }
            if (--threads == 0)
                threads.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        --threads;
        // Without the thread, each page is faulted in by its first read and each piece and
        // run checked by the first lookup that needs it.
    }
}

void KyPostingVersion::WaitForChecks() {
    std::atomic<int>& threads = Threads();
    for (int running = threads.load(); running != 0; running = threads.load())
        threads.wait(running);
}

void KyPostingVersion::CheckAll() {
    const uint8_t* terms = Terms();
    const uint8_t* postings = Postings();
    const auto pieces = static_cast<uint32_t>(layout_.Pieces.size());
    view_.Read([&] {
        for (uint32_t piece = 0; piece < pieces; ++piece) {
            if (!PieceSound(piece)) {
                if (!CheckPiece(piece))
                    continue;
                MarkPieceSound(piece);
            }
            const uint32_t first = piece * kTermsPerPiece;
            const uint32_t end = std::min(layout_.TermCount, first + kTermsPerPiece);
            uint64_t at = layout_.Pieces[piece].RunsAt;
            for (uint32_t term = first; term < end; ++term) {
                const uint8_t* entry = terms + size_t{term} * kPostingTermSize;
                const uint32_t bytes = RunBytesIn(entry);
                // The mapping shows what another hand writes: the entry is trusted no further
                // than the postings reach.
                if (at > layout_.PostingsBytes || bytes > layout_.PostingsBytes - at)
                    break;
                if (!RunSound(term) && static_cast<uint32_t>(PostingChecksum(
                                           postings + at, bytes)) == RunChecksumIn(entry))
                    MarkRunSound(term);
                at += bytes;
            }
        }
    });
}

// What the term table says is checked again where it is used, since the mapping shows
// whatever another hand writes into the file.
bool KyPostingVersion::CheckPiece(uint32_t piece) const {
    const Layout& l = layout_;
    const Piece& p = l.Pieces[piece];
    const bool last = piece + 1 == l.Pieces.size();
    const uint32_t first = piece * kTermsPerPiece;
    const uint32_t end = last ? l.TermCount : first + kTermsPerPiece;
    const uint64_t wordsEnd = last ? l.PoolBytes : l.Pieces[piece + 1].WordsAt;
    const uint64_t runsEnd = last ? l.PostingsBytes : l.Pieces[piece + 1].RunsAt;
    const uint8_t* terms = Terms() + size_t{first} * kPostingTermSize;
    const uint8_t* pool = Pool();
    const size_t termBytes = size_t{end - first} * kPostingTermSize;
    if (static_cast<uint32_t>(PostingChecksum(pool + p.WordsAt, wordsEnd - p.WordsAt,
                                              PostingChecksum(terms, termBytes))) != p.Checksum)
        return false;
    // Each term is read once, its word where the checks above put it. The postings follow the
    // pool, so eight bytes from a word's start may be read but near the end of a file with
    // almost no postings.
    const uint64_t readable = l.PoolBytes + l.PostingsBytes;
    uint64_t runEnd = p.RunsAt;
    std::string_view previous;
    uint64_t previousKey = 0;
    uint16_t previousTag = 0;
    for (uint32_t term = first; term < end; ++term) {
        const uint8_t* entry = terms + size_t{term - first} * kPostingTermSize;
        const uint64_t wordAt = WordAtIn(entry);
        const uint64_t length = WordLengthIn(entry);
        if (length == 0 || length > static_cast<uint64_t>(l.WordSize) || wordAt < p.WordsAt ||
            wordAt + length > wordsEnd)
            return false;
        const uint32_t runBytes = RunBytesIn(entry);
        if (RunOffsetIn(entry) != runEnd - p.RunsAt || runBytes == 0 ||
            runBytes > runsEnd - runEnd || SegmentsIn(entry) == 0)
            return false;
        runEnd += runBytes;
        const std::string_view word(reinterpret_cast<const char*>(pool) + wordAt, length);
        const uint64_t key = KeyIn(entry);
        if (key != (wordAt + 8 <= readable ? PostingKeyOfReadable(pool + wordAt, length)
                                           : PostingKeyOf(word)))
            return false;
        const uint16_t tag = TagIn(entry);
        // Keys order as their words do: only words under one key need their bytes compared.
        if (term != first && key <= previousKey) {
            const int order = key < previousKey ? 1 : CompareWordBytes(previous, word);
            if (order > 0 || (order == 0 && previousTag >= tag))
                return false;
        }
        previous = word;
        previousKey = key;
        previousTag = tag;
    }
    // The keys place the piece among its neighbours without reading them.
    return runEnd == runsEnd && KeyIn(terms) == l.Keys[piece] &&
           (last || previousKey <= l.Keys[piece + 1]);
}
