// Positions.KYP, a zone's derived file of phrase traces: for one field of every stored
// document, what the phrase check can meet in its text (see KyPhraseTrace.h). It is made from
// the record store after indexing, never edited, and may be deleted at any time; the stored
// texts stay the truth.
//
// On disk (little-endian): "KYPHRASE", version, the byte length of everything before the
// traces, the dictionary's fingerprint, the document, stamp and field-name counts, a checksum
// of all of it, the record store's origin; the field name; per record-store file its name and size,
// times, device and inode as the traces were made from them; per document (by rising ID) its ID,
// what it holds, where its trace lies among the traces, its length in words and its checksum; then
// the traces. Open reads and checks everything before the traces, and reads the traces whole when
// they are not too many; a trace is checked when a check first needs it.
#pragma once

#include "platform/win/SpillFile.h"
#include "platform/win/WinFileTime.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kPositionsFileName[] = "Positions.KYP";
// Temporaries are this name followed by random characters.
inline constexpr char kPositionsTempPrefix[] = "Positions.KYP.tmp";

// A file of the record store by name, as of a moment.
struct KyStoreStamp : FileIdentity {
    std::string Name;
    bool operator==(const KyStoreStamp&) const = default;
};
// False when the file cannot be opened.
bool StampFile(const std::string& path, KyStoreStamp& stamp);
// The record store's files in the zone folder, by name; false when one cannot be looked at.
bool StampRecordStore(const std::string& zoneFolder, std::vector<KyStoreStamp>& stamps);
// A checksum of the header the record store's index got when the store was made: another
// store made in the same folder has another. False when the index cannot be read.
bool StoreOrigin(const std::string& zoneFolder, uint64_t& origin);
// The store of now is the store of then with records added or marked: each file of then is
// still there, the same file (device and inode), no shorter, and none is being made anew.
// Documents then stored keep their IDs and their texts.
bool StoreGrewFrom(const std::vector<KyStoreStamp>& then, const std::vector<KyStoreStamp>& now);

// What a document's field holds, as the phrase check found it when the file was made.
enum class KyPositionsKind : uint32_t {
    Empty = 0,    // no text: the check keeps the document without reading
    Traced = 1,   // a trace
    Untraced = 2, // the check reads the text
};

// Documents' entries stay in memory; with a spill folder the traces go to a temporary there as
// they come, so that memory holds about one trace of them.
class KyPositionsWriter {
public:
    KyPositionsWriter(std::string field, uint64_t fingerprint, std::vector<KyStoreStamp> stamps,
                      uint64_t storeOrigin, std::string spillFolder = "");
    // Documents in rising ID order.
    void Add(int32_t id, KyPositionsKind kind, const std::vector<uint32_t>& trace);
    // The whole file in memory.
    std::vector<uint8_t> Finish();
    // The whole file made anew at the path, as WriteNewFile makes it. False when the traces
    // could not be spilled or read back, or the file could not be written.
    bool WriteTo(const std::string& path);

private:
    struct Document {
        int32_t Id;
        KyPositionsKind Kind;
        uint64_t At;
        uint32_t Words;
        uint32_t Checksum;
    };
    // Everything before the traces.
    std::vector<uint8_t> Head() const;

    std::string field_;
    uint64_t fingerprint_;
    std::vector<KyStoreStamp> stamps_;
    uint64_t storeOrigin_;
    std::vector<Document> documents_;
    SpillFile traces_;
    std::vector<uint8_t> scratch_;
};

class KyPositionsFile {
public:
    enum class Found { Missing, Empty, Traced, Untraced, Damaged };

    ~KyPositionsFile();
    // Reads and checks everything before the traces. False, with the reason, when the file is
    // missing or refused.
    bool Open(const std::string& path, std::string& why);
    void Close();
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    const std::string& Field() const { return field_; }
    uint64_t Fingerprint() const { return fingerprint_; }
    // The record store's origin (StoreOrigin) the traces were made from.
    uint64_t Origin() const { return storeOrigin_; }
    const std::vector<KyStoreStamp>& Stamps() const { return stamps_; }
    // The document's entry, with its trace read and checked when it has one; the trace stays
    // valid until the next Lookup or Close.
    Found Lookup(int32_t id, const uint32_t*& trace, size_t& length);
    // Every trace checked. False, with the reason, at the first damaged one.
    bool CheckAll(std::string& why);

private:
    struct Document {
        int32_t Id;
        KyPositionsKind Kind;
        uint64_t At;
        uint32_t Words;
        uint32_t Checksum;
    };
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string field_;
    uint64_t fingerprint_ = 0;
    uint64_t storeOrigin_ = 0;
    std::vector<KyStoreStamp> stamps_;
    std::vector<Document> documents_;
    uint64_t tracesAt_ = 0;
    // The traces, when they are few enough to be read whole at open; each checked at its
    // first use. Larger files are read a trace at a time into the buffer.
    std::vector<uint32_t> traces_;
    std::vector<bool> checked_;
    bool whole_ = false;
    std::vector<uint32_t> buffer_;
};
