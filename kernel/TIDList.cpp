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

void TIDList::AddUnique(int id) {
    if (IndexOf(id) < 0)
        Add(id);
}

int TIDList::AddUniqueFrom(const TIDList& other) {
    for (int i = 0; i < other.Count(); ++i)
        AddUnique(other.Get(i));
    return other.Count();
}
