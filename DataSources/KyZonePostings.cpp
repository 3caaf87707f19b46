/*
 * Answers word lookups for the blocks of a zone from one posting file, as long as the file still
 * matches those blocks. Refresh settles which blocks are covered: it compares file stamps from
 * time to time and drops blocks this process has written since the posting file was opened. Gather
 * then collects a word's segments for all slots, and Emit passes on those of one block at a time,
 * so the calls come in that order. slotOf_ ties them together: it gives each entry of the block
 * list its slot in the file, or -1 when the file does not cover it.
 */
#include "DataSources/KyZonePostings.h"

#include "DataSources/KySearchCache.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/MessageSink.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace {

// Block files this process has written, with the count of writes at the last one, so that a
// reader sees which of its blocks changed since it opened its file.
std::atomic<uint64_t> changeEpoch{1};
std::mutex changesLock;
std::map<std::string, uint64_t>& Changes() {
    static std::map<std::string, uint64_t> changes;
    return changes;
}

// The comparison is case-sensitive and asks for at least one character before the extension.
bool IsBlockFile(const std::string& key) {
    const size_t size = key.size();
    return size > 4 &&
           (key.compare(size - 4, 4, ".IND") == 0 || key.compare(size - 4, 4, ".CNK") == 0);
}

} // namespace

void KyPostingCoverageChanged(const std::string& fileKey) {
    if (!IsBlockFile(fileKey))
        return;
    std::lock_guard<std::mutex> guard(changesLock);
    // The count rises under the lock, and DropChanged reads the count before it takes the lock, so
    // it finds the entry behind every count it has seen. The first write stores 2: a posting file
    // opened at count 1 loses the block, one opened at 2 keeps it.
    Changes()[fileKey] = changeEpoch.fetch_add(1) + 1;
}

void KyZonePostings::Forget() {
    file_.Close();
    slotOf_.clear();
    keys_.clear();
    covered_ = 0;
    looked_ = false;
    // A file refused against one block list is tried again against the next.
    logged_ = false;
}

// Gives up the whole file: it is closed and covers nothing. The reason is logged once per stamp,
// and Look uses the same stamp to avoid opening a refused file again.
void KyZonePostings::Ignore(const std::string& why, const FileIdentity& stamp) {
    if (!logged_ || !(stamp == loggedStamp_)) {
        PlatformLog("KyDataServer: " + path_ + " is ignored: " + why +
                    "; lookups walk the blocks until it is made again");
        loggedStamp_ = stamp;
        logged_ = true;
    }
    file_.Close();
    slotOf_.clear();
    keys_.clear();
    covered_ = 0;
}

void KyZonePostings::Refresh(const std::string& zoneFolder, const KyIndexBlockList& blocks,
                             const KyIndexParams& params) {
    const auto now = std::chrono::steady_clock::now();
    // Between looks the stamps are not compared, which saves file access on each lookup. A block
    // list of another length forces a look, because slotOf_ is indexed by its entries.
    if (!looked_ || now - lastLook_ >= SearchCacheTimes().LookInterval ||
        slotOf_.size() != static_cast<size_t>(blocks.Count())) {
        lastLook_ = now;
        looked_ = true;
        Look(zoneFolder, blocks, params);
    }
    if (covered_ > 0 && changeEpoch.load(std::memory_order_relaxed) != seenEpoch_)
        DropChanged();
}

void KyZonePostings::Look(const std::string& zoneFolder, const KyIndexBlockList& blocks,
                          const KyIndexParams& params) {
    path_ = zoneFolder + "\\" + kPostingFileName;
    const auto entries = static_cast<size_t>(blocks.Count());
    slotOf_.assign(entries, -1);
    covered_ = 0;
    FileIdentity stamp;
    if (!StampOfPath(path_, stamp)) {
        file_.Close();
        return;
    }
    if (!file_.IsOpen() || !(stamp == file_.Stamp())) {
        // The same file was refused before; slotOf_ is already all -1, so no block counts as
        // covered.
        if (logged_ && stamp == loggedStamp_)
            return;
        // Taken before the file is opened, so that a write during the opening counts as later and
        // drops its block.
        openedEpoch_ = changeEpoch.load();
        std::string why;
        if (!file_.Open(path_, params, why, true)) {
            // The stamp of the file refused, so that it is logged once.
            Ignore(why, stamp);
            slotOf_.assign(entries, -1);
            return;
        }
    }
    const std::vector<KyCoveredBlock>& covered = file_.Blocks();
    keys_.assign(covered.size() * 2, std::string());
    for (size_t slot = 0; slot < covered.size(); ++slot) {
        const KyCoveredBlock& block = covered[slot];
        if (block.Number >= static_cast<uint32_t>(blocks.Count()) ||
            ExtractFileName(blocks.PathOf(static_cast<int>(block.Number))) != block.Name) {
            Ignore("it covers blocks the zone's block list does not hold", file_.Stamp());
            // Ignore emptied the list. At full length again it passes the size test in Refresh,
            // which would otherwise look anew at each call.
            slotOf_.assign(entries, -1);
            return;
        }
        const std::string path = blocks.PathOf(static_cast<int>(block.Number));
        FileIdentity index;
        FileIdentity chunks;
        if (!StampOfPath(path + ".IND", index) || !(index == block.Index) ||
            !StampOfPath(path + ".CNK", chunks) || !(chunks == block.Chunks) ||
            !BlockJournalQuiet(path))
            continue;
        // Two keys per slot, index file first: slot 3 has keys 6 and 7.
        keys_[2 * slot] = KyIndexFile::KeyOf(path + ".IND");
        keys_[2 * slot + 1] = KyIndexFile::KeyOf(path + ".CNK");
        slotOf_[block.Number] = static_cast<int>(slot);
        ++covered_;
    }
    // The count starts at 1, so 0 makes Refresh run DropChanged right after a look that found
    // covered blocks.
    seenEpoch_ = 0;
}

void KyZonePostings::DropChanged() {
    // Read before the changes are searched: a write that comes later leaves the count different,
    // and the next Refresh searches again.
    seenEpoch_ = changeEpoch.load();
    std::lock_guard<std::mutex> guard(changesLock);
    const auto& changes = Changes();
    for (int& slot : slotOf_) {
        if (slot < 0)
            continue;
        for (int part = 0; part < 2; ++part) {
            const auto found = changes.find(keys_[2 * static_cast<size_t>(slot) + part]);
            if (found != changes.end() && found->second > openedEpoch_) {
                slot = -1;
                --covered_;
                break;
            }
        }
    }
}

// False means that the file was given up and slotOf_ is empty, so Emit must not follow.
bool KyZonePostings::Gather(uint16_t tag, std::string_view word, bool prefix) {
    segments_.clear();
    ids_.clear();
    emitAt_ = 0;
    uint32_t term = 0;
    const auto slots = static_cast<uint32_t>(keys_.size() / 2);
    switch (file_.Collect(word, prefix, tag, slots, segments_, ids_, term)) {
    case KyPostingFile::Failure::None:
        break;
    case KyPostingFile::Failure::Terms:
        Ignore("a piece of its term table is damaged", file_.Stamp());
        return false;
    case KyPostingFile::Failure::Runs:
        Ignore("it cannot be read", file_.Stamp());
        return false;
    case KyPostingFile::Failure::Run:
        Ignore("the run of term " + std::to_string(term) + " is damaged", file_.Stamp());
        return false;
    case KyPostingFile::Failure::Ids:
        Ignore("the ids of term " + std::to_string(term) + " are damaged", file_.Stamp());
        return false;
    case KyPostingFile::Failure::Changed:
        Ignore("it changed while it was read", file_.Stamp());
        return false;
    }
    // One word per segment at most, and a prefix's words come in each block's walk order.
    const auto before = [](const KyPostingFile::Segment& a, const KyPostingFile::Segment& b) {
        return a.Slot != b.Slot ? a.Slot < b.Slot : a.Rank < b.Rank;
    };
    if (!std::is_sorted(segments_.begin(), segments_.end(), before))
        std::sort(segments_.begin(), segments_.end(), before);
    return true;
}

// The entry must be a covered one: a slot of -1 would turn into the largest uint32 and skip all
// segments. emitAt_ moves forward only, so entries have to come with rising slots, and each
// segment is passed on at most once per Gather.
void KyZonePostings::Emit(int entry, KyIdCollector& ids) {
    const auto slot = static_cast<uint32_t>(slotOf_[static_cast<size_t>(entry)]);
    // Entries come in list order, and slots follow it.
    while (emitAt_ < segments_.size() && segments_[emitAt_].Slot < slot)
        ++emitAt_;
    for (; emitAt_ < segments_.size() && segments_[emitAt_].Slot == slot; ++emitAt_) {
        const KyPostingFile::Segment& segment = segments_[emitAt_];
        if (segment.Rising)
            ids.AddRising(ids_.data() + segment.First, segment.Count);
        else
            ids.Add(ids_.data() + segment.First, segment.Count);
    }
}
