/*
 * Stores words in an index block and finds them again, by way of a tree of character pages whose
 * entries lead to chains of word chunks. A page entry of 0 is empty, a positive one is the offset
 * of a chain's first chunk, and a negative one is the negated offset of a deeper page. An insert
 * walks down, searches the chain and then adds an id, a chunk or a new page; a lookup takes the
 * same walk and hands the ids it meets to a collector. The steps share buffers: chunk_ carries the
 * word chunk last read from one method to the next, so the order of calls matters.
 */
#include "DataSources/KyWordIndex.h"

#include "platform/vcl/SysUtils.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"

#include <algorithm>
#include <cstring>

namespace {

// A word has at most 299 characters, so no sound walk goes deeper.
constexpr int kDeepestPage = 300;
// The fields of a word chunk; the last int32 of every chunk links the next continuation.
constexpr int kNextAt = 0;
// Offset of the entry's newest continuation, 0 while it has none; an insert reaches the end of the
// id list through it without reading the continuations between.
constexpr int kNewestAt = 4;
constexpr int kTagAt = 8;
constexpr int kLengthAt = 10;
constexpr int kWordAt = 12;

int32_t Int32At(const std::vector<uint8_t>& chunk, size_t at) {
    return static_cast<int32_t>(GetLE32(chunk.data() + at));
}

void PutInt32At(std::vector<uint8_t>& chunk, size_t at, int64_t value) {
    PutLE32(chunk.data() + at, static_cast<uint32_t>(value));
}

// The first id slot after a word of that length: its text and NUL padded to whole int32.
int FirstSlot(int length) {
    // Length 3 gives 12 + 4 = 16 and length 4 gives 12 + 8 = 20, so the NUL has room even when the
    // text fills whole int32s.
    return kWordAt + (length + 1 + 3) / 4 * 4;
}

int CharAt(std::string_view word, size_t position) {
    // Through unsigned char a byte of 0x80 or more gives 128 to 255; a negative value would index
    // before the page's entries.
    return static_cast<unsigned char>(word[position]);
}

void AppendPart(std::string& line, std::string_view text) {
    line += text;
}
void AppendPart(std::string& line, int64_t number) {
    line += IntToStr(number);
}

} // namespace

// Ids up to here are marked in a bit map of at most 8 MiB.
constexpr int32_t kMappedIds = 1 << 26;

// Ids within the bound take one bit in a map of 64-bit words, the others go to the hash set. Id
// 130 is bit 2 of word 2.
bool KyIdCollector::Mark(int32_t id) {
    if (id >= kMappedIds || id < 0)
        return seen_.insert(id).second;
    const auto word = static_cast<size_t>(id) >> 6;
    // Doubling keeps the number of resizes low while ids climb; word + 1 wins when one id jumps
    // far ahead.
    if (word >= seenBits_.size())
        seenBits_.resize(std::max(word + 1, seenBits_.size() * 2), 0);
    const uint64_t bit = uint64_t{1} << (id & 63);
    if (seenBits_[word] & bit)
        return false;
    seenBits_[word] |= bit;
    return true;
}

void KyIdCollector::Add(const int32_t* ids, size_t count) {
    // Ids in increasing order past the largest go in whole, as long as none is marked.
    size_t i = 0;
    // An id above the largest cannot be a repeat, so the rising start of the batch needs no test.
    // With 5 kept, the batch 7, 9, 8, 10 puts in 7 and 9 here and leaves 8 and 10 to the loop
    // below.
    if (!marking_) {
        bool none = ids_.empty();
        int32_t last = largest_;
        while (i < count && (none || ids[i] > last)) {
            last = ids[i++];
            none = false;
        }
        ids_.insert(ids_.end(), ids, ids + i);
        largest_ = last;
    }
    // Once ids are marked, an id below the bound is tested and marked here: the ids of a
    // prefix's many words come this way, and a call per id would cost more than the test.
    // Each id is written past the kept ones and counted only when it was not marked yet, so
    // that whether it was costs no branch: half of a prefix's ids are repeats, in no order a
    // branch could guess.
    while (i < count) {
        // An id equal to the largest also ends the rising run but does not start the marking, so
        // ids go one at a time until one out of order does.
        if (!marking_) {
            Add(ids[i++]);
            continue;
        }
        size_t kept = ids_.size();
        // Room for the case that all remaining ids are new, so the unconditional write below stays
        // in bounds. The pointers are taken after this resize because it may move the data.
        ids_.resize(kept + (count - i));
        int32_t* const out = ids_.data();
        uint64_t* const bits = seenBits_.data();
        const size_t words = seenBits_.size();
        int32_t largest = largest_;
        for (; i < count; ++i) {
            const int32_t id = ids[i];
            // A negative id reads as one past the bound.
            const auto word = static_cast<size_t>(static_cast<uint32_t>(id)) >> 6;
            // The map must not grow while bits points into it, so an id outside its present size
            // leaves the loop.
            if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(kMappedIds) || word >= words)
                break;
            const uint64_t bit = uint64_t{1} << (id & 63);
            const uint64_t marked = bits[word];
            bits[word] = marked | bit;
            out[kept] = id;
            // A repeat leaves kept where it is, and the next id overwrites it.
            kept += (marked & bit) == 0 ? 1 : 0;
            // A repeat was kept before, so it is never above the largest.
            largest = std::max(largest, id);
        }
        // Cuts off the unused tail. This has to come before the Add below, which appends at the
        // end of ids_.
        ids_.resize(kept);
        largest_ = largest;
        // The id that stopped the loop goes through Mark, which grows the map or uses the set; the
        // outer loop then takes up the rest with fresh pointers.
        if (i < count)
            Add(ids[i++]);
    }
}

void KyIdCollector::AddMarked(int32_t id) {
    // Above the largest an id is new without a test, but once marking is on it still has to be
    // marked, or a later repeat of it would be kept.
    if (ids_.empty() || id > largest_) {
        if (marking_)
            Mark(id);
        ids_.push_back(id);
        largest_ = id;
        return;
    }
    if (id == largest_)
        return;
    // The first id out of order marks all ids kept so far; from here until Clear each kept id is
    // marked too.
    if (!marking_) {
        marking_ = true;
        for (const int32_t kept : ids_)
            Mark(kept);
    }
    if (Mark(id))
        ids_.push_back(id);
}

void KyIdCollector::Clear() {
    if (marking_) {
        // Zeroes the whole 64-bit word of each id, which is enough because every marked id is also
        // in ids_. It must run before ids_ is emptied; the map keeps its size for the next lookup.
        for (const int32_t id : ids_)
            if (id >= 0 && id < kMappedIds)
                seenBits_[static_cast<size_t>(id) >> 6] = 0;
        seen_.clear();
        marking_ = false;
    }
    ids_.clear();
    largest_ = 0;
}

KyWordIndex::KyWordIndex(const KyIndexParams& params, const KyDataServerLog& log)
    : params_(params), log_(log) {}

void KyWordIndex::PrepareBuffers() {
    const auto size = static_cast<size_t>(params_.SZ_BCHUNK);
    // A changed chunk size replaces all three buffers. Otherwise they keep the bytes of the
    // previous call, so each use has to fill them first.
    if (chunk_.size() != size) {
        chunk_.assign(size, 0);
        continuation_.assign(size, 0);
        newChunk_.assign(size, 0);
    }
}

// A damaged block is met at every step of a walk over it: the line is built only when the
// log keeps it.
template <class... Parts> bool KyWordIndex::Damaged(const KyIndexBlock& block, Parts... parts) {
    // Set whether or not the log keeps the line, since Find derives its status 80 from this flag.
    damaged_ = true;
    if (PlatformLogKept()) {
        std::string line = "KyDataServer: " + block.Path() + " is damaged: ";
        (AppendPart(line, parts), ...);
        PlatformLog(line);
    }
    return false;
}

bool KyWordIndex::Spend(const KyIndexBlock& block) {
    // Called before a page or chunk is read, so the budget bounds the reads themselves. Past it,
    // exhausted_ tells the loops of the lookup to stop and keeps the message from being logged
    // again.
    if (readsLeft_ > 0) {
        --readsLeft_;
        return true;
    }
    if (!exhausted_)
        Damaged(block, "a lookup met more pages and chunks than the block holds, so some are "
                       "named from more than one place; the lookup is stopped");
    exhausted_ = true;
    return false;
}

// The word's length, or -1 when the chunk cannot hold a word of the length it claims.
int KyWordIndex::WordLength(const std::vector<uint8_t>& chunk) const {
    // Read as signed, so a length of 0x8000 or more is refused as negative. In a chunk of 64 bytes
    // the link lies at 60: length 47 puts the first slot at 60 and passes, length 48 puts it at 64
    // and gives -1.
    const auto length = static_cast<int16_t>(GetLE16(chunk.data() + kLengthAt));
    if (length < 0 || FirstSlot(length) > params_.SZ_BCHUNK - 4)
        return -1;
    return length;
}

// Goes down one character per level and reports in place where it stopped. The word must not be
// empty; the callers see to that. With expand the blank stands in for characters past the word's
// end; without it the walk ends as Consumed, meaning that all words below that page begin with the
// word.
KyWordIndex::Walk KyWordIndex::GoToIndex(KyIndexBlock& block, std::string_view word, bool expand,
                                         Place& place) {
    if (log_.On())
        log_.Write("GoToIndex : Word=" + std::string(word) + ". Expand = " + (expand ? "1" : "0"));
    // The top pages lie one after another behind the header, one per value of the first byte, so
    // the first character costs no read. For CAB the walk starts in the page of C at entry A, and
    // a page below that is looked up at B.
    place.page = kBlockHeaderSize + int64_t{CharAt(word, 0)} * kIndexPageSize;
    place.depth = 1;
    for (;;) {
        if (place.depth > kDeepestPage) {
            Damaged(block, "its pages run deeper than ", kDeepestPage);
            return Walk::Damaged;
        }
        if (static_cast<size_t>(place.depth) < word.size())
            place.entry = CharAt(word, static_cast<size_t>(place.depth));
        else if (expand)
            place.entry = kBlankEntry;
        else
            return Walk::Consumed;
        if (!Spend(block))
            return Walk::Damaged;
        if (!block.GetEntry(place.page, place.entry, place.value)) {
            damaged_ = true;
            return Walk::Damaged;
        }
        if (place.value == 0)
            return Walk::Empty;
        if (place.value > 0)
            return Walk::Chain;
        // Widened before the sign is turned, because the smallest int32 has no positive
        // counterpart in 32 bits.
        const int64_t child = -int64_t{place.value};
        // Each step must lead to a higher offset, which rules out a cycle of pages.
        if (child <= place.page) {
            Damaged(block, "the page at ", place.page, " names the page at ", child,
                    ", which does not lie after it");
            return Walk::Damaged;
        }
        place.page = child;
        ++place.depth;
    }
}

// Leaves chunk_ holding the chunk at the offset in at, for Found as well as for End: AddFileID and
// AddWord change that buffer and write it back without reading it again. visited counts the chunks
// read, the last one included.
KyWordIndex::ChainEnd KyWordIndex::FindInChain(KyIndexBlock& block, uint16_t tag,
                                               std::string_view word, int64_t first, int64_t& at,
                                               int& visited) {
    at = first;
    visited = 1;
    for (;;) {
        if (!block.GetChunk(at, chunk_.data())) {
            damaged_ = true;
            return ChainEnd::Damaged;
        }
        const int length = WordLength(chunk_);
        if (length < 0) {
            Damaged(block, "the word chunk at ", at, " claims a word too long for it");
            return ChainEnd::Damaged;
        }
        // An insert joins only the entry of its own field.
        if (GetLE16(chunk_.data() + kTagAt) == tag && static_cast<size_t>(length) == word.size() &&
            std::memcmp(chunk_.data() + kWordAt, word.data(), word.size()) == 0)
            return ChainEnd::Found;
        const int64_t next = Int32At(chunk_, kNextAt);
        if (next == 0)
            return ChainEnd::End;
        if (next <= at) {
            Damaged(block, "the chunk at ", at, " links back to ", next);
            return ChainEnd::Damaged;
        }
        at = next;
        ++visited;
    }
}

// An empty word makes a continuation, whose ids begin at byte 0; any other word makes a word chunk
// with its first id behind the text. Works in newChunk_, so chunk_ and continuation_ keep what the
// caller still has to change. A result of 0 means that the block took nothing.
int64_t KyWordIndex::CreateChunk(KyIndexBlock& block, uint16_t tag, std::string_view word,
                                 int32_t id) {
    if (log_.On())
        log_.Write("CreateChunk : " + std::string(word));
    // The zeros serve as the NUL after the word, as the free id slots and as the links that lead
    // nowhere.
    std::fill(newChunk_.begin(), newChunk_.end(), 0);
    if (word.empty()) {
        PutInt32At(newChunk_, 0, id);
    } else {
        PutLE16(newChunk_.data() + kTagAt, tag);
        PutLE16(newChunk_.data() + kLengthAt, static_cast<uint16_t>(word.size()));
        std::memcpy(newChunk_.data() + kWordAt, word.data(), word.size());
        PutInt32At(newChunk_, static_cast<size_t>(FirstSlot(static_cast<int>(word.size()))), id);
    }
    return block.AddChunk(newChunk_.data());
}

// Puts the id in the first free slot of this one chunk, in memory; writing the chunk is left to
// the caller. Slots fill from the front, so the first 0 ends the list, and the last int32 is kept
// out of the loop because it is the link.
KyWordIndex::Slots KyWordIndex::PutInSlots(std::vector<uint8_t>& chunk, int first,
                                           int32_t id) const {
    for (int at = first; at + 4 <= params_.SZ_BCHUNK - 4; at += 4) {
        const int32_t slot = Int32At(chunk, static_cast<size_t>(at));
        if (slot == id)
            return Slots::Present;
        if (slot == 0) {
            PutInt32At(chunk, static_cast<size_t>(at), id);
            return Slots::Stored;
        }
    }
    // A full chunk that already links a continuation is not the newest one of its entry.
    return Int32At(chunk, static_cast<size_t>(params_.SZ_BCHUNK - 4)) == 0 ? Slots::Full
                                                                           : Slots::Damaged;
}

// Expects chunk_ to hold the word chunk at wordChunk, as FindInChain left it. The id is compared
// just with those in the newest chunk of the entry: one already listed in an older chunk is stored
// a second time, and the collector drops the repeat at lookup.
int KyWordIndex::AddFileID(KyIndexBlock& block, int64_t wordChunk, int32_t id) {
    if (log_.On())
        log_.Write("AddFileID " + IntToStr(id));
    const int64_t newest = Int32At(chunk_, kNewestAt);
    const size_t last = static_cast<size_t>(params_.SZ_BCHUNK - 4);
    // Without a continuation the ids are still in the word chunk itself, behind the word;
    // otherwise new ones go to the newest continuation.
    if (newest == 0) {
        switch (PutInSlots(chunk_, FirstSlot(WordLength(chunk_)), id)) {
        case Slots::Present:
            return 1;
        case Slots::Stored:
            return block.PostChunk(wordChunk, chunk_.data()) ? 1 : 0;
        case Slots::Damaged:
            Damaged(block, "the word chunk at ", wordChunk,
                    " links a continuation but does not name its newest one");
            return 80;
        case Slots::Full:
            break;
        }
    } else {
        if (newest <= wordChunk) {
            Damaged(block, "the word chunk at ", wordChunk, " names its newest continuation at ",
                    newest);
            return 80;
        }
        if (!block.GetChunk(newest, continuation_.data())) {
            damaged_ = true;
            return 80;
        }
        switch (PutInSlots(continuation_, 0, id)) {
        case Slots::Present:
            return 1;
        case Slots::Stored:
            return block.PostChunk(newest, continuation_.data()) ? 1 : 0;
        case Slots::Damaged:
            Damaged(block, "the newest continuation at ", newest, " links another");
            return 80;
        case Slots::Full:
            break;
        }
    }
    if (log_.On())
        log_.Write("AddFileChunk");
    // The new chunk is written before anything names it, so a failure here leaves the entry as it
    // was.
    const int64_t added = CreateChunk(block, 0, {}, id);
    if (added == 0)
        return 0;
    // The former last chunk gets the link that lookups follow. If that was the word chunk itself,
    // link and newest offset change in the same buffer and one write covers both.
    if (newest != 0) {
        PutInt32At(continuation_, last, added);
        if (!block.PostChunk(newest, continuation_.data()))
            return 0;
    } else {
        PutInt32At(chunk_, last, added);
    }
    PutInt32At(chunk_, kNewestAt, added);
    return block.PostChunk(wordChunk, chunk_.data()) ? 1 : 0;
}

int KyWordIndex::AddWord(KyIndexBlock& block, uint16_t tag, std::string_view word, int32_t id) {
    PrepareBuffers();
    damaged_ = false;
    // An insert walks one way down and along one chain: no walk of it can fan out.
    readsLeft_ = INT64_MAX;
    exhausted_ = false;
    // Cut before the walk, so that the path through the pages and the text in the chunk come from
    // the same characters.
    word = word.substr(0, static_cast<size_t>(params_.SZ_WORD));
    if (word.empty())
        return 1;
    if (log_.On())
        log_.Write("AddWord : " + std::string(word));
    Place place;
    const Walk walk = GoToIndex(block, word, true, place);
    if (walk == Walk::Damaged)
        return 80;
    // The chunk is created first and the page entry set after it, so the entry does not name a
    // chunk that could not be added.
    if (walk == Walk::Empty) {
        const int64_t added = CreateChunk(block, tag, word, id);
        return added != 0 && block.PostEntry(place.page, place.entry, static_cast<int32_t>(added))
                   ? 1
                   : 0;
    }
    int64_t at = 0;
    int visited = 0;
    switch (FindInChain(block, tag, word, place.value, at, visited)) {
    case ChainEnd::Damaged:
        return 80;
    case ChainEnd::Found:
        return AddFileID(block, at, id);
    case ChainEnd::End:
        break;
    }
    if (log_.On())
        log_.Write("AddWordChunk : " + std::string(word));
    // The new chunk first, then the link that names it.
    const int64_t added = CreateChunk(block, tag, word, id);
    if (added == 0)
        return 0;
    // chunk_ still holds the last chunk of the chain, at offset at, because CreateChunk worked in
    // its own buffer.
    PutInt32At(chunk_, kNextAt, added);
    if (!block.PostChunk(at, chunk_.data()))
        return 0;
    // visited does not count the chunk just added: with a limit of 10, the split comes when a
    // twelfth chunk joins. A word that ended before this depth hangs under the blank, and a deeper
    // page would put it under the blank again, so such a chain is left long.
    if (visited > params_.MAX_CIRCUIT_LEN && word.size() > static_cast<size_t>(place.depth))
        return Reindex(block, word);
    return 1;
}

// Overwrites chunk_, and skips the write when the link is right already. False stands for a failed
// read or a failed write; Reindex tells them apart by asking the block.
bool KyWordIndex::SetChunkNext(KyIndexBlock& block, int64_t offset, int64_t next) {
    if (!block.GetChunk(offset, chunk_.data()))
        return false;
    if (Int32At(chunk_, kNextAt) == next)
        return true;
    PutInt32At(chunk_, kNextAt, next);
    return block.PostChunk(offset, chunk_.data());
}

// Spreads one chain over a new page by the next character. The chunks stay where they are; their
// next links and the page entries are what changes.
int KyWordIndex::Reindex(KyIndexBlock& block, std::string_view word) {
    Place place;
    const Walk walk = GoToIndex(block, word, true, place);
    if (walk != Walk::Chain)
        return walk == Walk::Damaged ? 80 : 1;
    // The chain hangs under the character at this position, so its words are told apart by the one
    // after it. At depth 1 under C and A, the word CAB gets the key B, and CA, which has no third
    // character, gets the blank.
    const int depth = place.depth;
    if (log_.On())
        log_.Write("Reindex : Word=" + std::string(word) + ". IndexOffs=" + IntToStr(place.page) +
                   ". CharNum=" + IntToStr(depth));
    // The whole chain is read and checked before anything of it changes.
    members_.clear();
    int64_t at = place.value;
    for (;;) {
        if (!block.GetChunk(at, chunk_.data())) {
            damaged_ = true;
            return 80;
        }
        const int length = WordLength(chunk_);
        if (length < 0) {
            Damaged(block, "the word chunk at ", at, " is unreadable");
            return 80;
        }
        // A word with no character at the new page's position goes under the blank, so that
        // it is found again by its own walk (which takes the blank past its end).
        const int key = length > depth + 1
                            ? chunk_[size_t{kWordAt} + static_cast<size_t>(depth) + 1]
                            : kBlankEntry;
        // Entry 0 is passed over when a lookup walks a page, so a word filed there would be missed
        // by prefix lookups.
        if (key == 0) {
            Damaged(block, "the word chunk at ", at, " holds a NUL");
            return 80;
        }
        members_.push_back({at, key});
        const int64_t next = Int32At(chunk_, kNextAt);
        if (next == 0)
            break;
        if (next <= at) {
            Damaged(block, "the chunk at ", at, " links back to ", next);
            return 80;
        }
        at = next;
    }
    const int64_t page = block.AddIndex();
    if (page == 0)
        return 0;
    // Stable, because the members were gathered by rising offset and each new chain must link
    // forward too. Offsets 100, 200 and 300 with keys B, A and B become the chain 200 under A and
    // the chain 100, 300 under B.
    std::stable_sort(members_.begin(), members_.end(),
                     [](const ChainMember& a, const ChainMember& b) { return a.key < b.key; });
    for (size_t first = 0; first < members_.size();) {
        size_t end = first + 1;
        while (end < members_.size() && members_[end].key == members_[first].key)
            ++end;
        // The last chunk of each group gets 0, which cuts its old link into what is now another
        // chain.
        for (size_t i = first; i < end; ++i)
            if (!SetChunkNext(block, members_[i].offset, i + 1 < end ? members_[i + 1].offset : 0))
                return block.Failed() ? 0 : 80;
        if (!block.PostEntry(page, members_[first].key,
                             static_cast<int32_t>(members_[first].offset)))
            return 0;
        if (log_.On())
            log_.Write("Reindex : for word=" + std::string(word) + ". IndexOffs=" + IntToStr(page) +
                       ". CharOffset=" + IntToStr(4 * members_[first].key) +
                       ". Chunk=" + IntToStr(members_[first].offset));
        first = end;
    }
    // Set last, so that the new page has all its entries before a walk can reach it; the minus
    // sign marks the value as a page.
    return block.PostEntry(place.page, place.entry, static_cast<int32_t>(-page)) ? 1 : 0;
}

// The ids found before a damaged spot stay in the collector, so a result of 80 can come with a
// partial list. An empty word adds nothing and gives 1.
int KyWordIndex::Find(KyIndexBlock& block, uint16_t tag, std::string_view word, bool prefix,
                      KyIdCollector& ids) {
    PrepareBuffers();
    damaged_ = false;
    block.StartLookup();
    // Every page and chunk once: a sound block names each from one place only.
    readsLeft_ = (block.IndSize() - kBlockHeaderSize) / kIndexPageSize +
                 (block.CnkSize() - kBlockHeaderSize) / params_.SZ_BCHUNK;
    exhausted_ = false;
    if (word.empty())
        return 1;
    Place place;
    switch (GoToIndex(block, word, !prefix, place)) {
    // A prefix too can end at a chain before its characters are used up: CAB may stop at the chain
    // under C and A, which also holds other words, so ScanChain compares the whole prefix.
    case Walk::Chain:
        ScanChain(block, tag, word, prefix, place.value, ids);
        break;
    // Met for prefixes alone, as an exact lookup goes on with the blank. The prefix C ends here at
    // once, in the top page of C.
    case Walk::Consumed:
        WalkPage(block, tag, word, place.page, place.depth, ids);
        break;
    case Walk::Empty:
    case Walk::Damaged:
        break;
    }
    if (log_.On())
        log_.Write("Find : Word=" + std::string(word) + ". Count=" + IntToStr(ids.Ids().size()));
    return damaged_ ? 80 : 1;
}

void KyWordIndex::ScanChain(KyIndexBlock& block, uint16_t tag, std::string_view word, bool prefix,
                            int64_t first, KyIdCollector& ids) {
    int64_t at = first;
    for (;;) {
        if (!Spend(block))
            return;
        if (!block.GetChunk(at, chunk_.data())) {
            damaged_ = true;
            return;
        }
        const int length = WordLength(chunk_);
        if (length < 0) {
            Damaged(block, "the word chunk at ", at, " claims a word too long for it");
            return;
        }
        // The length test comes before the comparison and keeps it within the stored word: an
        // exact lookup wants the same length, a prefix at least its own.
        const bool sameWord = prefix ? static_cast<size_t>(length) >= word.size()
                                     : static_cast<size_t>(length) == word.size();
        const int64_t next = Int32At(chunk_, kNextAt);
        if (sameWord && WordTagMatches(tag, GetLE16(chunk_.data() + kTagAt)) &&
            std::memcmp(chunk_.data() + kWordAt, word.data(), word.size()) == 0)
            ReadChainIDs(block, at, ids);
        // The scan goes on after a match, since the same word may follow under another tag that
        // also matches. Damage in one word's id list does not end it either, but a spent budget
        // does.
        if (next == 0 || exhausted_)
            return;
        if (next <= at) {
            Damaged(block, "the chunk at ", at, " links back to ", next);
            return;
        }
        at = next;
    }
}

// Expects the word chunk in chunk_ and reads the continuations into continuation_, so that the
// scan of the chain can go on from chunk_.
void KyWordIndex::ReadChainIDs(KyIndexBlock& block, int64_t wordChunk, KyIdCollector& ids) {
    const int last = params_.SZ_BCHUNK - 4;
    for (int slot = FirstSlot(WordLength(chunk_)); slot + 4 <= last; slot += 4) {
        const int32_t id = Int32At(chunk_, static_cast<size_t>(slot));
        // A free slot ends the whole list, not just this chunk, because a continuation is added
        // once the chunk before it is full.
        if (id == 0)
            return;
        if (id < 0) {
            Damaged(block, "the word chunk at ", wordChunk, " holds an id below 0");
            return;
        }
        ids.Add(id);
    }
    int64_t at = wordChunk;
    int64_t link = Int32At(chunk_, static_cast<size_t>(last));
    while (link != 0) {
        if (link <= at) {
            Damaged(block, "the chunk at ", at, " links back to ", link);
            return;
        }
        if (!Spend(block))
            return;
        if (!block.GetChunk(link, continuation_.data())) {
            damaged_ = true;
            return;
        }
        for (int slot = 0; slot < params_.IdsPerChunk(); ++slot) {
            const int32_t id = Int32At(continuation_, 4 * static_cast<size_t>(slot));
            if (id == 0)
                return;
            if (id < 0) {
                Damaged(block, "the continuation at ", link, " holds an id below 0");
                return;
            }
            ids.Add(id);
        }
        at = link;
        link = Int32At(continuation_, static_cast<size_t>(last));
    }
}

// Walks the tree below the page depth first, with frames_ as its stack, so the depth of the pages
// does not use the call stack. Each frame keeps a copy of its page's entries, and a page is not
// read again when the walk returns to it from a child.
void KyWordIndex::WalkPage(KyIndexBlock& block, uint16_t tag, std::string_view prefix, int64_t page,
                           int depth, KyIdCollector& ids) {
    frames_.clear();
    if (!Spend(block))
        return;
    frames_.push_back({page, depth, 1, {}});
    if (!block.GetPage(page, frames_.back().entries.data())) {
        damaged_ = true;
        return;
    }
    while (!frames_.empty() && !exhausted_) {
        PageFrame& frame = frames_.back();
        // Entry 0 names no character: no word holds a NUL.
        if (frame.next >= kPageEntries) {
            frames_.pop_back();
            continue;
        }
        // The position moves on before the entry is followed, so the frame resumes behind it once
        // the child is done.
        const int32_t value = frame.entries[static_cast<size_t>(frame.next++)];
        if (value == 0)
            continue;
        if (value > 0) {
            ScanChain(block, tag, prefix, true, value, ids);
            continue;
        }
        const int64_t child = -int64_t{value};
        // Copied out of the frame because the push_back below may move the frames and leave the
        // reference dangling.
        const int64_t parent = frame.page;
        const int childDepth = frame.depth + 1;
        if (child <= parent) {
            Damaged(block, "the page at ", parent, " names the page at ", child,
                    ", which does not lie after it");
            // Just this entry is skipped; the lookup goes on with its neighbours and answers 80 at
            // the end.
            continue;
        }
        if (childDepth > kDeepestPage) {
            Damaged(block, "its pages run deeper than ", kDeepestPage);
            continue;
        }
        if (!Spend(block))
            return;
        frames_.push_back({child, childDepth, 1, {}});
        if (!block.GetPage(child, frames_.back().entries.data())) {
            damaged_ = true;
            // The frame was pushed so that the page could be read straight into it; without its
            // entries it has to go, and the walk goes on with the parent.
            frames_.pop_back();
        }
    }
}
