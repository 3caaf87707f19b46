// Sort indexes: for one field of a record store's documents, every document's value as a
// sortable key with its ID, in <folder>\<Name>.srec (keys, CR LF) and <Name>.sidx (u32 LE:
// entry 0 the highest ID, entry i the line of document i's key, 0xFFFFFFFF for none).
// Results are sorted by them and range terms select documents by them.
#pragma once

#include "kernel/KyClassAdapter.h"
#include "kernel/KyRecString.h"
#include "kernel/TIDList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Offers every stored document's records of a field, each with its document's ID, to keep.
using KySortKeySource =
    std::function<void(const std::string& fieldName,
                       const std::function<void(int id, const KyRecString& field)>& keep)>;

class KyStorageIndex : public KyObject {
public:
    // An index name must be [A-Za-z0-9_]+, else it has no files and every answer is empty.
    // The records, when given, are what a pair that does not belong together is rebuilt from.
    KyStorageIndex(const std::string& fieldName, const std::string& folder,
                   const KySortKeySource* records = nullptr);

    // "TIME": a 7-character key gets a leading "0"; "SIZE": zeros up to 10 characters;
    // 1 for those two names, 0 for others. CR and LF become blanks in every key.
    static int NormalizeKey(const std::string& indexName, std::string& key);
    // 1 when the field's value was added as the document's key; 0 for binary data (0x200).
    int Add(int id, const KyRecString& field);
    // A pair of files whose table does not name each key line exactly once (a save cut short
    // between its two renames), or one file without the other, is logged and rebuilt from the
    // records; without records to rebuild from, nothing is taken from it and nothing is saved
    // over it.
    void Load();
    // Writes both files to temporary files, then renames them one right after the other; an
    // index whose files exist but could not be read is never saved over them.
    bool Save();
    // Orders the list by key as of the last save; IDs without a key come last. Returns 0.
    int SortIDs(TIDList& ids) const;
    // Adds the IDs whose key lies in [low, high] (bytes compared); returns 1.
    int SelectRange(const std::string& low, const std::string& high, TIDList& result);

    std::string SidxPath;
    std::string SrecPath;
    bool Loaded = false;
    bool Saved = false;
    uint32_t MaxID = 0;

private:
    // A zone's keys are short, and a string each would cost more than their text: the texts
    // lie one after another in texts_, each after its length, and a key names where.
    struct Key {
        size_t Offset;
        uint32_t Id;
    };
    bool ValidName() const;
    void Keep(std::string_view text, uint32_t id);
    std::string_view TextOf(const Key& key) const;

    // No pair to take keys from: rebuilt from the records, or else never saved over.
    void Rebuild(const std::string& why);

    std::vector<Key> keys_;
    std::string texts_;
    bool unreadable_ = false; // files exist but could not be read: never saved over
    const KySortKeySource* records_;
};

class KyStorageIndexAdapter : public KyClassAdapter<KyStorageIndex> {
public:
    explicit KyStorageIndexAdapter(const std::string& folder) : KyClassAdapter(folder) {}

    // Offers one field of an inserted record: the index of its name, made when the name
    // followed by "," occurs in SortFields; gives the index's result, or 0 without one.
    int Add(int id, const KyRecString& field);
    // Loads the index the field would be offered to, so that a rebuild reads the records
    // before any record of a new document is written.
    void Prepare(const std::string& fieldName);
    KyStorageIndex* NewIndex(const std::string& fieldName);
    // False when an index could not be saved (logged).
    bool SaveAll();
    int Sort(TIDList& ids, const std::string& fieldName);
    int SelectRange(const std::string& fieldName, const std::string& low, const std::string& high,
                    TIDList& result);

    std::string SortFields;  // the subject area's SortRecs and a comma
    KySortKeySource Records; // empty: a pair that does not belong together is only skipped

private:
    KyStorageIndex* IndexFor(const std::string& fieldName);
};
