// The typed form of KyObjAdapter: every item is a T and is deleted as a T.
#pragma once

#include "kernel/KyObjAdapter.h"

template <class T> class KyClassAdapter : public KyObjAdapter {
public:
    KyClassAdapter() : KyObjAdapter(std::string(), &DeleteItemAs) {}
    explicit KyClassAdapter(const std::string& name) : KyObjAdapter(name, &DeleteItemAs) {}

    T* Get(int index) const { return static_cast<T*>(KyObjAdapter::Get(index)); }
    T* Find(const std::string& name) const { return static_cast<T*>(KyObjAdapter::Find(name)); }
    T* FindById(int id) const { return static_cast<T*>(KyObjAdapter::FindById(id)); }

private:
    static void DeleteItemAs(KyObject* item) { delete static_cast<T*>(item); }
};
