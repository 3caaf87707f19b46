/*
 * Keeps untyped pointers in a vector and never frees what they point to, neither on removal nor on
 * destruction. Each method here that alters the items also raises changes_, even if the result is
 * the same.
 */
#include "platform/vcl/TList.h"

#include <algorithm>

TList::~TList() = default;

void TList::Error(const std::string& message, int data) const {
    throw EListError(message + " (" + std::to_string(data) + ")");
}

void TList::IndexError(int index) const {
    // Goes through the virtual Error, so a derived list's own version handles Get's failures too.
    Error("List index out of bounds", index);
}

void TList::Put(int index, void* item) {
    if (index < 0 || index >= Count())
        Error("List index out of bounds", index);
    items_[static_cast<size_t>(index)] = item;
    ++changes_;
}

void TList::SetCapacity(int capacity) {
    // Only adds room; the items stay as they are, so changes_ does not move.
    if (capacity > 0)
        items_.reserve(static_cast<size_t>(capacity));
}

void TList::Insert(int index, void* item) {
    // An index equal to Count is allowed and appends.
    if (index < 0 || index > Count())
        Error("List index out of bounds", index);
    items_.insert(items_.begin() + index, item);
    ++changes_;
}

void TList::Delete(int index) {
    if (index < 0 || index >= Count())
        Error("List index out of bounds", index);
    items_.erase(items_.begin() + index);
    ++changes_;
}

int TList::IndexOf(void* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Takes out the first match only and returns the index it had, or -1 when absent.
int TList::Remove(void* item) {
    const int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
    return index;
}

void TList::Clear() {
    items_.clear();
    ++changes_;
}

void TList::Pack() {
    items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
    ++changes_;
}

void TList::Sort(TListSortCompare compare) {
    // Stable, so items that compare equal keep their order.
    std::stable_sort(items_.begin(), items_.end(),
                     [compare](void* a, void* b) { return compare(a, b) < 0; });
    ++changes_;
}
