#include "DataSources/KyPostingFile.h"

#include "DataSources/KyIndexJournal.h"
#include "DataSources/KyWordIndex.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr char kMagic[8] = {'K', 'Y', 'P', 'O', 'S', 'T', 'N', 'G'};
constexpr uint32_t kVersion = 3;
constexpr size_t kHeaderSize = 84;
constexpr size_t kTermSize = 28;
constexpr size_t kPieceSize = 24;
// Terms a directory entry stands for: a lookup's first read of a piece checks it whole, about
// 1 KB of terms and their words, and most lookups of a first pass meet a piece not read yet.
constexpr uint32_t kTermsPerPiece = 32;
constexpr size_t kStampSize = 40;
constexpr size_t kLongestName = 255;
constexpr uint32_t kMostBlocks = 0x10000;
// Block table and directory are read whole at open, and room for term table and pool is
// taken then; a file claiming more is refused.
constexpr uint64_t kLargestTables = 1ULL << 31;

uint64_t Mix(uint64_t hash, uint64_t value) {
    hash = (hash ^ value) * 0x9E3779B97F4A7C15ULL;
    return hash ^ (hash >> 29);
}

// Runs are checked as they are first read, and that must stay cheap: four lanes of eight
// bytes a step, so that their multiplies overlap.
uint64_t Checksum(const uint8_t* bytes, size_t length, uint64_t hash = 0xcbf29ce484222325ULL) {
    size_t i = 0;
    if (length >= 32) {
        uint64_t a = hash;
        uint64_t b = hash + 0x632BE59BD9B4E019ULL;
        uint64_t c = hash + 0x8CB92BA72F3D8DD7ULL;
        uint64_t d = hash + 0x4F1BBCDCBFA53E0BULL;
        for (; i + 32 <= length; i += 32) {
            a = Mix(a, GetLE64(bytes + i));
            b = Mix(b, GetLE64(bytes + i + 8));
            c = Mix(c, GetLE64(bytes + i + 16));
            d = Mix(d, GetLE64(bytes + i + 24));
        }
        hash = Mix(Mix(Mix(Mix(hash, a), b), c), d);
    }
    for (; i + 8 <= length; i += 8)
        hash = Mix(hash, GetLE64(bytes + i));
    for (; i < length; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    return hash ^ (hash >> 32);
}

void PutVarint(std::vector<uint8_t>& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// False when the bytes end first or the value runs past 64 bits.
bool GetVarint(const uint8_t*& at, const uint8_t* end, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at == end)
            return false;
        const uint8_t byte = *at++;
        value |= uint64_t{byte & 0x7Fu} << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// A term's fields in its entry of the term table.
uint32_t WordAtIn(const uint8_t* entry) {
    return GetLE32(entry);
}
uint16_t WordLengthIn(const uint8_t* entry) {
    return GetLE16(entry + 4);
}
uint16_t TagIn(const uint8_t* entry) {
    return GetLE16(entry + 6);
}
uint64_t RunAtIn(const uint8_t* entry) {
    return GetLE64(entry + 8);
}
uint32_t RunBytesIn(const uint8_t* entry) {
    return GetLE32(entry + 16);
}
uint32_t SegmentsIn(const uint8_t* entry) {
    return GetLE32(entry + 20);
}
uint32_t RunChecksumIn(const uint8_t* entry) {
    return GetLE32(entry + 24);
}

// The ids of one segment: zigzag varint deltas from 0, each id from 1 to INT32_MAX, the
// bytes used up exactly. Reads the bytes only inside a guarded read.
bool DecodeDeltas(const uint8_t* at, size_t length, uint32_t count, int32_t* out) {
    const uint8_t* const end = at + length;
    int32_t* const last = out + count;
    // In unsigned arithmetic, so that a damaged delta wraps instead of overflowing. An id
    // outside 1..INT32_MAX refuses the whole run, so it is looked at once, at the end: low
    // gains its top bit from an id of 0, high a bit from 31 up from an id past INT32_MAX.
    uint64_t previous = 0;
    uint64_t low = 0;
    uint64_t high = 0;
    const auto take = [&](uint64_t coded) {
        previous += (coded >> 1) ^ (0 - (coded & 1));
        low |= previous - 1;
        high |= previous;
        *out++ = static_cast<int32_t>(previous);
    };
    // While eight bytes remain, an id's bytes come from one load. The ids of a frequent word,
    // most of those read, lie closer than 64 apart: one byte each, eight taken at once.
    while (out != last && end - at >= 8) {
        const uint64_t bytes = GetLE64(at);
        if ((bytes & 0x8080808080808080ULL) == 0 && last - out >= 8) {
            for (int k = 0; k < 8; ++k)
                take((bytes >> (8 * k)) & 0x7F);
            at += 8;
        } else if (!(bytes & 0x80)) {
            take(bytes & 0x7F);
            at += 1;
        } else if (!(bytes & 0x8000)) {
            take((bytes & 0x7F) | ((bytes >> 1) & 0x3F80));
            at += 2;
        } else if (!(bytes & 0x800000)) {
            take((bytes & 0x7F) | ((bytes >> 1) & 0x3F80) | ((bytes >> 2) & 0x1FC000));
            at += 3;
        } else {
            uint64_t coded = 0;
            if (!GetVarint(at, end, coded))
                return false;
            take(coded);
        }
    }
    while (out != last) {
        uint64_t coded = 0;
        if (!GetVarint(at, end, coded))
            return false;
        take(coded);
    }
    return at == end && (low >> 63) == 0 && (high >> 31) == 0;
}

void PutStamp(uint8_t* at, const KyFileStamp& stamp) {
    PutLE64(at, static_cast<uint64_t>(stamp.Size));
    PutLE64(at + 8, static_cast<uint64_t>(stamp.Written));
    PutLE64(at + 16, static_cast<uint64_t>(stamp.Changed));
    PutLE64(at + 24, stamp.Volume);
    PutLE64(at + 32, stamp.Index);
}

KyFileStamp GetStamp(const uint8_t* at) {
    KyFileStamp stamp;
    stamp.Size = static_cast<int64_t>(GetLE64(at));
    stamp.Written = static_cast<int64_t>(GetLE64(at + 8));
    stamp.Changed = static_cast<int64_t>(GetLE64(at + 16));
    stamp.Volume = GetLE64(at + 24);
    stamp.Index = GetLE64(at + 32);
    return stamp;
}

int CompareBytes(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (order != 0)
        return order;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The first eight bytes of a word as a number that orders as the bytes do; shorter words
// are filled with `fill`.
uint64_t KeyOf(std::string_view word, uint8_t fill = 0) {
    uint8_t bytes[8];
    std::memset(bytes, fill, sizeof bytes);
    if (!word.empty())
        std::memcpy(bytes, word.data(), std::min(word.size(), sizeof bytes));
    uint64_t key = 0;
    std::memcpy(&key, bytes, sizeof key);
    return std::endian::native == std::endian::big ? key : __builtin_bswap64(key);
}

constexpr uint64_t kLargestFilledView = 256ULL << 20;

// One mapping per version of a file in the process, so its pages are mapped once for every
// reader of it.
std::mutex viewsLock;
std::map<std::string, std::weak_ptr<const MappedFileView>>& Views() {
    static std::map<std::string, std::weak_ptr<const MappedFileView>> views;
    return views;
}

std::shared_ptr<const MappedFileView> SharedView(const KyIndexFile& file, const std::string& key,
                                                 uint64_t length) {
    std::lock_guard<std::mutex> guard(viewsLock);
    auto& views = Views();
    for (auto entry = views.begin(); entry != views.end();)
        entry = entry->second.expired() ? views.erase(entry) : std::next(entry);
    std::weak_ptr<const MappedFileView>& slot = views[key];
    if (auto kept = slot.lock())
        return kept;
    auto view = std::make_shared<MappedFileView>();
    if (!file.Map(*view, length))
        return nullptr;
    slot = view;
    // A page's first read from a fresh mapping costs a fault, dearer than the read: a thread
    // of its own fills the mapping while the first lookups run. A file too large to stay in
    // memory beside the rest is left to its reads, so the fill pushes nothing else out.
    if (length > kLargestFilledView)
        return view;
    try {
        std::thread([view] { view->Populate(); }).detach();
    } catch (const std::system_error&) {
        // Without the thread, each page is faulted in by its first read.
    }
    return view;
}

uint32_t PieceCount(uint32_t terms) {
    return static_cast<uint32_t>((uint64_t{terms} + kTermsPerPiece - 1) / kTermsPerPiece);
}

} // namespace

bool StampOf(const KyIndexFile& file, KyFileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.Describe(information))
        return false;
    stamp.Size = static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) |
                                      information.nFileSizeLow);
    stamp.Written = FileTimeTicks(information.ftLastWriteTime);
    stamp.Changed = FileTimeTicks(information.ftCreationTime);
    stamp.Volume = information.dwVolumeSerialNumber;
    stamp.Index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return true;
}

bool StampOfPath(const std::string& path, KyFileStamp& stamp) {
    KyIndexFile file;
    return file.Open(path, false, false) && StampOf(file, stamp);
}

bool BlockJournalQuiet(const std::string& blockPath) {
    KyFileStamp journal;
    if (StampOfPath(blockPath + ".JNL", journal) && journal.Size != 0)
        return false;
    return !KyIndexJournal::InUse(blockPath);
}

void EncodePostingIds(const int32_t* ids, size_t count, std::vector<uint8_t>& out) {
    int64_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        const int64_t delta = int64_t{ids[i]} - previous;
        PutVarint(out, (static_cast<uint64_t>(delta) << 1) ^ (delta < 0 ? ~uint64_t{0} : 0));
        previous = ids[i];
    }
}

KyPostingWriter::KyPostingWriter(const KyIndexParams& params, std::vector<KyCoveredBlock> blocks)
    : params_(params), blocks_(std::move(blocks)) {}

void KyPostingWriter::BeginTerm(std::string_view word, uint16_t tag) {
    EndTerm();
    const size_t at = terms_.size();
    terms_.resize(at + kTermSize, 0);
    uint8_t* entry = terms_.data() + at;
    PutLE32(entry, static_cast<uint32_t>(pool_.size()));
    PutLE16(entry + 4, static_cast<uint16_t>(word.size()));
    PutLE16(entry + 6, tag);
    PutLE64(entry + 8, postings_.size());
    pool_.insert(pool_.end(), word.begin(), word.end());
    inTerm_ = true;
    runStart_ = postings_.size();
    segments_ = 0;
    ++termCount_;
}

void KyPostingWriter::AddSegment(uint32_t slot, uint32_t rank, uint32_t count, const uint8_t* ids,
                                 size_t length) {
    PutVarint(postings_, slot);
    PutVarint(postings_, rank);
    PutVarint(postings_, count);
    PutVarint(postings_, length);
    postings_.insert(postings_.end(), ids, ids + length);
    ++segments_;
}

void KyPostingWriter::EndTerm() {
    if (!inTerm_)
        return;
    uint8_t* entry = terms_.data() + terms_.size() - kTermSize;
    const size_t length = postings_.size() - runStart_;
    PutLE32(entry + 16, static_cast<uint32_t>(length));
    PutLE32(entry + 20, segments_);
    PutLE32(entry + 24, static_cast<uint32_t>(Checksum(postings_.data() + runStart_, length)));
    inTerm_ = false;
}

const std::vector<uint8_t>& KyPostingWriter::Finish() {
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
    const uint32_t pieceCount = PieceCount(termCount_);
    std::vector<uint8_t> directory(size_t{pieceCount} * kPieceSize);
    for (uint32_t piece = 0; piece < pieceCount; ++piece) {
        const size_t first = size_t{piece} * kTermsPerPiece;
        const size_t end = std::min<size_t>(termCount_, first + kTermsPerPiece);
        const uint8_t* term = terms_.data() + first * kTermSize;
        const uint32_t wordsAt = WordAtIn(term);
        const uint32_t wordsEnd = end < termCount_ ? WordAtIn(terms_.data() + end * kTermSize)
                                                   : static_cast<uint32_t>(pool_.size());
        const std::string_view word(reinterpret_cast<const char*>(pool_.data()) + wordsAt,
                                    WordLengthIn(term));
        uint8_t* entry = directory.data() + size_t{piece} * kPieceSize;
        PutLE64(entry, KeyOf(word));
        PutLE64(entry + 8, RunAtIn(term));
        PutLE32(entry + 16, wordsAt);
        PutLE32(entry + 20,
                static_cast<uint32_t>(Checksum(pool_.data() + wordsAt, wordsEnd - wordsAt,
                                               Checksum(term, (end - first) * kTermSize))));
    }
    file_.assign(kHeaderSize, 0);
    uint8_t* header = file_.data();
    std::memcpy(header, kMagic, sizeof kMagic);
    PutLE32(header + 8, kVersion);
    PutLE32(header + 12, static_cast<uint32_t>(params_.SZ_WORD));
    PutLE32(header + 16, static_cast<uint32_t>(params_.SZ_BCHUNK));
    PutLE32(header + 20, static_cast<uint32_t>(blocks_.size()));
    PutLE32(header + 24, termCount_);
    PutLE64(header + 28, table.size());
    PutLE64(header + 36, directory.size());
    PutLE64(header + 44, terms_.size());
    PutLE64(header + 52, pool_.size());
    PutLE64(header + 60, postings_.size());
    PutLE64(header + 68, 0);
    const uint64_t sum = Checksum(directory.data(), directory.size(),
                                  Checksum(table.data(), table.size(), Checksum(header, 76)));
    PutLE64(header + 76, sum);
    file_.insert(file_.end(), table.begin(), table.end());
    file_.insert(file_.end(), directory.begin(), directory.end());
    file_.insert(file_.end(), terms_.begin(), terms_.end());
    file_.insert(file_.end(), pool_.begin(), pool_.end());
    file_.insert(file_.end(), postings_.begin(), postings_.end());
    return file_;
}

void KyPostingFile::Close() {
    file_.Close();
    stamp_ = {};
    blocks_.clear();
    pieces_.clear();
    keys_.clear();
    view_.reset();
    terms_ = pool_ = postings_ = nullptr;
    loaded_.clear();
    checked_.clear();
    runsAt_ = runsLength_ = 0;
    faulted_ = false;
    termCount_ = 0;
    termsAt_ = poolAt_ = poolBytes_ = postingsAt_ = postingsBytes_ = 0;
}

bool KyPostingFile::Open(const std::string& path, const KyIndexParams& params, std::string& why) {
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
    params_ = params;
    const auto size = static_cast<uint64_t>(stamp_.Size);
    uint8_t header[kHeaderSize];
    if (size < kHeaderSize || !file_.ReadAt(0, header, sizeof header))
        return refuse("it is shorter than its header");
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || GetLE32(header + 8) != kVersion)
        return refuse("it is no posting file of this version");
    if (GetLE32(header + 12) != static_cast<uint32_t>(params.SZ_WORD) ||
        GetLE32(header + 16) != static_cast<uint32_t>(params.SZ_BCHUNK))
        return refuse("it was made with other word and chunk sizes");
    const uint32_t blockCount = GetLE32(header + 20);
    termCount_ = GetLE32(header + 24);
    const uint64_t tableBytes = GetLE64(header + 28);
    const uint64_t directoryBytes = GetLE64(header + 36);
    const uint64_t termBytes = GetLE64(header + 44);
    poolBytes_ = GetLE64(header + 52);
    postingsBytes_ = GetLE64(header + 60);
    const uint32_t pieceCount = PieceCount(termCount_);
    if (blockCount > kMostBlocks || tableBytes > kLargestTables ||
        directoryBytes != uint64_t{pieceCount} * kPieceSize || termBytes > kLargestTables ||
        poolBytes_ > kLargestTables || termBytes != uint64_t{termCount_} * kTermSize ||
        GetLE64(header + 68) != 0)
        return refuse("its header is damaged");
    termsAt_ = kHeaderSize + tableBytes + directoryBytes;
    poolAt_ = termsAt_ + termBytes;
    postingsAt_ = poolAt_ + poolBytes_;
    if (postingsAt_ > size || size - postingsAt_ != postingsBytes_)
        return refuse("its length does not match its header");
    std::vector<uint8_t> table(tableBytes);
    std::vector<uint8_t> directory(directoryBytes);
    if (!file_.ReadAt(kHeaderSize, table.data(), table.size()) ||
        !file_.ReadAt(static_cast<int64_t>(kHeaderSize + tableBytes), directory.data(),
                      directory.size()))
        return refuse("it cannot be read");
    if (Checksum(directory.data(), directory.size(),
                 Checksum(table.data(), table.size(), Checksum(header, 76))) !=
        GetLE64(header + 76))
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
    pieces_.resize(pieceCount);
    keys_.resize(pieceCount);
    for (uint32_t piece = 0; piece < pieceCount; ++piece) {
        const uint8_t* entry = directory.data() + size_t{piece} * kPieceSize;
        Piece& p = pieces_[piece];
        keys_[piece] = GetLE64(entry);
        p = {GetLE64(entry + 8), GetLE32(entry + 16), GetLE32(entry + 20)};
        const bool first = piece == 0;
        if (first ? p.RunsAt != 0 || p.WordsAt != 0
                  : keys_[piece] < keys_[piece - 1] || p.RunsAt <= pieces_[piece - 1].RunsAt ||
                        p.WordsAt <= pieces_[piece - 1].WordsAt)
            return refuse("its directory is not in order");
        if (p.RunsAt >= postingsBytes_ || p.WordsAt >= poolBytes_)
            return refuse("its directory points outside the postings or words");
    }
    if (termCount_ == 0 && (poolBytes_ != 0 || postingsBytes_ != 0))
        return refuse("it holds postings without terms");
    view_ = SharedView(file_,
                       file_.Key() + "|" + std::to_string(stamp_.Volume) + "|" +
                           std::to_string(stamp_.Index) + "|" + std::to_string(stamp_.Size) + "|" +
                           std::to_string(stamp_.Written) + "|" + std::to_string(stamp_.Changed),
                       size);
    if (!view_)
        return refuse("it cannot be mapped");
    terms_ = view_->Bytes() + termsAt_;
    pool_ = view_->Bytes() + poolAt_;
    postings_ = view_->Bytes() + postingsAt_;
    loaded_.assign(pieceCount, false);
    checked_.assign(termCount_, false);
    return true;
}

// Every length and offset is checked here once; what the term table says is checked again
// where it is used, since the mapping shows whatever another hand writes into the file.
bool KyPostingFile::LoadPiece(uint32_t piece) {
    const Piece& p = pieces_[piece];
    const bool last = piece + 1 == pieces_.size();
    const uint32_t first = piece * kTermsPerPiece;
    const uint32_t end = last ? termCount_ : first + kTermsPerPiece;
    const uint64_t wordsEnd = last ? poolBytes_ : pieces_[piece + 1].WordsAt;
    const uint64_t runsEnd = last ? postingsBytes_ : pieces_[piece + 1].RunsAt;
    const uint8_t* terms = Term(first);
    const size_t termBytes = size_t{end - first} * kTermSize;
    if (!file_.ReadAllowed(static_cast<int64_t>(termsAt_ + size_t{first} * kTermSize)) ||
        !file_.ReadAllowed(static_cast<int64_t>(poolAt_ + p.WordsAt)))
        return false;
    if (static_cast<uint32_t>(Checksum(pool_ + p.WordsAt, wordsEnd - p.WordsAt,
                                       Checksum(terms, termBytes))) != p.Checksum)
        return false;
    // Each term is read once, its word where the checks above put it.
    uint64_t runEnd = p.RunsAt;
    std::string_view firstWord;
    std::string_view previous;
    uint16_t previousTag = 0;
    for (uint32_t term = first; term < end; ++term) {
        const uint8_t* entry = Term(term);
        const uint64_t wordAt = WordAtIn(entry);
        const uint64_t length = WordLengthIn(entry);
        if (length == 0 || length > static_cast<uint64_t>(params_.SZ_WORD) || wordAt < p.WordsAt ||
            wordAt + length > wordsEnd)
            return false;
        const uint64_t runAt = RunAtIn(entry);
        const uint32_t runBytes = RunBytesIn(entry);
        if (runAt != runEnd || runBytes == 0 || runBytes > runsEnd - runEnd ||
            SegmentsIn(entry) == 0)
            return false;
        runEnd += runBytes;
        const std::string_view word(reinterpret_cast<const char*>(pool_) + wordAt, length);
        const uint16_t tag = TagIn(entry);
        if (term == first) {
            firstWord = word;
        } else {
            const int order = CompareBytes(previous, word);
            if (order > 0 || (order == 0 && previousTag >= tag))
                return false;
        }
        previous = word;
        previousTag = tag;
    }
    // The keys place the piece among its neighbours without reading them.
    if (runEnd != runsEnd || KeyOf(firstWord) != keys_[piece] ||
        (!last && KeyOf(previous) > keys_[piece + 1]))
        return false;
    loaded_[piece] = true;
    return true;
}

// Asks for the lines a lookup in the piece reads, all at once: its terms, the start of its words
// and of its runs, so that a first pass waits for memory once per lookup instead of once per
// line it follows. A hint only: it neither faults nor fails.
void KyPostingFile::Prefetch(uint32_t piece) const {
    const Piece& p = pieces_[piece];
    const uint8_t* terms = Term(piece * kTermsPerPiece);
    for (size_t line = 0; line < kTermsPerPiece * kTermSize; line += 64)
        __builtin_prefetch(terms + line);
    __builtin_prefetch(pool_ + p.WordsAt);
    __builtin_prefetch(pool_ + p.WordsAt + 64);
    __builtin_prefetch(postings_ + p.RunsAt);
}

bool KyPostingFile::Load(uint32_t first, uint32_t end) {
    if (first >= end)
        return true;
    for (uint32_t piece = first / kTermsPerPiece; piece <= (end - 1) / kTermsPerPiece; ++piece)
        if (!loaded_[piece] && !LoadPiece(piece))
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

// The postings follow the pool to the end of the file, so eight bytes from a word's start
// lie inside the mapping but for the last few words of a file with almost no postings.
uint64_t KyPostingFile::StoredKey(std::string_view stored) const {
    const auto at = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(stored.data()) - pool_);
    if (at + 8 > poolBytes_ + postingsBytes_)
        return KeyOf(stored);
    uint64_t key = 0;
    std::memcpy(&key, stored.data(), sizeof key);
    if constexpr (std::endian::native == std::endian::little)
        key = __builtin_bswap64(key);
    return stored.size() >= 8 ? key : key & ~(~uint64_t{0} >> (8 * stored.size()));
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

uint64_t KyPostingFile::RunAt(uint32_t term) const {
    return RunAtIn(Term(term));
}

uint32_t KyPostingFile::RunBytes(uint32_t term) const {
    return RunBytesIn(Term(term));
}

// Keys below lowKey sort before every word the lookup takes, keys above highKey after them:
// only a term whose key lies between has its word compared. A word that no longer lies in
// the pool sorts last, and the fault it marked fails the lookup.
int KyPostingFile::OrderOf(const Sought& sought, uint32_t term) const {
    std::string_view stored = WordOf(term);
    if (stored.empty())
        return 1;
    const uint64_t key = StoredKey(stored);
    if (key < sought.LowKey)
        return -1;
    if (key > sought.HighKey)
        return 1;
    if (sought.Prefix && stored.size() > sought.Word.size())
        stored = stored.substr(0, sought.Word.size());
    return CompareBytes(stored, sought.Word);
}

bool KyPostingFile::FindRange(const Sought& sought, uint32_t& first, uint32_t& end) {
    // Pieces whose first key is below the word's begin before it; those whose first key is
    // above every key the lookup takes begin after it.
    const auto below = std::lower_bound(keys_.begin(), keys_.end(), sought.LowKey);
    // A word begins one piece at most, mostly none: steps that double from `below` find the
    // end of the pieces it takes, and only a prefix's range needs many.
    auto from = below;
    size_t step = 1;
    while (static_cast<size_t>(keys_.end() - from) > step && from[step] <= sought.HighKey) {
        from += step;
        step *= 2;
    }
    const auto above = std::upper_bound(
        from, from + std::min<ptrdiff_t>(step + 1, keys_.end() - from), sought.HighKey);
    const auto lowPiece = static_cast<uint32_t>(below - keys_.begin());
    const auto highPiece = static_cast<uint32_t>(above - keys_.begin());
    uint32_t low = lowPiece == 0 ? 0 : (lowPiece - 1) * kTermsPerPiece;
    uint32_t high = std::min<uint64_t>(termCount_, uint64_t{highPiece} * kTermsPerPiece);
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
    high = std::min<uint64_t>(termCount_, uint64_t{highPiece} * kTermsPerPiece);
    uint32_t step32 = 1;
    while (low < high) {
        const uint32_t probe = step32 - 1 < high - low ? low + step32 - 1 : high - 1;
        if (OrderOf(sought, probe) > 0) {
            high = probe;
            break;
        }
        low = probe + 1;
        step32 *= 2;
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
    const Sought sought{word, prefix, KeyOf(word), KeyOf(word, prefix ? 0xFF : 0)};
    bool found = false;
    const bool read = Guard([&] { found = FindRange(sought, first, end); });
    return read && found;
}

bool KyPostingFile::Span(uint32_t first, uint32_t end, uint64_t& at, uint64_t& length) {
    if (first >= end || end > termCount_ || !Load(first, end))
        return false;
    at = RunAt(first);
    const uint64_t last = RunAt(end - 1);
    if (at > last || last > postingsBytes_ || RunBytes(end - 1) > postingsBytes_ - last)
        return false;
    length = last + RunBytes(end - 1) - at;
    if (!checked_[first] && !file_.ReadAllowed(static_cast<int64_t>(postingsAt_ + at)))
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

bool KyPostingFile::ReadSegments(uint32_t term, uint32_t first, const uint8_t* runs,
                                 std::vector<RawSegment>& out) {
    if (term < first || term >= termCount_)
        return false;
    const uint64_t runAt = RunAt(term);
    const uint64_t runBytes = RunBytes(term);
    if (runAt < runsAt_ || runAt - runsAt_ > runsLength_ ||
        runBytes > runsLength_ - (runAt - runsAt_))
        return false;
    const uint8_t* at = runs + (runAt - runsAt_);
    const uint8_t* end = at + runBytes;
    if (!checked_[term]) {
        if (static_cast<uint32_t>(Checksum(at, runBytes)) != RunChecksumIn(Term(term)))
            return false;
        checked_[term] = true;
    }
    const uint32_t segments = SegmentsIn(Term(term));
    int64_t lastSlot = -1;
    for (uint32_t i = 0; i < segments; ++i) {
        uint64_t slot = 0;
        uint64_t rank = 0;
        uint64_t count = 0;
        uint64_t length = 0;
        if (!GetVarint(at, end, slot) || !GetVarint(at, end, rank) || !GetVarint(at, end, count) ||
            !GetVarint(at, end, length))
            return false;
        if (slot >= blocks_.size() || static_cast<int64_t>(slot) < lastSlot || rank > UINT32_MAX ||
            count == 0 || length < count || length > 10 * count ||
            length > static_cast<uint64_t>(end - at))
            return false;
        out.push_back({static_cast<uint32_t>(slot), static_cast<uint32_t>(rank),
                       static_cast<uint32_t>(count), at, static_cast<uint32_t>(length)});
        at += length;
        lastSlot = static_cast<int64_t>(slot);
    }
    return at == end;
}

bool KyPostingFile::Segments(uint32_t term, uint32_t first, const uint8_t* runs,
                             std::vector<RawSegment>& out) {
    bool sound = false;
    const bool read = Guard([&] { sound = ReadSegments(term, first, runs, out); });
    return read && sound;
}

// The list grows by doubling, since the segments of one lookup come one after another into
// the same list. On failure it is as it was.
bool KyPostingFile::Decode(const RawSegment& segment, std::vector<int32_t>& ids) {
    const size_t start = ids.size();
    if (ids.capacity() < start + segment.Count)
        ids.reserve(std::max<size_t>(start + segment.Count, 2 * ids.capacity()));
    ids.resize(start + segment.Count);
    if (!DecodeDeltas(segment.Bytes, segment.Length, segment.Count, ids.data() + start)) {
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
    const Sought sought{word, prefix, KeyOf(word), KeyOf(word, prefix ? 0xFF : 0)};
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
        const uint8_t* runs = postings_ + at;
        for (term = first; term < end; ++term) {
            if (WordOf(term).empty()) {
                failure = Failure::Changed;
                return;
            }
            if (!WordTagMatches(tag, TagIn(Term(term))))
                continue;
            raw_.clear();
            if (!ReadSegments(term, first, runs, raw_)) {
                failure = Failure::Run;
                return;
            }
            for (const RawSegment& segment : raw_) {
                if (segment.Slot >= slots)
                    continue;
                const auto from = static_cast<uint32_t>(ids.size());
                if (!Decode(segment, ids)) {
                    failure = Failure::Ids;
                    return;
                }
                segments.push_back({segment.Slot, segment.Rank, from, segment.Count});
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
