/*
 * Keeps records in a chunk file: a header beginning with HZ, then records of header, text and
 * data, chained by links of chunk number and offset. AppendRecord only gathers records in memory
 * and moves FileLength on; WriteGathered puts them into the file in one write, and the methods
 * that read or rewrite records call it first. Chain walks read through a window, which has to be
 * forgotten when the file may have changed. A damaged record or failed transfer is reported
 * through Fail, which sets Status. The constructor closes the file after checking it, so record
 * work needs Open first.
 */
#include "kernel/TChunk.h"

#include "kernel/KyFlags.h"
#include "kernel/KyRecBlock.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFileIO.h"

#include <algorithm>
#include <ctime>

namespace {

// Byte offset of the 16-bit full flag within the chunk's header, not a record's.
constexpr int kFullFlagAt = 10;
// A record's flags: the field's own (& 0xFFF), RF_ACTIVE, RF_DELETED and these two.
constexpr uint32_t kFieldFlagsMask = 0xFFF;
// This bit and the next lie inside kFieldFlagsMask, so ScanChain passes them on with the field's
// flags.
constexpr uint32_t kDataAndText = 0x100;
constexpr uint32_t kHasData = 0x200;
// The link is bytes 4 to 9 of a record header, NextChunk and then NextOffset, as EncodeHeader lays
// them out. ReadLink and WriteLink rely on that layout.
constexpr uint32_t kLinkAt = 4;
constexpr uint32_t kLinkSize = 6;
// A document's records mostly lie together: one read of this much serves a chain walk.
constexpr int64_t kWindowSize = 4096;
constexpr int64_t kSweepWindowSize = 256 * 1024;
// Buffers grown past this by a large document are given back once it is written.
constexpr size_t kKeptGatherCapacity = 1 << 20;

// The number between the first '_' and the first '.' of the file name; -1 when there is none.
int ChunkNumberOf(const std::string& path) {
    const std::string name = ExtractFileName(path);
    const size_t underscore = name.find('_');
    const size_t dot = name.find('.');
    // "ab_12.dat" gives 12. At most five digits may stand between the two marks, so the sum below
    // cannot overflow an int; "ab_.dat" and a name whose first dot precedes the underscore are
    // refused.
    if (underscore == std::string::npos || dot == std::string::npos || dot <= underscore + 1 ||
        dot - underscore > 6)
        return -1;
    int number = 0;
    for (size_t i = underscore + 1; i < dot; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number <= CHUNK_HIGHEST_NUMBER ? number : -1;
}

// Written field by field in little-endian order, so padding in the struct never reaches the file.
// DecodeHeader must mirror each offset.
void EncodeHeader(const TRecordHeader& header, uint8_t* out) {
    PutLE16(out, header.RID);
    PutLE16(out + 2, header.IID);
    PutLE16(out + 4, header.NextChunk);
    PutLE32(out + 6, header.NextOffset);
    PutLE32(out + 10, header.Flags);
    PutLE32(out + 14, header.TextLength);
    PutLE32(out + 18, header.DataLength);
}

// Judges nothing: any bytes decode to some header, and HeaderFault has to be asked afterwards.
TRecordHeader DecodeHeader(const uint8_t* in) {
    TRecordHeader header;
    header.RID = GetLE16(in);
    header.IID = GetLE16(in + 2);
    header.NextChunk = GetLE16(in + 4);
    header.NextOffset = GetLE32(in + 6);
    header.Flags = GetLE32(in + 10);
    header.TextLength = GetLE32(in + 14);
    header.DataLength = GetLE32(in + 18);
    return header;
}

// Summed in 64 bits, since two 32-bit lengths and an offset can together pass 4 GB and would wrap
// to a small, plausible end.
int64_t RecordEnd(uint32_t offset, const TRecordHeader& header) {
    return int64_t{offset} + CHUNK_RECORD_HEADER_SIZE + header.TextLength + header.DataLength;
}

// The offset travels with the call, so no seek is needed beforehand. A read that comes up short
// counts as failed.
bool ReadAt(HANDLE file, int64_t offset, void* buffer, DWORD count) {
    const OVERLAPPED at = AtOffset(offset);
    DWORD read = 0;
    return ReadFile(file, buffer, count, &read, &at) && read == count;
}

bool WriteAt(HANDLE file, int64_t offset, const void* buffer, DWORD count) {
    const OVERLAPPED at = AtOffset(offset);
    DWORD written = 0;
    return WriteFile(file, buffer, count, &written, &at) && written == count;
}

const char* HeaderFault(int status) {
    return status == CHUNK_ERR_MAGIC ? "does not begin with HZ" : "shorter than its header";
}

// What a record header holds that no record the store writes has; none for a sound one.
const char* HeaderFault(const TRecordHeader& header) {
    // AppendRecord sets RF_ACTIVE on every record and marking one deleted leaves it set, so a
    // stretch of zero bytes is refused here.
    if ((header.Flags & RF_ACTIVE) == 0 ||
        (header.Flags & ~(kFieldFlagsMask | RF_ACTIVE | RF_DELETED)) != 0)
        return "holds flags no record has";
    if ((header.Flags & kDataAndText) && !(header.Flags & kHasData))
        return "marks text beside data but no data";
    // The reverse is sound: a field can carry data of length 0 and still be marked as having it.
    if (header.DataLength != 0 && !(header.Flags & kHasData))
        return "gives data a length but does not mark it";
    return nullptr;
}

} // namespace

// Opens the chunk only to check it and load its header, then closes it again. Id, Header and
// FileLength stay filled in, so IsFull can be asked of the closed chunk.
TChunk::TChunk(const std::string& path, bool createWhenMissing) {
    Name = path;
    const int number = ChunkNumberOf(path);
    if (number < 0) {
        Fail(CHUNK_ERR_NUMBER, "no chunk number in the file name");
        return;
    }
    Id = number;
    if (createWhenMissing && !FileExists(path) && !Create(path))
        return;
    if (Open())
        Close();
}

TChunk::~TChunk() {
    Close();
}

// Returns 0 so that a method can report and return failure in one statement. Status keeps the code
// until something sets it again, as ScanChain does when it starts.
int TChunk::Fail(int status, const std::string& why) {
    Status = status;
    PlatformLog("Chunk " + Name + ": " + why);
    return 0;
}

bool TChunk::Holds(int64_t end) {
    // The writer of another connection may have appended since this chunk was opened.
    int64_t size = 0;
    // The file's size is asked for only when the known length falls short, so ordinary reads cost
    // no extra call. If asking fails, the old length decides.
    if (end > FileLength && GetFileSizeEx(File, &size))
        FileLength = std::max(FileLength, size);
    return end <= FileLength;
}

int TChunk::Open() {
    // An open chunk is not read again; Refresh is the way to reload its header and length.
    if (IsOpen)
        return 1;
    File = CreateFileA(Name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       OPEN_EXISTING);
    if (File == INVALID_HANDLE_VALUE) {
        SetError(2, "Can't open Chunk\n" + Name);
        return 0;
    }
    const int status = ReadHeader();
    if (status != 1) {
        Close();
        return Fail(status, HeaderFault(status));
    }
    // 0 stands for no record, since that offset lies inside the chunk's own header.
    LastOffset = 0;
    IsOpen = true;
    return 1;
}

// May be called on a closed chunk, as the destructor does. Gathered records are dropped here, not
// written, so WriteGathered has to come first.
int TChunk::Close() {
    IsOpen = false;
    if (File != INVALID_HANDLE_VALUE)
        CloseHandle(File);
    File = INVALID_HANDLE_VALUE;
    // A closed chunk holds no memory: a zone may list thousands.
    gathered_ = {};
    DropWindow();
    return 1;
}

int TChunk::Refresh() {
    // The gathered records must go out before ReadHeader sets FileLength to the size on disk.
    // Otherwise that length would leave them out and the next record would be given an offset
    // already handed out.
    if (!IsOpen || !WriteGathered())
        return 0;
    ForgetWindow();
    const int status = ReadHeader();
    return status == 1 ? 1 : Fail(status, HeaderFault(status));
}

// Needs just a valid File, not IsOpen, because Open calls it before the chunk counts as open.
// FileLength changes only when the header is sound.
int TChunk::ReadHeader() {
    int64_t size = 0;
    if (!GetFileSizeEx(File, &size) || size < CHUNK_HEADER_SIZE ||
        !ReadAt(File, 0, Header.data(), CHUNK_HEADER_SIZE))
        return CHUNK_ERR_READ;
    if (Header[0] != 'H' || Header[1] != 'Z')
        return CHUNK_ERR_MAGIC;
    FileLength = size;
    return 1;
}

int TChunk::Create(const std::string& path) {
    // CREATE_NEW fails when the file already exists, so an existing chunk is never overwritten,
    // and the share mode 0 keeps others out until the header is written.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, CREATE_NEW);
    std::array<uint8_t, CHUNK_HEADER_SIZE> header{};
    header[0] = 'H';
    header[1] = 'Z';
    // The creation time takes bytes 6 to 9; the full flag after it stays 0, so a new chunk is not
    // full.
    PutLE32(header.data() + 6, static_cast<uint32_t>(std::time(nullptr)));
    const bool written =
        file != INVALID_HANDLE_VALUE && WriteAt(file, 0, header.data(), CHUNK_HEADER_SIZE);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!written) {
        SetError(2, "Can't create Chunk\n" + path);
        return 0;
    }
    return 1;
}

// Writes the whole header back from the copy last read. The flag only informs: AppendRecord does
// not test it.
int TChunk::MarkFull() {
    PutLE16(Header.data() + kFullFlagAt, 1);
    if (!IsOpen || !WriteAt(File, 0, Header.data(), CHUNK_HEADER_SIZE))
        return Fail(CHUNK_ERR_READ, "full flag not written");
    return 1;
}

bool TChunk::IsFull() const {
    // Answers from the loaded header, so a mark set by another connection shows only after Refresh
    // or a new Open.
    return GetLE16(Header.data() + kFullFlagAt) != 0;
}

// Returns the record's offset, or 0 on failure. The record can be read from the file only after
// WriteGathered. Records of one chain have to be appended directly one after another, with last
// set on the final one, because each link is filled in before the next record exists.
uint32_t TChunk::AppendRecord(const KyRecString& field, bool last) {
    if (!IsOpen)
        return 0;
    TRecordHeader header;
    header.RID = field.RID;
    header.IID = field.IID;
    header.NextChunk = static_cast<uint16_t>(Id);
    // Bits of the field's flags above the low twelve are dropped here, so they cannot pass for
    // RF_ACTIVE or RF_DELETED.
    header.Flags = (static_cast<uint32_t>(field.Flags) & kFieldFlagsMask) | RF_ACTIVE;
    if (field.Data) {
        header.Flags |= kHasData;
        header.DataLength = static_cast<uint32_t>(field.DataLen);
        if (!field.Value.empty())
            header.Flags |= kDataAndText;
    }
    // The length counts the closing NUL: "abc" takes 4 bytes, while an empty text takes none and
    // has no NUL.
    header.TextLength = field.Value.empty() ? 0 : static_cast<uint32_t>(field.Value.size() + 1);
    const int64_t position = FileLength;
    const int64_t end = RecordEnd(0, header) + position;
    // Links hold 32-bit offsets, so neither this record nor the one after it may start beyond
    // them. Nothing has been gathered yet, so the refusal leaves the chunk as it was.
    if (end > int64_t{UINT32_MAX}) {
        Fail(CHUNK_ERR_READ, "a record past 4 GB cannot be linked");
        return 0;
    }
    // An offset of 0 ends the chain; otherwise the link points to where the next append will land.
    header.NextOffset = last ? 0 : static_cast<uint32_t>(end);
    // The first record fixes where the whole buffer goes. With FileLength 1000 and a first record
    // of 50 bytes, the second gets offset 1050 and starts at byte 50 of the buffer.
    if (gathered_.empty())
        gatheredAt_ = position;
    const size_t at = gathered_.size();
    // The growth is zero-filled, which supplies the NUL after the text copied below.
    gathered_.resize(at + static_cast<size_t>(end - position));
    uint8_t* record = gathered_.data() + at;
    EncodeHeader(header, record);
    std::copy(field.Value.begin(), field.Value.end(), record + CHUNK_RECORD_HEADER_SIZE);
    if (header.DataLength)
        std::copy(field.Data.get(), field.Data.get() + header.DataLength,
                  record + CHUNK_RECORD_HEADER_SIZE + header.TextLength);
    LastOffset = static_cast<uint32_t>(position);
    FileLength = end;
    return LastOffset;
}

// With nothing gathered it succeeds even on a closed chunk, so callers test IsOpen themselves.
int TChunk::WriteGathered() {
    if (gathered_.empty())
        return 1;
    // One write of all of them, so a reader never meets half a record.
    const bool written = IsOpen && WriteAt(File, gatheredAt_, gathered_.data(),
                                           static_cast<DWORD>(gathered_.size()));
    // Emptied whether or not the write succeeded: after a failure the records are gone and the
    // offsets AppendRecord returned for them no longer count.
    gathered_.clear();
    if (gathered_.capacity() > kKeptGatherCapacity)
        gathered_ = {};
    ForgetWindow();
    if (written)
        return 1;
    // Takes back the length the lost records had claimed, so the next append starts at the same
    // place.
    FileLength = gatheredAt_;
    return Fail(CHUNK_ERR_READ, "records not written at " + std::to_string(gatheredAt_));
}

// Gives a pointer into the window, good only until the window is next refilled or dropped. The
// caller must have checked count with FitsWindow, or know it to be small, because the clamp below
// needs count to be no more than the window size.
const uint8_t* TChunk::WindowBytes(int64_t offset, DWORD count) {
    const int64_t windowEnd = windowAt_ + static_cast<int64_t>(windowLength_);
    // A window at 1000 of 4096 bytes ends at 5096: 20 bytes at 5000 come from memory, 20 at 5080
    // cause a new read that starts at 5080.
    if (offset < windowAt_ || offset + count > windowEnd) {
        const int64_t size = sweeping_ ? kSweepWindowSize : kWindowSize;
        // The caller's Holds made FileLength reach at least offset + count.
        const int64_t reach = std::clamp<int64_t>(FileLength - offset, count, size);
        // The window's memory is kept from one read to the next: only its growth is cleared.
        if (window_.size() < static_cast<size_t>(reach))
            window_.resize(static_cast<size_t>(reach));
        // Forgotten before the read, so a failed one leaves an empty window instead of old bounds
        // over new bytes.
        ForgetWindow();
        const OVERLAPPED at = AtOffset(offset);
        DWORD read = 0;
        // The read may stop short of reach as long as it covers count; the window then ends where
        // the bytes did.
        if (!ReadFile(File, window_.data(), static_cast<DWORD>(reach), &read, &at) || read < count)
            return nullptr;
        windowLength_ = read;
        windowAt_ = offset;
    }
    return window_.data() + (offset - windowAt_);
}

bool TChunk::FitsWindow(DWORD count) const {
    return count <= (sweeping_ ? kSweepWindowSize : kWindowSize);
}

bool TChunk::ReadThroughWindow(int64_t offset, void* buffer, DWORD count) {
    // A larger piece goes straight into the caller's buffer and leaves the window as it is.
    if (!FitsWindow(count))
        return ReadAt(File, offset, buffer, count);
    const uint8_t* bytes = WindowBytes(offset, count);
    if (!bytes)
        return false;
    std::copy_n(bytes, count, static_cast<uint8_t*>(buffer));
    return true;
}

void TChunk::ForgetWindow() {
    // A length of 0 makes the next WindowBytes read again while the memory is kept; DropWindow
    // also gives the memory back.
    windowLength_ = 0;
}

void TChunk::DropWindow() {
    window_ = {};
    windowLength_ = 0;
}

int TChunk::ReadRecord(uint32_t offset, TRecordHeader& header, std::string& text, std::string& data,
                       bool withContents) {
    // When the header is refused, text and data keep what they held before the call.
    if (!ReadRecordHeader(offset, header))
        return 0;
    text.clear();
    data.clear();
    return withContents ? ReadRecordContents(offset, header, text, data) : 1;
}

// Checks in order that the header lies within the file, that its flags make sense and that its
// lengths fit. ReadRecordContents relies on all three. After a failure the header may already hold
// the decoded but refused values. Data is limited to INT32_MAX because ScanChain passes its size
// on as an int.
int TChunk::ReadRecordHeader(uint32_t offset, TRecordHeader& header) {
    if (!IsOpen || (HasGathered() && !WriteGathered()))
        return 0;
    // Noted before any check, so after a failure LastOffset names the record that was tried.
    LastOffset = offset;
    const uint8_t* raw =
        offset >= CHUNK_HEADER_SIZE && Holds(int64_t{offset} + CHUNK_RECORD_HEADER_SIZE)
            ? WindowBytes(offset, CHUNK_RECORD_HEADER_SIZE)
            : nullptr;
    if (!raw)
        return Fail(CHUNK_ERR_READ, "no record at offset " + std::to_string(offset));
    header = DecodeHeader(raw);
    if (const char* fault = HeaderFault(header))
        return Fail(CHUNK_ERR_READ, "no record starts at offset " + std::to_string(offset) +
                                        ": its header " + fault);
    // Lengths are checked before anything is allocated: a forged one costs nothing.
    if (!Holds(RecordEnd(offset, header)) || header.DataLength > INT32_MAX)
        return Fail(CHUNK_ERR_READ, "record at " + std::to_string(offset) + " runs past the end");
    return 1;
}

int TChunk::ReadRecordContents(uint32_t offset, const TRecordHeader& header, std::string& text,
                               std::string& data) {
    const int64_t textAt = int64_t{offset} + CHUNK_RECORD_HEADER_SIZE;
    if (header.TextLength && FitsWindow(header.TextLength)) {
        const uint8_t* bytes = WindowBytes(textAt, header.TextLength);
        if (!bytes)
            return Fail(CHUNK_ERR_READ, "short read at " + std::to_string(textAt));
        // Must precede the assign, which copies up to the first NUL and would otherwise run on
        // past the text.
        if (bytes[header.TextLength - 1] != 0)
            return TextFault(offset);
        text.assign(reinterpret_cast<const char*>(bytes));
    } else if (header.TextLength) {
        text.resize(header.TextLength);
        if (!ReadThroughWindow(textAt, text.data(), header.TextLength))
            return Fail(CHUNK_ERR_READ, "short read at " + std::to_string(textAt));
        if (text.back() != '\0')
            return TextFault(offset);
        // Cuts at the first NUL, as the assign above does, so both ways give the same text. One is
        // always found, since the last byte was just checked.
        text.resize(text.find('\0'));
    }
    if ((header.Flags & kHasData) && header.DataLength) {
        data.resize(header.DataLength);
        if (!ReadThroughWindow(textAt + header.TextLength, data.data(), header.DataLength))
            return Fail(CHUNK_ERR_READ, "short read at " + std::to_string(textAt));
    }
    return 1;
}

// Looks at the last byte alone, so a long text is not read in full. If the window misses that byte
// it is refilled from there on, and so usually takes in what follows the record too.
int TChunk::CheckRecordText(uint32_t offset, const TRecordHeader& header) {
    if (!header.TextLength)
        return 1;
    const int64_t lastAt = int64_t{offset} + CHUNK_RECORD_HEADER_SIZE + header.TextLength - 1;
    const uint8_t* last = WindowBytes(lastAt, 1);
    if (!last)
        return Fail(CHUNK_ERR_READ, "short read at " + std::to_string(lastAt));
    return *last == 0 ? 1 : TextFault(offset);
}

int TChunk::TextFault(uint32_t offset) {
    // Every text is written with its NUL.
    return Fail(CHUNK_ERR_READ, "no record starts at offset " + std::to_string(offset) +
                                    ": its text does not end with a NUL");
}

int TChunk::WriteHeader(uint32_t offset, const TRecordHeader& header) {
    if (!WriteGathered())
        return 0;
    // The window may hold the old bytes of this header, and a later read would be served from
    // them.
    ForgetWindow();
    uint8_t raw[CHUNK_RECORD_HEADER_SIZE];
    EncodeHeader(header, raw);
    if (!IsOpen || !Holds(int64_t{offset} + CHUNK_RECORD_HEADER_SIZE) ||
        !WriteAt(File, offset, raw, CHUNK_RECORD_HEADER_SIZE))
        return Fail(CHUNK_ERR_READ, "record header not written at " + std::to_string(offset));
    return 1;
}

// Reads the file directly rather than the window, so it sees a link another connection has just
// written. It does not check that a record really starts at the offset.
int TChunk::ReadLink(uint32_t offset, uint16_t& nextChunk, uint32_t& nextOffset) {
    if (!WriteGathered())
        return 0;
    uint8_t raw[kLinkSize];
    if (!IsOpen || offset < CHUNK_HEADER_SIZE ||
        !Holds(int64_t{offset} + CHUNK_RECORD_HEADER_SIZE) ||
        !ReadAt(File, offset + kLinkAt, raw, kLinkSize))
        return Fail(CHUNK_ERR_READ, "no link at " + std::to_string(offset));
    nextChunk = GetLE16(raw);
    nextOffset = GetLE32(raw + 2);
    return 1;
}

int TChunk::WriteLink(uint32_t offset, uint16_t nextChunk, uint32_t nextOffset) {
    if (!WriteGathered())
        return 0;
    // Only the six link bytes are rewritten, so the record's flags and lengths stay as they are in
    // the file.
    ForgetWindow();
    uint8_t raw[kLinkSize];
    PutLE16(raw, nextChunk);
    PutLE32(raw + 2, nextOffset);
    if (!IsOpen || offset < CHUNK_HEADER_SIZE ||
        !Holds(int64_t{offset} + CHUNK_RECORD_HEADER_SIZE) ||
        !WriteAt(File, offset + kLinkAt, raw, kLinkSize))
        return Fail(CHUNK_ERR_READ, "link not written at " + std::to_string(offset));
    return 1;
}

// Switching on makes the sweep start with a fresh read; switching off frees the large window.
void TChunk::SetSweep(bool on) {
    sweeping_ = on;
    if (on)
        ForgetWindow();
    else
        DropWindow();
}

// Walks the chain within this chunk and returns Status: 1 at its end, CHUNK_CHAIN_GOES_ON when a
// link leads to a higher chunk, or an error code. In the second case LastOffset is the record
// whose link leads out. A closed chunk or a failed write of gathered records returns 0 instead.
int TChunk::ScanChain(uint32_t offset, std::span<const TRecordPlace> places,
                      const std::string& text, KyRecBlock* block, int mode) {
    Status = 1;
    if (!IsOpen || !WriteGathered())
        return 0;
    // What another connection rewrote since the last walk is read afresh; a sweep reads the
    // store as it stood when its window was read.
    if (!sweeping_)
        ForgetWindow();
    // Marking by place alone, without a block or a text to compare, needs no more than the
    // headers.
    const bool withContents = block || !text.empty();
    TRecordHeader header;
    std::string value;
    std::string data;
    // A link must lead past the end of its record, so no chain can loop; the walk is bounded
    // by the records the file can hold all the same, as far as it has seen the file grow.
    for (int64_t steps = 0; steps <= (FileLength - CHUNK_HEADER_SIZE) / CHUNK_RECORD_HEADER_SIZE;
         ++steps) {
        if (!ReadRecordHeader(offset, header))
            return Status;
        // The first place that holds the header decides, and its Mask is the one tested below.
        const auto place = std::find_if(places.begin(), places.end(),
                                        [&header](const auto& p) { return p.Holds(header); });
        const bool placed = place != places.end();
        value.clear();
        data.clear();
        // Only a record the scan may take is copied out; every other one's text is checked
        // all the same, so that a damaged record fails the scan whichever field it holds.
        if (withContents && !(placed ? ReadRecordContents(offset, header, value, data)
                                     : CheckRecordText(offset, header)))
            return Status;
        // An empty text accepts any value; otherwise the whole value must be equal byte for byte.
        const bool matches = placed && (text.empty() || text == value);
        if (mode == SCAN_COLLECT && matches && (header.Flags & place->Mask) == place->Mask && block)
            block->AddStored(header.RID, header.IID,
                             static_cast<int>(header.Flags & kFieldFlagsMask), value,
                             data.empty() ? nullptr : data.data(), static_cast<int>(data.size()));
        // A record already marked is left alone, which saves a write and the loss of the window
        // that WriteHeader brings.
        if (mode == SCAN_MARK_DELETED && matches && !(header.Flags & RF_DELETED)) {
            header.Flags |= RF_DELETED;
            if (!WriteHeader(offset, header))
                return Status;
        }
        // Tested before the chunk number, because the last record carries its own chunk's number
        // beside the 0.
        if (header.NextOffset == 0)
            return Status;
        if (header.NextChunk > Id) {
            Status = CHUNK_CHAIN_GOES_ON;
            return Status;
        }
        // For a record ending at 1100, a link to 1100 or 1300 is followed and one to 1099 fails
        // the scan. Chunk numbers, too, may only rise along a chain.
        if (header.NextChunk < Id || header.NextOffset < RecordEnd(offset, header)) {
            Fail(CHUNK_ERR_READ, "record at " + std::to_string(offset) + " links backwards");
            return Status;
        }
        offset = header.NextOffset;
    }
    Fail(CHUNK_ERR_READ, "chain longer than the file can hold");
    return Status;
}
