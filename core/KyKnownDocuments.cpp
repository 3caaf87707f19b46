#include "core/KyKnownDocuments.h"

#include "core/KyDataModule.h"
#include "kernel/KyRecBlock.h"

#include <algorithm>

namespace {

// The kind that reads one field of every stored document, each record with its document's ID.
constexpr int kEveryDocumentsField = 12;
constexpr int kLookup = 8;

// The first record of each document's field, by ID; false when the store could not read all.
bool ReadField(KyDataModule& module, int zc, const char* field,
               std::vector<const KyRecString*>& byId, KyDataSet*& set) {
    const KyCommandResult found = module.RunCommand(kEveryDocumentsField, zc, field);
    set = found.Set;
    if (found.Status != 1 || !set)
        return false;
    for (int i = 0; set->Records && i < set->Records->Count(); ++i) {
        const KyRecString* record = set->Records->Get(i);
        if (record->Id <= 0)
            continue;
        if (byId.size() <= static_cast<size_t>(record->Id))
            byId.resize(static_cast<size_t>(record->Id) + 1, nullptr);
        if (!byId[static_cast<size_t>(record->Id)])
            byId[static_cast<size_t>(record->Id)] = record;
    }
    return true;
}

std::string ValueAt(const std::vector<const KyRecString*>& byId, size_t id) {
    return id < byId.size() && byId[id] ? byId[id]->Value : std::string();
}

} // namespace

bool KyKnownDocuments::Covers(const std::string& key) {
    return !key.empty() && key[0] >= '0' && key[0] <= '9';
}

void KyKnownDocuments::Clear() {
    usable_ = false;
    byLine_.clear();
    lineOf_.clear();
    indexed_.clear();
}

bool KyKnownDocuments::Read(KyDataModule& module, int zc, const std::string& wildcard) {
    Clear();
    if (wildcard.empty())
        return false;
    // One lookup per leading digit gives every record whose key the index holds.
    for (char digit = '0'; digit <= '9'; ++digit) {
        const KyCommandResult found =
            module.RunCommand(kLookup, zc, std::string("KEY:") + digit + wildcard);
        const bool whole = found.Status == 1 && found.Set && found.Set->IDs;
        for (int i = 0; whole && i < found.Set->IDs->Count(); ++i) {
            const int id = found.Set->IDs->Get(i);
            if (id <= 0)
                continue;
            if (indexed_.size() <= static_cast<size_t>(id))
                indexed_.resize(static_cast<size_t>(id) + 1, false);
            indexed_[static_cast<size_t>(id)] = true;
        }
        module.FreeResult(found.Set);
        if (!whole) {
            Clear();
            return false;
        }
    }
    std::vector<const KyRecString*> lines, dates, times;
    std::vector<KyDataSet*> sets(3, nullptr);
    const bool read = ReadField(module, zc, "DD", lines, sets[0]) &&
                      ReadField(module, zc, "DATE", dates, sets[1]) &&
                      ReadField(module, zc, "TIME", times, sets[2]);
    if (read) {
        lineOf_.assign(lines.size(), nullptr);
        for (size_t id = 1; id < lines.size(); ++id) {
            if (!lines[id])
                continue;
            auto& [line, records] = *byLine_.try_emplace(lines[id]->Value).first;
            records.push_back(
                {static_cast<int>(id), ValueAt(dates, id) + " " + ValueAt(times, id)});
            lineOf_[id] = &line;
        }
    }
    module.FreeResults(sets);
    if (!read) {
        Clear();
        return false;
    }
    usable_ = true;
    return true;
}

std::vector<KyKnownDocuments::Record> KyKnownDocuments::Indexed(const std::string& line) const {
    std::vector<Record> records;
    const auto found = byLine_.find(line);
    if (found == byLine_.end())
        return records;
    for (const Record& record : found->second)
        if (IsIndexed(record.Id))
            records.push_back(record);
    return records;
}

const std::string* KyKnownDocuments::LineOf(int id) const {
    return id > 0 && static_cast<size_t>(id) < lineOf_.size() ? lineOf_[static_cast<size_t>(id)]
                                                              : nullptr;
}

std::vector<KyKnownDocuments::Record> KyKnownDocuments::Records() const {
    std::vector<Record> records;
    for (const auto& [line, same] : byLine_)
        for (const Record& record : same)
            if (IsIndexed(record.Id))
                records.push_back(record);
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.Id < b.Id; });
    return records;
}

bool KyKnownDocuments::IsIndexed(int id) const {
    return static_cast<size_t>(id) < indexed_.size() && indexed_[static_cast<size_t>(id)];
}
