// A set of record IDs that grows while a result is gathered, to keep each ID once: a byte per
// ID up to a bound (record IDs are small and dense), a hash set beyond it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

class IdsSeen {
public:
    // Whether the ID was not in the set yet; puts it in.
    bool Insert(int id) {
        if (id >= 0 && id < kDenseLimit) {
            const auto index = static_cast<size_t>(id);
            if (index >= dense_.size())
                dense_.resize(std::max(index + 1, dense_.size() * 2));
            const bool added = dense_[index] == 0;
            dense_[index] = 1;
            return added;
        }
        return sparse_.insert(id).second;
    }

private:
    static constexpr int kDenseLimit = 1 << 26;
    std::vector<uint8_t> dense_;
    std::unordered_set<int> sparse_;
};
