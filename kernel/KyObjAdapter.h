// A named KyObject that owns an ordered list of items; its name doubles as the registry key,
// ini section or table name the list is stored under. Items are deleted with the class the
// list was made for (see KyClassAdapter), so the items need no virtual destructor.
#pragma once

#include "kernel/KyObject.h"
#include "platform/vcl/TList.h"

class KyObjAdapter : public KyObject {
public:
    KyObjAdapter() : KyObjAdapter(std::string()) {}
    explicit KyObjAdapter(const std::string& name) : KyObjAdapter(name, &DeleteObject) {}
    ~KyObjAdapter();
    KyObjAdapter(const KyObjAdapter&) = delete;
    KyObjAdapter& operator=(const KyObjAdapter&) = delete;

    int Count() const { return Items.Count(); }
    // Null when index is not below Count; an index below 0 raises EListError.
    KyObject* Get(int index) const;
    // The list owns the item from now on; a null item is not taken (-1).
    int Add(KyObject* item);
    // First item, in list order, whose Name equals the text byte for byte.
    KyObject* Find(const std::string& name) const;
    KyObject* FindById(int id) const;
    // Takes the item out without deleting it.
    void Remove(KyObject* item);
    void ClearList();
    void Delete(int index);
    void Clear();

protected:
    using ItemDeleter = void (*)(KyObject*);
    KyObjAdapter(const std::string& name, ItemDeleter deleter)
        : KyObject(name), deleter_(deleter) {}

private:
    static void DeleteObject(KyObject* item) { delete item; }

    TList Items;
    ItemDeleter deleter_;
};
