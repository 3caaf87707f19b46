/*
 * Checks which indexes TList rejects and how search, removal, packing and sorting treat its
 * entries, which are small integers cast to pointers.
 */
#include "platform/vcl/TList.h"

#include <gtest/gtest.h>

namespace {

int CompareInts(void* a, void* b) {
    const auto x = reinterpret_cast<intptr_t>(a);
    const auto y = reinterpret_cast<intptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void* P(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

TEST(TList, IndexErrorsRaiseForEveryBadIndex) {
    TList list;
    list.Add(P(1));
    for (const int bad : {-1, 1, 100}) {
        EXPECT_THROW(list.Get(bad), EListError) << bad;
        EXPECT_THROW(list.Delete(bad), EListError) << bad;
        EXPECT_THROW(list.Put(bad, nullptr), EListError) << bad;
    }
    EXPECT_THROW(list.Insert(2, nullptr), EListError);
    // With one entry, index 1 is past the end for Get, Delete and Put, but Insert accepts it and
    // appends.
    EXPECT_NO_THROW(list.Insert(1, P(2)));
}

TEST(TList, OrderSortRemoveAndPack) {
    TList list;
    for (const intptr_t v : {5, 3, 0, 4, 3})
        list.Add(P(v));
    EXPECT_EQ(list.IndexOf(P(3)), 1);
    EXPECT_EQ(list.Remove(P(3)), 1);
    EXPECT_EQ(list.Remove(P(42)), -1);
    // Remove took only the first 3, leaving 5, 0, 4, 3. Pack drops the null entry made from 0, and
    // the rest sorts to 3, 4, 5.
    list.Pack();
    ASSERT_EQ(list.Count(), 3);
    list.Sort(CompareInts);
    EXPECT_EQ(list.Get(0), P(3));
    EXPECT_EQ(list.Get(2), P(5));
}

} // namespace
