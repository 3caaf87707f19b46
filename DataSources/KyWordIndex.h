// The word lists of an index block. A word is stored once per (word, tag) in a word chunk that
// hangs in a chain under an entry of a character index page; the chunk and its continuation
// chunks list the ids of the documents that hold the word. A chain that grows past
// MAX_CIRCUIT_LEN is split under a new, deeper page.
//
// Walks trust nothing in the files: every link must lead to a later offset (the index only
// ever appends) and no walk descends more than 300 pages, so a damaged block can neither loop
// nor recurse without end; what cannot be followed is logged and answered with status 80.
// Growing offsets still let a damaged block name one page or chain from many places, which
// would make a lookup read it again and again: a lookup reads at most as many pages and
// chunks as the block holds, and stops with status 80 past that.
#pragma once

#include "DataSources/KyIndexBlock.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

// The ids of a lookup in the order they were first met, each once. Ids are mostly met in
// increasing order (documents are indexed one after another), which costs nothing to keep;
// a repeat is dropped as it comes, so a damaged block that names one chain many times does
// not make the list grow.
class KyIdCollector {
public:
    void Add(int32_t id) {
        if (!marking_ && (ids_.empty() || id > largest_)) {
            ids_.push_back(id);
            largest_ = id;
            return;
        }
        AddMarked(id);
    }
    // Add of each of the ids in turn.
    void Add(const int32_t* ids, size_t count);
    // The same of ids known to rise: past the largest they go in whole, unlooked at.
    void AddRising(const int32_t* ids, size_t count) {
        if (count != 0 && !marking_ && (ids_.empty() || ids[0] > largest_)) {
            ids_.insert(ids_.end(), ids, ids + count);
            largest_ = ids[count - 1];
            return;
        }
        Add(ids, count);
    }
    const std::vector<int32_t>& Ids() const { return ids_; }
    void Clear();

private:
    // Add once ids are marked, or for an id out of order.
    void AddMarked(int32_t id);
    // Whether the id was not marked yet; marks it.
    bool Mark(int32_t id);

    std::vector<int32_t> ids_;
    // Every id of ids_, marked only once an id comes out of order: a bit per id below a
    // bound, a set for the rare larger ones. Clear unmarks only what ids_ holds.
    bool marking_ = false;
    std::vector<uint64_t> seenBits_;
    std::unordered_set<int32_t> seen_;
    int32_t largest_ = 0;
};

// The tag of the field that held a word: IID*256 + RID, in 16 bits.
inline uint16_t WordTag(uint16_t iid, uint16_t rid) {
    return static_cast<uint16_t>(iid * 256 + rid);
}

// A non-zero RID must match exactly; RID 0 asks for the word under every record of the index.
inline bool WordTagMatches(uint16_t sought, uint16_t stored) {
    return (sought & 0xFF) != 0 ? stored == sought : (stored >> 8) == (sought >> 8);
}

class KyWordIndex {
public:
    // The parameters are read at every call, so they may change between calls (a new Open).
    KyWordIndex(const KyIndexParams& params, const KyDataServerLog& log);

    // One occurrence of a word in a document; the word is cut to SZ_WORD first. 1 stored (or
    // stored already); 80 a damaged chain or page was met and nothing was stored; 0 the block
    // could not take it (a failed write or allocation).
    int AddWord(KyIndexBlock& block, uint16_t tag, std::string_view word, int32_t id);

    // Adds the ids stored under the word, or with prefix under every word that begins with
    // it, whose tag matches: the whole tag, or only IID when the sought RID is 0. 1, or 80
    // when a damaged chain or page had to be skipped.
    int Find(KyIndexBlock& block, uint16_t tag, std::string_view word, bool prefix,
             KyIdCollector& ids);

private:
    enum class Walk { Empty, Chain, Consumed, Damaged };
    enum class ChainEnd { Found, End, Damaged };
    enum class Slots { Present, Stored, Full, Damaged };
    // Where GoToIndex stopped: the page, its depth, the entry looked at and its value.
    struct Place {
        int64_t page = 0;
        int depth = 0;
        int entry = 0;
        int32_t value = 0;
    };
    struct ChainMember {
        int64_t offset;
        int key;
    };
    struct PageFrame {
        int64_t page;
        int depth;
        int next;
        std::array<int32_t, kPageEntries> entries;
    };

    void PrepareBuffers();
    int WordLength(const std::vector<uint8_t>& chunk) const;
    // Logs the damage met, its text made of the parts (texts and numbers); false.
    template <class... Parts> bool Damaged(const KyIndexBlock& block, Parts... parts);
    // Counts one read of a page or chunk; false, logged once, past the lookup's budget.
    bool Spend(const KyIndexBlock& block);

    Walk GoToIndex(KyIndexBlock& block, std::string_view word, bool expand, Place& place);
    ChainEnd FindInChain(KyIndexBlock& block, uint16_t tag, std::string_view word, int64_t first,
                         int64_t& at, int& visited);
    int AddFileID(KyIndexBlock& block, int64_t wordChunk, int32_t id);
    Slots PutInSlots(std::vector<uint8_t>& chunk, int first, int32_t id) const;
    int64_t CreateChunk(KyIndexBlock& block, uint16_t tag, std::string_view word, int32_t id);
    int Reindex(KyIndexBlock& block, std::string_view word);
    bool SetChunkNext(KyIndexBlock& block, int64_t offset, int64_t next);

    void ScanChain(KyIndexBlock& block, uint16_t tag, std::string_view word, bool prefix,
                   int64_t first, KyIdCollector& ids);
    void WalkPage(KyIndexBlock& block, uint16_t tag, std::string_view prefix, int64_t page,
                  int depth, KyIdCollector& ids);
    void ReadChainIDs(KyIndexBlock& block, int64_t wordChunk, KyIdCollector& ids);

    const KyIndexParams& params_;
    const KyDataServerLog& log_;
    bool damaged_ = false;
    // The reads of pages and chunks the running lookup may still make; inserts are not
    // counted.
    int64_t readsLeft_ = 0;
    bool exhausted_ = false;
    // Reused by every call, so that a word costs no allocation.
    std::vector<uint8_t> chunk_;
    std::vector<uint8_t> continuation_;
    std::vector<uint8_t> newChunk_;
    std::vector<ChainMember> members_;
    std::vector<PageFrame> frames_;
};
