// One chunk file Stor_<n>.CNK of a record store: a 256-byte header, then records appended one
// after another, each one stored field of one document, linked into that document's chain.
// Every offset and length read from the file is checked against its size before use.
#pragma once

#include "kernel/KyObject.h"
#include "platform/win/WinTypes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class KyRecBlock;
class KyRecString;

inline constexpr int CHUNK_HEADER_SIZE = 256;
inline constexpr int CHUNK_RECORD_HEADER_SIZE = 22;
// Chunk numbers are 16-bit; 65535 stands for "no chunk took the record".
inline constexpr int CHUNK_HIGHEST_NUMBER = 65534;

// Chunk statuses. 512 is no failure: the chain goes on in a higher-numbered chunk.
inline constexpr int CHUNK_CHAIN_GOES_ON = 512;
inline constexpr int CHUNK_ERR_READ = 513; // short read, bad offset or length, bad link
inline constexpr int CHUNK_ERR_MAGIC = 516;
inline constexpr int CHUNK_ERR_NUMBER = 517; // no chunk number in the file name

// ScanChain modes.
inline constexpr int SCAN_COLLECT = 1;
inline constexpr int SCAN_MARK_DELETED = 3;

struct TRecordHeader {
    uint16_t RID = 0;
    uint16_t IID = 0;
    uint16_t NextChunk = 0;
    uint32_t NextOffset = 0; // 0 ends the chain, whatever NextChunk says
    uint32_t Flags = 0;
    uint32_t TextLength = 0; // with the text's NUL; 0 for an empty text
    uint32_t DataLength = 0;
};

// Records a scan takes: those of a RID and an IID (0 stands for any) whose flags hold every
// bit of the mask.
struct TRecordPlace {
    uint16_t RID = 0;
    uint16_t IID = 0;
    uint32_t Mask = 0;
    bool Holds(const TRecordHeader& header) const {
        return (RID == 0 || RID == header.RID) && (IID == 0 || IID == header.IID);
    }
};

class TChunk : public KyObject {
public:
    // Id from the number in the file name (else Status 517); with createWhenMissing a missing
    // file is made. The file is then tested (Status) and left closed.
    TChunk(const std::string& path, bool createWhenMissing);
    ~TChunk();
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // 1, or 0 with Status 2 (cannot open), 513 (short header) or 516 (no "HZ").
    int Open();
    // Gathered records not yet written are dropped: the store writes them before a command ends.
    int Close();
    // Reads the length and the header again, for a writer holding the store's lock: another
    // connection may have appended or set the full flag since. 1, or 0 with Status.
    int Refresh();
    // A new header-only file; never truncates an existing one (Status 2 then).
    int Create(const std::string& path);
    int MarkFull();
    bool IsFull() const;

    // Appended records are gathered after the file's end and go to the file in one write, at
    // WriteGathered or at whatever next reads, rewrites or refreshes this chunk, so a reader
    // never meets half a record and a link never leads past the file's end.
    // Offset of the new record; 0 when not open or past 4 GB.
    uint32_t AppendRecord(const KyRecString& field, bool last);
    // 1 when the gathered records are in the file (or none waited); else 0 with Status, the
    // records dropped and FileLength back where they began.
    int WriteGathered();
    bool HasGathered() const { return !gathered_.empty(); }
    // 1, or 0 with Status 513 when the record does not lie wholly inside the file or its
    // header is none the store writes (so no record starts at the offset).
    int ReadRecord(uint32_t offset, TRecordHeader& header, std::string& text, std::string& data,
                   bool withContents);
    int WriteHeader(uint32_t offset, const TRecordHeader& header);
    int ReadLink(uint32_t offset, uint16_t& nextChunk, uint32_t& nextOffset);
    int WriteLink(uint32_t offset, uint16_t nextChunk, uint32_t nextOffset);
    // Walks the document's records in this chunk from offset: 1 when the chain ended,
    // 512 when it leads on to a higher chunk (LastOffset names the record whose link leads
    // there), else the failure status. Collects into block (may be none) or marks deleted the
    // records of the first place that holds each. Records are read through a window of the
    // file that each walk starts afresh.
    int ScanChain(uint32_t offset, std::span<const TRecordPlace> places, const std::string& text,
                  KyRecBlock* block, int mode);
    // While a select walks the chains of every document in turn: a wide window, kept from one
    // walk to the next, so that the file is read in few large pieces.
    void SetSweep(bool on);

    bool IsOpen = false;
    HANDLE File = INVALID_HANDLE_VALUE;
    std::array<uint8_t, CHUNK_HEADER_SIZE> Header{};
    int64_t FileLength = 0; // with the gathered records
    uint32_t LastOffset = 0;

    // Whether the open file reaches end, looking again at its size when FileLength falls
    // short.
    bool Holds(int64_t end);

private:
    int Fail(int status, const std::string& why);
    // FileLength and Header from the file: 1, 513 or 516.
    int ReadHeader();
    // The file's bytes at offset in the window, read into it when they lie outside; none when
    // they cannot be read. count fits the window; the bytes last until its next read.
    const uint8_t* WindowBytes(int64_t offset, DWORD count);
    bool FitsWindow(DWORD count) const;
    // Reads through the window what fits it, anything longer directly.
    bool ReadThroughWindow(int64_t offset, void* buffer, DWORD count);
    // The window's bytes no longer count; its memory stays for the next read.
    void ForgetWindow();
    // The window's memory goes too.
    void DropWindow();
    // ReadRecord in two steps: the header with every check of its lengths, then the text and
    // data it announces.
    int ReadRecordHeader(uint32_t offset, TRecordHeader& header);
    int ReadRecordContents(uint32_t offset, const TRecordHeader& header, std::string& text,
                           std::string& data);
    // The check ReadRecordContents makes of a text, without copying it: its last byte is NUL.
    int CheckRecordText(uint32_t offset, const TRecordHeader& header);
    int TextFault(uint32_t offset);

    std::vector<uint8_t> gathered_;
    int64_t gatheredAt_ = 0;
    std::vector<uint8_t> window_; // its first windowLength_ bytes are the file's from windowAt_
    size_t windowLength_ = 0;
    int64_t windowAt_ = 0;
    bool sweeping_ = false;
};
