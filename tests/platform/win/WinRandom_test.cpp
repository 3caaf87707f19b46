#include "platform/win/WinRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(WinRandomTest, GivesTheSizeAskedForIncludingLargeReads) {
    for (const size_t size : {size_t{0}, size_t{1}, size_t{16}, size_t{256}, size_t{100000}})
        EXPECT_EQ(RandomByteString(size).size(), size) << size;
}

TEST(WinRandomTest, SuccessiveDrawsDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(RandomByteString(16));
    EXPECT_EQ(seen.size(), 100u);
}

TEST(WinRandomTest, EveryByteValueTurnsUpInALargeDraw) {
    // A million bytes miss a value by chance with a probability far below 1e-1000.
    const std::string bytes = RandomByteString(1 << 20);
    std::set<unsigned char> values(bytes.begin(), bytes.end());
    EXPECT_EQ(values.size(), 256u);
}

} // namespace
