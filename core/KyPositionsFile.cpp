/*
 * Writes and reads a file that keeps, for each document ID, a phrase trace and a filter of its
 * word pairs, so that many documents can be judged without their texts. A writer takes documents
 * in rising ID order, may be joined by one writer that goes on where it ends, and puts out head,
 * entry table, filters and traces in that order. Open checks the head and the parts' sizes; the
 * head's sums vouch for runs of the table, and the entries' sums for filters and traces. Judging
 * checks a part at its first use, remembers that until Close, and asks a trace only when the
 * filter cannot rule the phrase out. The stamps of the record store's files tell whether the store
 * has merely grown since.
 */
#include "core/KyPositionsFile.h"

#include "core/KyPairFilter.h"
#include "core/KyPhraseTrace.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFileTime.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Eight letters and a closing zero: only the eight are written and compared, so sizeof must not
// stand in for the 8.
constexpr char kMagic[] = "KYPHRASE";
// Version 4 kept one table of IDs and traces and was read whole at open.
constexpr uint32_t kVersion = 5;
constexpr size_t kHeaderSize = 80;
// The name's length, then size, written, changed, volume and index; the name's bytes follow, so a
// stamp with a ten-letter name takes 54 bytes.
constexpr size_t kStampSize = 4 + 5 * 8;
constexpr size_t kEntrySize = 32;
// Entries of the table checked together at the first use of one of them.
constexpr uint32_t kTableRun = 1024;
// A judgement asks memory for the entries, filter lines and traces of the documents this far
// ahead, so that their misses overlap instead of following one another.
constexpr size_t kEntriesAhead = 32;
// Smaller than kEntriesAhead because FetchFilter reads the entry to find the filter, and the entry
// should have arrived by then.
constexpr size_t kFiltersAhead = 16;
// Counted among the documents whose traces are waiting, not among the IDs asked for.
constexpr size_t kTracesAhead = 6;
// A trace's counts and first hashes, which every judgement of it reads.
constexpr size_t kTraceLinesAhead = 3;
// Two entries fill 64 bytes, so in an aligned table no entry crosses such a boundary and
// FetchEntry needs a single prefetch.
constexpr uint64_t kPartAlignment = 64;
// Limits no sound file reaches: they keep a damaged count from asking for huge memory.
constexpr uint32_t kLongestName = 255;
constexpr uint32_t kMostStamps = 4096;
constexpr uint64_t kLargestHead = 1ull << 32;
// The record store's index begins with a header written once, when the store is made.
constexpr size_t kStoreHeaderSize = 256;

// Rounds up and leaves multiples alone: 80 becomes 128, and 128 stays 128. Writer and reader both
// find the parts with it.
uint64_t Aligned(uint64_t offset) {
    return (offset + kPartAlignment - 1) / kPartAlignment * kPartAlignment;
}

// Odd, so that multiplying modulo 2^64 can be undone and never maps two hashes to one.
constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;

uint64_t Step(uint64_t hash, uint64_t value) {
    hash = (hash ^ value) * kMultiplier;
    // Multiplying carries bits only upward; the shift brings high bits down again, so that low
    // ones depend on them too.
    return hash ^ (hash >> 29);
}

// The values from load(0) to load(count - 1) in four lanes, so that the multiplies of one lane
// do not wait on another's: the parts checked at their first use are summed as a query needs
// them, and a trace's sum was the most of judging it.
template <class Load> uint64_t Lanes(uint64_t seed, size_t count, Load load) {
    // The seeds differ so that the same value counts differently from lane to lane.
    uint64_t lanes[4] = {seed, seed ^ 1, seed ^ 2, seed ^ 3};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (size_t k = 0; k < 4; ++k)
            lanes[k] = Step(lanes[k], load(i + k));
    // What does not fill a round goes to lane 0: of ten values, 0 to 7 take two rounds, then 8 and
    // 9 follow here.
    for (; i < count; ++i)
        lanes[0] = Step(lanes[0], load(i));
    // Nested steps keep the lanes' order in the result; a plain xor would come out the same for
    // exchanged lanes.
    return Step(Step(Step(lanes[0], lanes[1]), lanes[2]), lanes[3]);
}

// Eleven bytes are one 64-bit value and a tail of three bytes in the low 24 bits. The length is
// part of the seed because the tail alone cannot tell a byte 5 from a 5 followed by a zero. Stored
// sums rest on this arithmetic, so changing it calls for a new kVersion.
uint64_t Checksum(const uint8_t* bytes, size_t length) {
    const size_t values = length / 8;
    uint64_t tail = 0;
    for (size_t i = 8 * values; i < length; ++i)
        tail |= uint64_t{bytes[i]} << (8 * (i - 8 * values));
    const uint64_t hash = Lanes(0xcbf29ce484222325ull ^ length, values,
                                [bytes](size_t i) { return GetLE64(bytes + 8 * i); });
    return Step(hash, tail);
}

// The high half is mixed into the low one, so that the 32 bits kept depend on both.
uint32_t Folded(uint64_t hash) {
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// Over the words' values, two at a time, so that it is the same from the file's bytes and
// from the words of any machine.
uint32_t TraceChecksum(const uint32_t* words, size_t length) {
    // Five words make two values, and the fifth goes in by the last step. The seed holds the
    // length in words, not bytes, so the result is not the Checksum of the same bytes.
    const size_t values = length / 2;
    const uint64_t hash = Lanes(0xcbf29ce484222325ull ^ length, values, [words](size_t i) {
        return words[2 * i] | uint64_t{words[2 * i + 1]} << 32;
    });
    return Folded(Step(hash, length % 2 ? words[length - 1] : 0));
}

// Takes Inactive as the highest kind: one added above it would make ReadEntry report damage until
// this line follows.
bool KnownKind(uint16_t kind) {
    return kind <= static_cast<uint16_t>(KyPositionsKind::Inactive);
}

// Index 70 is bit 6 of word 1. The index is not checked, so the set must have been sized for it.
bool Marked(const std::vector<uint64_t>& bits, size_t at) {
    return (bits[at >> 6] >> (at & 63)) & 1;
}

void Mark(std::vector<uint64_t>& bits, size_t at) {
    bits[at >> 6] |= uint64_t{1} << (at & 63);
}

// The record store's files: its index, the index being written anew, its chunks.
bool IsRecordStoreFile(const std::string& name) {
    if (name == "index" || name == "index.new")
        return true;
    // "Stor_" and ".CNK" take nine characters, so a longer name has at least one between them:
    // "Stor_7.CNK" passes, "Stor_.CNK" does not.
    if (name.size() <= 9 || name.compare(0, 5, "Stor_") != 0 ||
        name.compare(name.size() - 4, 4, ".CNK") != 0)
        return false;
    return std::all_of(name.begin() + 5, name.end() - 4,
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Reads exactly the length asked for or fails, in which case the buffer may be partly filled.
bool ReadAt(HANDLE file, uint64_t offset, void* bytes, size_t length) {
    auto* out = static_cast<uint8_t*>(bytes);
    while (length > 0) {
        // ReadFile takes a 32-bit count and may return fewer bytes than asked, hence pieces of at
        // most 16 MiB and a loop that moves on by what was read.
        const auto piece = static_cast<DWORD>(std::min<size_t>(length, 1u << 24));
        const OVERLAPPED at = AtOffset(static_cast<int64_t>(offset));
        DWORD read = 0;
        // Zero bytes read means the end of the file; without this test the loop would never
        // finish.
        if (!ReadFile(file, out, piece, &read, &at) || read == 0)
            return false;
        out += read;
        offset += read;
        length -= read;
    }
    return true;
}

} // namespace

// Sharing writes lets a store file be stamped while another handle has it open for writing.
bool StampFile(const std::string& path, KyStoreStamp& stamp) {
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool described = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!described)
        return false;
    // Assigns the identity part alone, so the Name a caller has set stays.
    static_cast<FileIdentity&>(stamp) = IdentityOf(information);
    return true;
}

// Any file that cannot be stamped fails the whole call, since a partial list would pass for a
// smaller store. A folder without store files succeeds with an empty list.
bool StampRecordStore(const std::string& zoneFolder, std::vector<KyStoreStamp>& stamps) {
    stamps.clear();
    std::vector<WIN32_FIND_DATAA> entries;
    if (!ListFolderEntries(zoneFolder, entries))
        return false;
    for (const WIN32_FIND_DATAA& entry : entries) {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !IsRecordStoreFile(entry.cFileName))
            continue;
        KyStoreStamp stamp;
        stamp.Name = entry.cFileName;
        if (!StampFile(zoneFolder + "\\" + entry.cFileName, stamp))
            return false;
        stamps.push_back(std::move(stamp));
    }
    // A fixed order, whatever order the folder was listed in.
    std::sort(stamps.begin(), stamps.end(),
              [](const KyStoreStamp& a, const KyStoreStamp& b) { return a.Name < b.Name; });
    return true;
}

// An index shorter than the header fails, and origin is then left as it was.
bool StoreOrigin(const std::string& zoneFolder, uint64_t& origin) {
    const HANDLE file = CreateFileA(zoneFolder + "\\index", GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    uint8_t header[kStoreHeaderSize];
    const bool read = ReadAt(file, 0, header, sizeof header);
    CloseHandle(file);
    if (read)
        origin = Checksum(header, sizeof header);
    return read;
}

// Compares in one direction: what was there then must still be there now, while new chunks are
// allowed. An index.new on either side means the index was being replaced, which is no growth.
bool StoreGrewFrom(const std::vector<KyStoreStamp>& then, const std::vector<KyStoreStamp>& now) {
    const auto named = [](const std::vector<KyStoreStamp>& stamps, const std::string& name) {
        const auto it = std::find_if(stamps.begin(), stamps.end(),
                                     [&name](const KyStoreStamp& s) { return s.Name == name; });
        return it == stamps.end() ? nullptr : &*it;
    };
    if (!named(then, "index") || named(then, "index.new") || named(now, "index.new"))
        return false;
    for (const KyStoreStamp& before : then) {
        const KyStoreStamp* after = named(now, before.Name);
        // Same volume and file index mean the same file and not another put under its name. The
        // times are not compared, because appending changes them.
        if (!after || after->Volume != before.Volume || after->Index != before.Index ||
            after->Size < before.Size)
            return false;
    }
    return true;
}

// The folder is copied into filters_ and then moved into traces_. Members are initialised in the
// order of their declaration, so filters_ has to be declared first.
KyPositionsWriter::KyPositionsWriter(std::string field, uint64_t fingerprint,
                                     std::vector<KyStoreStamp> stamps, uint64_t storeOrigin,
                                     std::string spillFolder)
    : field_(std::move(field)), fingerprint_(fingerprint), stamps_(std::move(stamps)),
      storeOrigin_(storeOrigin), filters_(spillFolder), traces_(std::move(spillFolder)) {}

// IDs must rise: a repeated or lower one is ignored, as is any document after Continue, whose
// entries already follow. An ID's entry lies at (id - 1) * 32, so adding 1 and then 4 makes a
// table of 128 bytes with two zero entries in between.
void KyPositionsWriter::Add(int32_t id, KyPositionsKind kind, const std::vector<uint32_t>& trace) {
    if (id <= last_ || following_)
        return;
    if (first_ == 0)
        first_ = id;
    // The IDs passed over are no document's: their entries stay zero, Missing.
    table_.resize(static_cast<size_t>(id) * kEntrySize, 0);
    last_ = id;
    uint8_t* entry = table_.data() + table_.size() - kEntrySize;
    PutLE16(entry, static_cast<uint16_t>(kind));
    if (kind != KyPositionsKind::Traced)
        return;
    // Words not laid out as a trace have no pairs: their reader finds them damaged anyway.
    const std::vector<uint8_t> filter =
        MakePairFilter(PhraseTraceShaped(trace.data(), trace.size()) ? TracePairs(trace.data())
                                                                     : std::vector<uint64_t>());
    const auto lines = static_cast<uint32_t>(filter.size() / kPairFilterLine);
    PutLE16(entry + 2, static_cast<uint16_t>(lines));
    PutLE32(entry + 4, static_cast<uint32_t>(trace.size()));
    // The place is the size before this trace is appended, so it has to be taken before the Append
    // below; the same holds for filterLines_.
    PutLE64(entry + 8, traces_.Size());
    PutLE32(entry + 16, TraceChecksum(trace.data(), trace.size()));
    PutLE32(entry + 20, Folded(Checksum(filter.data(), filter.size())));
    PutLE64(entry + 24, filterLines_);
    filterLines_ += lines;
    filters_.Append(filter.data(), filter.size());
    filters_.Release();
    // The trace is stored little-endian whatever the machine; the buffer is a member so that its
    // memory serves the next document too.
    scratch_.resize(trace.size() * 4);
    for (size_t i = 0; i < trace.size(); ++i)
        PutLE32(scratch_.data() + 4 * i, trace[i]);
    traces_.Append(scratch_.data(), scratch_.size());
    traces_.Release();
}

// Builds everything before the filters: header, field, stamps, run sums, padding, table, padding.
// The sums form a chain, with the head's covering the run sums, those covering the entries, and
// the entries holding the sums of filters and traces.
std::vector<uint8_t> KyPositionsWriter::Head(int64_t seal) const {
    const size_t field = std::min<size_t>(field_.size(), kLongestName);
    const auto documents = static_cast<uint32_t>(last_);
    // Rounded up: 1024 documents make one run, 1025 make two.
    const size_t runs = (size_t{documents} + kTableRun - 1) / kTableRun;
    size_t head = kHeaderSize + field + 8 * runs;
    for (const KyStoreStamp& stamp : stamps_)
        head += kStampSize + std::min<size_t>(stamp.Name.size(), kLongestName);
    const uint64_t tableAt = Aligned(head);
    const uint64_t filtersAt = Aligned(tableAt + table_.size());
    std::vector<uint8_t> file(static_cast<size_t>(filtersAt), 0);
    uint8_t* out = file.data();
    std::copy_n(kMagic, 8, out);
    PutLE32(out + 8, kVersion);
    PutLE32(out + 12, static_cast<uint32_t>(field));
    PutLE64(out + 16, head);
    PutLE64(out + 32, fingerprint_);
    PutLE64(out + 40, storeOrigin_);
    PutLE64(out + 48, static_cast<uint64_t>(seal));
    PutLE32(out + 56, documents);
    PutLE32(out + 60, static_cast<uint32_t>(stamps_.size()));
    PutLE64(out + 64, filterLines_);
    PutLE64(out + 72, TraceBytes());
    size_t at = kHeaderSize;
    std::copy_n(field_.data(), field, out + at);
    at += field;
    for (const KyStoreStamp& stamp : stamps_) {
        // Cut exactly as in the sum of head above; a difference would shift whatever follows and
        // overrun the head.
        const size_t name = std::min<size_t>(stamp.Name.size(), kLongestName);
        PutLE32(out + at, static_cast<uint32_t>(name));
        PutLE64(out + at + 4, static_cast<uint64_t>(stamp.Size));
        PutLE64(out + at + 12, static_cast<uint64_t>(stamp.Written));
        PutLE64(out + at + 20, static_cast<uint64_t>(stamp.Changed));
        PutLE64(out + at + 28, stamp.Volume);
        PutLE64(out + at + 36, stamp.Index);
        std::copy_n(stamp.Name.data(), name, out + at + kStampSize);
        at += kStampSize + name;
    }
    for (size_t run = 0; run < runs; ++run, at += 8) {
        const size_t first = run * kTableRun * kEntrySize;
        // The last run may be shorter and is summed over its real entries only, as ReadEntry does.
        const size_t length = std::min(table_.size() - first, size_t{kTableRun} * kEntrySize);
        PutLE64(out + at, Checksum(table_.data() + first, length));
    }
    // Must come after the other fields of the head are in place. Bytes 24 to 31 are still zero
    // here, and Open zeroes them before it sums.
    PutLE64(out + 24, Checksum(out, head));
    std::copy(table_.begin(), table_.end(), out + tableAt);
    return file;
}

// Joins a writer that began at the very next ID, so that two ranges can be prepared apart. Only
// one may follow, and it may not have a follower itself; a later writer without documents is
// refused, its first_ still being zero.
bool KyPositionsWriter::Continue(std::unique_ptr<KyPositionsWriter> later) {
    if (following_ || !later || later->following_ || later->first_ != last_ + 1)
        return false;
    // The later writer's places count from the start of its own parts.
    const uint64_t traceBytes = traces_.Size();
    table_.resize(later->table_.size(), 0);
    // The later table also starts at ID 1, with zero entries before its own first document, so
    // only what lies past last_ is taken over.
    for (size_t at = static_cast<size_t>(last_) * kEntrySize; at < table_.size();
         at += kEntrySize) {
        uint8_t* entry = table_.data() + at;
        std::copy_n(later->table_.data() + at, kEntrySize, entry);
        if (GetLE16(entry) != static_cast<uint16_t>(KyPositionsKind::Traced))
            continue;
        // With 400 bytes of traces here, a later trace at 40 moves to 440. The sums stay valid
        // because they cover contents, not places.
        PutLE64(entry + 8, GetLE64(entry + 8) + traceBytes);
        PutLE64(entry + 24, GetLE64(entry + 24) + filterLines_);
    }
    // Only after the loop, which needs the count of this writer's own lines.
    filterLines_ += later->filterLines_;
    if (first_ == 0)
        first_ = later->first_;
    last_ = later->last_;
    // The filter and trace bytes are not copied: they stay in the later writer, which must live
    // until the file is written.
    following_ = std::move(later);
    return true;
}

bool KyPositionsWriter::Failed() const {
    return filters_.Failed() || traces_.Failed() || (following_ && following_->Failed());
}

uint64_t KyPositionsWriter::TraceBytes() const {
    return traces_.Size() + (following_ ? following_->traces_.Size() : 0);
}

// Both writers' filters come before both writers' traces, as the shifted places expect. The seal
// of 0 is one that Reseal never restores.
std::vector<uint8_t> KyPositionsWriter::Finish() {
    if (following_)
        return JoinedBytes(Head(0),
                           {&filters_, &following_->filters_, &traces_, &following_->traces_});
    return JoinedBytes(Head(0), {&filters_, &traces_});
}

// The seal is a time stored in the head and set as the file's write time. Open compares the two,
// so a later write that moves the time shows.
bool KyPositionsWriter::WriteTo(const std::string& path) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    if (Failed())
        return false;
    const std::vector<uint8_t> head = Head(FileTimeTicks(now));
    const bool written =
        following_
            ? WriteNewFile(path, head,
                           {&filters_, &following_->filters_, &traces_, &following_->traces_})
            : WriteNewFile(path, head, {&filters_, &traces_});
    if (!written)
        return false;
    // Unsealed, the file is only checked whole by its maker before it is trusted again.
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, OPEN_EXISTING);
    if (file != INVALID_HANDLE_VALUE) {
        // Set after the contents, since writing them moves the time. If this fails the file still
        // counts as written, merely unsealed.
        SetFileTime(file, nullptr, nullptr, &now);
        CloseHandle(file);
    }
    return true;
}

KyPositionsFile::~KyPositionsFile() {
    Close();
}

// The bit sets go with the mapping, since they vouch only for the bytes that were mapped. With
// documents_ at zero, an ID looked up afterwards is Missing.
void KyPositionsFile::Close() {
    view_.Unmap();
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    field_.clear();
    stamps_.clear();
    runSums_.clear();
    soundRuns_.clear();
    soundFilters_.clear();
    soundTraces_.clear();
    documents_ = 0;
    sealed_ = false;
}

bool KyPositionsFile::Reseal() {
    // A seal of zero or less is no time to restore; the answer is then whether the file was sealed
    // already.
    if (sealed_ || !IsOpen() || seal_ <= 0)
        return sealed_;
    const FILETIME time = FileTimeFromTicks(seal_);
    // The file's own handle: the version just checked, whatever the path names by now.
    sealed_ = SetFileTime(handle_, nullptr, nullptr, &time) != FALSE;
    return sealed_;
}

// Members are set only once every check has passed, so a refused file leaves the object closed,
// with the reason in why.
bool KyPositionsFile::Open(const std::string& path, std::string& why) {
    Close();
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        why = "it cannot be opened";
        return false;
    }
    // The handle belongs to this function until it is stored in handle_, so each refusal after
    // this point has to close it.
    const auto refuse = [&](std::string reason) {
        CloseHandle(file);
        why = std::move(reason);
        return false;
    };
    BY_HANDLE_FILE_INFORMATION information;
    uint8_t header[kHeaderSize];
    if (!GetFileInformationByHandle(file, &information))
        return refuse("it cannot be read");
    const FileIdentity identity = IdentityOf(information);
    const auto size = static_cast<uint64_t>(identity.Size);
    if (size < kHeaderSize || !ReadAt(file, 0, header, kHeaderSize))
        return refuse("it is shorter than its header");
    if (std::memcmp(header, kMagic, 8) != 0)
        return refuse("it is no positions file");
    if (const uint32_t version = GetLE32(header + 8); version != kVersion)
        return refuse("it is a positions file of version " + std::to_string(version) +
                      ", not of version " + std::to_string(kVersion));
    const uint32_t field = GetLE32(header + 12);
    const uint64_t head = GetLE64(header + 16);
    const uint32_t documents = GetLE32(header + 56);
    const uint32_t stamps = GetLE32(header + 60);
    const uint64_t filterLines = GetLE64(header + 64);
    const uint64_t traceBytes = GetLE64(header + 72);
    // Done before the head's memory is requested, because these counts have not been checked by
    // any sum yet.
    if (head < kHeaderSize || head > size || head > kLargestHead || field > kLongestName ||
        stamps > kMostStamps)
        return refuse("its counts do not fit the file");
    std::vector<uint8_t> bytes(static_cast<size_t>(head));
    if (!ReadAt(file, 0, bytes.data(), bytes.size()))
        return refuse("it cannot be read");
    const uint64_t sum = GetLE64(bytes.data() + 24);
    PutLE64(bytes.data() + 24, 0);
    if (Checksum(bytes.data(), bytes.size()) != sum)
        return refuse("its header is damaged");
    const uint8_t* in = bytes.data();
    size_t at = kHeaderSize;
    // at never passes the end of bytes, so the subtraction cannot wrap, as adding length to at
    // might.
    const auto fits = [&](size_t length) { return length <= bytes.size() - at; };
    if (!fits(field))
        return refuse("its counts do not fit the file");
    std::string fieldName(reinterpret_cast<const char*>(in + at), field);
    at += field;
    std::vector<KyStoreStamp> stampList;
    for (uint32_t s = 0; s < stamps; ++s) {
        if (!fits(kStampSize))
            return refuse("its counts do not fit the file");
        const uint32_t name = GetLE32(in + at);
        if (name > kLongestName || !fits(kStampSize + name))
            return refuse("its counts do not fit the file");
        KyStoreStamp stamp;
        stamp.Size = static_cast<int64_t>(GetLE64(in + at + 4));
        stamp.Written = static_cast<int64_t>(GetLE64(in + at + 12));
        stamp.Changed = static_cast<int64_t>(GetLE64(in + at + 20));
        stamp.Volume = GetLE64(in + at + 28);
        stamp.Index = GetLE64(in + at + 36);
        stamp.Name.assign(reinterpret_cast<const char*>(in + at + kStampSize), name);
        stampList.push_back(std::move(stamp));
        at += kStampSize + name;
    }
    const size_t runs = (size_t{documents} + kTableRun - 1) / kTableRun;
    // Ties the document count to the head's length: 2500 documents need three run sums, so exactly
    // 24 bytes must be left.
    if (bytes.size() - at != 8 * runs)
        return refuse("its counts do not fit the file");
    std::vector<uint64_t> runSums(runs);
    for (size_t run = 0; run < runs; ++run)
        runSums[run] = GetLE64(in + at + 8 * run);
    // The parts follow the head in their order; the file ends with the traces.
    const uint64_t tableAt = Aligned(head);
    const uint64_t filtersAt = Aligned(tableAt + uint64_t{documents} * kEntrySize);
    // Dividing the space left, instead of multiplying the count, keeps a huge filterLines from
    // overflowing. Once this holds, tracesAt cannot pass size.
    if (filtersAt > size || filterLines > (size - filtersAt) / kPairFilterLine)
        return refuse("it is cut short");
    const uint64_t tracesAt = filtersAt + filterLines * kPairFilterLine;
    if (traceBytes > size - tracesAt)
        return refuse("it is cut short");
    if (traceBytes != size - tracesAt)
        return refuse("it is longer than its parts");
    if (!view_.Map(file, size))
        return refuse("it cannot be mapped");
    handle_ = file;
    field_ = std::move(fieldName);
    fingerprint_ = GetLE64(in + 32);
    storeOrigin_ = GetLE64(in + 40);
    seal_ = static_cast<int64_t>(GetLE64(in + 48));
    // Equal only if the file still has the write time its maker gave it.
    sealed_ = seal_ == identity.Written;
    stamps_ = std::move(stampList);
    documents_ = documents;
    tableAt_ = tableAt;
    filtersAt_ = filtersAt;
    filterLines_ = filterLines;
    tracesAt_ = tracesAt;
    traceBytes_ = traceBytes;
    runSums_ = std::move(runSums);
    // One bit for each run or document, rounded up to whole words; zero means not checked yet.
    soundRuns_.assign((runs + 63) / 64, 0);
    soundFilters_.assign((size_t{documents} + 63) / 64, 0);
    soundTraces_.assign((size_t{documents} + 63) / 64, 0);
    return true;
}

// False means damage. An ID outside the table is no error but Missing, the same as a zero entry
// within it.
bool KyPositionsFile::ReadEntry(int32_t id, Entry& entry) {
    entry = Entry{KyPositionsKind::Missing, 0, 0, 0, 0, 0, 0};
    if (id <= 0 || static_cast<uint32_t>(id) > documents_)
        return true;
    const auto index = static_cast<size_t>(id) - 1;
    const uint8_t* table = view_.Bytes() + tableAt_;
    const size_t run = index / kTableRun;
    if (!Marked(soundRuns_, run)) {
        const size_t first = run * kTableRun;
        // Of 2500 documents, ID 2049 has index 2048 and lies in run 2, which holds only the last
        // 452 entries.
        const size_t count = std::min<size_t>(documents_ - first, kTableRun);
        if (Checksum(table + first * kEntrySize, count * kEntrySize) != runSums_[run])
            return false;
        Mark(soundRuns_, run);
    }
    const uint8_t* at = table + index * kEntrySize;
    const uint16_t kind = GetLE16(at);
    entry = {static_cast<KyPositionsKind>(kind),
             GetLE16(at + 2),
             GetLE32(at + 4),
             GetLE64(at + 8),
             GetLE32(at + 16),
             GetLE32(at + 20),
             GetLE64(at + 24)};
    if (!KnownKind(kind))
        return false;
    if (entry.Kind != KyPositionsKind::Traced)
        return true;
    // A matching sum does not prove that the places fit this file, so they are tested as well.
    // Subtracting from the total avoids the overflow that adding place and length could cause.
    // FilterOf and TraceOf rely on this and test no bounds.
    return entry.Words > 0 && entry.TraceAt % 4 == 0 && entry.TraceAt <= traceBytes_ &&
           uint64_t{entry.Words} * 4 <= traceBytes_ - entry.TraceAt &&
           entry.FilterAt <= filterLines_ && entry.FilterLines <= filterLines_ - entry.FilterAt;
}

void KyPositionsFile::FetchEntry(int32_t id) const {
    if (id > 0 && static_cast<uint32_t>(id) <= documents_)
        __builtin_prefetch(view_.Bytes() + tableAt_ + (static_cast<size_t>(id) - 1) * kEntrySize);
}

// Only a hint, but it reads the entry itself, perhaps before its run has been checked. So it must
// run inside a guarded read of the view and test the place before forming an address.
void KyPositionsFile::FetchFilter(int32_t id, uint64_t pair) const {
    if (id <= 0 || static_cast<uint32_t>(id) > documents_)
        return;
    const uint8_t* entry = view_.Bytes() + tableAt_ + (static_cast<size_t>(id) - 1) * kEntrySize;
    const uint32_t lines = GetLE16(entry + 2);
    const uint64_t first = GetLE64(entry + 24);
    if (lines > 0 && first <= filterLines_ && lines <= filterLines_ - first)
        __builtin_prefetch(view_.Bytes() + filtersAt_ +
                           (first + PairFilterLineOf(pair, lines)) * kPairFilterLine);
}

void KyPositionsFile::FetchTrace(int32_t id) const {
    if (id <= 0 || static_cast<uint32_t>(id) > documents_)
        return;
    const uint8_t* entry = view_.Bytes() + tableAt_ + (static_cast<size_t>(id) - 1) * kEntrySize;
    const uint64_t at = GetLE64(entry + 8);
    const uint64_t bytes = uint64_t{GetLE32(entry + 4)} * 4;
    if (at > traceBytes_ || bytes > traceBytes_ - at)
        return;
    const uint8_t* trace = view_.Bytes() + tracesAt_ + at;
    // Up to three lines, thus the first 48 words, and fewer when the trace ends sooner.
    for (size_t line = 0; line < kTraceLinesAhead && 64 * line < bytes; ++line)
        __builtin_prefetch(trace + 64 * line);
    // Its end holds the sentence starts a phrase found is measured against.
    if (bytes > 0)
        __builtin_prefetch(trace + bytes - 1);
}

// Expects an entry that ReadEntry accepted as Traced. The sum is taken once per document and
// opening; null means the filter is damaged.
const uint8_t* KyPositionsFile::FilterOf(int32_t id, const Entry& entry) {
    const uint8_t* filter = view_.Bytes() + filtersAt_ + entry.FilterAt * kPairFilterLine;
    const auto index = static_cast<size_t>(id) - 1;
    if (Marked(soundFilters_, index))
        return filter;
    if (Folded(Checksum(filter, size_t{entry.FilterLines} * kPairFilterLine)) != entry.FilterSum)
        return nullptr;
    Mark(soundFilters_, index);
    return filter;
}

// Expects an entry accepted as Traced, and returns null for a damaged trace. The pointer does not
// outlive the mapping.
const uint32_t* KyPositionsFile::TraceOf(int32_t id, const Entry& entry) {
    const uint8_t* bytes = view_.Bytes() + tracesAt_ + entry.TraceAt;
    const uint32_t* trace = nullptr;
    if constexpr (std::endian::native == std::endian::little) {
        // The mapping is page-aligned and every trace at a multiple of four bytes, and the
        // file's words are this machine's.
        trace = reinterpret_cast<const uint32_t*>(bytes);
    } else {
        // One buffer serves every call, so the next call overwrites the trace returned before.
        swapped_.resize(entry.Words);
        for (size_t i = 0; i < swapped_.size(); ++i)
            swapped_[i] = GetLE32(bytes + 4 * i);
        trace = swapped_.data();
    }
    const auto index = static_cast<size_t>(id) - 1;
    if (!Marked(soundTraces_, index)) {
        // The sum shows that the words are those written, PhraseTraceSound that they are laid out
        // as a trace; judging needs both.
        if (TraceChecksum(trace, entry.Words) != entry.TraceSum ||
            !PhraseTraceSound(trace, entry.Words))
            return nullptr;
        Mark(soundTraces_, index);
    }
    return trace;
}

std::string KyPositionsFile::Reason(Fault fault, int32_t id) const {
    switch (fault) {
    case Fault::None:
        break;
    case Fault::Table:
        return "the entry of document " + std::to_string(id) + " is damaged";
    case Fault::Filter:
        return "the pair filter of document " + std::to_string(id) + " is damaged";
    case Fault::Trace:
        return "the trace of document " + std::to_string(id) + " is damaged";
    case Fault::Cut:
        return "it was cut short while it was read";
    }
    return std::string();
}

// Hands out a copy that stays valid after Close. It neither uses nor sets the sound bits, since
// those speak of the mapped bytes and not of the copy.
KyPositionsFile::Found KyPositionsFile::Lookup(int32_t id, std::vector<uint32_t>& trace) {
    trace.clear();
    if (!IsOpen())
        return Found::Missing;
    Entry entry;
    bool listed = false;
    // The guarded read fails if the file was cut, ReadEntry if the entry is damaged; the caller
    // gets Damaged for both.
    if (!view_.Read([&] { listed = ReadEntry(id, entry); }) || !listed)
        return Found::Damaged;
    switch (entry.Kind) {
    case KyPositionsKind::Missing:
        return Found::Missing;
    case KyPositionsKind::Inactive:
        return Found::Inactive;
    case KyPositionsKind::Empty:
        return Found::Empty;
    case KyPositionsKind::Untraced:
        return Found::Untraced;
    case KyPositionsKind::Traced:
        break;
    }
    // Copied first and checked as copied: the file may change under the mapping meanwhile.
    trace.resize(entry.Words);
    const uint8_t* bytes = view_.Bytes() + tracesAt_ + entry.TraceAt;
    if (!view_.Read([&] {
            for (size_t i = 0; i < trace.size(); ++i)
                trace[i] = GetLE32(bytes + 4 * i);
        }) ||
        TraceChecksum(trace.data(), trace.size()) != entry.TraceSum ||
        !PhraseTraceSound(trace.data(), trace.size())) {
        trace.clear();
        return Found::Damaged;
    }
    return Found::Traced;
}

// Answers stand at the positions of their IDs. The first pass settles what kind and filter can
// decide, the second judges the traces left over. Without a phrase, traced documents are answered
// Check. False means a fault, with Unknown from the faulty document on.
bool KyPositionsFile::Judge(const std::vector<int>& ids, const KyPhraseWords* phrase,
                            std::vector<KyPhraseAnswer>& answers, std::string& why) {
    answers.assign(ids.size(), KyPhraseAnswer::Unknown);
    if (!IsOpen())
        return true;
    // The first document found damaged, and the one being read should the file be cut.
    Fault fault = Fault::None;
    size_t stop = ids.size();
    size_t working = 0;
    // A phrase of one word has no pairs: it skips the filters and goes straight to the traces.
    // Only when this is true may front() be called below.
    const bool filtered = phrase && !phrase->Pairs.empty();
    // The documents whose traces decide, judged after the others so that each trace is asked
    // of memory a few documents before it is read.
    traced_.resize(ids.size());
    size_t waiting = 0;
    const auto damaged = [&](Fault what, size_t at) {
        fault = what;
        stop = at;
    };
    // Nothing here owns memory: a read that finds the file cut jumps out of it.
    const bool read = view_.Read([&] {
        // A fault ends this pass only; documents already waiting come before it and are still
        // judged by the second pass.
        for (size_t i = 0; i < ids.size(); ++i) {
            working = i;
            if (i + kEntriesAhead < ids.size())
                FetchEntry(ids[i + kEntriesAhead]);
            if (filtered && i + kFiltersAhead < ids.size())
                FetchFilter(ids[i + kFiltersAhead], phrase->Pairs.front());
            const int32_t id = ids[i];
            Entry entry;
            if (!ReadEntry(id, entry)) {
                damaged(Fault::Table, i);
                break;
            }
            KyPhraseAnswer& answer = answers[i];
            switch (entry.Kind) {
            case KyPositionsKind::Missing:
                continue;
            case KyPositionsKind::Inactive:
                answer = KyPhraseAnswer::Drop;
                continue;
            case KyPositionsKind::Empty:
                answer = KyPhraseAnswer::Keep;
                continue;
            case KyPositionsKind::Untraced:
                answer = KyPhraseAnswer::Check;
                continue;
            case KyPositionsKind::Traced:
                break;
            }
            if (!phrase) {
                answer = KyPhraseAnswer::Check;
                continue;
            }
            if (filtered) {
                const uint8_t* filter = FilterOf(id, entry);
                if (!filter) {
                    damaged(Fault::Filter, i);
                    break;
                }
                // A phrase found in a document has each of its pairs in that document's filter, so
                // one pair missing rules it out. The opposite proves nothing, and the trace
                // decides.
                if (!PairFilterMayHold(filter, entry.FilterLines, phrase->Pairs)) {
                    answer = KyPhraseAnswer::Drop;
                    continue;
                }
            }
            traced_[waiting++] = i;
        }
        for (size_t k = 0; k < waiting && traced_[k] < stop; ++k) {
            const size_t i = traced_[k];
            working = i;
            if (k + kTracesAhead < waiting)
                FetchTrace(ids[traced_[k + kTracesAhead]]);
            Entry entry;
            // The entry is read anew instead of being kept; its run is marked sound by now, so no
            // sum is taken again.
            const uint32_t* trace = ReadEntry(ids[i], entry) ? TraceOf(ids[i], entry) : nullptr;
            if (!trace) {
                damaged(Fault::Trace, i);
                break;
            }
            switch (JudgePhraseTrace(trace, entry.Words, *phrase)) {
            case KyTraceVerdict::Absent:
                answers[i] = KyPhraseAnswer::Drop;
                break;
            case KyTraceVerdict::Found:
                answers[i] = KyPhraseAnswer::Keep;
                break;
            case KyTraceVerdict::Unsure:
                answers[i] = KyPhraseAnswer::Check;
                break;
            }
        }
    });
    // In the second pass working goes back to earlier documents, so whatever lies behind the one
    // being judged is given up, even if the first pass had answered it.
    if (!read)
        damaged(Fault::Cut, working);
    if (fault == Fault::None)
        return true;
    // What was answered before the fault stands: each part it read was found sound.
    std::fill(answers.begin() + static_cast<std::ptrdiff_t>(stop), answers.end(),
              KyPhraseAnswer::Unknown);
    why = Reason(fault, ids[stop]);
    return false;
}

// Goes through the same functions as Judge, so the parts it finds sound are marked and need no sum
// in later judgements. It stops at the first fault.
bool KyPositionsFile::CheckAll(std::string& why) {
    if (!IsOpen()) {
        why = "it is not open";
        return false;
    }
    Fault fault = Fault::None;
    int32_t at = 0;
    const bool read = view_.Read([&] {
        for (uint32_t index = 0; index < documents_; ++index) {
            const auto id = static_cast<int32_t>(index + 1);
            at = id;
            Entry entry;
            if (!ReadEntry(id, entry)) {
                fault = Fault::Table;
                return;
            }
            // Other kinds have neither filter nor trace, so their entry is all there is to check.
            if (entry.Kind != KyPositionsKind::Traced)
                continue;
            if (!FilterOf(id, entry)) {
                fault = Fault::Filter;
                return;
            }
            if (!TraceOf(id, entry)) {
                fault = Fault::Trace;
                return;
            }
        }
    });
    if (!read)
        fault = Fault::Cut;
    if (fault == Fault::None)
        return true;
    why = Reason(fault, at);
    return false;
}
