// Our own reader of the compound file format: the header, the DIFAT and FAT, the directory of
// 128-byte entries, the mini stream and its mini FAT. Chains are followed lazily, each step
// checked, so a forged file costs no more reading than a sound one of the same size.
#include "platform/com/StructuredStorage.h"

#include "platform/charset/Cp1251.h"
#include "platform/charset/Utf8Conversion.h"
#include "platform/com/ComServer.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFileIO.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

const IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IEnumSTATSTG = {0x0000000D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;
// The list starts at byte 76 of the header and fills it exactly: 76 + 109 * 4 = 512.
constexpr size_t kHeaderDifatEntries = 109;
constexpr size_t kDirectoryEntrySize = 128;
// 64 is 1 << 6, the one mini sector shift ReadHeader accepts; the cutoff below is likewise checked
// against the header, so both can be constants here.
constexpr uint64_t kMiniSectorSize = 64;
constexpr uint64_t kMiniStreamCutoff = 4096;

// Sector numbers above MAXREGSECT are markers (DIFAT, FAT, end of chain, free).
constexpr uint32_t MAXREGSECT = 0xFFFFFFFA;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t NOSTREAM = 0xFFFFFFFF;
constexpr uint32_t MAXREGSID = 0xFFFFFFFA;

// STGM_WRITE and STGM_READWRITE: this reader never writes.
constexpr DWORD kWriteAccessModes = 0x3;

// A refused file: the status for the caller and the fault for the log.
class StorageFault : public std::runtime_error {
public:
    // The text goes to the log through what(); the status travels beside it to the interface
    // method that catches the fault and returns it. No StorageFault may leave those methods, since
    // their callers expect an HRESULT.
    StorageFault(HRESULT status, const std::string& what)
        : std::runtime_error(what), status_(status) {}
    HRESULT Status() const { return status_; }

private:
    HRESULT status_;
};

[[noreturn]] void Corrupt(const std::string& what) {
    throw StorageFault(STG_E_DOCFILECORRUPT, what);
}

// Eight digits at any value, from the top four bits down: 0xFFFE becomes "0x0000FFFE".
std::string Hex(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += digits[(value >> shift) & 0xF];
    return text;
}

// UTF-16 as the directory holds it, to code page 1251 through UTF-8; false when a unit or
// pair has no 1251 form, or a surrogate is unpaired.
bool Utf16ToAnsi(const std::vector<uint16_t>& units, std::string& ansi) {
    std::string utf8;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t code = units[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits above 0x10000. The pair D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = 0x1F600. The extra step of i passes over the low half, which would
            // otherwise be taken for an unpaired surrogate on the next turn.
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            return false;
        }
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            // Two bytes, five bits and six: 0x0416 becomes 0xD0 0x96.
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (code >> 18));
            utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return Utf8ToAnsi(utf8, ansi);
}

// The open file and its sector geometry; reads at offsets, never past what the file holds.
class SectorFile {
public:
    SectorFile() = default;
    ~SectorFile() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    SectorFile(const SectorFile&) = delete;
    SectorFile& operator=(const SectorFile&) = delete;

    void Open(const std::string& path) {
        // Once this succeeds the destructor owns the handle, so a failure to get the size below
        // still closes it.
        handle_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        int64_t size = 0;
        if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &size)) {
            // Taken before anything else runs that could replace the thread's last error. The four
            // errors below mean that the name leads to no file; the rest are reported as denied
            // access.
            const DWORD error = GetLastError();
            const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                                 error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
            throw StorageFault(missing ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED,
                               "the file cannot be opened (error " + std::to_string(error) + ")");
        }
        size_ = static_cast<uint64_t>(size);
    }

    uint64_t Size() const { return size_; }
    // Must follow Open, since the count is derived from the file's size, and must come before
    // sectors are addressed. With 512-byte sectors a file of 1537 bytes gives 1536 >> 9 = 3
    // sectors past the header, the third holding one byte. A file no longer than one sector has
    // none.
    void SetSectorShift(unsigned shift) {
        shift_ = shift;
        sectorSize_ = size_t{1} << shift;
        sectorCount_ = size_ > sectorSize_ ? (size_ - 1) >> shift : 0;
    }
    size_t SectorSize() const { return sectorSize_; }
    // Sectors that begin inside the file; the last may be cut short.
    uint64_t SectorCount() const { return sectorCount_; }
    // The header takes the first sector's place.
    uint64_t SectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) << shift_; }

    // Exactly length bytes at offset; false when the file ends first.
    bool ReadAt(uint64_t offset, void* buffer, size_t length) const {
        // The offset is tested first so that the unsigned subtraction cannot wrap, and the length
        // is compared with what remains rather than added to the offset, where a huge value could
        // overflow.
        if (offset > size_ || length > size_ - offset)
            return false;
        // The position goes with the call, so streams sharing this handle do not depend on where
        // another one's read stopped.
        const OVERLAPPED at = AtOffset(static_cast<int64_t>(offset));
        DWORD read = 0;
        if (!ReadFile(handle_, buffer, static_cast<DWORD>(length), &read, &at))
            throw StorageFault(STG_E_READFAULT, "the file cannot be read (error " +
                                                    std::to_string(GetLastError()) + ")");
        // A short count here means that the file shrank after its size was taken.
        return read == length;
    }
    std::vector<uint8_t> ReadSector(uint32_t sector, const char* what) const {
        // Asks for a whole sector, so a last sector that is cut short is refused when it holds
        // FAT, DIFAT, directory or mini FAT data. Stream data may still end in such a sector,
        // because it is read by exact length.
        std::vector<uint8_t> bytes(sectorSize_);
        if (sector >= sectorCount_ || !ReadAt(SectorOffset(sector), bytes.data(), bytes.size()))
            Corrupt(std::string(what) + " sector " + std::to_string(sector) +
                    " lies outside the file");
        return bytes;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    uint64_t size_ = 0;
    unsigned shift_ = 9;
    size_t sectorSize_ = 512;
    uint64_t sectorCount_ = 0;
};

// The FAT, its sectors as the header's and the DIFAT's lists name them, each read when a chain
// first steps into the part it covers.
class FatTable {
public:
    FatTable(const SectorFile& file, std::vector<uint32_t> fatSectors)
        : file_(file), fatSectors_(std::move(fatSectors)) {}

    // Gives the FAT entry of a sector, that is, the number of the next sector or a marker; telling
    // them apart is left to SectorChain. With 512-byte sectors a FAT sector holds 128 entries, so
    // sector 300 is found in FAT sector 2 at entry 44.
    uint32_t Next(uint32_t sector) {
        const size_t perSector = file_.SectorSize() / 4;
        const size_t index = sector / perSector;
        if (index >= fatSectors_.size())
            Corrupt("sector " + std::to_string(sector) + " lies past the end of the FAT");
        auto loaded = loaded_.find(index);
        // The sector is read before it is stored, so a read that throws leaves no empty entry in
        // the cache.
        if (loaded == loaded_.end())
            loaded = loaded_.emplace(index, file_.ReadSector(fatSectors_[index], "FAT")).first;
        return GetLE32(loaded->second.data() + (sector % perSector) * 4);
    }

private:
    // A reference, as in the chain classes below: the file must outlive the table.
    const SectorFile& file_;
    std::vector<uint32_t> fatSectors_;
    std::unordered_map<size_t, std::vector<uint8_t>> loaded_;
};

// One chain of the FAT, followed only as far as a reader has asked. Every sector on it lies in
// the file and comes once: a chain that returns to a sector it passed is a loop.
class SectorChain {
public:
    SectorChain(FatTable& fat, const SectorFile& file, uint32_t start, std::string what)
        : fat_(fat), file_(file), next_(start), what_(std::move(what)) {}

    const std::string& What() const { return what_; }
    // True when the chain holds at least count sectors.
    bool Reach(size_t count) {
        // Continues from where the last call stopped, so asking for growing counts walks the chain
        // once. Stopping short at the end marker returns false and leaves the caller to decide
        // whether that is damage.
        while (sectors_.size() < count && next_ != ENDOFCHAIN) {
            if (next_ > MAXREGSECT)
                Corrupt(what_ + " holds the marker " + Hex(next_) + " in its chain");
            // Checked before the number is stored, so the sectors that operator[] hands out need
            // no further range check.
            if (next_ >= file_.SectorCount())
                Corrupt(what_ + " runs to sector " + std::to_string(next_) + ", outside the file");
            if (!seen_.insert(next_).second)
                Corrupt(what_ + " loops back to sector " + std::to_string(next_));
            sectors_.push_back(next_);
            // The follower is looked up now but judged only when a later call needs it. An
            // unusable number after the last wanted sector is therefore no fault by itself.
            next_ = fat_.Next(next_);
        }
        return sectors_.size() >= count;
    }
    // The index must lie below a count for which Reach has returned true; nothing is followed or
    // checked here.
    uint32_t operator[](size_t index) const { return sectors_[index]; }

private:
    FatTable& fat_;
    const SectorFile& file_;
    uint32_t next_;
    std::string what_;
    std::vector<uint32_t> sectors_;
    std::unordered_set<uint32_t> seen_;
};

// The bytes of a chain sector by sector. Every sector read is kept, so a forged directory
// tree that jumps between sectors reads each of them once: never more than the chain holds.
class ChainedSectors {
public:
    ChainedSectors(FatTable& fat, const SectorFile& file, uint32_t start, std::string what)
        : file_(file), chain_(fat, file, start, std::move(what)) {}

    // Sector index of the chain; a chain ending before it is damage.
    const std::vector<uint8_t>& Sector(size_t index, const std::string& needing) {
        // References into an unordered_map survive later insertions, so the bytes returned stay
        // valid while further sectors are loaded, for as long as this object lives.
        const auto kept = sectors_.find(index);
        if (kept != sectors_.end())
            return kept->second;
        // An index counts from 0, so sector index needs a chain of index + 1.
        if (!chain_.Reach(index + 1))
            Corrupt(chain_.What() + " ends before " + needing);
        return sectors_.emplace(index, file_.ReadSector(chain_[index], chain_.What().c_str()))
            .first->second;
    }

private:
    const SectorFile& file_;
    SectorChain chain_;
    std::unordered_map<size_t, std::vector<uint8_t>> sectors_;
};

// A directory entry with its fields decoded but not yet judged: left and right link siblings,
// child leads to the tree of a storage's contents, and start and size describe the data. The
// defaults stand for no links and an empty chain.
struct DirectoryEntry {
    uint32_t id = 0;
    std::vector<uint16_t> name;
    uint8_t type = 0;
    uint32_t left = NOSTREAM;
    uint32_t right = NOSTREAM;
    uint32_t child = NOSTREAM;
    uint32_t start = ENDOFCHAIN;
    uint64_t size = 0;
};

struct Child {
    STATSTG stat;      // cbSize already cut to what is read
    uint64_t size = 0; // as the directory gives it
    uint32_t start = 0;
};

// Where a stream's bytes lie in the file, in order.
struct Extent {
    uint64_t offset = 0;
    size_t length = 0;
};

struct Header {
    uint16_t majorVersion = 0;
    uint16_t sectorShift = 0;
    uint32_t fatSectorCount = 0;
    uint32_t firstDirectorySector = 0;
    uint32_t firstMiniFatSector = 0;
    uint32_t firstDifatSector = 0;
    uint32_t difatSectorCount = 0;
    uint32_t difat[kHeaderDifatEntries] = {}; // the first FAT sectors' numbers
};

// One opened compound file: its root's children, checked at open, and the streams' extents,
// whose chains are checked when a stream is opened.
class CompoundFile {
public:
    explicit CompoundFile(std::string path) : path_(std::move(path)) {}

    // Reads the header, the DIFAT, the root and its children; StorageFault on any fault.
    void Open() {
        // The order matters: the header supplies the sector shift, the shift gives the sector
        // count, the count bounds the FAT, and the directory and mini structures are chains
        // through that FAT.
        file_.Open(path_);
        const Header header = ReadHeader();
        file_.SetSectorShift(header.sectorShift);
        versionThree_ = header.majorVersion == 3;
        if (file_.SectorCount() == 0)
            Corrupt("the file holds no sector past its header");
        fat_ = std::make_unique<FatTable>(file_, ReadFatSectors(header));
        directory_ = std::make_unique<ChainedSectors>(*fat_, file_, header.firstDirectorySector,
                                                      "the directory");
        // Nothing is read yet. A file without small streams may have no mini FAT, and its start is
        // not looked at until a small stream is opened.
        miniFat_ = std::make_unique<ChainedSectors>(*fat_, file_, header.firstMiniFatSector,
                                                    "the mini FAT");
        // Entry 0 must be the root. Its child link leads to the tree of elements, while its start
        // and size describe the mini stream, the shared container for small streams.
        const DirectoryEntry root = ReadEntry(0);
        if (root.type != STGTY_ROOT)
            Corrupt("directory entry 0 is not the root (type " + std::to_string(root.type) + ")");
        if (root.size > file_.Size())
            Corrupt("the mini stream claims " + std::to_string(root.size) +
                    " bytes, more than the file's " + std::to_string(file_.Size()));
        // Caps how far into the container mini sectors may lie; a small stream that reaches past
        // the cap is refused in MiniStreamExtents.
        miniStreamSize_ = std::min(root.size, STORAGE_STREAM_READ_LIMIT);
        miniStream_ = std::make_unique<SectorChain>(*fat_, file_, root.start, "the mini stream");
        ReadChildren(root.child);
    }

    const std::string& Path() const { return path_; }
    // Filled during Open and unchanged afterwards, so storages and enumerators read it without the
    // mutex.
    const std::vector<Child>& Children() const { return children_; }

    // The extents of a child stream's readable bytes, its chain checked that far.
    std::vector<Extent> StreamExtents(const Child& child) {
        // Opening a stream extends the shared caches and the mini stream chain. The lock keeps two
        // openings from changing those containers at once; reading through finished extents does
        // not touch them.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (child.size > child.stat.cbSize)
            PlatformLog("Compound file " + path_ + ": stream \"" + child.stat.pwcsName + "\" is " +
                        std::to_string(child.size) + " bytes long; only its first " +
                        std::to_string(child.stat.cbSize) + " are read");
        std::vector<Extent> extents;
        // An empty stream returns before its start is examined, since it has no data for a chain
        // to lead to.
        if (child.stat.cbSize == 0)
            return extents;
        const std::string what = "stream \"" + child.stat.pwcsName + "\"";
        // The size in the directory decides where the data lives: 4095 bytes lie in 64-byte mini
        // sectors, 4096 bytes in ordinary sectors. The same start number means different places in
        // the two cases.
        if (child.size < kMiniStreamCutoff)
            MiniStreamExtents(child, what, extents);
        else
            FatStreamExtents(child, what, extents);
        // The chain checks prove that sectors begin inside the file, not that they end there. This
        // catches a stream whose last bytes fall beyond a cut-short final sector.
        for (const Extent& extent : extents)
            if (extent.offset > file_.Size() || extent.length > file_.Size() - extent.offset)
                Corrupt(what + " runs past the end of the file");
        return extents;
    }

    // Takes no lock, as it uses only the handle and size fixed during Open.
    bool ReadAt(uint64_t offset, void* buffer, size_t length) const {
        return file_.ReadAt(offset, buffer, length);
    }

private:
    Header ReadHeader() const {
        uint8_t bytes[kHeaderSize] = {};
        // A file shorter than a header is still read as far as it goes, so that the signature can
        // tell some other kind of file from a truncated compound file; the two get different
        // statuses.
        const size_t available = static_cast<size_t>(std::min<uint64_t>(file_.Size(), kHeaderSize));
        if (!file_.ReadAt(0, bytes, available))
            throw StorageFault(STG_E_READFAULT, "the header cannot be read");
        if (available < sizeof kSignature || !std::equal(kSignature, kSignature + 8, bytes))
            throw StorageFault(STG_E_FILEALREADYEXISTS, "not a compound file (no signature)");
        auto invalid = [](const std::string& what) {
            throw StorageFault(STG_E_INVALIDHEADER, "invalid header: " + what);
        };
        if (available < kHeaderSize)
            invalid("the file is " + std::to_string(available) + " bytes, shorter than a header");
        // The buffer is exactly one header long and every offset below lies inside it; the last
        // DIFAT number ends at 76 + 4 * 108 + 4 = 512.
        const ByteReader reader(bytes, sizeof bytes);
        Header header;
        uint16_t byteOrder = 0, miniSectorShift = 0;
        uint32_t miniStreamCutoff = 0;
        reader.U16(26, header.majorVersion);
        reader.U16(28, byteOrder);
        reader.U16(30, header.sectorShift);
        reader.U16(32, miniSectorShift);
        reader.U32(44, header.fatSectorCount);
        reader.U32(48, header.firstDirectorySector);
        reader.U32(56, miniStreamCutoff);
        reader.U32(60, header.firstMiniFatSector);
        reader.U32(68, header.firstDifatSector);
        reader.U32(72, header.difatSectorCount);
        if (byteOrder != 0xFFFE)
            invalid("byte order mark " + Hex(byteOrder));
        // Version and shift are accepted only as a pair: version 3 with 512-byte sectors, version
        // 4 with 4096-byte ones. The later divisions by sector size, and the shift itself, rest on
        // these two values.
        if (!(header.majorVersion == 3 && header.sectorShift == 9) &&
            !(header.majorVersion == 4 && header.sectorShift == 12))
            invalid("version " + std::to_string(header.majorVersion) + " with sector shift " +
                    std::to_string(header.sectorShift));
        if (miniSectorShift != 6)
            invalid("mini sector shift " + std::to_string(miniSectorShift));
        if (miniStreamCutoff != kMiniStreamCutoff)
            invalid("mini stream cutoff " + std::to_string(miniStreamCutoff));
        for (size_t i = 0; i < kHeaderDifatEntries; ++i)
            reader.U32(76 + 4 * i, header.difat[i]);
        return header;
    }

    // The FAT sectors, as many as cover the sectors of the file: the header's 109, then the
    // DIFAT chain's, each of whose sectors ends with the next one's number.
    std::vector<uint32_t> ReadFatSectors(const Header& header) const {
        // A FAT sector is itself a sector of the file, so a larger count cannot be true. Zero
        // would leave no chain to follow.
        if (header.fatSectorCount == 0 || header.fatSectorCount > file_.SectorCount())
            Corrupt("the header counts " + std::to_string(header.fatSectorCount) +
                    " FAT sectors for a file of " + std::to_string(file_.SectorCount()));
        const size_t perSector = file_.SectorSize() / 4;
        // Rounds up to the FAT sectors that cover the file and ignores surplus ones. For 300
        // sectors of 512 bytes this is (300 + 127) / 128 = 3. If the header counts fewer, the list
        // is shorter and FatTable::Next refuses the sectors it does not cover.
        const size_t needed = static_cast<size_t>(std::min<uint64_t>(
            header.fatSectorCount, (file_.SectorCount() + perSector - 1) / perSector));
        std::vector<uint32_t> fatSectors;
        auto take = [&](uint32_t sector) {
            if (sector >= file_.SectorCount())
                Corrupt("FAT sector " + std::to_string(fatSectors.size()) + " is sector " +
                        std::to_string(sector) + ", outside the file");
            fatSectors.push_back(sector);
        };
        for (size_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < needed; ++i)
            take(header.difat[i]);
        uint32_t difatSector = header.firstDifatSector;
        std::unordered_set<uint32_t> seen;
        // Entered only when the header's list was too short. With 512-byte sectors, 200 needed FAT
        // sectors mean 109 from the header and 91 from the first DIFAT sector, which has room for
        // 127.
        while (fatSectors.size() < needed) {
            // The header's own count bounds the walk, beside the end marker and the loop check.
            // Any other marker value fails in ReadSector as lying outside the file.
            if (difatSector == ENDOFCHAIN || seen.size() >= header.difatSectorCount)
                Corrupt("the DIFAT ends after " + std::to_string(fatSectors.size()) + " of " +
                        std::to_string(needed) + " FAT sectors");
            if (!seen.insert(difatSector).second)
                Corrupt("the DIFAT loops back to sector " + std::to_string(difatSector));
            const std::vector<uint8_t> bytes = file_.ReadSector(difatSector, "DIFAT");
            // Stops one entry early, because the last one is the link to the next DIFAT sector and
            // not a FAT sector.
            for (size_t i = 0; i + 1 < perSector && fatSectors.size() < needed; ++i)
                take(GetLE32(bytes.data() + 4 * i));
            difatSector = GetLE32(bytes.data() + 4 * (perSector - 1));
        }
        return fatSectors;
    }

    DirectoryEntry ReadEntry(uint32_t id) {
        const std::string name = "directory entry " + std::to_string(id);
        if (id > MAXREGSID)
            Corrupt(name + " is not a valid entry number");
        // Four entries fit a 512-byte sector, so entry 6 is found in chain sector 1, slot 2, at
        // byte 256. Sector index counts along the directory's chain, not along the file.
        const size_t perSector = file_.SectorSize() / kDirectoryEntrySize;
        const size_t index = id / perSector;
        if (index >= STORAGE_STREAM_READ_LIMIT / file_.SectorSize())
            Corrupt(name + " lies past the first 64 MiB of the directory");
        const std::vector<uint8_t>& sector = directory_->Sector(index, name);
        // The reader looks straight into the cached sector; all that is kept from it is copied
        // into entry.
        const ByteReader reader(sector.data() + (id % perSector) * kDirectoryEntrySize,
                                kDirectoryEntrySize);
        DirectoryEntry entry;
        entry.id = id;
        uint16_t nameLength = 0;
        uint32_t sizeLow = 0, sizeHigh = 0;
        reader.U16(64, nameLength);
        reader.U8(66, entry.type);
        reader.U32(68, entry.left);
        reader.U32(72, entry.right);
        reader.U32(76, entry.child);
        reader.U32(116, entry.start);
        reader.U32(120, sizeLow);
        reader.U32(124, sizeHigh);
        // Writers of 512-byte-sector files left the size's upper half uninitialised; such a
        // file cannot hold a stream of 4 GB anyway.
        entry.size = versionThree_ ? sizeLow : (uint64_t{sizeHigh} << 32 | sizeLow);
        // An unused slot is returned before its name is checked. It does not pass as an element:
        // Open wants the root type and AddChild a storage or a stream.
        if (entry.type == 0)
            return entry;
        // The length is in bytes and counts the terminating zero, so it is even and at least 2,
        // and the name field's 64 bytes are its limit.
        if (nameLength < 2 || nameLength > 64 || nameLength % 2 != 0)
            Corrupt(name + " has a name length of " + std::to_string(nameLength));
        // Leaves out the terminator: "Root Entry" has a length of 22, so 11 units, of which 10 are
        // taken. A zero before that ends the name early.
        for (size_t i = 0; i + 1 < nameLength / 2u; ++i) {
            uint16_t unit = 0;
            reader.U16(2 * i, unit);
            if (unit == 0)
                break;
            entry.name.push_back(unit);
        }
        return entry;
    }

    // The root's children in the order of their tree (left, self, right), walked without
    // recursion: a forged tree may be as deep as it is long.
    void ReadChildren(uint32_t top) {
        // Entry 0 counts as visited from the start, so a link back to the root is reported as a
        // loop.
        std::unordered_set<uint32_t> seen{0};
        std::vector<DirectoryEntry> pending;
        uint32_t id = top;
        while (id != NOSTREAM || !pending.empty()) {
            // Goes down the left links, stacking each entry until its left side is done. For a top
            // entry 2 with left 1 and right 3 the stack holds 2 and 1, and the children come out
            // as 1, 2, 3.
            while (id != NOSTREAM) {
                // Covers left and right links alike, since both pass through id. Because no entry
                // is read twice, the walk ends whatever the links say.
                if (!seen.insert(id).second)
                    Corrupt("the directory tree loops back to entry " + std::to_string(id));
                pending.push_back(ReadEntry(id));
                id = pending.back().left;
            }
            const DirectoryEntry entry = std::move(pending.back());
            pending.pop_back();
            AddChild(entry);
            // NOSTREAM here skips the descent and goes on with the entry below on the stack; the
            // loop ends when that is empty too.
            id = entry.right;
        }
    }

    void AddChild(const DirectoryEntry& entry) {
        const std::string name = "directory entry " + std::to_string(entry.id);
        // Comes before the name is converted, so an entry of a wrong type refuses the whole file,
        // while one whose name cannot be expressed is merely left out.
        if (entry.type != STGTY_STORAGE && entry.type != STGTY_STREAM)
            Corrupt(name + " in the root's tree has the type " + std::to_string(entry.type));
        Child child;
        if (!Utf16ToAnsi(entry.name, child.stat.pwcsName)) {
            PlatformLog("Compound file " + path_ + ": skipped " + name +
                        ", its name has no form in code page 1251");
            return;
        }
        child.stat.type = entry.type;
        if (entry.type == STGTY_STREAM) {
            // Checked for each stream at open, so later sums and sector counts work with sizes no
            // larger than the file. Storages keep a size of 0, and their own children are not
            // read.
            if (entry.size > file_.Size())
                Corrupt("stream \"" + child.stat.pwcsName + "\" claims " +
                        std::to_string(entry.size) + " bytes, more than the file's " +
                        std::to_string(file_.Size()));
            // Both sizes are kept: the full one chooses between mini and ordinary sectors and
            // appears in messages, while cbSize limits what is read and what Stat reports.
            child.size = entry.size;
            child.start = entry.start;
            child.stat.cbSize = std::min(entry.size, STORAGE_STREAM_READ_LIMIT);
        }
        children_.push_back(std::move(child));
    }

    void FatStreamExtents(const Child& child, const std::string& what,
                          std::vector<Extent>& extents) {
        const size_t sectorSize = file_.SectorSize();
        // Rounds up to whole sectors: 1200 bytes in 512-byte sectors need 1711 / 512 = 3. A stream
        // cut to the read limit has only this part of its chain checked.
        const size_t needed =
            static_cast<size_t>((child.stat.cbSize + sectorSize - 1) / sectorSize);
        SectorChain chain(*fat_, file_, child.start, what);
        if (!chain.Reach(needed))
            Corrupt(what + " of " + std::to_string(child.size) + " bytes is longer than its chain");
        chain.Reach(needed + 1); // a loop closing right after the last sector read
        uint64_t left = child.stat.cbSize;
        for (size_t i = 0; i < needed; ++i) {
            // The last sector gives just the bytes that are left, here 1200 - 1024 = 176, so
            // padding after the stream's end is never handed out.
            const size_t length = static_cast<size_t>(std::min<uint64_t>(left, sectorSize));
            AddExtent(extents, file_.SectorOffset(chain[i]), length);
            left -= length;
        }
    }

    void MiniStreamExtents(const Child& child, const std::string& what,
                           std::vector<Extent>& extents) {
        // Rounds down, so an incomplete mini sector at the end of the container does not count as
        // one.
        const uint64_t miniSectorCount = miniStreamSize_ / kMiniSectorSize;
        const size_t perFatSector = file_.SectorSize() / 4;
        // The full size serves here, as it is below the cutoff.
        const size_t needed =
            static_cast<size_t>((child.size + kMiniSectorSize - 1) / kMiniSectorSize);
        // Mini chains are followed by hand because their links come from the mini FAT and their
        // numbers count 64-byte pieces of the container, not sectors of the file.
        std::unordered_set<uint32_t> seen;
        uint32_t miniSector = child.start;
        uint64_t left = child.size;
        for (size_t i = 0; i < needed; ++i) {
            // The end marker is also greater than MAXREGSECT, so it must be tested first to be
            // reported as a short chain and not as a stray marker.
            if (miniSector == ENDOFCHAIN)
                Corrupt(what + " of " + std::to_string(child.size) +
                        " bytes is longer than its chain in the mini stream");
            if (miniSector > MAXREGSECT)
                Corrupt(what + " holds the marker " + Hex(miniSector) + " in its mini chain");
            if (miniSector >= miniSectorCount)
                Corrupt(what + " runs to mini sector " + std::to_string(miniSector) +
                        ", outside the mini stream");
            if (!seen.insert(miniSector).second)
                Corrupt(what + " loops back to mini sector " + std::to_string(miniSector));
            // Mini sector 13 starts at byte 832 of the container. With 512-byte sectors that is
            // byte 320 of the sector at index 1 of the container's chain.
            const uint64_t inMiniStream = miniSector * kMiniSectorSize;
            const size_t index = static_cast<size_t>(inMiniStream / file_.SectorSize());
            // The container's chain is shared by all small streams and grows only as far as one of
            // them needs. It must reach this index before the sector is looked up below.
            if (!miniStream_->Reach(index + 1))
                Corrupt("the mini stream is longer than its chain");
            const size_t length = static_cast<size_t>(std::min(left, kMiniSectorSize));
            AddExtent(extents,
                      file_.SectorOffset((*miniStream_)[index]) + inMiniStream % file_.SectorSize(),
                      length);
            left -= length;
            const std::vector<uint8_t>& miniFatSector = miniFat_->Sector(
                miniSector / perFatSector, "mini sector " + std::to_string(miniSector));
            // Also runs after the last piece, which is why that piece needs a mini FAT entry as
            // well and why the check after the loop has a follower to test.
            miniSector = GetLE32(miniFatSector.data() + (miniSector % perFatSector) * 4);
        }
        // a loop closing right after the last mini sector read
        if (seen.count(miniSector))
            Corrupt(what + " loops back to mini sector " + std::to_string(miniSector));
    }

    // Joins a piece that starts where the previous one ended, so a stream stored in one run needs
    // a single read. For 1200 bytes in sectors 5, 6 and 9, the pieces at 3072 and 3584 become one
    // of 1024 bytes, and 176 bytes at 5120 follow separately. Callers pass pieces in stream order
    // and never an empty one.
    static void AddExtent(std::vector<Extent>& extents, uint64_t offset, size_t length) {
        if (!extents.empty() && extents.back().offset + extents.back().length == offset)
            extents.back().length += length;
        else
            extents.push_back({offset, length});
    }

    std::string path_;
    // The order of declaration matters: the table and chains below hold references to file_ and to
    // the table behind fat_, and members are destroyed in reverse order, so the users go first.
    SectorFile file_;
    bool versionThree_ = true;
    std::unique_ptr<FatTable> fat_;
    std::unique_ptr<ChainedSectors> directory_;
    std::unique_ptr<ChainedSectors> miniFat_;
    std::unique_ptr<SectorChain> miniStream_;
    uint64_t miniStreamSize_ = 0;
    std::vector<Child> children_;
    std::mutex mutex_; // the lazily read FAT, mini FAT and mini stream chain
};

void FillStat(const STATSTG& from, STATSTG* stat, DWORD statFlag) {
    *stat = from;
    // Clears the name in the caller's copy; the record it came from keeps its own.
    if (statFlag == STATFLAG_NONAME)
        stat->pwcsName.clear();
}

// A forward reader over extents that were worked out when the stream was opened. It shares
// ownership of the file, so it stays usable after the storage that opened it is released. The
// position belongs to this object, and opening the same stream again starts at its beginning.
class Stream final : public ComObject<IStream, IID_IStream> {
public:
    Stream(std::shared_ptr<CompoundFile> file, STATSTG stat, std::vector<Extent> extents)
        : file_(std::move(file)), stat_(std::move(stat)), extents_(std::move(extents)) {}

    // Fills the buffer across as many extents as needed. Reaching the end is not an error: the
    // call returns S_OK with *read below count, or 0 when nothing is left. A caller that passes a
    // null read cannot see the difference.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        if (read)
            *read = 0;
        if (!buffer && count > 0)
            return STG_E_INVALIDPOINTER;
        auto* out = static_cast<uint8_t*>(buffer);
        ULONG done = 0;
        try {
            while (done < count && extent_ < extents_.size()) {
                const Extent& extent = extents_[extent_];
                // Extents are never empty and a finished one is left at once, so this is at least
                // 1 and the loop moves forward on every turn.
                const size_t length = std::min<size_t>(count - done, extent.length - inExtent_);
                if (!file_->ReadAt(extent.offset + inExtent_, out + done, length))
                    throw StorageFault(STG_E_READFAULT, "the file was cut short while open");
                done += static_cast<ULONG>(length);
                inExtent_ += length;
                // Moves on as soon as an extent is used up, keeping inExtent_ below the current
                // extent's length between calls.
                if (inExtent_ == extent.length) {
                    ++extent_;
                    inExtent_ = 0;
                }
            }
        } catch (const StorageFault& fault) {
            PlatformLog("Compound file " + file_->Path() + ": reading stream \"" + stat_.pwcsName +
                        "\" failed: " + fault.what());
            return fault.Status();
        }
        if (read)
            *read = done;
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, DWORD statFlag) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        FillStat(stat_, stat, statFlag);
        return S_OK;
    }

private:
    std::shared_ptr<CompoundFile> file_;
    STATSTG stat_;
    std::vector<Extent> extents_;
    size_t extent_ = 0;   // the extent the position lies in
    size_t inExtent_ = 0; // and how far into it
};

// Walks the children in the order of the directory tree. Each enumerator has its own position and
// keeps the file alive by sharing it.
class ElementEnumerator final : public ComObject<IEnumSTATSTG, IID_IEnumSTATSTG> {
public:
    explicit ElementEnumerator(std::shared_ptr<CompoundFile> file) : file_(std::move(file)) {}

    HRESULT Next(ULONG count, STATSTG* elements, ULONG* fetched) override {
        if (fetched)
            *fetched = 0;
        // Without fetched the caller can learn how many elements came only from the status, which
        // is enough for a count of one and no more.
        if ((!elements && count > 0) || (!fetched && count != 1))
            return STG_E_INVALIDPOINTER;
        const std::vector<Child>& children = file_->Children();
        ULONG given = 0;
        // Both storages and streams are given, with names included. The position advances with
        // each copy, so the next call carries on from there.
        while (given < count && next_ < children.size())
            elements[given++] = children[next_++].stat;
        if (fetched)
            *fetched = given;
        // S_FALSE tells that the children ran out first: asking for 5 with 3 left gives 3 and
        // S_FALSE. A request for none is met with S_OK.
        return given == count ? S_OK : S_FALSE;
    }

private:
    std::shared_ptr<CompoundFile> file_;
    size_t next_ = 0;
};

// The root of an opened file as its callers see it. It holds no state besides the shared file,
// which must have been opened successfully before it is passed in.
class Storage final : public ComObject<IStorage, IID_IStorage> {
public:
    explicit Storage(std::shared_ptr<CompoundFile> file) : file_(std::move(file)) {}

    HRESULT OpenStream(const std::string& name, void*, DWORD mode, DWORD,
                       IStream** stream) override {
        if (!stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        // Plain reading is 0 in these two bits, so either bit set means a wish to write; sharing
        // flags sit higher and pass.
        if (mode & kWriteAccessModes)
            return STG_E_ACCESSDENIED;
        const std::vector<Child>& children = file_->Children();
        // The type is part of the match, so a storage of the same name does not hide a stream.
        // When several streams match, the first in tree order is taken.
        const auto found = std::find_if(children.begin(), children.end(), [&](const Child& c) {
            return c.stat.type == STGTY_STREAM && AnsiSameText(c.stat.pwcsName, name);
        });
        if (found == children.end())
            return STG_E_FILENOTFOUND;
        // The chain is checked here, so a damaged stream fails alone while its siblings can still
        // be opened. If that check throws, *stream stays null as set above.
        try {
            *stream = new Stream(file_, found->stat, file_->StreamExtents(*found));
        } catch (const StorageFault& fault) {
            PlatformLog("Compound file " + file_->Path() + ": stream \"" + found->stat.pwcsName +
                        "\" refused: " + fault.what());
            return fault.Status();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** enumerator) override {
        if (!enumerator)
            return STG_E_INVALIDPOINTER;
        *enumerator = new (std::nothrow) ElementEnumerator(file_);
        return *enumerator ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Stat(STATSTG* stat, DWORD statFlag) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        // The root is described by the file's path, not by the name in its directory entry, and
        // its size stays at the default.
        STATSTG root;
        root.pwcsName = file_->Path();
        root.type = STGTY_STORAGE;
        FillStat(root, stat, statFlag);
        return S_OK;
    }

private:
    std::shared_ptr<CompoundFile> file_;
};

} // namespace

HRESULT StgOpenStorage(const std::string& name, IStorage* priority, DWORD mode, SNB exclude, DWORD,
                       IStorage** storage) {
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    // Neither a priority storage nor a list of excluded elements is supported, so a request with
    // either is refused rather than quietly ignored.
    if (priority || exclude)
        return STG_E_INVALIDPARAMETER;
    if (mode & kWriteAccessModes) {
        PlatformLog("Compound file " + name + " refused: only reading is offered");
        return STG_E_ACCESSDENIED;
    }
    // No exception of these two kinds crosses the interface. Open finishes before the storage is
    // created, so *storage is set only for a file whose header and root are sound; on a fault it
    // stays null and the shared pointer closes the file.
    try {
        auto file = std::make_shared<CompoundFile>(name);
        file->Open();
        *storage = new Storage(std::move(file));
    } catch (const StorageFault& fault) {
        PlatformLog("Compound file " + name + " refused: " + fault.what());
        return fault.Status();
    } catch (const std::bad_alloc&) {
        PlatformLog("Compound file " + name + " refused: out of memory");
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
