// What one data module answers from a zone's Positions.KYP: the file is used only while the
// record store is as the file stamped it, for the field it was made for and under the
// dictionary it was made with. At a short interval it looks at the file (a replaced or
// removed file is seen there), at the record store's files and at the dictionary's settings;
// another dictionary is looked at at once. A file that fails a check is ignored, with one log
// line per version of it; the phrase check then asks the store and reads every text.
#pragma once

#include "core/KyPhraseTrace.h"
#include "core/KyPositionsFile.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KyZonePositions {
public:
    // Before each phrase check of the field.
    void Refresh(const std::string& zoneFolder, const std::string& field,
                 const std::shared_ptr<const KyWordsAdapter>& words);
    // The next Refresh looks again at once: this process is about to change the zone.
    void Forget();
    bool Usable() const { return usable_; }
    // The file's answers for the documents, in their order: Unknown for each one while it is
    // not usable. phrase: the phrase's words, or none when a trace cannot decide for it.
    void Judge(const std::vector<int>& ids, const std::optional<KyPhraseWords>& phrase,
               std::vector<KyPhraseAnswer>& answers);
    // This version of the file was ignored here: refused, or found damaged by a search.
    bool Ignored(const KyStoreStamp& stamp) const { return hasLogged_ && logged_ == stamp; }

private:
    void Look(const std::string& zoneFolder, const std::string& field, uint64_t fingerprint);
    // Logged once per version of the file, by its stamp.
    void Ignore(const std::string& why);

    KyPositionsFile file_;
    std::string path_;
    KyStoreStamp opened_; // of the file as it was opened
    KyStoreStamp logged_;
    bool hasLogged_ = false;
    bool usable_ = false;
    bool looked_ = false;
    std::string folder_;
    std::string field_;
    std::weak_ptr<const KyWordsAdapter> words_;
    std::chrono::steady_clock::time_point lastLook_;
};
