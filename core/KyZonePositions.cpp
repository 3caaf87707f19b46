#include "core/KyZonePositions.h"

#include "core/KyPhraseTrace.h"
#include "platform/win/MessageSink.h"

namespace {

// How often a zone's file and record store are looked at for changes by other hands.
constexpr auto kLookInterval = std::chrono::milliseconds(20);

} // namespace

void KyZonePositions::Forget() {
    file_.Close();
    usable_ = false;
    looked_ = false;
}

void KyZonePositions::Ignore(const std::string& why) {
    if (!hasLogged_ || !(opened_ == logged_)) {
        PlatformLog("KyDataModule: " + path_ + " is ignored: " + why +
                    "; phrases are checked in the stored texts until it is made again");
        logged_ = opened_;
        hasLogged_ = true;
    }
    file_.Close();
    usable_ = false;
}

void KyZonePositions::Refresh(const std::string& zoneFolder, const std::string& field,
                              const std::shared_ptr<const KyWordsAdapter>& words) {
    const auto now = std::chrono::steady_clock::now();
    // The same dictionary object: its fingerprint, which costs as much as judging many
    // traces, is taken again only at the next look.
    const bool sameWords = words && words_.lock() == words;
    if (looked_ && now - lastLook_ < kLookInterval && zoneFolder == folder_ && field == field_ &&
        sameWords)
        return;
    lastLook_ = now;
    looked_ = true;
    folder_ = zoneFolder;
    field_ = field;
    words_ = words;
    Look(zoneFolder, field, PhraseReadingFingerprint(*words));
}

void KyZonePositions::Look(const std::string& zoneFolder, const std::string& field,
                           uint64_t fingerprint) {
    usable_ = false;
    path_ = zoneFolder + "\\" + kPositionsFileName;
    KyStoreStamp stamp;
    if (!StampFile(path_, stamp)) {
        file_.Close();
        return;
    }
    stamp.Name = kPositionsFileName;
    if (!file_.IsOpen() || !(stamp == opened_)) {
        file_.Close();
        opened_ = stamp;
        // A version refused once stays refused.
        if (hasLogged_ && stamp == logged_)
            return;
        std::string why;
        if (!file_.Open(path_, why)) {
            Ignore(why);
            return;
        }
    }
    // Made for another field or dictionary, or before the store last changed: not this
    // zone's answer now, though nothing is wrong with it.
    std::vector<KyStoreStamp> store;
    usable_ = file_.Field() == field && file_.Fingerprint() == fingerprint &&
              StampRecordStore(zoneFolder, store) && store == file_.Stamps();
}

void KyZonePositions::Judge(const std::vector<int>& ids, const std::optional<KyPhraseWords>& phrase,
                            std::vector<KyPhraseAnswer>& answers) {
    if (!usable_) {
        answers.assign(ids.size(), KyPhraseAnswer::Unknown);
        return;
    }
    std::string why;
    if (!file_.Judge(ids, phrase ? &*phrase : nullptr, answers, why))
        Ignore(why);
}
