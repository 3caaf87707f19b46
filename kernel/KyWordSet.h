// A dictionary list as a set for look-ups: built once, then only read. Every scanned word is
// looked up in two or three of them and every ending tried in one, so a look-up costs one
// hash over eight bytes at a time and mostly one compare, in a table without division.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStringList;

class KyWordSet {
public:
    KyWordSet() = default;
    // The list's strings, each once however often the list holds it.
    explicit KyWordSet(const TStringList& words);

    bool Contains(std::string_view word) const;
    bool Empty() const { return count_ == 0; }

private:
    struct Slot {
        uint64_t Hash = 0;
        uint32_t At = 0;     // in the pool
        uint32_t Length = 0; // of the word, plus one: 0 marks a free slot
    };
    static uint64_t HashOf(std::string_view word);
    // The slot holding the word, or the free one where it would go.
    size_t SlotOf(std::string_view word, uint64_t hash) const;
    void Insert(std::string_view word);

    std::string pool_;
    std::vector<Slot> slots_; // a power of two of them, at most half taken
    size_t count_ = 0;
};
