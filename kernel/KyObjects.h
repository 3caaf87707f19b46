// A list of plain KyObject items with copy and title lookups.
#pragma once

#include "kernel/KyClassAdapter.h"

class KyObjects : public KyClassAdapter<KyObject> {
public:
    KyObjects() = default;
    explicit KyObjects(const std::string& name) : KyClassAdapter<KyObject>(name) {}

    // Appends a new item with the other's Flags, Name and Title.
    void AddCopy(const KyObject* item);
    void Assign(const KyObjects& other);
    // AddCopy of every item of other whose Title no item here has.
    void AddMissing(const KyObjects& other);
    KyObject* FindByTitle(const std::string& title) const;
    int IndexOf(const std::string& name, const std::string& title) const;
    bool DeleteItem(const std::string& name, const std::string& title);
};
