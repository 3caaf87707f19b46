// One version of Postings.KYP as every reader of it in the process shares it: the mapping of
// the whole file, its layout and directory, and which pieces of its term table and which runs
// have been found sound. Asked to, a thread of its own faults its pages in and, on processors
// nobody else wants, checks all of it, so that the first lookups after an open find what they
// read checked and in memory; whatever the thread has not reached yet, the lookup that needs
// it checks itself.
#pragma once

#include "DataSources/KyIndexFile.h"
#include "platform/win/MappedFileView.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KyPostingVersion {
public:
    struct Piece {
        uint64_t RunsAt;   // in the postings
        uint32_t WordsAt;  // in the pool
        uint32_t Checksum; // of its terms and words
    };
    // What the header and directory say, checked against each other and the file's length.
    struct Layout {
        // The header's checksum of header, block table and directory.
        uint64_t Sum = 0;
        uint32_t TermCount = 0;
        int32_t WordSize = 0; // SZ_WORD: no word is longer
        uint64_t TermsAt = 0;
        uint64_t PoolAt = 0;
        uint64_t PoolBytes = 0;
        uint64_t PostingsAt = 0;
        uint64_t PostingsBytes = 0;
        std::vector<Piece> Pieces;
        // Per piece, the key of its first word: apart, so that the search over them reads
        // few cache lines.
        std::vector<uint64_t> Keys;
    };

    // The version that key names: the one a reader of the process holds, unless the file now
    // says otherwise of itself (it was written again in place within one tick of its clock),
    // else the file mapped with this layout. With checkAll its check is started unless it runs
    // or ran. Null when the file cannot be mapped.
    static std::shared_ptr<KyPostingVersion> Of(const KyIndexFile& file, const std::string& key,
                                                uint64_t length, Layout layout, bool checkAll);

    // Returns once no check of any version runs in the process: for tests and benchmarks.
    static void WaitForChecks();

    KyPostingVersion(const KyPostingVersion&) = delete;
    KyPostingVersion& operator=(const KyPostingVersion&) = delete;

    const MappedFileView& View() const { return view_; }
    const Layout& Shape() const { return layout_; }
    const uint8_t* Terms() const { return view_.Bytes() + layout_.TermsAt; }
    const uint8_t* Pool() const { return view_.Bytes() + layout_.PoolAt; }
    const uint8_t* Postings() const { return view_.Bytes() + layout_.PostingsAt; }

    // Reads the view, so only inside a guarded read of it. Every length and offset of the
    // piece is checked, and that its terms and words match its checksum and its keys.
    bool CheckPiece(uint32_t piece) const;
    bool PieceSound(uint32_t piece) const { return Marked(soundPieces_, piece); }
    void MarkPieceSound(uint32_t piece) { Mark(soundPieces_, piece); }
    bool RunSound(uint32_t term) const { return Marked(soundRuns_, term); }
    void MarkRunSound(uint32_t term) { Mark(soundRuns_, term); }

private:
    KyPostingVersion(Layout layout, uint32_t terms);
    // Every piece and run not found sound yet; ends at the first fault.
    void CheckAll();
    void Start(std::shared_ptr<KyPostingVersion> self, bool populate, bool checkAll);

    static bool Marked(const std::vector<std::atomic<uint64_t>>& bits, uint32_t at) {
        return (bits[at >> 6].load(std::memory_order_relaxed) >> (at & 63)) & 1;
    }
    static void Mark(std::vector<std::atomic<uint64_t>>& bits, uint32_t at) {
        bits[at >> 6].fetch_or(uint64_t{1} << (at & 63), std::memory_order_relaxed);
    }

    MappedFileView view_;
    Layout layout_;
    std::vector<std::atomic<uint64_t>> soundPieces_;
    std::vector<std::atomic<uint64_t>> soundRuns_;
    std::atomic<bool> checkStarted_{false};
};
