// A phrase trace's pair filter: it holds every pair it was made of, in one line or in many,
// turns away nearly every other pair, and a filter of no pairs holds none.
#include "core/KyPairFilter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint64_t> RandomPairs(size_t count, unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> pairs(count);
    for (uint64_t& pair : pairs)
        pair = random();
    return pairs;
}

TEST(KyPairFilter, HoldsItsPairsAndTurnsAwayNearlyAllOthers) {
    struct Case {
        std::string name;
        size_t pairs;
        size_t lines;
    };
    // The line counts fit twelve bits a pair, rounded up to lines of 512 bits: 42 pairs take 504
    // and stay in one line, 43 take 516 and need two, 8000 take 96000, or 187.5 lines.
    const std::vector<Case> cases = {
        {"one pair", 1, 1},           {"a line full", 42, 1},
        {"one past a line", 43, 2},   {"a document's worth", 300, 8},
        {"a long text's", 8000, 188},
    };
    for (const Case& c : cases) {
        const std::vector<uint64_t> pairs = RandomPairs(c.pairs, 7);
        const std::vector<uint8_t> filter = MakePairFilter(pairs);
        ASSERT_EQ(PairFilterLines(c.pairs), c.lines) << c.name;
        ASSERT_EQ(filter.size(), c.lines * kPairFilterLine) << c.name;
        for (const uint64_t pair : pairs) {
            ASSERT_TRUE(PairFilterMayHold(filter.data(), c.lines, {pair})) << c.name;
            EXPECT_LT(PairFilterLineOf(pair, c.lines), c.lines) << c.name;
        }
        EXPECT_TRUE(PairFilterMayHold(filter.data(), c.lines, pairs)) << c.name;
        size_t passed = 0;
        // A seed other than the filter's 7 gives pairs that were not put in; fewer than 20000 / 25
        // = 800 of them, under 4%, may pass by chance.
        const std::vector<uint64_t> others = RandomPairs(20000, 11);
        for (const uint64_t other : others)
            passed += PairFilterMayHold(filter.data(), c.lines, {other});
        EXPECT_LT(passed, others.size() / 25) << c.name;
    }
}

TEST(KyPairFilter, AFilterOfNoPairsHoldsNone) {
    EXPECT_EQ(PairFilterLines(0), 0u);
    const std::vector<uint8_t> filter = MakePairFilter({});
    EXPECT_TRUE(filter.empty());
    // An empty vector's data() may be null, so the zero line count has to decide without a read.
    // Asking for no pairs succeeds, since none is missing.
    EXPECT_FALSE(PairFilterMayHold(filter.data(), 0, {WordPair(1, 2)}));
    EXPECT_TRUE(PairFilterMayHold(filter.data(), 0, {}));
    // The first word fills the high 32 bits, so the same two words in the other order make a
    // different pair.
    EXPECT_EQ(WordPair(1, 2), (uint64_t{1} << 32) | 2);
}

} // namespace
