// pondgen's clearing walk down a node chain, called directly.
#include "tools/preparation/pondgen/unmask.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
    const char *name;
    std::vector<int> tonode, nodexi, nodeyi;
    int start;
    std::vector<int> expect; // the 3 by 2 mask afterwards, i fastest
};

TEST(PondgenUnmask, ClearsTheDownstreamChainUpToItsEnd) {
    // Nodes 1..4 on a 3 by 2 grid; the mask starts at 5 everywhere.
    const Case cases[] = {
        // 1 -> 2 -> 3 -> outlet: the cells of 2 and 3 cleared, not 1's own.
        {"chain", {2, 3, -999, -999}, {1, 2, 3, 1}, {1, 1, 2, 2}, 1, {5, -9999, 5, 5, 5, -9999}},
        // 1 -> 2 -> 4, node 4 without a record.
        {"no record",
         {2, 4, -999, -999},
         {1, 2, 3, -999},
         {1, 1, 2, -999},
         1,
         {5, -9999, 5, 5, 5, 5}},
        // A cell index of 0 or off the grid ends the walk before its cell.
        {"zero index", {2, 3, -999, -999}, {1, 2, 0, 1}, {1, 1, 2, 2}, 1, {5, -9999, 5, 5, 5, 5}},
        {"off grid", {2, 3, -999, -999}, {1, 4, 3, 1}, {1, 1, 2, 2}, 1, {5, 5, 5, 5, 5, 5}},
        // A downstream id of 0 or past the table, a start that is no node.
        {"to zero", {0, 3, -999, -999}, {1, 2, 3, 1}, {1, 1, 2, 2}, 1, {5, 5, 5, 5, 5, 5}},
        {"to past end", {9, 3, -999, -999}, {1, 2, 3, 1}, {1, 1, 2, 2}, 1, {5, 5, 5, 5, 5, 5}},
        {"bad start", {2, 3, -999, -999}, {1, 2, 3, 1}, {1, 1, 2, 2}, 0, {5, 5, 5, 5, 5, 5}},
    };
    for (const auto &c : cases) {
        std::vector<int> mask(6, 5);
        pondgen::unmask({c.tonode, c.nodexi, c.nodeyi, mask, 3, 2}, c.start);
        EXPECT_EQ(mask, c.expect) << c.name;
    }
}

TEST(PondgenUnmaskDeath, ALoopEndsTheTool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<int> tonode{2, 1}, xi{1, 2}, yi{1, 1};
    std::vector<int> mask(6, 5);
    EXPECT_EXIT(pondgen::unmask({tonode, xi, yi, mask, 3, 2}, 1), testing::ExitedWithCode(1),
                "loops through node");
}

} // namespace
