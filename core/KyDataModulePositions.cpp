// The making of a zone's Positions.KYP from its stored texts. The texts are read through the
// zone's commands, as the phrase check reads them (those an indexing run just stored were
// traced as it stored them, KyInsertedTraces.h), between two looks at the record store: a
// store that changed meanwhile leaves the old file in place, to be ignored as stale. Written
// to a temporary and renamed over the old file, so a make cut midway leaves the zone as it was.
// A sound file made from the store as it stands is left as it is; one made from the same store
// before documents were added or deleted gives the traces of the documents it holds, since a
// stored document keeps its ID and its text, and only the others are read. The old file is
// checked whole only when it lost its seal (something wrote to it) or a search of this process
// found it damaged, and sealed again once found sound: an update that changes nothing reads its
// head alone.
#include "core/KyDataModule.h"

#include "core/KyInsertedTraces.h"
#include "core/KyPhraseTrace.h"
#include "core/KyPositionsFile.h"
#include "kernel/KyRecString.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyWordsAdapter.h"
#include "platform/charset/Cp1251.h"
#include "platform/win/MessageSink.h"
#include "platform/win/WinFileIO.h"
#include "platform/win/WinFileTime.h"
#include "platform/win/WinFiles.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// File times step with a coarse clock: once the store's last change is this old, any later
// write gives it another time, which the stamp comparison sees.
constexpr int64_t kSettleTicks = 50 * 10000;
constexpr auto kLongestSettleWait = std::chrono::seconds(2);

void Log(const std::string& text) {
    PlatformLog("KyDataModule: " + text);
}

int64_t Now() {
    FILETIME clock;
    GetSystemTimeAsFileTime(&clock);
    return FileTimeTicks(clock);
}

bool StoreSettled(const std::string& folder, std::vector<KyStoreStamp>& stamps) {
    const auto giveUp = std::chrono::steady_clock::now() + kLongestSettleWait;
    for (;;) {
        if (!StampRecordStore(folder, stamps))
            return false;
        int64_t newest = 0;
        for (const KyStoreStamp& stamp : stamps)
            newest = std::max(newest, stamp.LastChange());
        if (Now() - newest >= kSettleTicks)
            return true;
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

void KyDataModule::ForgetPhrasePositions(const std::string& zone) {
    const std::lock_guard<std::mutex> guard(searchLock_);
    const auto found = positions_.find(AnsiUpperCase(zone));
    if (found != positions_.end())
        found->second.Forget();
}

bool KyDataModule::PositionsIgnored(const std::string& zone, const std::string& path) {
    KyStoreStamp stamp;
    if (!StampFile(path, stamp))
        return false;
    stamp.Name = kPositionsFileName;
    const std::lock_guard<std::mutex> guard(searchLock_);
    const auto found = positions_.find(AnsiUpperCase(zone));
    return found != positions_.end() && found->second.Ignored(stamp);
}

std::unique_ptr<KyInsertedTraces> KyDataModule::TraceInserts(const std::string& zone) const {
    KyDataBaseInfo info;
    if (!Kernel->GetDataBaseInfo(zone, info))
        return nullptr;
    const KySubjectArea* area = Kernel->FindSubjectArea(info.SubjectArea);
    if (!area || !area->Words() || area->DefaultRec.empty())
        return nullptr;
    return std::make_unique<KyInsertedTraces>(*area, info.Folder);
}

bool KyDataModule::MakePhrasePositions(const std::string& zone, KyInsertedTraces* inserted) {
    KyDataBaseInfo info;
    if (!Kernel->GetDataBaseInfo(zone, info))
        return false;
    const KySubjectArea* area = Kernel->FindSubjectArea(info.SubjectArea);
    const std::shared_ptr<KyWordsAdapter> words = area ? area->Words() : nullptr;
    if (!words || area->DefaultRec.empty())
        return false;
    const std::string field = area->DefaultRec;
    const std::string target = info.Folder + "\\" + kPositionsFileName;
    std::vector<KyStoreStamp> before;
    uint64_t origin = 0;
    if (!StoreSettled(info.Folder, before)) {
        Log(target + " is not made: the record store of " + zone + " keeps changing");
        return false;
    }
    if (!StoreOrigin(info.Folder, origin)) {
        Log(target + " is not made: the index of the record store of " + zone + " cannot be read");
        return false;
    }
    const uint64_t fingerprint = PhraseReadingFingerprint(*words);
    KyPositionsFile old;
    std::string why;
    const bool oldFits = old.Open(target, why) && old.Field() == field &&
                         old.Fingerprint() == fingerprint && old.Origin() == origin;
    // A file kept as it stands must be sound throughout; one that only lends its traces to the
    // next is checked trace by trace as it lends them.
    if (oldFits && old.Stamps() == before) {
        if ((old.Sealed() && !PositionsIgnored(zone, target)) || old.CheckAll(why)) {
            old.Reseal();
            return true;
        }
        old.Close();
    }
    if (!oldFits || !StoreGrewFrom(old.Stamps(), before))
        old.Close();
    const int zc = Kernel->Connect(zone);
    if (zc == 0)
        return false;
    const KyCommandResult count = RunCommand(13, zc);
    const int records = count.Set ? count.Set->ResultValue : 0;
    FreeResult(count.Set);
    // Which documents are active, asked once here so that a phrase check need not ask.
    TIDList active;
    for (int id = 1; id <= records; ++id)
        active.Add(id);
    if (CheckActive(zc, active) != 1) {
        Kernel->Disconnect(zc);
        Log(target + " is not made: the record store of " + zone + " cannot be read");
        return false;
    }
    std::vector<int> activeIds = active.Ids();
    std::sort(activeIds.begin(), activeIds.end());
    // The run's own documents end the store and are all still active, or their traces are
    // not taken.
    std::unique_ptr<KyPositionsWriter> later =
        inserted ? inserted->Take(field, fingerprint) : nullptr;
    if (later && (later->LastId() != records ||
                  std::upper_bound(activeIds.begin(), activeIds.end(), records) -
                          std::lower_bound(activeIds.begin(), activeIds.end(), later->FirstId()) !=
                      records - later->FirstId() + 1))
        later.reset();
    const int walked = later ? later->FirstId() - 1 : records;
    KyPositionsWriter writer(field, fingerprint, before, origin, info.Folder);
    std::vector<uint32_t> trace;
    for (int id = 1; id <= walked; ++id) {
        if (!std::binary_search(activeIds.begin(), activeIds.end(), id)) {
            writer.Add(id, KyPositionsKind::Inactive, trace);
            continue;
        }
        const KyPositionsFile::Found found = old.Lookup(id, trace);
        if (found == KyPositionsFile::Found::Empty) {
            writer.Add(id, KyPositionsKind::Empty, trace);
            continue;
        }
        if (found == KyPositionsFile::Found::Traced) {
            writer.Add(id, KyPositionsKind::Traced, trace);
            continue;
        }
        // Read as the phrase check reads it: a document whose read fails is left to the check,
        // and read again the next time.
        const KyCommandResult stored = RunCommand(11, zc, std::to_string(id), field);
        KyPositionsKind kind = KyPositionsKind::Untraced;
        if (stored.Set && stored.Set->Records) {
            const KyRecString* text = stored.Set->Records->Find(field);
            if (!text || text->Value.empty())
                kind = KyPositionsKind::Empty;
            else if (MakePhraseTrace(*words, text->Value, trace))
                kind = KyPositionsKind::Traced;
        }
        FreeResult(stored.Set);
        writer.Add(id, kind, trace);
    }
    Kernel->Disconnect(zc);
    old.Close();
    if (later && !writer.Continue(std::move(later))) {
        Log(target + " is not made: the traces of the documents just indexed do not follow on");
        return false;
    }
    std::vector<KyStoreStamp> after;
    if (!StampRecordStore(info.Folder, after) || after != before) {
        Log(target + " is not made: the record store of " + zone + " changed while it was read");
        return false;
    }
    const std::string temporary = info.Folder + "\\" + kPositionsTempPrefix + RandomFileSuffix();
    if (!writer.WriteTo(temporary) ||
        !MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporary);
        Log(target + " cannot be written");
        return false;
    }
    return true;
}
