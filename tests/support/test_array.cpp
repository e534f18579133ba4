/*
 * Checks how the array templates map indices to storage, report their bounds and treat an empty
 * extent. Writing through indices and reading through data() exposes the memory order.
 */
#include "support/array.hpp"

#include <gtest/gtest.h>

using tavren::Array2;
using tavren::Array3;

TEST(Array, FirstIndexFastestFromOne) {
    Array2<int> a(3, 2);
    int k = 0;
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i)
            a(i, j) = k++;
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(a.data()[n], n);
    EXPECT_EQ(a.extent(1), 3);
    EXPECT_EQ(a.extent(2), 2);
    EXPECT_TRUE(a.allocated());
}

TEST(Array, OtherLowerBoundsAndThirdIndexSlowest) {
    Array3<float> a;
    EXPECT_FALSE(a.allocated());
    a.allocate_bounds({{{0, 2}, {-1, 1}, {1, 2}}}, 7.0f);
    EXPECT_EQ(a.size(), 18u);
    EXPECT_EQ(a(0, -1, 1), 7.0f);
    a(2, 1, 2) = 1.0f;
    // The extents are 3, 3 and 2, so (2, 1, 2) lies at 2 + 2*3 + 1*9 = 17, the last element.
    EXPECT_EQ(a.data()[17], 1.0f);
    a(1, -1, 2) = 2.0f;
    EXPECT_EQ(a.data()[9 + 1], 2.0f);
    EXPECT_EQ(a.lbound(2), -1);
    EXPECT_EQ(a.ubound(1), 2);
}

// An array of size zero still counts as allocated, unlike a default-constructed one.
TEST(Array, EmptyExtentIsAllowed) {
    tavren::Array1<double> a(0);
    EXPECT_TRUE(a.allocated());
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.extent(1), 0);
}

#ifdef TAVREN_BOUNDS_CHECK
TEST(Array, CheckedBuildRejectsOutOfRange) {
    Array2<int> a(3, 2);
    EXPECT_THROW(a(0, 1), std::out_of_range);
    EXPECT_THROW(a(1, 3), std::out_of_range);
    EXPECT_NO_THROW(a(3, 2));
}
#endif
