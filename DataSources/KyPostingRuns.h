// The sorted runs of one posting build: one per walked block, and one of what is copied from
// the older file, each a sequence of segments in (word, tag, slot, rank) order. They go to
// one spill file as they are made and are merged back a segment at a time, so that a build
// holds one block's walk at once, not the zone's.
#pragma once

#include "platform/win/SpillFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One block's part of a term: the block's slot, the word's rank in the block's walk, and its
// ids as EncodePostingIds wrote them.
struct KyPostingSegment {
    std::string_view Word;
    uint16_t Tag = 0;
    uint32_t Slot = 0;
    uint32_t Rank = 0;
    uint32_t Count = 0;
    bool Rising = false;
    const uint8_t* Ids = nullptr;
    uint32_t IdsLength = 0;
};

// Below 0 when a goes first: words as lookups order them, then tag, slot and rank.
int ComparePostingSegments(const KyPostingSegment& a, const KyPostingSegment& b);

class KyPostingRuns {
public:
    // allowed is asked before each write of the spill file.
    KyPostingRuns(std::string spillFolder, bool (*allowed)());
    // The next segment of the run being made, in its order.
    void Add(const KyPostingSegment& segment);
    // Ends the run being made.
    void EndRun();
    // Forgets the run being made, whose source failed midway.
    void DropRun();
    // A write of the spill file failed: the runs cannot be merged.
    bool Failed() const { return spill_.Failed(); }
    // Every run's segments in order, one call each; take returns false to stop. False, with
    // the reason, when a run cannot be read back or is damaged, or take stopped.
    bool Merge(const std::function<bool(const KyPostingSegment&)>& take, std::string& why) const;

private:
    SpillFile spill_;
    uint64_t runStart_ = 0;
    std::vector<std::pair<uint64_t, uint64_t>> runs_; // [begin, end) in the spill
    std::vector<uint8_t> scratch_;
};
