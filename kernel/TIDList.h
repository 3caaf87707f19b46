// A list of record IDs (result sets, sort orders): one 32-bit ID per slot of the class
// library's pointer list.
#pragma once

#include "platform/vcl/TList.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class TIDList : public TList {
public:
    // The ID in slot index; past the end shows "TIDList:: Index out of bounds !" and gives
    // 0; below 0 raises the list's index error.
    int Get(int index) const {
        return index > Count() - 1 ? OutOfBounds() : FromSlot(TList::Get(index));
    }
    // Replaces the ID in slot index; past the end shows "TIDList:: Index out of bounds !" and
    // changes nothing; below 0 raises the list's index error.
    void Put(int index, int id);
    int Add(int id) { return TList::Add(ToSlot(id)); }
    int IndexOf(int id) const { return TList::IndexOf(ToSlot(id)); }
    // Adds the ID unless the list holds it. A long list keeps a set of its IDs beside it for
    // as long as nothing else changes it, so n calls cost n steps, not n scans of the list.
    void AddUnique(int id);
    // Whether each ID is greater than the one before, as lookups give them: then each is
    // there once.
    bool Rising() const;
    // All IDs in order, and all replaced, in one pass without index checks.
    std::vector<int> Ids() const;
    void Assign(const std::vector<int>& ids);
    void Assign(const TIDList& other) { TList::Assign(other); }
    // AddUnique of every ID of other, in order; gives other's count.
    int AddUniqueFrom(const TIDList& other);

    static void* ToSlot(int id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }
    static int FromSlot(void* slot) { return static_cast<int>(reinterpret_cast<intptr_t>(slot)); }

private:
    // Shows the message and gives 0.
    static int OutOfBounds();

    std::unordered_set<int> unique_;
    uint64_t uniqueAt_ = UINT64_MAX; // Changes() when unique_ held the list's IDs
};
