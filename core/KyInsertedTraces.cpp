#include "core/KyInsertedTraces.h"

#include "core/KyPhraseTrace.h"
#include "kernel/KyFlags.h"
#include "kernel/KyRecString.h"
#include "kernel/KySubjectArea.h"
#include "kernel/KyWordsAdapter.h"

#include <cstring>

KyInsertedTraces::KyInsertedTraces(const KySubjectArea& area, const std::string& zoneFolder)
    : words_(area.Words()), field_(area.DefaultRec) {
    const KyRecString* definition = area.Recs ? area.Recs->Find(field_) : nullptr;
    // The store names what it gives back by the first definition of the record's RID, and
    // selects by the definition's RID, IID and flags: only a definition that owns its RID and
    // asks for no deleted record is sure to give back the first stored record of its RID.
    whole_ = words_ && definition && definition->RID != 0 &&
             area.FindRecById(definition->RID) == definition &&
             (definition->Flags & RF_DELETED) == 0;
    if (!whole_)
        return;
    rid_ = definition->RID;
    iid_ = definition->IID;
    fingerprint_ = PhraseReadingFingerprint(*words_);
    wordLimit_ = words_->WordLimit();
    writer_ = std::make_unique<KyPositionsWriter>(field_, fingerprint_, std::vector<KyStoreStamp>(),
                                                  0, zoneFolder);
}

KyRecString* KyInsertedTraces::StoredRecord(KyRecBlock& records) const {
    for (int i = 0; i < records.Count(); ++i) {
        KyRecString* record = records.Get(i);
        if ((record->Flags & RF_STORE) != 0 && record->RID == rid_ &&
            (iid_ == 0 || record->IID == iid_))
            return record;
    }
    // The store would give back a record stored later, or none.
    return nullptr;
}

void KyInsertedTraces::Add(int32_t id, KyRecBlock& records) {
    if (!whole_)
        return;
    KyRecString* record = StoredRecord(records);
    // The trace reads with the word length the index server sets before each insert.
    whole_ = record && (writer_->LastId() == 0 || id == writer_->LastId() + 1) &&
             words_->WordLimit() == wordLimit_;
    if (!whole_) {
        writer_.reset();
        return;
    }
    const std::string text(record->Value.c_str(), std::strlen(record->Value.c_str()));
    const bool sameRead = words_->CaseBlind() && (record->Flags & RF_NOTPARSE) == 0 &&
                          text.size() == record->Value.size();
    KyPositionsKind kind = KyPositionsKind::Empty;
    trace_.clear();
    if (!text.empty())
        kind = MakePhraseTrace(*words_, text, trace_, sameRead ? &record->Words : nullptr)
                   ? KyPositionsKind::Traced
                   : KyPositionsKind::Untraced;
    if (sameRead) {
        record->WordsLimit = wordLimit_;
        record->WordsReader = words_.get();
    }
    writer_->Add(id, kind, trace_);
}

std::unique_ptr<KyPositionsWriter> KyInsertedTraces::Take(const std::string& field,
                                                          uint64_t fingerprint) {
    if (!whole_ || field != field_ || fingerprint != fingerprint_ || writer_->LastId() == 0 ||
        writer_->Failed())
        return nullptr;
    whole_ = false;
    return std::move(writer_);
}
