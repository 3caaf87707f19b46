// The class library's pointer list. Index errors raise EListError, which the kernel turns
// into a status at its boundary.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class EListError : public std::runtime_error {
public:
    explicit EListError(const std::string& message) : std::runtime_error(message) {}
};

using TListSortCompare = int (*)(void* item1, void* item2);

class TList {
public:
    TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;
    virtual ~TList();

    int Count() const { return static_cast<int>(items_.size()); }
    // Room for this many items, so that adding up to it moves nothing.
    void SetCapacity(int capacity);
    // Raises EListError for an index outside 0..Count-1.
    void* Get(int index) const {
        if (index < 0 || index >= Count()) {
            IndexError(index);
            return nullptr;
        }
        return items_[static_cast<size_t>(index)];
    }
    void Put(int index, void* item);
    int Add(void* item) {
        items_.push_back(item);
        ++changes_;
        return Count() - 1;
    }
    // Exchanges the items with other's without moving any.
    void Swap(TList& other) noexcept {
        items_.swap(other.items_);
        ++changes_;
        ++other.changes_;
    }
    // The same items as other's, in one copy.
    void Assign(const TList& other) {
        items_ = other.items_;
        ++changes_;
    }
    void Insert(int index, void* item);
    void Delete(int index);
    int IndexOf(void* item) const;
    int Remove(void* item);
    void Clear();
    void Pack();
    void Sort(TListSortCompare compare);

protected:
    // The items in order, for derived lists' passes over all of them without index checks.
    void* const* Items() const { return items_.data(); }
    // Exactly count items, those added empty, for a derived list to fill in one pass.
    void Resize(int count) {
        items_.resize(static_cast<size_t>(count < 0 ? 0 : count));
        ++changes_;
    }
    void** MutableItems() {
        ++changes_;
        return items_.data();
    }
    // Grows with every change of the items, so a derived list can tell that what it keeps
    // beside them is still theirs.
    uint64_t Changes() const { return changes_; }
    // Raises EListError with the message and the offending value.
    [[noreturn]] virtual void Error(const std::string& message, int data) const;

private:
    // Error for the index; past it only when an override of Error returns.
    void IndexError(int index) const;

    std::vector<void*> items_;
    uint64_t changes_ = 0;
};
