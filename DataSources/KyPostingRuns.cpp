/*
 * Packs sorted segments one after another into a spill file, notes the byte range of each finished
 * run, and merges those ranges into one sorted sequence. A run is made by calls of Add in
 * ascending order, then closed by EndRun or given up by DropRun; Merge sees only closed runs. Add
 * and RunReader::Next share one byte layout, so a change to one needs the same change in the
 * other. The order within a run is not checked here, and the merged order rests on it.
 */
#include "DataSources/KyPostingRuns.h"

#include "DataSources/KyPostingLayout.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <queue>

namespace {

// Word length, tag, slot, rank, id count, ids' length, rising; then the word and the ids.
constexpr size_t kSegmentHead = 21;
// What a run's reader holds of it at once.
constexpr size_t kReadAhead = 0x40000;

// One run read back a segment at a time.
class RunReader {
public:
    RunReader(const SpillFile& spill, uint64_t begin, uint64_t end)
        : spill_(spill), next_(begin), end_(end) {}

    // The next segment, valid until the next call; false at the run's end or, with Failed(),
    // when the run cannot be read or a segment runs past its end.
    bool Next() {
        // The last segment is given up only now, which keeps its views valid between calls.
        used_ += taken_;
        taken_ = 0;
        // A clean end needs nothing held and nothing left to read: stray bytes too few for a head
        // go on to Fill, which marks the run failed.
        if (used_ == filled_ && next_ == end_)
            return false;
        if (!Fill(kSegmentHead))
            return false;
        const uint8_t* head = buffer_.data() + used_;
        const size_t wordLength = GetLE16(head);
        const uint32_t idsLength = GetLE32(head + 16);
        if (!Fill(kSegmentHead + wordLength + idsLength))
            return false;
        // Fill may have moved the bytes or reallocated the buffer, so the head is found anew.
        head = buffer_.data() + used_;
        segment_.Tag = GetLE16(head + 2);
        segment_.Slot = GetLE32(head + 4);
        segment_.Rank = GetLE32(head + 8);
        segment_.Count = GetLE32(head + 12);
        segment_.IdsLength = idsLength;
        segment_.Rising = head[20] != 0;
        segment_.Word =
            std::string_view(reinterpret_cast<const char*>(head + kSegmentHead), wordLength);
        segment_.Ids = head + kSegmentHead + wordLength;
        taken_ = kSegmentHead + wordLength + idsLength;
        return true;
    }
    bool Failed() const { return failed_; }
    const KyPostingSegment& Segment() const { return segment_; }

private:
    // At least `need` bytes held from used_ on.
    bool Fill(size_t need) {
        if (filled_ - used_ >= need)
            return true;
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(used_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
        filled_ -= used_;
        used_ = 0;
        // A longer segment grows the buffer: 5 bytes of word and 300000 of ids need 300026, above
        // the read-ahead's 262144.
        buffer_.resize(std::max({buffer_.size(), need, kReadAhead}));
        const size_t more =
            static_cast<size_t>(std::min<uint64_t>(buffer_.size() - filled_, end_ - next_));
        // Reads stop at end_, so a segment needing 35 bytes in a run of 30 fails instead of taking
        // bytes of the next run.
        if (!spill_.Read(next_, buffer_.data() + filled_, more) || filled_ + more < need) {
            failed_ = true;
            return false;
        }
        filled_ += more;
        next_ += more;
        return true;
    }

    const SpillFile& spill_;
    uint64_t next_;
    const uint64_t end_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    size_t filled_ = 0;
    size_t taken_ = 0;
    KyPostingSegment segment_;
    bool failed_ = false;
};

} // namespace

int ComparePostingSegments(const KyPostingSegment& a, const KyPostingSegment& b) {
    if (const int words = CompareWordBytes(a.Word, b.Word); words != 0)
        return words;
    if (a.Tag != b.Tag)
        return a.Tag < b.Tag ? -1 : 1;
    if (a.Slot != b.Slot)
        return a.Slot < b.Slot ? -1 : 1;
    return a.Rank < b.Rank ? -1 : a.Rank > b.Rank ? 1 : 0;
}

KyPostingRuns::KyPostingRuns(std::string spillFolder, bool (*allowed)())
    : spill_(std::move(spillFolder), allowed) {}

void KyPostingRuns::Add(const KyPostingSegment& segment) {
    scratch_.assign(kSegmentHead, 0);
    // The length is kept in 16 bits, so a word must be under 65536 bytes.
    PutLE16(scratch_.data(), static_cast<uint16_t>(segment.Word.size()));
    PutLE16(scratch_.data() + 2, segment.Tag);
    PutLE32(scratch_.data() + 4, segment.Slot);
    PutLE32(scratch_.data() + 8, segment.Rank);
    PutLE32(scratch_.data() + 12, segment.Count);
    PutLE32(scratch_.data() + 16, segment.IdsLength);
    scratch_[20] = segment.Rising ? 1 : 0;
    scratch_.insert(scratch_.end(), segment.Word.begin(), segment.Word.end());
    scratch_.insert(scratch_.end(), segment.Ids, segment.Ids + segment.IdsLength);
    spill_.Append(scratch_.data(), scratch_.size());
    spill_.Release();
}

void KyPostingRuns::EndRun() {
    // An empty run is not recorded; with a start of 100 and a size of 250, [100, 250) is.
    if (spill_.Size() > runStart_)
        runs_.emplace_back(runStart_, spill_.Size());
    runStart_ = spill_.Size();
}

void KyPostingRuns::DropRun() {
    // The dropped bytes stay in the spill, but no recorded range covers them.
    runStart_ = spill_.Size();
}

bool KyPostingRuns::Merge(const std::function<bool(const KyPostingSegment&)>& take,
                          std::string& why) const {
    if (Failed()) {
        why = "its sorted runs could not be written";
        return false;
    }
    std::vector<RunReader> readers;
    readers.reserve(runs_.size());
    for (const auto& [begin, end] : runs_)
        readers.emplace_back(spill_, begin, end);
    // The queue puts its greatest on top, so the comparison is reversed to bring up the smallest
    // segment. It reads the readers' current segments, so a run must be out of the queue before
    // its reader moves on.
    const auto later = [&readers](size_t a, size_t b) {
        return ComparePostingSegments(readers[a].Segment(), readers[b].Segment()) > 0;
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> next(later);
    const auto advance = [&](size_t run) {
        if (readers[run].Next())
            next.push(run);
        // A run that ended cleanly also gives true; it is just not queued again.
        return !readers[run].Failed();
    };
    for (size_t run = 0; run < readers.size(); ++run)
        if (!advance(run)) {
            why = "a sorted run cannot be read back";
            return false;
        }
    while (!next.empty()) {
        const size_t run = next.top();
        next.pop();
        // The segment points into its reader's buffer, so take must copy what it keeps. With slots
        // 1 and 4 in one run and 2 in another, under one word and tag, take gets 1, 2, 4.
        if (!take(readers[run].Segment())) {
            why = "a sorted run holds a segment no block has";
            return false;
        }
        // By now take has had earlier segments, so a false result can follow a partial merge.
        if (!advance(run)) {
            why = "a sorted run cannot be read back";
            return false;
        }
    }
    return true;
}
