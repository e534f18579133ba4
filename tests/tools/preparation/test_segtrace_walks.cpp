// segtrace's terrain walks, called directly on small grids.
#include "tools/preparation/segtrace/terrain_walks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using segtrace::TerrainGrid;

TerrainGrid grid(int ix, int jx, float h, int m) {
    TerrainGrid g;
    g.ixrt = ix;
    g.jxrt = jx;
    const auto n = static_cast<std::size_t>(ix * jx);
    g.height.assign(n, h);
    g.mask.assign(n, m);
    g.mask_search.assign(n, -999);
    return g;
}

void set(TerrainGrid &g, int i, int j, float h, int m) {
    g.height[g.at(i, j)] = h;
    g.mask[g.at(i, j)] = m;
}

TEST(SegtraceFindnext, LastLowNeighbourWinsOtherwiseTheHighest) {
    // One interior cell: W and S lie lower, S comes later in the order.
    auto g = grid(3, 3, 10.f, -99);
    set(g, 2, 2, 5.f, -99);
    set(g, 1, 2, 4.f, 11);
    set(g, 2, 1, 3.f, 12);
    g.mask_search[g.at(1, 2)] = g.mask_search[g.at(2, 1)] = 1;
    segtrace::findnext(g, 2, 2);
    EXPECT_EQ(g.mask[g.at(2, 2)], 12);
    EXPECT_EQ(g.mask_search[g.at(2, 2)], 1);

    // Nothing lower: the highest neighbour, the earlier on ties (SE before E).
    auto h = grid(3, 3, 9.f, -99);
    set(h, 2, 2, 1.f, -99);
    set(h, 2, 3, 6.f, 1);
    set(h, 3, 1, 12.f, 21);
    set(h, 3, 2, 12.f, 22);
    h.mask_search.assign(9, 1);
    h.mask_search[h.at(2, 2)] = -999;
    segtrace::findnext(h, 2, 2);
    EXPECT_EQ(h.mask[h.at(2, 2)], 21);
}

TEST(SegtraceFindnext, ProcessesUnsearchedNeighboursFirstDownAChain) {
    auto g = grid(5, 3, 10.f, -99);
    set(g, 2, 2, 5.f, -99);
    set(g, 3, 2, 4.f, -99);
    set(g, 4, 2, 3.f, -99);
    set(g, 5, 2, 2.f, 30);
    g.mask_search[g.at(5, 2)] = 1;
    segtrace::findnext(g, 2, 2);
    for (int i : {2, 3, 4}) {
        EXPECT_EQ(g.mask[g.at(i, 2)], 30) << i;
        EXPECT_EQ(g.mask_search[g.at(i, 2)], 1) << i;
    }
    // A boundary cell gets -1, a cell at -1 or above is only marked.
    set(g, 1, 1, 0.f, 7);
    segtrace::findnext(g, 1, 1);
    EXPECT_EQ(g.mask[g.at(1, 1)], -1);
}

TEST(SegtraceSearchrtnext, SpreadsFromEveryCellBelowMinusOne) {
    auto g = grid(5, 3, 10.f, 0);
    std::vector<int> rt(15, -99);
    g.height[g.at(2, 2)] = 5.f;
    g.height[g.at(3, 2)] = 4.f;
    g.height[g.at(4, 2)] = 3.f;
    rt[g.at(4, 2)] = 8;
    segtrace::searchrtnext(g, rt);
    const std::vector<int> expect{-1, -1, -1, -1, -1, -1, 8, 8, 8, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(rt, expect);
}

TEST(SegtraceFindnext0, SteepestDescentEndsAtAValueTheBoundaryOrAPit) {
    struct Case {
        const char *name;
        int end_mask; // the boundary cell (4,2) at the bottom of the path
        int expect;   // what (2,2) and (3,2) end with
    };
    for (const Case c : {Case{"segment", 7, 7}, Case{"boundary below -1", -99, -1}}) {
        auto g = grid(4, 4, 10.f, -99);
        set(g, 2, 2, 5.f, -99);
        set(g, 3, 2, 3.f, -99);
        set(g, 4, 2, 1.f, c.end_mask);
        set(g, 4, 1, 2.f, 40); // lower than (3,2) but not its lowest
        segtrace::findnext0(g, 2, 2);
        EXPECT_EQ(g.mask[g.at(2, 2)], c.expect) << c.name;
        EXPECT_EQ(g.mask[g.at(3, 2)], c.expect) << c.name;
    }
    auto pit = grid(4, 4, 10.f, -99);
    set(pit, 2, 3, 0.f, -99);
    segtrace::findnext0(pit, 2, 3);
    EXPECT_EQ(pit.mask[pit.at(2, 3)], -99);
}

TEST(SegtraceFindup, SpreadsUpslopeAndWritesTheCheckGrid) {
    auto g = grid(5, 3, 0.f, -99);
    std::vector<int> rt(15, -99);
    g.height[g.at(2, 2)] = 1.f;
    g.height[g.at(3, 2)] = 2.f;
    g.height[g.at(4, 2)] = 3.f;
    g.height[g.at(5, 2)] = 5.f;
    rt[g.at(2, 2)] = 6;
    std::filesystem::remove("segmsk_check.nc");
    segtrace::searchrtup(g, rt);
    EXPECT_EQ(rt[g.at(3, 2)], 6);
    EXPECT_EQ(rt[g.at(4, 2)], 6);
    EXPECT_EQ(rt[g.at(5, 2)], -1);  // reached, and on the boundary
    EXPECT_EQ(rt[g.at(1, 2)], -99); // lower: not reached
    EXPECT_TRUE(std::filesystem::exists("segmsk_check.nc"));

    // A start without a segment spreads nothing.
    auto h = grid(4, 4, 1.f, -99);
    segtrace::findup(h, 2, 2);
    EXPECT_EQ(h.mask, std::vector<int>(16, -99));
}

TEST(SegtraceWalks, FieldsOfAnotherSizeAreRefused) {
    auto g = grid(3, 3, 1.f, -99);
    g.height.resize(4);
    EXPECT_THROW(segtrace::findnext(g, 2, 2), std::invalid_argument);
    EXPECT_THROW(segtrace::findup(g, 2, 2), std::invalid_argument);
}

} // namespace
