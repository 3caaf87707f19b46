#include "DataSources/KyPostingFile.h"

#include "DataSources/KyIndexJournal.h"
#include "platform/win/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr char kMagic[8] = {'K', 'Y', 'P', 'O', 'S', 'T', 'N', 'G'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 84;
constexpr size_t kTermSize = 28;
constexpr size_t kStampSize = 40;
constexpr size_t kLongestName = 255;
constexpr uint32_t kMostBlocks = 0x10000;
// The table, pool and term table are read whole at open; a file claiming more is refused.
constexpr uint64_t kLargestTables = 1ULL << 31;

// Eight bytes a step: runs are checked as they are first read, and that must stay cheap.
uint64_t Checksum(const uint8_t* bytes, size_t length, uint64_t hash = 0xcbf29ce484222325ULL) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        hash = (hash ^ GetLE64(bytes + i)) * 0x9E3779B97F4A7C15ULL;
        hash ^= hash >> 29;
    }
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

// Postings up to this size are held in memory, once per version of a file in the process.
constexpr uint64_t kLargestSharedPostings = 1ULL << 30;

std::mutex sharedLock;
std::map<std::string, std::weak_ptr<const std::vector<uint8_t>>>& Shared() {
    static std::map<std::string, std::weak_ptr<const std::vector<uint8_t>>> shared;
    return shared;
}

std::shared_ptr<const std::vector<uint8_t>>
SharedPostings(const KyIndexFile& file, const KyFileStamp& stamp, uint64_t at, uint64_t length) {
    const std::string key = file.Key() + "|" + std::to_string(stamp.Volume) + "|" +
                            std::to_string(stamp.Index) + "|" + std::to_string(stamp.Size) + "|" +
                            std::to_string(stamp.Written) + "|" + std::to_string(stamp.Changed);
    std::lock_guard<std::mutex> guard(sharedLock);
    auto& shared = Shared();
    for (auto entry = shared.begin(); entry != shared.end();)
        entry = entry->second.expired() ? shared.erase(entry) : std::next(entry);
    if (auto kept = shared[key].lock())
        return kept;
    auto bytes = std::make_shared<std::vector<uint8_t>>(length);
    if (!file.ReadAt(static_cast<int64_t>(at), bytes->data(), length))
        return nullptr;
    shared[key] = bytes;
    return bytes;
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
        std::memcpy(entry + 6, block.Name.data(), block.Name.size());
        PutStamp(entry + 6 + block.Name.size(), block.Index);
        PutStamp(entry + 6 + block.Name.size() + kStampSize, block.Chunks);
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
    PutLE64(header + 36, terms_.size());
    PutLE64(header + 44, pool_.size());
    PutLE64(header + 52, postings_.size());
    PutLE64(header + 60,
            Checksum(pool_.data(), pool_.size(), Checksum(terms_.data(), terms_.size())));
    PutLE64(header + 68, 0);
    const uint64_t sum = Checksum(table.data(), table.size(), Checksum(header, 76));
    PutLE64(header + 76, sum);
    file_.insert(file_.end(), table.begin(), table.end());
    file_.insert(file_.end(), terms_.begin(), terms_.end());
    file_.insert(file_.end(), pool_.begin(), pool_.end());
    file_.insert(file_.end(), postings_.begin(), postings_.end());
    return file_;
}

void KyPostingFile::Close() {
    file_.Close();
    stamp_ = {};
    blocks_.clear();
    terms_.clear();
    pool_.clear();
    checked_.clear();
    postings_.reset();
    termCount_ = 0;
    postingsAt_ = postingsBytes_ = 0;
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
    const uint64_t termBytes = GetLE64(header + 36);
    const uint64_t poolBytes = GetLE64(header + 44);
    postingsBytes_ = GetLE64(header + 52);
    if (blockCount > kMostBlocks || tableBytes > kLargestTables || termBytes > kLargestTables ||
        poolBytes > kLargestTables || termBytes != uint64_t{termCount_} * kTermSize ||
        GetLE64(header + 68) != 0)
        return refuse("its header is damaged");
    const uint64_t tablesEnd = kHeaderSize + tableBytes + termBytes + poolBytes;
    if (tablesEnd > size || size - tablesEnd != postingsBytes_)
        return refuse("its length does not match its header");
    postingsAt_ = tablesEnd;
    std::vector<uint8_t> table(tableBytes);
    terms_.resize(termBytes);
    pool_.resize(poolBytes);
    if (!file_.ReadAt(kHeaderSize, table.data(), table.size()) ||
        !file_.ReadAt(static_cast<int64_t>(kHeaderSize + tableBytes), terms_.data(),
                      terms_.size()) ||
        !file_.ReadAt(static_cast<int64_t>(kHeaderSize + tableBytes + termBytes), pool_.data(),
                      pool_.size()))
        return refuse("it cannot be read");
    if (Checksum(table.data(), table.size(), Checksum(header, 76)) != GetLE64(header + 76))
        return refuse("its header or block table is damaged");
    if (Checksum(pool_.data(), pool_.size(), Checksum(terms_.data(), terms_.size())) !=
        GetLE64(header + 60))
        return refuse("its terms or words are damaged");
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
    uint64_t runEnd = 0;
    for (uint32_t term = 0; term < termCount_; ++term) {
        const uint8_t* entry = Term(term);
        const uint64_t wordAt = GetLE32(entry);
        const uint64_t length = GetLE16(entry + 4);
        if (length == 0 || length > static_cast<uint64_t>(params.SZ_WORD) ||
            wordAt + length > pool_.size())
            return refuse("term " + std::to_string(term) + " names a word outside the pool");
        if (RunAt(term) != runEnd || RunBytes(term) == 0 ||
            RunBytes(term) > postingsBytes_ - runEnd || GetLE32(entry + 20) == 0)
            return refuse("term " + std::to_string(term) + " names a run outside the postings");
        runEnd += RunBytes(term);
        if (term > 0) {
            const int order = CompareBytes(WordOf(term - 1), WordOf(term));
            if (order > 0 || (order == 0 && TagOf(term - 1) >= TagOf(term)))
                return refuse("its terms are not in order");
        }
    }
    if (runEnd != postingsBytes_)
        return refuse("its postings do not end with its last term");
    checked_.assign(termCount_, false);
    if (postingsBytes_ <= kLargestSharedPostings) {
        postings_ = SharedPostings(file_, stamp_, postingsAt_, postingsBytes_);
        if (!postings_)
            return refuse("its postings cannot be read");
    }
    return true;
}

std::string_view KyPostingFile::WordOf(uint32_t term) const {
    const uint8_t* entry = Term(term);
    return {reinterpret_cast<const char*>(pool_.data()) + GetLE32(entry), GetLE16(entry + 4)};
}

uint16_t KyPostingFile::TagOf(uint32_t term) const {
    return GetLE16(Term(term) + 6);
}

uint64_t KyPostingFile::RunAt(uint32_t term) const {
    return GetLE64(Term(term) + 8);
}

uint32_t KyPostingFile::RunBytes(uint32_t term) const {
    return GetLE32(Term(term) + 16);
}

// Below 0: the term sorts before every word the lookup takes; 0: it is taken.
int KyPostingFile::Compare(uint32_t term, std::string_view word, bool prefix) const {
    std::string_view stored = WordOf(term);
    if (prefix && stored.size() > word.size())
        stored = stored.substr(0, word.size());
    return CompareBytes(stored, word);
}

void KyPostingFile::Range(std::string_view word, bool prefix, uint32_t& first,
                          uint32_t& end) const {
    uint32_t low = 0;
    uint32_t high = termCount_;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (Compare(middle, word, prefix) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    first = low;
    high = termCount_;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (Compare(middle, word, prefix) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    end = low;
}

const uint8_t* KyPostingFile::Runs(uint32_t first, uint32_t end,
                                   std::vector<uint8_t>& buffer) const {
    if (first >= end || end > termCount_)
        return nullptr;
    const uint64_t at = RunAt(first);
    const uint64_t length = RunAt(end - 1) + RunBytes(end - 1) - at;
    if (postings_)
        return postings_->data() + at;
    if (buffer.size() < length)
        buffer.resize(length);
    return file_.ReadAt(static_cast<int64_t>(postingsAt_ + at), buffer.data(), length)
               ? buffer.data()
               : nullptr;
}

bool KyPostingFile::Segments(uint32_t term, uint32_t first, const uint8_t* runs,
                             std::vector<RawSegment>& out) {
    const uint64_t from = RunAt(term) - RunAt(first);
    const uint8_t* at = runs + from;
    const uint8_t* end = at + RunBytes(term);
    if (!checked_[term]) {
        if (static_cast<uint32_t>(Checksum(at, RunBytes(term))) != GetLE32(Term(term) + 24))
            return false;
        checked_[term] = true;
    }
    const uint32_t segments = GetLE32(Term(term) + 20);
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

bool KyPostingFile::DecodeIds(const RawSegment& segment, std::vector<int32_t>& ids) {
    const uint8_t* at = segment.Bytes;
    const uint8_t* end = at + segment.Length;
    int64_t previous = 0;
    for (uint32_t i = 0; i < segment.Count; ++i) {
        uint64_t coded = 0;
        if (!GetVarint(at, end, coded))
            return false;
        const auto delta = static_cast<int64_t>((coded >> 1) ^ (~(coded & 1) + 1));
        const int64_t id = previous + delta;
        if (id <= 0 || id > INT32_MAX)
            return false;
        ids.push_back(static_cast<int32_t>(id));
        previous = id;
    }
    return at == end;
}
