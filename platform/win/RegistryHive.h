// One hive of the registry in memory: a tree of keys and values, read from and written as the
// REGEDIT4 text of its file. Names and texts are code page 1251 here and UTF-8 in the file.
#pragma once

#include "platform/charset/Cp1251.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Items in the order they were added, found by name without regard to case.
template <class Item> class NamedList {
public:
    const std::vector<Item>& Items() const { return items_; }
    Item& At(size_t position) { return items_[position]; }

    const Item* Find(std::string_view name) const {
        const auto found = index_.find(name);
        return found == index_.end() ? nullptr : &items_[found->second];
    }
    Item* Find(std::string_view name) {
        const auto found = index_.find(name);
        return found == index_.end() ? nullptr : &items_[found->second];
    }
    // The name must not be taken.
    Item& Add(std::string_view name, Item item) {
        index_.emplace(std::string(name), items_.size());
        return items_.emplace_back(std::move(item));
    }
    bool Erase(std::string_view name) {
        const auto found = index_.find(name);
        if (found == index_.end())
            return false;
        const size_t position = found->second;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
        index_.erase(found);
        for (auto& entry : index_)
            entry.second -= entry.second > position ? 1 : 0;
        return true;
    }
    // Every item, the list left empty.
    std::vector<Item> Release() {
        std::vector<Item> items = std::move(items_);
        items_.clear();
        index_.clear();
        return items;
    }

private:
    struct CaseBlindLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const {
            return AnsiCompareText(a, b) < 0;
        }
    };
    std::vector<Item> items_;
    std::map<std::string, size_t, CaseBlindLess> index_; // name -> position in items_
};

struct RegistryValue {
    std::string Name; // empty for the default value
    DWORD Type = 0;
    std::string Data; // the bytes as stored: a text keeps its terminating zero
};

// A key with its values and sub-keys in the order they were first written. Names are
// compared without regard to case; the first spelling stays. Copies and destructors walk the
// tree with a list of their own, so a deep tree never runs the stack out.
class RegistryKey {
public:
    explicit RegistryKey(std::string name) : name_(std::move(name)) {}
    ~RegistryKey();
    RegistryKey(const RegistryKey& other);
    RegistryKey& operator=(const RegistryKey& other);
    RegistryKey(RegistryKey&&) noexcept = default;
    RegistryKey& operator=(RegistryKey&&) noexcept = default;

    const std::string& Name() const { return name_; }
    const std::vector<RegistryKey>& SubKeys() const { return subKeys_.Items(); }
    const std::vector<RegistryValue>& Values() const { return values_.Items(); }

    // Null when missing.
    const RegistryKey* FindSubKey(std::string_view name) const { return subKeys_.Find(name); }
    RegistryKey* FindSubKey(std::string_view name) { return subKeys_.Find(name); }
    const RegistryValue* FindValue(std::string_view name) const { return values_.Find(name); }

    // A new last sub-key; null when the name cannot be stored or is taken.
    RegistryKey* AddSubKey(std::string_view name);
    // Replaces the data of the value of that name in place or adds the value last; false when
    // the name cannot be stored.
    bool SetValue(std::string_view name, DWORD type, std::string data);
    // False when missing.
    bool DeleteValue(std::string_view name) { return values_.Erase(name); }
    bool DeleteSubKey(std::string_view name) { return subKeys_.Erase(name); }

private:
    RegistryKey(std::string name, NamedList<RegistryValue> values)
        : name_(std::move(name)), values_(std::move(values)) {}

    std::string name_;
    NamedList<RegistryValue> values_;
    NamedList<RegistryKey> subKeys_;
};

// A name the file can hold: it has a UTF-8 form and no control characters (a key name is
// also not empty and holds no "\").
bool IsStorableKeyName(std::string_view name);
bool IsStorableValueName(std::string_view name);

// The parts of a key path; leading, trailing and repeated "\" are folded.
std::vector<std::string> SplitKeyPath(std::string_view path);

struct HiveError {
    size_t Line = 0; // 1-based
    std::string What;
};

class RegistryHive {
public:
    // The deepest key below the root a hive holds, as Windows allows.
    static constexpr size_t kMaxKeyDepth = 512;

    // rootName is the first part of every key line: "HKEY_LOCAL_MACHINE".
    explicit RegistryHive(std::string rootName) : root_(std::move(rootName)) {}

    // Reads a file's text (LF or CR LF lines). What does not parse is left out and reported,
    // one error per damaged line (a key deeper than kMaxKeyDepth among them); an empty text
    // is an empty hive.
    static RegistryHive Parse(std::string rootName, std::string_view text,
                              std::vector<HiveError>& errors);
    // The file's text: CR LF lines, every key below the root in tree order.
    std::string Text() const;

    RegistryKey& Root() { return root_; }
    const RegistryKey& Root() const { return root_; }
    // The key at that path below the root (the root for an empty path); null when missing.
    const RegistryKey* Find(const std::vector<std::string>& path) const;
    RegistryKey* Find(const std::vector<std::string>& path);
    // The key at that path, made with its missing parents; null when a name cannot be stored
    // or the path is deeper than kMaxKeyDepth.
    RegistryKey* Create(const std::vector<std::string>& path, bool& created);

private:
    RegistryKey root_;
};
