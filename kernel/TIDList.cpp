/*
 * Keeps integer IDs in the slots of a pointer list, converting them at each access; bulk reads and
 * writes go straight to the slot array. Adding without duplicates scans a list of fewer than 32
 * IDs, and from there on asks a hash set. That set counts only while the list's change counter
 * equals the value noted after the last such add; otherwise it is rebuilt from the slots.
 */
#include "kernel/TIDList.h"

#include "platform/vcl/Dialogs.h"

int TIDList::OutOfBounds() {
    ShowMessage("TIDList:: Index out of bounds !");
    return 0;
}

void TIDList::Put(int index, int id) {
    if (index > Count() - 1) {
        ShowMessage("TIDList:: Index out of bounds !");
        return;
    }
    TList::Put(index, ToSlot(id));
}

// An empty or one-ID list passes; equal neighbours such as 3, 3 fail.
bool TIDList::Rising() const {
    void* const* items = Items();
    for (int i = 1; i < Count(); ++i)
        if (FromSlot(items[i - 1]) >= FromSlot(items[i]))
            return false;
    return true;
}

std::vector<int> TIDList::Ids() const {
    void* const* items = Items();
    const auto count = static_cast<size_t>(Count());
    std::vector<int> ids(count);
    int* into = ids.data();
    for (size_t i = 0; i < count; ++i)
        into[i] = FromSlot(items[i]);
    return ids;
}

void TIDList::Assign(const std::vector<int>& ids) {
    const int* from = ids.data();
    Resize(static_cast<int>(ids.size()));
    // As many as the list took: its count is an int.
    const auto count = static_cast<size_t>(Count());
    void** items = MutableItems();
    for (size_t i = 0; i < count; ++i)
        items[i] = ToSlot(from[i]);
}

void TIDList::AddUnique(int id) {
    // A short list is scanned faster than a set is made.
    constexpr int kScannedCount = 32;
    if (Count() < kScannedCount) {
        if (IndexOf(id) < 0)
            Add(id);
        return;
    }
    if (uniqueAt_ != Changes()) {
        unique_ = {};
        unique_.reserve(static_cast<size_t>(Count()) * 2);
        void* const* items = Items();
        for (int i = 0; i < Count(); ++i)
            unique_.insert(FromSlot(items[i]));
    }
    if (unique_.insert(id).second)
        Add(id);
    // Noted after Add, whose own change would otherwise make the next call rebuild the set.
    uniqueAt_ = Changes();
}

int TIDList::AddUniqueFrom(const TIDList& other) {
    for (int i = 0; i < other.Count(); ++i)
        AddUnique(other.Get(i));
    return other.Count();
}
