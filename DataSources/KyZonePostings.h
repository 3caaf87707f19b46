// What one server object answers from its zone's Postings.KYP: the blocks of the list the
// file covers and that are still as the file stamped them. At the search cache's look
// interval it looks at the file's path (a replaced or removed file is seen there) and at the
// covered blocks' files and journals; a write of this process to a covered block drops it at
// once. A file that fails a check is ignored, with one log line per version of it.
#pragma once

#include "DataSources/KyPostingFile.h"
#include "DataSources/KyWordIndex.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Every write to a block file of this process comes here, with the file's Key().
void KyPostingCoverageChanged(const std::string& fileKey);

class KyZonePostings {
public:
    // Before each lookup.
    void Refresh(const std::string& zoneFolder, const KyIndexBlockList& blocks,
                 const KyIndexParams& params);
    void Forget();
    bool AnyCovered() const { return covered_ > 0; }
    // The block of the list at entry is answered from the file.
    bool Covers(int entry) const {
        return entry >= 0 && static_cast<size_t>(entry) < slotOf_.size() &&
               slotOf_[static_cast<size_t>(entry)] >= 0;
    }
    // Reads the ids of the word (or of every word that begins with it) whose tag matches, for
    // every covered block. False when the file fails: it is then dropped, and the caller
    // walks every block.
    bool Gather(uint16_t tag, std::string_view word, bool prefix);
    // The gathered ids of the covered block at entry, in the order its walk reads them.
    void Emit(int entry, KyIdCollector& ids);

private:
    void Look(const std::string& zoneFolder, const KyIndexBlockList& blocks,
              const KyIndexParams& params);
    // Logged once per version of the file, by its stamp.
    void Ignore(const std::string& why, const FileIdentity& stamp);
    void DropChanged();

    KyPostingFile file_;
    std::string path_;
    FileIdentity loggedStamp_;
    bool logged_ = false;
    std::vector<int> slotOf_;       // per list entry: its slot in the file, or -1
    std::vector<std::string> keys_; // per slot: the Linux paths of its .IND and .CNK
    int covered_ = 0;
    uint64_t openedEpoch_ = 0;
    uint64_t seenEpoch_ = 0;
    std::chrono::steady_clock::time_point lastLook_;
    bool looked_ = false;
    // Reused by every lookup.
    std::vector<KyPostingFile::Segment> segments_;
    std::vector<int32_t> ids_;
    size_t emitAt_ = 0;
};
