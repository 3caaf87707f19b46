/*
 * Copies and searches lists of plain items by linear scans with exact, case-sensitive comparison,
 * the first match winning.
 */
#include "kernel/KyObjects.h"

void KyObjects::AddCopy(const KyObject* item) {
    Add(new KyObject(item));
}

void KyObjects::Assign(const KyObjects& other) {
    Clear();
    for (int i = 0; i < other.Count(); ++i)
        AddCopy(other.Get(i));
}

void KyObjects::AddMissing(const KyObjects& other) {
    for (int i = 0; i < other.Count(); ++i) {
        const KyObject* item = other.Get(i);
        // The search also sees copies added by earlier turns, so two items of other with the same
        // Title yield one copy.
        if (!FindByTitle(item->Title))
            AddCopy(item);
    }
}

KyObject* KyObjects::FindByTitle(const std::string& title) const {
    for (int i = 0; i < Count(); ++i)
        if (Get(i)->Title == title)
            return Get(i);
    return nullptr;
}

int KyObjects::IndexOf(const std::string& name, const std::string& title) const {
    for (int i = 0; i < Count(); ++i)
        if (Get(i)->Name == name && Get(i)->Title == title)
            return i;
    return -1;
}

bool KyObjects::DeleteItem(const std::string& name, const std::string& title) {
    const int index = IndexOf(name, title);
    if (index < 0)
        return false;
    // Delete also frees the item, so pointers to it become invalid; later duplicates stay.
    Delete(index);
    return true;
}
