#include "core/KyPositionsFile.h"

#include "core/KyPhraseTrace.h"
#include "platform/charset/Cp1251.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFileTime.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr char kMagic[] = "KYPHRASE";
constexpr uint32_t kVersion = 4;
constexpr size_t kHeaderSize = 56;
constexpr size_t kStampSize = 4 + 5 * 8;
constexpr size_t kDocumentSize = 24;
// Limits no sound file reaches: they keep a damaged count from asking for huge memory.
constexpr uint32_t kLongestName = 255;
constexpr uint32_t kMostStamps = 4096;
constexpr uint64_t kLargestHead = 1ull << 32;
// Traces up to this many bytes are read whole at open.
constexpr uint64_t kLargestWholeRead = 64ull << 20;
// The record store's index begins with a header written once, when the store is made.
constexpr size_t kStoreHeaderSize = 256;

uint64_t Checksum(const uint8_t* bytes, size_t length, uint64_t hash = 0xcbf29ce484222325ull) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Word by word: every trace a check meets is summed once, and byte by byte that cost about a
// third of judging the traces.
uint32_t TraceChecksum(const uint32_t* words, size_t length) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ words[i]) * 0x9e3779b97f4a7c15ull;
        hash ^= hash >> 29;
    }
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// The record store's files: its index, the index being written anew, its chunks.
bool IsRecordStoreFile(const std::string& name) {
    if (name == "index" || name == "index.new")
        return true;
    if (name.size() <= 9 || name.compare(0, 5, "Stor_") != 0 ||
        name.compare(name.size() - 4, 4, ".CNK") != 0)
        return false;
    return std::all_of(name.begin() + 5, name.end() - 4,
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool ReadAt(HANDLE file, uint64_t offset, void* bytes, size_t length) {
    auto* out = static_cast<uint8_t*>(bytes);
    while (length > 0) {
        const auto piece = static_cast<DWORD>(std::min<size_t>(length, 1u << 24));
        const OVERLAPPED at = AtOffset(static_cast<int64_t>(offset));
        DWORD read = 0;
        if (!ReadFile(file, out, piece, &read, &at) || read == 0)
            return false;
        out += read;
        offset += read;
        length -= read;
    }
    return true;
}

} // namespace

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
    static_cast<FileIdentity&>(stamp) = IdentityOf(information);
    return true;
}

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
    std::sort(stamps.begin(), stamps.end(),
              [](const KyStoreStamp& a, const KyStoreStamp& b) { return a.Name < b.Name; });
    return true;
}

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
        if (!after || after->Volume != before.Volume || after->Index != before.Index ||
            after->Size < before.Size)
            return false;
    }
    return true;
}

KyPositionsWriter::KyPositionsWriter(std::string field, uint64_t fingerprint,
                                     std::vector<KyStoreStamp> stamps, uint64_t storeOrigin,
                                     std::string spillFolder)
    : field_(std::move(field)), fingerprint_(fingerprint), stamps_(std::move(stamps)),
      storeOrigin_(storeOrigin), traces_(std::move(spillFolder)) {}

void KyPositionsWriter::Add(int32_t id, KyPositionsKind kind, const std::vector<uint32_t>& trace) {
    const std::vector<uint32_t> none;
    const std::vector<uint32_t>& words = kind == KyPositionsKind::Traced ? trace : none;
    documents_.push_back({id, kind, traces_.Size(), static_cast<uint32_t>(words.size()),
                          TraceChecksum(words.data(), words.size())});
    scratch_.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        PutLE32(scratch_.data() + 4 * i, words[i]);
    traces_.Append(scratch_.data(), scratch_.size());
    traces_.Release();
}

std::vector<uint8_t> KyPositionsWriter::Head() const {
    const size_t field = std::min<size_t>(field_.size(), kLongestName);
    size_t head = kHeaderSize + field + kDocumentSize * documents_.size();
    for (const KyStoreStamp& stamp : stamps_)
        head += kStampSize + std::min<size_t>(stamp.Name.size(), kLongestName);
    std::vector<uint8_t> file(head, 0);
    uint8_t* out = file.data();
    std::copy_n(kMagic, 8, out);
    PutLE32(out + 8, kVersion);
    PutLE64(out + 12, head);
    PutLE64(out + 20, fingerprint_);
    PutLE32(out + 28, static_cast<uint32_t>(documents_.size()));
    PutLE32(out + 32, static_cast<uint32_t>(stamps_.size()));
    PutLE32(out + 36, static_cast<uint32_t>(field));
    PutLE64(out + 48, storeOrigin_);
    size_t at = kHeaderSize;
    std::copy_n(field_.data(), field, out + at);
    at += field;
    for (const KyStoreStamp& stamp : stamps_) {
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
    for (const Document& document : documents_) {
        PutLE32(out + at, static_cast<uint32_t>(document.Id));
        PutLE32(out + at + 4, static_cast<uint32_t>(document.Kind));
        PutLE64(out + at + 8, document.At);
        PutLE32(out + at + 16, document.Words);
        PutLE32(out + at + 20, document.Checksum);
        at += kDocumentSize;
    }
    PutLE64(out + 40, Checksum(out, head));
    return file;
}

std::vector<uint8_t> KyPositionsWriter::Finish() {
    return JoinedBytes(Head(), traces_);
}

bool KyPositionsWriter::WriteTo(const std::string& path) {
    return !traces_.Failed() && WriteNewFile(path, Head(), traces_);
}

KyPositionsFile::~KyPositionsFile() {
    Close();
}

void KyPositionsFile::Close() {
    if (handle_ != INVALID_HANDLE_VALUE)
        CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    documents_.clear();
    traces_.clear();
    checked_.clear();
    whole_ = false;
    stamps_.clear();
    field_.clear();
}

bool KyPositionsFile::Open(const std::string& path, std::string& why) {
    Close();
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        why = "it cannot be opened";
        return false;
    }
    const auto refuse = [&](const char* reason) {
        CloseHandle(file);
        why = reason;
        return false;
    };
    int64_t size = 0;
    uint8_t header[kHeaderSize];
    if (!GetFileSizeEx(file, &size) || size < static_cast<int64_t>(kHeaderSize) ||
        !ReadAt(file, 0, header, kHeaderSize))
        return refuse("it is shorter than its header");
    if (std::memcmp(header, kMagic, 8) != 0 || GetLE32(header + 8) != kVersion)
        return refuse("it is no positions file of this version");
    const uint64_t head = GetLE64(header + 12);
    const uint32_t documents = GetLE32(header + 28);
    const uint32_t stamps = GetLE32(header + 32);
    const uint32_t field = GetLE32(header + 36);
    if (head < kHeaderSize || head > static_cast<uint64_t>(size) || head > kLargestHead ||
        field > kLongestName || stamps > kMostStamps || uint64_t{documents} * kDocumentSize > head)
        return refuse("its counts do not fit the file");
    std::vector<uint8_t> bytes(static_cast<size_t>(head));
    if (!ReadAt(file, 0, bytes.data(), bytes.size()))
        return refuse("it cannot be read");
    const uint64_t sum = GetLE64(bytes.data() + 40);
    PutLE64(bytes.data() + 40, 0);
    if (Checksum(bytes.data(), bytes.size()) != sum)
        return refuse("its header is damaged");
    const uint8_t* in = bytes.data();
    size_t at = kHeaderSize;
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
    if (bytes.size() - at != size_t{documents} * kDocumentSize)
        return refuse("its counts do not fit the file");
    const uint64_t traces = static_cast<uint64_t>(size) - head;
    std::vector<Document> list;
    list.reserve(documents);
    for (uint32_t d = 0; d < documents; ++d, at += kDocumentSize) {
        Document document{static_cast<int32_t>(GetLE32(in + at)),
                          static_cast<KyPositionsKind>(GetLE32(in + at + 4)), GetLE64(in + at + 8),
                          GetLE32(in + at + 16), GetLE32(in + at + 20)};
        const bool known = document.Kind == KyPositionsKind::Empty ||
                           document.Kind == KyPositionsKind::Traced ||
                           document.Kind == KyPositionsKind::Untraced;
        if (!known || (d > 0 && document.Id <= list.back().Id) || document.At % 4 != 0)
            return refuse("its document table is damaged");
        if (document.At > traces || uint64_t{document.Words} * 4 > traces - document.At)
            return refuse("it is cut short");
        list.push_back(document);
    }
    // Read straight into the words: a second buffer of bytes and a pass over it made the open,
    // paid by the first phrase query, cost twice as much.
    std::vector<uint32_t> whole;
    if (traces <= kLargestWholeRead) {
        whole.resize(static_cast<size_t>(traces / 4));
        if (!whole.empty() && !ReadAt(file, head, whole.data(), whole.size() * 4))
            return refuse("it cannot be read");
        if constexpr (std::endian::native != std::endian::little)
            for (uint32_t& word : whole)
                word = GetLE32(reinterpret_cast<const uint8_t*>(&word));
    }
    whole_ = traces <= kLargestWholeRead;
    traces_ = std::move(whole);
    checked_.assign(whole_ ? list.size() : 0, false);
    handle_ = file;
    field_ = std::move(fieldName);
    fingerprint_ = GetLE64(in + 20);
    storeOrigin_ = GetLE64(in + 48);
    stamps_ = std::move(stampList);
    documents_ = std::move(list);
    tracesAt_ = head;
    return true;
}

bool KyPositionsFile::CheckAll(std::string& why) {
    const uint32_t* trace = nullptr;
    size_t length = 0;
    for (size_t d = 0; d < documents_.size(); ++d) {
        const int32_t id = documents_[d].Id;
        if (Lookup(id, trace, length) == Found::Damaged) {
            why = "the trace of document " + std::to_string(id) + " is damaged";
            return false;
        }
    }
    return true;
}

KyPositionsFile::Found KyPositionsFile::Lookup(int32_t id, const uint32_t*& trace, size_t& length) {
    trace = nullptr;
    length = 0;
    if (!IsOpen())
        return Found::Missing;
    // Documents are numbered from 1 with few gaps, so an ID is most often found at its own
    // place before any search.
    auto it = documents_.begin();
    const auto place = static_cast<size_t>(id) - 1;
    if (id > 0 && place < documents_.size() && documents_[place].Id == id)
        it += static_cast<std::ptrdiff_t>(place);
    else
        it = std::lower_bound(documents_.begin(), documents_.end(), id,
                              [](const Document& d, int32_t sought) { return d.Id < sought; });
    if (it == documents_.end() || it->Id != id)
        return Found::Missing;
    if (it->Kind == KyPositionsKind::Empty)
        return Found::Empty;
    if (it->Kind == KyPositionsKind::Untraced)
        return Found::Untraced;
    const auto index = static_cast<size_t>(it - documents_.begin());
    if (whole_) {
        trace = traces_.data() + it->At / 4;
    } else {
        std::vector<uint8_t> bytes(size_t{it->Words} * 4);
        if (!bytes.empty() && !ReadAt(handle_, tracesAt_ + it->At, bytes.data(), bytes.size()))
            return Found::Damaged;
        buffer_.resize(it->Words);
        for (size_t i = 0; i < buffer_.size(); ++i)
            buffer_[i] = GetLE32(bytes.data() + 4 * i);
        trace = buffer_.data();
    }
    length = it->Words;
    if (whole_ && checked_[index])
        return Found::Traced;
    if (TraceChecksum(trace, length) != it->Checksum || !PhraseTraceSound(trace, length))
        return Found::Damaged;
    if (whole_)
        checked_[index] = true;
    return Found::Traced;
}
