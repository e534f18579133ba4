// rivergeom's walks and outline helpers that the tool keeps but does not
// take, called directly.
#include "tools/preparation/rivergeom/network_walks.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using rivergeom::ChannelNet;

// A chain of nodes along row 1, node k in column k.
ChannelNet chain(std::vector<int> tonode, std::vector<float> w, std::vector<float> d) {
    ChannelNet n;
    n.ixrt = static_cast<int>(tonode.size());
    n.jxrt = 1;
    for (int k = 1; k <= n.ixrt; ++k) {
        n.chanxi.push_back(k);
        n.chanyj.push_back(1);
    }
    n.tonode = std::move(tonode);
    n.masksave.assign(n.tonode.size(), 0);
    n.width2d = std::move(w);
    n.depth2d = std::move(d);
    return n;
}

TEST(RivergeomWalks, Findnext0FillsUpstreamOnly) {
    auto n = chain({2, 3, -1}, {0, 5, 0}, {2, 0, 0});
    rivergeom::findnext0(n, 1);
    EXPECT_EQ(n.width2d, (std::vector<float>{5, 5, 0}));
    EXPECT_EQ(n.depth2d, (std::vector<float>{2, 0, 0}));
    EXPECT_EQ(n.masksave, (std::vector<char>{1, 1, 1}));
    // A value at the outlet comes back up as the walk unwinds.
    auto m = chain({2, 3, -1}, {0, 0, 7}, {0, 0, 0});
    rivergeom::findnext0(m, 1);
    EXPECT_EQ(m.width2d, (std::vector<float>{7, 7, 7}));
    // A marked start is not walked again.
    m.width2d = {0, 0, 9};
    rivergeom::findnext0(m, 1);
    EXPECT_EQ(m.width2d, (std::vector<float>{0, 0, 9}));
}

TEST(RivergeomWalks, FindnextOldLowersUpstream) {
    auto n = chain({2, 3, -1}, {8, 0, 3}, {0, 4, 0});
    rivergeom::findnext_old(n, 1);
    EXPECT_EQ(n.width2d, (std::vector<float>{3, 3, 3}));
    EXPECT_EQ(n.depth2d, (std::vector<float>{4, 4, 4}));
}

TEST(RivergeomWalks, Findnext2TakesTheFirstPresentValueDownstream) {
    auto n = chain({2, 3, 4, -1}, {4, 0, 0, 9}, {1, 0, 0, 6});
    rivergeom::findnext2(n, 1);
    EXPECT_EQ(n.width2d, (std::vector<float>{9, 9, 9, 9}));
    EXPECT_EQ(n.depth2d, (std::vector<float>{6, 6, 6, 6}));
    EXPECT_EQ(n.masksave, (std::vector<char>{1, 1, 1, 0}));
    // Nothing present downstream: the missing outlet value comes back up.
    auto m = chain({2, -1}, {4, 0}, {1, 0});
    rivergeom::findnext2(m, 1);
    EXPECT_EQ(m.width2d, (std::vector<float>{0, 0}));
    // A downstream node past the table, or a node off the grid, ends the walk.
    auto o = chain({5, -1}, {4, 2}, {1, 1});
    rivergeom::findnext2(o, 1);
    EXPECT_EQ(o.width2d, (std::vector<float>{4, 2}));
    o.tonode = {2, -1};
    o.chanxi[1] = 7;
    rivergeom::findnext2(o, 1);
    EXPECT_EQ(o.width2d, (std::vector<float>{4, 2}));
}

TEST(RivergeomWalksDeath, Findnext2RefusesACycle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto n = chain({2, 1}, {0, 0}, {0, 0});
    EXPECT_EXIT(rivergeom::findnext2(n, 1), testing::ExitedWithCode(1), "cycle through node");
}

TEST(RivergeomOutline, CheckmaskMarksTheOutsideOfAnOutline) {
    const std::vector<int> start{0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    const std::vector<int> expect{-1, -1, -1, -1, -1, -1, 1, 0, 1, -1, -1, -1, -1, -1, -1};
    for (const auto &[i1, i2, j1, j2] : {std::tuple{1, 5, 1, 3}, std::tuple{-3, 99, 0, 40}}) {
        auto g = start;
        rivergeom::checkmask(g, 5, 3, i1, i2, j1, j2);
        EXPECT_EQ(g, expect) << i1 << " " << i2;
    }
}

TEST(RivergeomOutline, CheckallpathsJoinsCellsByAStaircase) {
    auto marked = [](const std::vector<int> &m) {
        std::set<std::pair<int, int>> s;
        for (int k = 0; k < 36; ++k)
            if (m[static_cast<std::size_t>(k)] == 1)
                s.insert({k % 6 + 1, k / 6 + 1});
        return s;
    };
    struct Case {
        const char *name;
        std::vector<int> li, lj;
        std::set<std::pair<int, int>> expect;
    };
    const Case cases[] = {
        {"staircase", {1, 4}, {1, 3}, {{1, 1}, {2, 2}, {3, 3}, {4, 3}}},
        {"target off grid", {1, 7}, {1, 7}, {{1, 1}}},
        {"too far apart", {1, 1200}, {1, 1}, {{1, 1}}},
        {"one cell", {2}, {2}, {{2, 2}}},
        {"start off grid", {0, 2}, {1, 2}, {}},
    };
    for (const auto &c : cases) {
        std::vector<int> mask(36, 0);
        rivergeom::checkallpaths(mask, 6, 6, c.li, c.lj, 1, 2);
        EXPECT_EQ(marked(mask), c.expect) << c.name;
    }
}

} // namespace
