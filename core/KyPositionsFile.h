// Positions.KYP, a zone's derived file of phrase traces: for one field of every stored
// document, whether it is active, what the phrase check can meet in its text (KyPhraseTrace.h)
// and the filter of the pairs of words its reads meet (KyPairFilter.h). It is made from the
// record store after indexing, never edited, and may be deleted at any time; the stored texts
// stay the truth.
//
// On disk (little-endian), each part at a multiple of 64 bytes: the head ("KYPHRASE", version,
// the field name's length, the head's length and checksum, the dictionary's fingerprint, the
// record store's origin, the seal, the document and stamp counts, the filters' lines and the
// traces' bytes; the field name; per record-store file its name and size, times, device and
// inode as the traces were made from them; a checksum per run of 1,024 entries of the table);
// the table, an entry per ID from 1 (what the document holds, its filter's lines, its trace's
// length in words and place, the checksums of both, its filter's first line); the filters;
// the traces. Open maps the file and reads the head alone. A run of the table, a filter and a
// trace are each checked when first used, and every place read from the mapping is checked
// against the part it points into at each use, so that a file changed under the mapping is
// never read outside it.
//
// The seal is the last-write time the maker gives the file: while the file still has it,
// nothing has written to it since it was made, so its maker need not check all of it again.
#pragma once

#include "core/KyPhraseTrace.h"
#include "platform/win/MappedFileView.h"
#include "platform/win/SpillFile.h"
#include "platform/win/WinFileTime.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <memory>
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
enum class KyPositionsKind : uint16_t {
    Missing = 0,  // no document had the ID
    Empty = 1,    // no text: the check keeps the document without reading
    Traced = 2,   // a trace
    Untraced = 3, // the check reads the text
    Inactive = 4, // no longer active: no phrase finds it
};

// A document's answer to a phrase from the file.
enum class KyPhraseAnswer : uint8_t {
    Unknown, // the file says nothing of it, not even whether it is active
    Drop,    // inactive, or no read of the check finds the phrase
    Keep,    // active, and its field empty or holding the phrase
    Check,   // active: the check reads its text
};

// Documents' entries stay in memory; with a spill folder the filters and traces go to
// temporaries there as they come, so that memory holds about one trace of them.
class KyPositionsWriter {
public:
    KyPositionsWriter(std::string field, uint64_t fingerprint, std::vector<KyStoreStamp> stamps,
                      uint64_t storeOrigin, std::string spillFolder = "");
    // Documents in rising ID order from 1, the IDs passed over no document's; an ID not above
    // the last one added is left out.
    void Add(int32_t id, KyPositionsKind kind, const std::vector<uint32_t>& trace);
    // The documents of a writer whose first ID follows this one's last come after this one's,
    // their filters and traces taken as they lie in its temporaries, without copying: an
    // indexing run traces the documents it inserts as it goes, and the old ones are added here
    // at its end. Nothing is added after it. False, with nothing taken, when the IDs do not
    // follow on.
    bool Continue(std::unique_ptr<KyPositionsWriter> later);
    int32_t FirstId() const { return first_; }
    int32_t LastId() const { return last_; }
    bool Failed() const;
    // The whole file in memory, unsealed.
    std::vector<uint8_t> Finish();
    // The whole file made anew at the path, as WriteNewFile makes it, and sealed. False when
    // the filters or traces could not be spilled or read back, or the file could not be
    // written.
    bool WriteTo(const std::string& path);

private:
    // Everything before the filters.
    std::vector<uint8_t> Head(int64_t seal) const;
    uint64_t TraceBytes() const;

    std::string field_;
    uint64_t fingerprint_;
    std::vector<KyStoreStamp> stamps_;
    uint64_t storeOrigin_;
    std::vector<uint8_t> table_;
    int32_t first_ = 0;
    int32_t last_ = 0;
    uint64_t filterLines_ = 0;
    SpillFile filters_;
    SpillFile traces_;
    std::vector<uint8_t> scratch_;
    std::unique_ptr<KyPositionsWriter> following_;
};

class KyPositionsFile {
public:
    enum class Found { Missing, Inactive, Empty, Traced, Untraced, Damaged };

    ~KyPositionsFile();
    // Maps the file and checks its head. False, with the reason, when the file is missing or
    // refused.
    bool Open(const std::string& path, std::string& why);
    void Close();
    bool IsOpen() const { return view_.IsMapped(); }
    const std::string& Field() const { return field_; }
    uint64_t Fingerprint() const { return fingerprint_; }
    // The record store's origin (StoreOrigin) the traces were made from.
    uint64_t Origin() const { return storeOrigin_; }
    const std::vector<KyStoreStamp>& Stamps() const { return stamps_; }
    // The file still has the last-write time its maker gave it: nothing wrote to it since.
    bool Sealed() const { return sealed_; }
    // Gives a file that CheckAll found sound its maker's time again, so the next update trusts
    // it without reading it whole (a copy that took a new time, say).
    bool Reseal();
    // The document's entry, with its trace copied out and checked when it has one.
    Found Lookup(int32_t id, std::vector<uint32_t>& trace);
    // The file's answers to the phrase for the documents, in their order; with no phrase a
    // trace cannot decide. False, with the reason, when a part of the file it needed is
    // damaged: the answers from that document on are Unknown.
    bool Judge(const std::vector<int>& ids, const KyPhraseWords* phrase,
               std::vector<KyPhraseAnswer>& answers, std::string& why);
    // Every part checked. False, with the reason, at the first damaged one.
    bool CheckAll(std::string& why);

private:
    struct Entry {
        KyPositionsKind Kind;
        uint32_t FilterLines;
        uint32_t Words;
        uint64_t TraceAt;
        uint32_t TraceSum;
        uint32_t FilterSum;
        uint64_t FilterAt;
    };
    // Where reading a document stopped.
    enum class Fault { None, Table, Filter, Trace, Cut };

    // These read the mapping, so only inside a guarded read of it. False when the entry's run
    // of the table is damaged or the entry points outside its parts; ID 0 or one past the table
    // is Missing.
    bool ReadEntry(int32_t id, Entry& entry);
    // Asks memory for the document's entry, and for the line of its filter that holds the
    // pair; nothing fetched is trusted.
    void FetchEntry(int32_t id) const;
    void FetchFilter(int32_t id, uint64_t pair) const;
    // Asks memory for the first lines of the document's trace and for its last one.
    void FetchTrace(int32_t id) const;
    // The document's filter, checked at its first use; null when it is damaged.
    const uint8_t* FilterOf(int32_t id, const Entry& entry);
    // The document's trace, checked whole at its first use and for its shape at every use;
    // null when it is damaged.
    const uint32_t* TraceOf(int32_t id, const Entry& entry);
    std::string Reason(Fault fault, int32_t id) const;

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    MappedFileView view_;
    std::string field_;
    uint64_t fingerprint_ = 0;
    uint64_t storeOrigin_ = 0;
    int64_t seal_ = 0;
    bool sealed_ = false;
    std::vector<KyStoreStamp> stamps_;
    uint32_t documents_ = 0;
    uint64_t tableAt_ = 0;
    uint64_t filtersAt_ = 0;
    uint64_t filterLines_ = 0;
    uint64_t tracesAt_ = 0;
    uint64_t traceBytes_ = 0;
    std::vector<uint64_t> runSums_;
    // One bit per run of the table, per filter and per trace: found sound.
    std::vector<uint64_t> soundRuns_;
    std::vector<uint64_t> soundFilters_;
    std::vector<uint64_t> soundTraces_;
    // The trace in this machine's byte order, where it is not the file's.
    std::vector<uint32_t> swapped_;
    // Where in a judgement's documents those its traces decide lie.
    std::vector<size_t> traced_;
};
