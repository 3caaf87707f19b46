/*
 * Loads a zone's documents into memory and then answers from there. Read marks the IDs the index
 * holds, counts the documents, copies their texts into the arena window by window and last builds
 * the hash table over the lines, which needs all the texts in place. FirstWithLine finds the start
 * of a line's list in that table, Indexed follows the list, and RecordOf cuts the date out of the
 * arena. A failure at one of the reading steps empties everything, so no partial data stays
 * behind.
 */
#include "core/KyKnownDocuments.h"

#include "core/KyDataModule.h"
#include "kernel/KyRecBlock.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>

namespace {

constexpr int kLookup = 8;
constexpr int kFieldsOfDocuments = 11;
constexpr int kCount = 13;
// Must name the same fields as kFieldNames, whose order is the one ReadWindow unpacks as line,
// date and time.
constexpr const char* kFields = "DD,DATE,TIME";
constexpr std::array<const char*, 3> kFieldNames = {"DD", "DATE", "TIME"};
constexpr size_t kBlockBytes = size_t{1} << 20;

size_t HashOf(std::string_view line) {
    return std::hash<std::string_view>{}(line);
}

} // namespace

// ReadKeys asks only for keys that begin with 0 to 9, so the marks tell nothing about other keys;
// an empty key is not covered either.
bool KyKnownDocuments::Covers(const std::string& key) {
    return !key.empty() && key[0] >= '0' && key[0] <= '9';
}

// Swapping with empty vectors lets go of the memory, which clear() alone would keep as capacity.
void KyKnownDocuments::Clear() {
    usable_ = false;
    std::vector<std::string>().swap(arena_);
    std::vector<Known>().swap(known_);
    std::vector<uint32_t>().swap(byLine_);
    std::vector<bool>().swap(indexed_);
}

bool KyKnownDocuments::Read(KyDataModule& module, const std::string& zone, int zc,
                            const std::string& wildcard) {
    Clear();
    if (wildcard.empty() || !ReadKeys(module, zone, wildcard)) {
        Clear();
        return false;
    }
    const KyCommandResult count = module.RunCommand(kCount, zc);
    // A negative count is a failure, while 0 is valid and leaves an empty but usable set.
    const bool counted = count.Status == 1 && count.Set && count.Set->ResultValue >= 0;
    const auto documents = counted ? static_cast<uint32_t>(count.Set->ResultValue) : 0;
    module.FreeResult(count.Set);
    if (!counted) {
        Clear();
        return false;
    }
    known_.resize(size_t{documents} + 1);
    // A window of 0 would never move the loop on. With 10000 documents and 4096 a window, the
    // ranges are 1-4096, 4097-8192 and 8193-10000.
    const uint32_t window = std::max<uint32_t>(window_, 1);
    for (uint32_t first = 1; first <= documents; first += window) {
        if (!ReadWindow(module, zc, first, std::min(documents, first + (window - 1)))) {
            Clear();
            return false;
        }
    }
    MakeLineTable();
    usable_ = true;
    return true;
}

bool KyKnownDocuments::ReadKeys(KyDataModule& module, const std::string& zone,
                                const std::string& wildcard) {
    const int keys = module.Kernel->Connect(zone);
    if (keys == 0)
        return false;
    bool whole = true;
    // One lookup per leading digit gives every record whose key the index holds.
    for (char digit = '0'; digit <= '9' && whole; ++digit) {
        const KyCommandResult found =
            module.RunCommand(kLookup, keys, std::string("KEY:") + digit + wildcard);
        // A digit without keys must still answer with an empty ID list; no list at all counts as a
        // failed read.
        whole = found.Status == 1 && found.Set && found.Set->IDs;
        for (int i = 0; whole && i < found.Set->IDs->Count(); ++i) {
            const int id = found.Set->IDs->Get(i);
            if (id <= 0)
                continue;
            if (indexed_.size() <= static_cast<size_t>(id))
                indexed_.resize(static_cast<size_t>(id) + 1, false);
            indexed_[static_cast<size_t>(id)] = true;
        }
        module.FreeResult(found.Set);
    }
    module.Kernel->Disconnect(keys);
    return whole;
}

bool KyKnownDocuments::ReadWindow(KyDataModule& module, int zc, uint32_t first, uint32_t last) {
    const KyCommandResult found = module.RunCommand(
        kFieldsOfDocuments, zc, std::to_string(first) + "-" + std::to_string(last), kFields);
    if (found.Status != 1 || !found.Set) {
        module.FreeResult(found.Set);
        return false;
    }
    // The first record of each field of each document, by the document's place in the window.
    std::vector<std::array<const KyRecString*, kFieldNames.size()>> fields(last - first + 1);
    for (int i = 0; found.Set->Records && i < found.Set->Records->Count(); ++i) {
        const KyRecString* record = found.Set->Records->Get(i);
        // A record outside the window would index past the slots. In a window from 4097, ID 4100
        // takes slot 3.
        if (record->Id < static_cast<int>(first) || record->Id > static_cast<int>(last))
            continue;
        auto& slots = fields[static_cast<size_t>(record->Id) - first];
        for (size_t f = 0; f < kFieldNames.size(); ++f)
            if (record->Name == kFieldNames[f] && !slots[f])
                slots[f] = record;
    }
    bool fits = true;
    for (uint32_t id = first; id <= last; ++id) {
        const auto& [line, date, time] = fields[id - first];
        // Without a DD record the document stays not Stored, and the line table, LineOf and
        // IndexedIds pass over it.
        if (!line)
            continue;
        const std::string_view dateText = date ? std::string_view(date->Value) : "";
        const std::string_view timeText = time ? std::string_view(time->Value) : "";
        const size_t whenLength = dateText.size() + 1 + timeText.size();
        fits = MakeRoom(line->Value.size() + whenLength);
        // Leaves the loop rather than the method, so that the result is still freed below.
        if (!fits)
            break;
        // Taken after MakeRoom, which may add a block and move the vector's strings.
        std::string& block = arena_.back();
        const size_t at = block.size();
        block += line->Value;
        block += dateText;
        block += ' ';
        block += timeText;
        // A 40-byte line at offset 100 with a 10-byte date and a 5-byte time gives At 100,
        // LineLength 40 and WhenLength 16; the date starts at 140.
        known_[id] = {static_cast<uint32_t>(at),
                      static_cast<uint32_t>(line->Value.size()),
                      static_cast<uint32_t>(whenLength),
                      0,
                      static_cast<uint16_t>(arena_.size() - 1),
                      true};
    }
    // The slots point into this result, so it is freed only after the texts are copied.
    module.FreeResult(found.Set);
    return fits;
}

bool KyKnownDocuments::MakeRoom(size_t size) {
    if (!arena_.empty() && arena_.back().capacity() - arena_.back().size() >= size)
        return true;
    // A zone whose texts pass what 16-bit blocks and 32-bit lengths name is asked per document.
    if (arena_.size() > std::numeric_limits<uint16_t>::max() ||
        size > std::numeric_limits<uint32_t>::max())
        return false;
    arena_.emplace_back().reserve(std::max(kBlockBytes, size));
    return true;
}

void KyKnownDocuments::MakeLineTable() {
    size_t stored = 0;
    for (const Known& known : known_)
        stored += known.Stored ? 1 : 0;
    size_t slots = 16;
    // A power of two lets the mask stand in for the modulo, and a table at most half full always
    // has the free slot that ends a probe. 100 stored records give 256 slots.
    while (slots < stored * 2)
        slots *= 2;
    byLine_.assign(slots, 0);
    for (uint32_t id = 1; id < known_.size(); ++id) {
        if (!known_[id].Stored)
            continue;
        const std::string_view line = LineAt(known_[id]);
        for (size_t slot = HashOf(line) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
            uint32_t& taken = byLine_[slot];
            if (taken == 0) {
                taken = id;
                break;
            }
            if (LineAt(known_[taken]) != line)
                continue;
            // IDs rise, so the newest goes at the end of its line's list.
            uint32_t tail = taken;
            // For IDs 3, 7 and 9 with one line, the slot keeps 3 and the links run 3, 7, 9, 0.
            while (known_[tail].NextSameLine != 0)
                tail = known_[tail].NextSameLine;
            known_[tail].NextSameLine = id;
            break;
        }
    }
}

std::string_view KyKnownDocuments::LineAt(const Known& known) const {
    return std::string_view(arena_[known.Block]).substr(known.At, known.LineLength);
}

uint32_t KyKnownDocuments::FirstWithLine(std::string_view line) const {
    if (byLine_.empty())
        return 0;
    const size_t mask = byLine_.size() - 1;
    for (size_t slot = HashOf(line) & mask;; slot = (slot + 1) & mask) {
        const uint32_t id = byLine_[slot];
        if (id == 0 || LineAt(known_[id]) == line)
            return id;
    }
}

std::vector<KyKnownDocuments::Record> KyKnownDocuments::Indexed(uint32_t first) const {
    std::vector<Record> records;
    for (uint32_t id = first; id != 0; id = known_[id].NextSameLine)
        if (IsIndexed(id))
            records.push_back(RecordOf(static_cast<int>(id)));
    return records;
}

std::optional<std::string_view> KyKnownDocuments::LineOf(int id) const {
    if (id <= 0 || static_cast<size_t>(id) >= known_.size() ||
        !known_[static_cast<size_t>(id)].Stored)
        return std::nullopt;
    return LineAt(known_[static_cast<size_t>(id)]);
}

std::vector<int> KyKnownDocuments::IndexedIds() const {
    std::vector<int> ids;
    for (uint32_t id = 1; id < known_.size(); ++id)
        if (known_[id].Stored && IsIndexed(id))
            ids.push_back(static_cast<int>(id));
    return ids;
}

// The ID must be that of a Stored record; at() throws for one past the end.
KyKnownDocuments::Record KyKnownDocuments::RecordOf(int id) const {
    const Known& known = known_.at(static_cast<size_t>(id));
    return {id, std::string(arena_[known.Block], size_t{known.At} + known.LineLength,
                            known.WhenLength)};
}

// The marks end at the highest ID the index gave, which need not be the last document's.
bool KyKnownDocuments::IsIndexed(uint32_t id) const {
    return id < indexed_.size() && indexed_[id];
}
