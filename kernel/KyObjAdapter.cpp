#include "kernel/KyObjAdapter.h"

KyObjAdapter::~KyObjAdapter() {
    Clear();
}

KyObject* KyObjAdapter::Get(int index) const {
    if (index >= Count())
        return nullptr;
    return static_cast<KyObject*>(Items.Get(index));
}

int KyObjAdapter::Add(KyObject* item) {
    if (!item)
        return -1;
    return Items.Add(item);
}

KyObject* KyObjAdapter::Find(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        KyObject* item = Get(i);
        if (item->Name == name)
            return item;
    }
    return nullptr;
}

KyObject* KyObjAdapter::FindById(int id) const {
    for (int i = 0; i < Count(); ++i) {
        KyObject* item = Get(i);
        if (item->Id == id)
            return item;
    }
    return nullptr;
}

void KyObjAdapter::Remove(KyObject* item) {
    Items.Remove(item);
}

void KyObjAdapter::ClearList() {
    Items.Clear();
}

void KyObjAdapter::Delete(int index) {
    KyObject* item = Get(index);
    if (!item)
        return;
    Items.Delete(index);
    deleter_(item);
}

void KyObjAdapter::Clear() {
    // Front first, as items expect, but the pointers leave the list before any is deleted:
    // deleting slot 0 again and again would move every other pointer each time.
    TList items;
    items.Swap(Items);
    for (int i = 0; i < items.Count(); ++i)
        deleter_(static_cast<KyObject*>(items.Get(i)));
}
