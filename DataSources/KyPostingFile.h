// Postings.KYP, the zone's derived posting file: the words of the blocks it covers, sorted by
// word and tag, each with its document ids as the walk of each block reads them. It is made
// from the blocks, never edited, and may be deleted at any time; the blocks stay the truth.
//
// On disk (little-endian): an 84-byte header ("KYPOSTNG", version, SZ_WORD, SZ_BCHUNK, the
// counts and the byte lengths of the five regions, a checksum of header, block table and
// directory), then the block table (per covered block: its number in the block list, its file
// name, and size, times, device and inode of its .IND and .CNK), the directory (24 bytes per
// piece of 32 terms: the first eight bytes of its first word, where its runs and its words
// begin, and the checksum of its terms and words), the term table (32 bytes a term: the first
// eight bytes of its word, where the word lies in the word pool, where its run begins after
// the piece's first run, the run's byte length and segment count, the word's length, its tag
// and the run's checksum), the word pool and the postings.
// Open reads and checks header, block table and directory only, and maps the file. A lookup
// finds its pieces through the directory and reads the runs it needs from the mapping; each
// piece and run is checked once per version of the file in the process, by the first lookup
// that needs it or by the version's own check. A term's run holds one segment per covered
// block that has the word: the block's slot in the table, the word's rank in that block's
// walk, the id count (doubled, plus one when the ids rise) and byte length, then the ids as
// varints: each id's distance from the one before less one when they rise, else zigzag
// deltas. Every count, length and offset is checked before use; a file that fails a check is
// refused whole.
#pragma once

#include "DataSources/KyIndexBlock.h"
#include "DataSources/KyIndexFile.h"
#include "DataSources/KyPostingVersion.h"
#include "platform/win/SpillFile.h"
#include "platform/win/WinFileTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kPostingFileName[] = "Postings.KYP";
// Temporaries are this name followed by random characters.
inline constexpr char kPostingTempPrefix[] = "Postings.KYP.tmp";

bool StampOf(const KyIndexFile& file, FileIdentity& stamp);
// False when the file cannot be opened.
bool StampOfPath(const std::string& path, FileIdentity& stamp);
// No session holds the block's journal or left bytes in it: the block may be covered.
bool BlockJournalQuiet(const std::string& blockPath);

struct KyCoveredBlock {
    uint32_t Number = 0; // in the block list
    std::string Name;    // file name without extension, "Block_<n>"
    FileIdentity Index;
    FileIdentity Chunks;
};

// The ids of one block's chain as one segment's bytes: when each id is greater than the one
// before (true), its distance from it less one, else zigzag deltas (false).
bool EncodePostingIds(const int32_t* ids, size_t count, std::vector<uint8_t>& out);

// Lays a posting file out: terms in strictly increasing (word, tag) order, each with its
// segments in increasing slot order. Term table and word pool stay in memory; with a spill
// folder the postings go to a temporary there as they come, so that memory holds about one
// term's run of them.
class KyPostingWriter {
public:
    // allowed is asked before each write of the spill.
    KyPostingWriter(const KyIndexParams& params, std::vector<KyCoveredBlock> blocks,
                    std::string spillFolder = "", bool (*allowed)() = nullptr);
    void BeginTerm(std::string_view word, uint16_t tag);
    // Ids as EncodePostingIds wrote them, rising as it said.
    void AddSegment(uint32_t slot, uint32_t rank, uint32_t count, bool rising, const uint8_t* ids,
                    size_t length);
    // The whole file in memory.
    std::vector<uint8_t> Finish();
    // The whole file made anew at the path, as WriteNewFile makes it. False when the
    // postings could not be spilled or read back, or the file could not be written.
    bool WriteTo(const std::string& path, bool (*allowed)() = nullptr);

private:
    void EndTerm();
    // Header, block table, directory, term table and word pool: all before the postings.
    std::vector<uint8_t> Head();

    KyIndexParams params_;
    std::vector<KyCoveredBlock> blocks_;
    std::vector<uint8_t> terms_;
    std::vector<uint8_t> pool_;
    SpillFile postings_;
    // Where each term's run begins, for the directory.
    std::vector<uint64_t> runStarts_;
    std::vector<uint8_t> scratch_;
    bool inTerm_ = false;
    uint64_t runStart_ = 0;
    uint32_t segments_ = 0;
    uint32_t termCount_ = 0;
};

class KyPostingFile {
public:
    // One block's part of a term, its ids decoded into the caller's list.
    struct Segment {
        uint32_t Slot;
        uint32_t Rank;
        uint32_t First; // in the id list
        uint32_t Count;
        bool Rising; // each id greater than the one before
    };
    // One block's part of a term as it lies in the file.
    struct RawSegment {
        uint32_t Slot;
        uint32_t Rank;
        uint32_t Count;
        bool Rising;
        const uint8_t* Bytes;
        uint32_t Length;
    };

    // Reads and checks header, block table and directory, and maps the file. False, with the
    // reason, when the file is missing or refused. With checkAll the version's own check of
    // every piece and run starts, unless it ran already.
    bool Open(const std::string& path, const KyIndexParams& params, std::string& why,
              bool checkAll = false);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    const FileIdentity& Stamp() const { return stamp_; }
    const std::vector<KyCoveredBlock>& Blocks() const { return blocks_; }
    uint32_t TermCount() const { return termCount_; }
    // A read found the file cut or changed under its mapping: every call fails from then on,
    // and what TagOf and Word gave may be wrong.
    bool Faulted() const { return faulted_; }
    // Of a term that Range or Runs has read.
    std::string Word(uint32_t term) const;
    uint16_t TagOf(uint32_t term) const;

    // The terms whose word equals the word, or with prefix begins with it: [first, end).
    // False when a piece of the term table it needs is damaged or cannot be read.
    bool Range(std::string_view word, bool prefix, uint32_t& first, uint32_t& end);
    // The runs of the terms [first, end) in one piece, copied into the buffer. None when they
    // cannot be read or their terms are damaged.
    const uint8_t* Runs(uint32_t first, uint32_t end, std::vector<uint8_t>& buffer);
    // The same runs where they lie in the mapping: their bytes may be read only by Segments
    // and DecodeIds, which survive the file being cut.
    const uint8_t* MappedRuns(uint32_t first, uint32_t end);
    // The segments of one term; runs is what the last Runs or MappedRuns gave, starting at
    // the run of term `first`. False when the run is damaged.
    bool Segments(uint32_t term, uint32_t first, const uint8_t* runs, std::vector<RawSegment>& out);
    // A segment's ids appended to ids. False when they are damaged.
    bool DecodeIds(const RawSegment& segment, std::vector<int32_t>& ids);

    // What stopped a Collect.
    enum class Failure { None, Terms, Runs, Run, Ids, Changed };
    // Range, runs, segments and ids of one lookup in a single guarded pass: the segments of
    // the slots below `slots` of every term of the word (or prefix) whose tag WordTagMatches
    // `tag`, in term order, their ids appended to ids. `term` names the term a Run or Ids
    // failure met.
    Failure Collect(std::string_view word, bool prefix, uint16_t tag, uint32_t slots,
                    std::vector<Segment>& segments, std::vector<int32_t>& ids, uint32_t& term);

private:
    struct Sought {
        std::string_view Word;
        bool Prefix;
        uint64_t LowKey;  // the word's first eight bytes
        uint64_t HighKey; // the largest key a word the lookup takes can have
    };

    // Runs body over the mapping; false, and Faulted() from then on, when the file was cut.
    template <class Body> bool Guard(Body&& body) const {
        if (faulted_ || !version_)
            return false;
        if (version_->View().Read(body))
            return true;
        faulted_ = true;
        return false;
    }
    // The bytes of the mapping are read from here on only inside Guard.
    std::string_view WordOf(uint32_t term) const;
    const uint8_t* Term(uint32_t term) const { return terms_ + 32 * size_t{term}; }
    uint32_t RunBytes(uint32_t term) const;
    // Where the term's run begins in the postings: its piece's first run and its offset from it.
    uint64_t RunStart(uint32_t term) const;
    // Checks the pieces that hold the terms [first, end), those not found sound yet.
    bool Load(uint32_t first, uint32_t end);
    bool LoadPiece(uint32_t piece);
    void Prefetch(uint32_t piece) const;
    // Where the runs of [first, end) lie in the postings; false when outside them.
    bool Span(uint32_t first, uint32_t end, uint64_t& at, uint64_t& length);
    // Where a term of a checked piece sorts against the words the lookup takes: below 0
    // before them, 0 taken.
    int OrderOf(const Sought& sought, uint32_t term) const;
    // Range's work, inside Guard.
    bool FindRange(const Sought& sought, uint32_t& first, uint32_t& end);
    // Segments' work, inside Guard, on the run's bytes where the caller found them.
    bool ReadSegments(uint32_t term, const uint8_t* run, uint32_t length,
                      std::vector<RawSegment>& out);
    static bool Decode(const RawSegment& segment, std::vector<int32_t>& ids);

    KyIndexFile file_;
    FileIdentity stamp_;
    std::vector<KyCoveredBlock> blocks_;
    // Shared by every reader of this version of the file in the process.
    std::shared_ptr<KyPostingVersion> version_;
    const std::vector<KyPostingVersion::Piece>* pieces_ = nullptr;
    const std::vector<uint64_t>* keys_ = nullptr;
    const uint8_t* terms_ = nullptr;
    const uint8_t* pool_ = nullptr;
    const uint8_t* postings_ = nullptr;
    // A term's segments as Collect reads them, reused by every lookup.
    std::vector<RawSegment> raw_;
    // What the last Runs or MappedRuns gave: the runs from runsAt_ on, runsLength_ bytes.
    uint64_t runsAt_ = 0;
    uint64_t runsLength_ = 0;
    mutable bool faulted_ = false;
    uint32_t termCount_ = 0;
    int32_t wordSize_ = 0;
    uint64_t termsAt_ = 0;
    uint64_t poolAt_ = 0;
    uint64_t poolBytes_ = 0;
    uint64_t postingsAt_ = 0;
    uint64_t postingsBytes_ = 0;
};
