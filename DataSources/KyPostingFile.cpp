#include "DataSources/KyPostingFile.h"

#include "DataSources/KyIndexJournal.h"
#include "DataSources/KyPostingLayout.h"
#include "DataSources/KyWordIndex.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace {

constexpr size_t kStampSize = 40;
constexpr size_t kLongestName = 255;
constexpr uint32_t kMostBlocks = 0x10000;
// Block table and directory are read whole at open, and room for term table and pool is
// taken then; a file claiming more is refused.
constexpr uint64_t kLargestTables = 1ULL << 31;

// The ids of one segment, varints from 0 as EncodePostingIds writes them: each id from 1 to
// INT32_MAX, the bytes used up exactly. Step adds a coded delta to the id before it and keeps
// what the end must check. Reads the bytes only inside a guarded read.
template <class Step>
bool DecodeVarints(const uint8_t* at, size_t length, uint32_t count, int32_t* out, Step& step) {
    const uint8_t* const end = at + length;
    int32_t* const last = out + count;
    // While eight bytes remain, an id's bytes come from one load. The ids of a frequent word,
    // most of those read, lie closer than 64 apart: one byte each, eight taken at once.
    while (out != last && end - at >= 8) {
        const uint64_t bytes = GetLE64(at);
        if ((bytes & 0x8080808080808080ULL) == 0 && last - out >= 8) {
            for (int k = 0; k < 8; ++k)
                *out++ = step((bytes >> (8 * k)) & 0x7F);
            at += 8;
        } else if (!(bytes & 0x80)) {
            *out++ = step(bytes & 0x7F);
            at += 1;
        } else if (!(bytes & 0x8000)) {
            *out++ = step((bytes & 0x7F) | ((bytes >> 1) & 0x3F80));
            at += 2;
        } else if (!(bytes & 0x800000)) {
            *out++ = step((bytes & 0x7F) | ((bytes >> 1) & 0x3F80) | ((bytes >> 2) & 0x1FC000));
            at += 3;
        } else {
            uint64_t coded = 0;
            if (!GetPostingVarint(at, end, coded))
                return false;
            *out++ = step(coded, true);
        }
    }
    while (out != last) {
        uint64_t coded = 0;
        if (!GetPostingVarint(at, end, coded))
            return false;
        *out++ = step(coded, true);
    }
    return at == end && step.Sound();
}

// Rising ids: each delta less one. In unsigned arithmetic, so that a damaged delta cannot
// overflow; none may reach 2^31, so the ids cannot wrap, and the last is the largest.
struct RisingStep {
    uint64_t previous = 0;
    uint64_t long_ = 0;
    int32_t operator()(uint64_t coded, bool maybeLong = false) {
        if (maybeLong)
            long_ |= coded;
        previous += coded + 1;
        return static_cast<int32_t>(previous);
    }
    bool Sound() const { return (long_ >> 31) == 0 && previous <= INT32_MAX; }
};

// Ids in any order: zigzag deltas, wrapping in unsigned arithmetic. An id outside
// 1..INT32_MAX is looked at once, at the end: low gains its top bit from an id of 0, high a
// bit from 31 up from an id past INT32_MAX.
struct ZigzagStep {
    uint64_t previous = 0;
    uint64_t low = 0;
    uint64_t high = 0;
    int32_t operator()(uint64_t coded, bool = false) {
        previous += (coded >> 1) ^ (0 - (coded & 1));
        low |= previous - 1;
        high |= previous;
        return static_cast<int32_t>(previous);
    }
    bool Sound() const { return (low >> 63) == 0 && (high >> 31) == 0; }
};

bool DecodeDeltas(const uint8_t* at, size_t length, uint32_t count, bool rising, int32_t* out) {
    if (rising) {
        RisingStep step;
        return DecodeVarints(at, length, count, out, step);
    }
    ZigzagStep step;
    return DecodeVarints(at, length, count, out, step);
}

void PutStamp(uint8_t* at, const FileIdentity& stamp) {
    PutLE64(at, static_cast<uint64_t>(stamp.Size));
    PutLE64(at + 8, static_cast<uint64_t>(stamp.Written));
    PutLE64(at + 16, static_cast<uint64_t>(stamp.Changed));
    PutLE64(at + 24, stamp.Volume);
    PutLE64(at + 32, stamp.Index);
}

FileIdentity GetStamp(const uint8_t* at) {
    FileIdentity stamp;
    stamp.Size = static_cast<int64_t>(GetLE64(at));
    stamp.Written = static_cast<int64_t>(GetLE64(at + 8));
    stamp.Changed = static_cast<int64_t>(GetLE64(at + 16));
    stamp.Volume = GetLE64(at + 24);
    stamp.Index = GetLE64(at + 32);
    return stamp;
}

} // namespace

bool StampOf(const KyIndexFile& file, FileIdentity& stamp) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.Describe(information))
        return false;
    stamp = IdentityOf(information);
    return true;
}

bool StampOfPath(const std::string& path, FileIdentity& stamp) {
    KyIndexFile file;
    return file.Open(path, false, false) && StampOf(file, stamp);
}

bool BlockJournalQuiet(const std::string& blockPath) {
    FileIdentity journal;
    if (StampOfPath(blockPath + ".JNL", journal) && journal.Size != 0)
        return false;
    return !KyIndexJournal::InUse(blockPath);
}

bool EncodePostingIds(const int32_t* ids, size_t count, std::vector<uint8_t>& out) {
    const bool rising =
        std::adjacent_find(ids, ids + count, std::greater_equal<int32_t>()) == ids + count &&
        (count == 0 || ids[0] >= 1);
    int64_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const int64_t delta = int64_t{ids[i]} - previous;
        PutPostingVarint(out, rising ? static_cast<uint64_t>(delta - 1)
                                     : (static_cast<uint64_t>(delta) << 1) ^
                                           (delta < 0 ? ~uint64_t{0} : 0));
        previous = ids[i];
    }
    return rising;
}

KyPostingWriter::KyPostingWriter(const KyIndexParams& params, std::vector<KyCoveredBlock> blocks,
                                 std::string spillFolder, bool (*allowed)())
    : params_(params), blocks_(std::move(blocks)), postings_(std::move(spillFolder), allowed) {}

void KyPostingWriter::BeginTerm(std::string_view word, uint16_t tag) {
    EndTerm();
    // Between runs: a run's bytes stay held until its checksum is taken.
    postings_.Release();
    const size_t at = terms_.size();
    terms_.resize(at + kPostingTermSize, 0);
    uint8_t* entry = terms_.data() + at;
    runStart_ = postings_.Size();
    runStarts_.push_back(runStart_);
    const uint64_t pieceRuns = runStarts_[termCount_ / kTermsPerPiece * kTermsPerPiece];
    PutLE64(entry, PostingKeyOf(word));
    PutLE32(entry + 8, static_cast<uint32_t>(pool_.size()));
    PutLE32(entry + 12, static_cast<uint32_t>(runStart_ - pieceRuns));
    PutLE16(entry + 24, static_cast<uint16_t>(word.size()));
    PutLE16(entry + 26, tag);
    pool_.insert(pool_.end(), word.begin(), word.end());
    inTerm_ = true;
    segments_ = 0;
    ++termCount_;
}

void KyPostingWriter::AddSegment(uint32_t slot, uint32_t rank, uint32_t count, bool rising,
                                 const uint8_t* ids, size_t length) {
    scratch_.clear();
    PutPostingVarint(scratch_, slot);
    PutPostingVarint(scratch_, rank);
    PutPostingVarint(scratch_, uint64_t{count} << 1 | (rising ? 1 : 0));
    PutPostingVarint(scratch_, length);
    postings_.Append(scratch_.data(), scratch_.size());
    postings_.Append(ids, length);
    ++segments_;
}

void KyPostingWriter::EndTerm() {
    if (!inTerm_)
        return;
    uint8_t* entry = terms_.data() + terms_.size() - kPostingTermSize;
    const size_t length = static_cast<size_t>(postings_.Size() - runStart_);
    PutLE32(entry + 16, static_cast<uint32_t>(length));
    PutLE32(entry + 20, segments_);
    PutLE32(entry + 28, static_cast<uint32_t>(PostingChecksum(postings_.Held(runStart_), length)));
    inTerm_ = false;
}

std::vector<uint8_t> KyPostingWriter::Head() {
    EndTerm();
    std::vector<uint8_t> table;
    for (const KyCoveredBlock& block : blocks_) {
        const size_t at = table.size();
        table.resize(at + 6 + block.Name.size() + 2 * kStampSize);
        uint8_t* entry = table.data() + at;
        PutLE32(entry, block.Number);
        PutLE16(entry + 4, static_cast<uint16_t>(block.Name.size()));
        std::copy(block.Name.begin(), block.Name.end(), entry + 6);
        PutStamp(entry + 6 + block.Name.size(), block.Index);
        PutStamp(entry + 6 + block.Name.size() + kStampSize, block.Chunks);
    }
    const uint32_t pieceCount = PostingPieceCount(termCount_);
    std::vector<uint8_t> directory(size_t{pieceCount} * kPostingPieceSize);
    for (uint32_t piece = 0; piece < pieceCount; ++piece) {
        const size_t first = size_t{piece} * kTermsPerPiece;
        const size_t end = std::min<size_t>(termCount_, first + kTermsPerPiece);
        const uint8_t* term = terms_.data() + first * kPostingTermSize;
        const uint32_t wordsAt = WordAtIn(term);
        const uint32_t wordsEnd = end < termCount_
                                      ? WordAtIn(terms_.data() + end * kPostingTermSize)
                                      : static_cast<uint32_t>(pool_.size());
        uint8_t* entry = directory.data() + size_t{piece} * kPostingPieceSize;
        PutLE64(entry, KeyIn(term));
        PutLE64(entry + 8, runStarts_[first]);
        PutLE32(entry + 16, wordsAt);
        PutLE32(entry + 20, static_cast<uint32_t>(PostingChecksum(
                                pool_.data() + wordsAt, wordsEnd - wordsAt,
                                PostingChecksum(term, (end - first) * kPostingTermSize))));
    }
    std::vector<uint8_t> head(kPostingHeaderSize, 0);
    uint8_t* header = head.data();
    std::memcpy(header, kPostingMagic, sizeof kPostingMagic);
    PutLE32(header + 8, kPostingVersion);
    PutLE32(header + 12, static_cast<uint32_t>(params_.SZ_WORD));
    PutLE32(header + 16, static_cast<uint32_t>(params_.SZ_BCHUNK));
    PutLE32(header + 20, static_cast<uint32_t>(blocks_.size()));
    PutLE32(header + 24, termCount_);
    PutLE64(header + 28, table.size());
    PutLE64(header + 36, directory.size());
    PutLE64(header + 44, terms_.size());
    PutLE64(header + 52, pool_.size());
    PutLE64(header + 60, postings_.Size());
    PutLE64(header + 68, 0);
    const uint64_t sum =
        PostingChecksum(directory.data(), directory.size(),
                        PostingChecksum(table.data(), table.size(), PostingChecksum(header, 76)));
    PutLE64(header + 76, sum);
    head.insert(head.end(), table.begin(), table.end());
    head.insert(head.end(), directory.begin(), directory.end());
    head.insert(head.end(), terms_.begin(), terms_.end());
    head.insert(head.end(), pool_.begin(), pool_.end());
    return head;
}

std::vector<uint8_t> KyPostingWriter::Finish() {
    return JoinedBytes(Head(), postings_);
}

bool KyPostingWriter::WriteTo(const std::string& path, bool (*allowed)()) {
    const std::vector<uint8_t> head = Head();
    return !postings_.Failed() && WriteNewFile(path, head, postings_, allowed);
}

void KyPostingFile::Close() {
    file_.Close();
    stamp_ = {};
    blocks_.clear();
    version_.reset();
    pieces_ = nullptr;
    keys_ = nullptr;
    terms_ = pool_ = postings_ = nullptr;
    runsAt_ = runsLength_ = 0;
    faulted_ = false;
    termCount_ = 0;
    wordSize_ = 0;
    termsAt_ = poolAt_ = poolBytes_ = postingsAt_ = postingsBytes_ = 0;
}

bool KyPostingFile::Open(const std::string& path, const KyIndexParams& params, std::string& why,
                         bool checkAll) {
    Close();
    const auto refuse = [this, &why](const std::string& reason) {
        why = reason;
        Close();
        return false;
    };
    if (!file_.Open(path, false, false))
        return refuse("it cannot be opened");
    if (!StampOf(file_, stamp_))
        return refuse("it cannot be looked at");
    const auto size = static_cast<uint64_t>(stamp_.Size);
    uint8_t header[kPostingHeaderSize];
    if (size < kPostingHeaderSize || !file_.ReadAt(0, header, sizeof header))
        return refuse("it is shorter than its header");
    if (std::memcmp(header, kPostingMagic, sizeof kPostingMagic) != 0 ||
        GetLE32(header + 8) != kPostingVersion)
        return refuse("it is no posting file of this version");
    if (GetLE32(header + 12) != static_cast<uint32_t>(params.SZ_WORD) ||
        GetLE32(header + 16) != static_cast<uint32_t>(params.SZ_BCHUNK))
        return refuse("it was made with other word and chunk sizes");
    KyPostingVersion::Layout layout;
    layout.WordSize = params.SZ_WORD;
    const uint32_t blockCount = GetLE32(header + 20);
    layout.TermCount = GetLE32(header + 24);
    const uint64_t tableBytes = GetLE64(header + 28);
    const uint64_t directoryBytes = GetLE64(header + 36);
    const uint64_t termBytes = GetLE64(header + 44);
    layout.PoolBytes = GetLE64(header + 52);
    layout.PostingsBytes = GetLE64(header + 60);
    const uint32_t pieceCount = PostingPieceCount(layout.TermCount);
    if (blockCount > kMostBlocks || tableBytes > kLargestTables ||
        directoryBytes != uint64_t{pieceCount} * kPostingPieceSize || termBytes > kLargestTables ||
        layout.PoolBytes > kLargestTables ||
        termBytes != uint64_t{layout.TermCount} * kPostingTermSize || GetLE64(header + 68) != 0)
        return refuse("its header is damaged");
    layout.TermsAt = kPostingHeaderSize + tableBytes + directoryBytes;
    layout.PoolAt = layout.TermsAt + termBytes;
    layout.PostingsAt = layout.PoolAt + layout.PoolBytes;
    if (layout.PostingsAt > size || size - layout.PostingsAt != layout.PostingsBytes)
        return refuse("its length does not match its header");
    std::vector<uint8_t> table(tableBytes);
    std::vector<uint8_t> directory(directoryBytes);
    if (!file_.ReadAt(kPostingHeaderSize, table.data(), table.size()) ||
        !file_.ReadAt(static_cast<int64_t>(kPostingHeaderSize + tableBytes), directory.data(),
                      directory.size()))
        return refuse("it cannot be read");
    layout.Sum = GetLE64(header + 76);
    if (PostingChecksum(directory.data(), directory.size(),
                        PostingChecksum(table.data(), table.size(), PostingChecksum(header, 76))) !=
        layout.Sum)
        return refuse("its header, block table or directory is damaged");
    size_t at = 0;
    for (uint32_t i = 0; i < blockCount; ++i) {
        if (table.size() - at < 6)
            return refuse("its block table is cut short");
        KyCoveredBlock block;
        block.Number = GetLE32(table.data() + at);
        const size_t nameLength = GetLE16(table.data() + at + 4);
        at += 6;
        if (nameLength == 0 || nameLength > kLongestName ||
            table.size() - at < nameLength + 2 * kStampSize)
            return refuse("its block table is damaged");
        block.Name.assign(reinterpret_cast<const char*>(table.data() + at), nameLength);
        at += nameLength;
        block.Index = GetStamp(table.data() + at);
        block.Chunks = GetStamp(table.data() + at + kStampSize);
        at += 2 * kStampSize;
        if (!blocks_.empty() && blocks_.back().Number >= block.Number)
            return refuse("its block table is not in block order");
        blocks_.push_back(std::move(block));
    }
    if (at != table.size())
        return refuse("its block table is damaged");
    // Each piece begins where the one before it ends, in keys, runs and words.
    std::vector<KyPostingVersion::Piece>& pieces = layout.Pieces;
    std::vector<uint64_t>& keys = layout.Keys;
    pieces.resize(pieceCount);
    keys.resize(pieceCount);
    for (uint32_t piece = 0; piece < pieceCount; ++piece) {
        const uint8_t* entry = directory.data() + size_t{piece} * kPostingPieceSize;
        KyPostingVersion::Piece& p = pieces[piece];
        keys[piece] = GetLE64(entry);
        p = {GetLE64(entry + 8), GetLE32(entry + 16), GetLE32(entry + 20)};
        const bool first = piece == 0;
        if (first ? p.RunsAt != 0 || p.WordsAt != 0
                  : keys[piece] < keys[piece - 1] || p.RunsAt <= pieces[piece - 1].RunsAt ||
                        p.WordsAt <= pieces[piece - 1].WordsAt)
            return refuse("its directory is not in order");
        if (p.RunsAt >= layout.PostingsBytes || p.WordsAt >= layout.PoolBytes)
            return refuse("its directory points outside the postings or words");
    }
    if (layout.TermCount == 0 && (layout.PoolBytes != 0 || layout.PostingsBytes != 0))
        return refuse("it holds postings without terms");
    version_ = KyPostingVersion::Of(
        file_,
        file_.Key() + "|" + std::to_string(stamp_.Volume) + "|" + std::to_string(stamp_.Index) +
            "|" + std::to_string(stamp_.Size) + "|" + std::to_string(stamp_.Written) + "|" +
            std::to_string(stamp_.Changed),
        size, std::move(layout), checkAll);
    if (!version_)
        return refuse("it cannot be mapped");
    const KyPostingVersion::Layout& shape = version_->Shape();
    pieces_ = &shape.Pieces;
    keys_ = &shape.Keys;
    terms_ = version_->Terms();
    pool_ = version_->Pool();
    postings_ = version_->Postings();
    termCount_ = shape.TermCount;
    wordSize_ = shape.WordSize;
    termsAt_ = shape.TermsAt;
    poolAt_ = shape.PoolAt;
    poolBytes_ = shape.PoolBytes;
    postingsAt_ = shape.PostingsAt;
    postingsBytes_ = shape.PostingsBytes;
    return true;
}

// The read hook sees a piece's first read in the process, as a read of the file would.
bool KyPostingFile::LoadPiece(uint32_t piece) {
    if (version_->PieceSound(piece))
        return true;
    const uint32_t first = piece * kTermsPerPiece;
    if (!file_.ReadAllowed(static_cast<int64_t>(termsAt_ + size_t{first} * kPostingTermSize)) ||
        !file_.ReadAllowed(static_cast<int64_t>(poolAt_ + (*pieces_)[piece].WordsAt)) ||
        !version_->CheckPiece(piece))
        return false;
    version_->MarkPieceSound(piece);
    return true;
}

// Asks for the lines a lookup in the piece reads, all at once: its terms and the first of its
// runs, where the run of a rare word mostly lies, so that a first pass waits for memory once
// per lookup instead of once for the terms and again for the run. A hint only: it neither
// faults nor fails.
void KyPostingFile::Prefetch(uint32_t piece) const {
    constexpr uint64_t kRunBytesAsked = 2048;
    const uint8_t* terms = Term(piece * kTermsPerPiece);
    for (size_t line = 0; line < kTermsPerPiece * kPostingTermSize; line += 64)
        __builtin_prefetch(terms + line);
    const uint64_t runs = (*pieces_)[piece].RunsAt;
    const uint64_t end =
        piece + 1 < pieces_->size() ? (*pieces_)[piece + 1].RunsAt : postingsBytes_;
    for (uint64_t at = runs; at < end && at - runs < kRunBytesAsked; at += 64)
        __builtin_prefetch(postings_ + at);
}

bool KyPostingFile::Load(uint32_t first, uint32_t end) {
    if (first >= end)
        return true;
    for (uint32_t piece = first / kTermsPerPiece; piece <= (end - 1) / kTermsPerPiece; ++piece)
        if (!LoadPiece(piece))
            return false;
    return true;
}

// A file cut in place reads as zeros up to the end of its last page: a term entry that a
// check once passed and that now reads otherwise marks the file changed.
std::string_view KyPostingFile::WordOf(uint32_t term) const {
    const uint8_t* entry = Term(term);
    const uint64_t at = WordAtIn(entry);
    const uint64_t length = WordLengthIn(entry);
    if (length == 0 || at > poolBytes_ || length > poolBytes_ - at) {
        faulted_ = true;
        return {};
    }
    return {reinterpret_cast<const char*>(pool_) + at, length};
}

std::string KyPostingFile::Word(uint32_t term) const {
    char word[0x10000];
    size_t length = 0;
    Guard([&] {
        const std::string_view stored = WordOf(term);
        std::memcpy(word, stored.data(), stored.size());
        length = stored.size();
    });
    return std::string(word, length);
}

uint16_t KyPostingFile::TagOf(uint32_t term) const {
    uint16_t tag = 0;
    Guard([&] {
        if (!WordOf(term).empty())
            tag = TagIn(Term(term));
    });
    return tag;
}

uint32_t KyPostingFile::RunBytes(uint32_t term) const {
    return RunBytesIn(Term(term));
}

uint64_t KyPostingFile::RunStart(uint32_t term) const {
    return (*pieces_)[term / kTermsPerPiece].RunsAt + RunOffsetIn(Term(term));
}

// Keys below lowKey sort before every word the lookup takes, keys above highKey after them.
// Between them a key settles the order alone where it holds the whole of one of the words:
// a lookup of a word reads a stored word only when both are longer than a key, a lookup of
// a prefix only when the prefix is or the stored word is shorter (its fill could pass for the
// prefix's zero bytes). A word that no longer lies in the pool sorts last, and the fault it
// marked fails the lookup.
int KyPostingFile::OrderOf(const Sought& sought, uint32_t term) const {
    const uint8_t* entry = Term(term);
    const size_t length = WordLengthIn(entry);
    if (length == 0) {
        faulted_ = true;
        return 1;
    }
    const uint64_t key = KeyIn(entry);
    if (key < sought.LowKey)
        return -1;
    if (key > sought.HighKey)
        return 1;
    if (sought.Prefix) {
        if (sought.Word.size() < 8 && length >= sought.Word.size())
            return 0;
    } else if (sought.Word.size() <= 8 || length <= 8) {
        return length < sought.Word.size() ? -1 : length > sought.Word.size() ? 1 : 0;
    }
    std::string_view stored = WordOf(term);
    if (stored.empty())
        return 1;
    if (sought.Prefix && stored.size() > sought.Word.size())
        stored = stored.substr(0, sought.Word.size());
    return CompareWordBytes(stored, sought.Word);
}

bool KyPostingFile::FindRange(const Sought& sought, uint32_t& first, uint32_t& end) {
    const std::vector<uint64_t>& keys = *keys_;
    // Pieces whose first key is below the word's begin before it; those whose first key is
    // above every key the lookup takes begin after it.
    const auto below = std::lower_bound(keys.begin(), keys.end(), sought.LowKey);
    // A word begins one piece at most, mostly none: steps that double from `below` find the
    // end of the pieces it takes, and only a prefix's range needs many.
    auto from = below;
    size_t step = 1;
    while (static_cast<size_t>(keys.end() - from) > step && from[step] <= sought.HighKey) {
        from += step;
        step *= 2;
    }
    const auto above = std::upper_bound(
        from, from + std::min<ptrdiff_t>(step + 1, keys.end() - from), sought.HighKey);
    const auto lowPiece = static_cast<uint32_t>(below - keys.begin());
    const auto highPiece = static_cast<uint32_t>(above - keys.begin());
    const uint32_t rangeEnd = std::min<uint64_t>(termCount_, uint64_t{highPiece} * kTermsPerPiece);
    uint32_t low = lowPiece == 0 ? 0 : (lowPiece - 1) * kTermsPerPiece;
    uint32_t high = rangeEnd;
    // No piece begins with the word's key: it can only lie in the piece before.
    if (highPiece == lowPiece && lowPiece != 0)
        Prefetch(lowPiece - 1);
    if (!Load(low, high))
        return false;
    // The first term taken, by halving.
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (OrderOf(sought, middle) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    first = low;
    // The terms a lookup takes are mostly few (one word under a few tags): steps that double
    // from the first find their end in fewer reads than halving the rest of the range.
    high = rangeEnd;
    for (uint32_t doubling = 1; low < high; doubling *= 2) {
        const uint32_t probe = doubling - 1 < high - low ? low + doubling - 1 : high - 1;
        if (OrderOf(sought, probe) > 0) {
            high = probe;
            break;
        }
        low = probe + 1;
    }
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (OrderOf(sought, middle) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    end = low;
    return !faulted_;
}

bool KyPostingFile::Range(std::string_view word, bool prefix, uint32_t& first, uint32_t& end) {
    first = end = 0;
    if (termCount_ == 0)
        return true;
    const Sought sought{word, prefix, PostingKeyOf(word), PostingKeyOf(word, prefix ? 0xFF : 0)};
    bool found = false;
    const bool read = Guard([&] { found = FindRange(sought, first, end); });
    return read && found;
}

bool KyPostingFile::Span(uint32_t first, uint32_t end, uint64_t& at, uint64_t& length) {
    if (first >= end || end > termCount_ || !Load(first, end))
        return false;
    at = RunStart(first);
    const uint64_t last = RunStart(end - 1);
    if (at > last || last > postingsBytes_ || RunBytes(end - 1) > postingsBytes_ - last)
        return false;
    length = last + RunBytes(end - 1) - at;
    if (!version_->RunSound(first) && !file_.ReadAllowed(static_cast<int64_t>(postingsAt_ + at)))
        return false;
    runsAt_ = at;
    runsLength_ = length;
    return true;
}

const uint8_t* KyPostingFile::Runs(uint32_t first, uint32_t end, std::vector<uint8_t>& buffer) {
    uint64_t at = 0;
    uint64_t length = 0;
    bool spanned = false;
    if (!Guard([&] { spanned = Span(first, end, at, length); }) || !spanned)
        return nullptr;
    if (buffer.size() < length)
        buffer.resize(length);
    uint8_t* into = buffer.data();
    return Guard([&] { std::memcpy(into, postings_ + at, length); }) ? into : nullptr;
}

const uint8_t* KyPostingFile::MappedRuns(uint32_t first, uint32_t end) {
    uint64_t at = 0;
    uint64_t length = 0;
    bool spanned = false;
    if (!Guard([&] { spanned = Span(first, end, at, length); }) || !spanned)
        return nullptr;
    return postings_ + at;
}

bool KyPostingFile::ReadSegments(uint32_t term, const uint8_t* run, uint32_t length,
                                 std::vector<RawSegment>& out) {
    const uint8_t* at = run;
    const uint8_t* end = run + length;
    if (!version_->RunSound(term)) {
        if (static_cast<uint32_t>(PostingChecksum(run, length)) != RunChecksumIn(Term(term)))
            return false;
        version_->MarkRunSound(term);
    }
    const uint32_t segments = SegmentsIn(Term(term));
    int64_t lastSlot = -1;
    for (uint32_t i = 0; i < segments; ++i) {
        uint64_t slot = 0;
        uint64_t rank = 0;
        uint64_t countAndOrder = 0;
        uint64_t bytes = 0;
        if (!GetPostingVarint(at, end, slot) || !GetPostingVarint(at, end, rank) ||
            !GetPostingVarint(at, end, countAndOrder) || !GetPostingVarint(at, end, bytes))
            return false;
        const uint64_t count = countAndOrder >> 1;
        if (slot >= blocks_.size() || static_cast<int64_t>(slot) < lastSlot || rank > UINT32_MAX ||
            count == 0 || bytes < count || bytes > 10 * count ||
            bytes > static_cast<uint64_t>(end - at))
            return false;
        out.push_back({static_cast<uint32_t>(slot), static_cast<uint32_t>(rank),
                       static_cast<uint32_t>(count), (countAndOrder & 1) != 0, at,
                       static_cast<uint32_t>(bytes)});
        at += bytes;
        lastSlot = static_cast<int64_t>(slot);
    }
    return at == end;
}

bool KyPostingFile::Segments(uint32_t term, uint32_t first, const uint8_t* runs,
                             std::vector<RawSegment>& out) {
    bool sound = false;
    const bool read = Guard([&] {
        if (term < first || term >= termCount_)
            return;
        const uint64_t runAt = RunStart(term);
        const uint64_t runBytes = RunBytes(term);
        if (runAt < runsAt_ || runAt - runsAt_ > runsLength_ ||
            runBytes > runsLength_ - (runAt - runsAt_))
            return;
        sound = ReadSegments(term, runs + (runAt - runsAt_), static_cast<uint32_t>(runBytes), out);
    });
    return read && sound;
}

// The list grows by doubling, since the segments of one lookup come one after another into
// the same list. On failure it is as it was.
bool KyPostingFile::Decode(const RawSegment& segment, std::vector<int32_t>& ids) {
    const size_t start = ids.size();
    if (ids.capacity() < start + segment.Count)
        ids.reserve(std::max<size_t>(start + segment.Count, 2 * ids.capacity()));
    ids.resize(start + segment.Count);
    if (!DecodeDeltas(segment.Bytes, segment.Length, segment.Count, segment.Rising,
                      ids.data() + start)) {
        ids.resize(start);
        return false;
    }
    return true;
}

bool KyPostingFile::DecodeIds(const RawSegment& segment, std::vector<int32_t>& ids) {
    // Room first, so that no allocation happens while the mapping is read.
    const size_t start = ids.size();
    if (ids.capacity() < start + segment.Count)
        ids.reserve(std::max<size_t>(start + segment.Count, 2 * ids.capacity()));
    bool sound = false;
    const bool read = Guard([&] { sound = Decode(segment, ids); });
    if (!read)
        ids.resize(start);
    return read && sound;
}

KyPostingFile::Failure KyPostingFile::Collect(std::string_view word, bool prefix, uint16_t tag,
                                              uint32_t slots, std::vector<Segment>& segments,
                                              std::vector<int32_t>& ids, uint32_t& term) {
    if (termCount_ == 0)
        return Failure::None;
    const Sought sought{word, prefix, PostingKeyOf(word), PostingKeyOf(word, prefix ? 0xFF : 0)};
    const size_t idsBefore = ids.size();
    const size_t segmentsBefore = segments.size();
    Failure failure = Failure::None;
    // One guard for the whole lookup; what its body grows lives outside its frames, so a jump
    // out of it leaves nothing behind but what the failure then takes back.
    const bool read = Guard([&] {
        uint32_t first = 0;
        uint32_t end = 0;
        if (!FindRange(sought, first, end)) {
            failure = Failure::Terms;
            return;
        }
        if (first == end)
            return;
        uint64_t at = 0;
        uint64_t length = 0;
        if (!Span(first, end, at, length)) {
            failure = Failure::Runs;
            return;
        }
        const uint8_t* run = postings_ + at;
        const uint8_t* const runsEnd = run + length;
        for (term = first; term < end; ++term) {
            const uint8_t* entry = Term(term);
            const uint32_t runBytes = RunBytesIn(entry);
            // Checked pieces hold no empty word or run, and their entries were summed into
            // the span: an entry that now reads otherwise was changed or cut.
            if (WordLengthIn(entry) == 0 || SegmentsIn(entry) == 0 ||
                runBytes > static_cast<uint64_t>(runsEnd - run)) {
                failure = Failure::Changed;
                return;
            }
            const uint8_t* const next = run + runBytes;
            if (!WordTagMatches(tag, TagIn(entry))) {
                run = next;
                continue;
            }
            raw_.clear();
            if (!ReadSegments(term, run, runBytes, raw_)) {
                failure = Failure::Run;
                return;
            }
            run = next;
            for (const RawSegment& segment : raw_) {
                if (segment.Slot >= slots)
                    continue;
                const auto from = static_cast<uint32_t>(ids.size());
                if (!Decode(segment, ids)) {
                    failure = Failure::Ids;
                    return;
                }
                segments.push_back(
                    {segment.Slot, segment.Rank, from, segment.Count, segment.Rising});
            }
        }
    });
    if (failure == Failure::None && (!read || faulted_))
        failure = Failure::Changed;
    if (failure != Failure::None) {
        ids.resize(idsBefore);
        segments.resize(segmentsBefore);
    }
    return failure;
}
