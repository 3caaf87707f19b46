// The phrase traces of the documents an indexing run stores, made from the records it holds
// as it stores them, so that the zone's Positions.KYP takes them as they are instead of
// reading each text back from the record store. The run's documents get rising IDs one after
// another; a document whose stored text cannot be told from its records for certain, or an
// ID that does not follow on, ends the taking, and the file is made from the store as before.
// The trace reads the text from its start as the index server reads it, so where the two
// reads give the same words (a dictionary blind to case, a parsed field, a text without a
// zero byte) the record takes those words along and the index server does not read it again.
#pragma once

#include "core/KyPositionsFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KyRecBlock;
class KyRecString;
class KySubjectArea;
class KyWordsAdapter;

class KyInsertedTraces {
public:
    // For the subject area's default field; the traces spill into the zone folder.
    KyInsertedTraces(const KySubjectArea& area, const std::string& zoneFolder);
    // The document just stored under the ID from these records, as the store's insert mapped
    // them to the subject area, before its words are indexed.
    void Add(int32_t id, KyRecBlock& records);
    // The traces of the documents from the first ID added to the last, one after another, for
    // that field and dictionary; null when they are not whole.
    std::unique_ptr<KyPositionsWriter> Take(const std::string& field, uint64_t fingerprint);

private:
    // The record whose text the store gives back for the field (up to a zero byte, as it keeps
    // texts), or null when that is not certain.
    KyRecString* StoredRecord(KyRecBlock& records) const;

    std::shared_ptr<const KyWordsAdapter> words_;
    std::string field_;
    uint64_t fingerprint_ = 0;
    int32_t wordLimit_ = 0;
    // The field's definition: the store selects records by these.
    uint16_t rid_ = 0;
    uint16_t iid_ = 0;
    bool whole_ = false;
    std::unique_ptr<KyPositionsWriter> writer_;
    std::vector<uint32_t> trace_;
};
