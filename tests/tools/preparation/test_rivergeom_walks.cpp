// rivergeom's library called directly: the shape file's river points and
// their placement, the outline form of the mapping (shape2model), the walks
// and outline helpers that the tool keeps but does not take.
#include "tools/preparation/rivergeom/network_walks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/fixtures.hpp"

namespace {

using rivergeom::ChannelNet;
using tavren::testing::fixture;

TEST(RivergeomPoints, ReadShapeTakesEveryNumericTypeAndShiftsWesternLongitudes) {
    testing::internal::CaptureStdout();
    const auto r = rivergeom::read_shape(fixture("rg_points.nc").string(), 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" lat lon points =            3"), std::string::npos) << out;
    EXPECT_NE(out.find(" nbasin       =            3"), std::string::npos) << out;
    EXPECT_EQ(r.num_points, 3);
    EXPECT_EQ(r.num_features, 2);
    EXPECT_EQ(r.width, (std::vector<float>{2.5f, 4.0f}));
    EXPECT_EQ(r.depth, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(r.lon, (std::vector<float>{260.0f, 0.0f, 359.0f}));
    EXPECT_EQ(r.seg, (std::vector<int>{0, 1, 2, 0}));
}

TEST(RivergeomPointsDeath, ReadShapeStopsOnAMissingVariable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(rivergeom::read_shape(fixture("rg_points_noseg.nc").string(), 1),
                testing::ExitedWithCode(1), "rg_points_noseg.nc has no variable segments");
}

TEST(RivergeomPoints, FeaturePointsTakeExtentPlusOneCutToThePoints) {
    rivergeom::ShapeRivers r;
    r.num_points = 10;
    for (const auto &[s, c, first, last] :
         {std::tuple{0, 3, 1LL, 4LL}, std::tuple{7, 3, 8LL, 10LL}, std::tuple{-2, 3, 1LL, 2LL},
          std::tuple{12, 0, 13LL, 10LL}, std::tuple{2147483647, 5, 2147483648LL, 10LL}}) {
        r.seg = {s, c};
        const auto [a, b] = rivergeom::feature_points(r, 0);
        EXPECT_EQ(a, first) << s << " " << c;
        EXPECT_EQ(b, last) << s << " " << c;
    }
}

// A latitude-longitude land grid from (0, 0) to (10, 10) degrees, routing
// cells of one degree (dxrt 1000 m), routing cell (1, 1) on the first land
// cell.
rivergeom::MapInfo degree_grid() {
    rivergeom::MapInfo m;
    m.project = "CE";
    m.dxkm = 1.0f;
    m.maxlat = m.maxlon = 10.0f;
    return m;
}

TEST(RivergeomPoints, PlacePointRoundsToTheNearestInnerCell) {
    struct Case {
        const char *name;
        float lat, lon;
        bool placed;
        int i, j;
    };
    const Case cases[] = {
        {"x 1.5 gives column 2", 2.0f, 0.5f, true, 2, 3},
        {"x 1.49 gives column 1, the outer ring", 2.0f, 0.49f, false, 0, 0},
        {"x 5.5 gives column 6, the outer ring", 2.0f, 4.5f, false, 0, 0},
        {"x 5.49 gives column 5", 4.49f, 4.49f, true, 5, 5},
        {"north of the extent", 10.5f, 2.0f, false, 0, 0},
        {"NaN latitude", NAN, 2.0f, false, 0, 0},
    };
    const auto m = degree_grid();
    for (const auto &c : cases) {
        int i = 0, j = 0;
        EXPECT_EQ(rivergeom::place_point(m, 6, 6, c.lat, c.lon, i, j), c.placed) << c.name;
        if (c.placed) {
            EXPECT_EQ(i, c.i) << c.name;
            EXPECT_EQ(j, c.j) << c.name;
        }
    }
    // A grid west of 0 degrees (longitudes -100 to -90, bounds shifted to 260
    // and 270): a point at -95 (265) lands in column 6 (and at 3 degrees
    // north in row 4) for both plain-difference projections.
    auto w = degree_grid();
    w.lon1 = -100.0f;
    w.minlon = 260.0f;
    w.maxlon = 270.0f;
    for (const char *proj : {"CE", "ME"}) {
        w.project = proj;
        w.dxkm = w.project == "CE" ? 1.0f : 111.19f;
        int i = 0, j = 0;
        EXPECT_TRUE(rivergeom::place_point(w, 12, 12, 3.0f, 265.0f, i, j)) << proj;
        EXPECT_EQ(i, 6) << proj;
        EXPECT_EQ(j, 4) << proj;
    }
}

// An 8 x 8 grid of basin 1 with its representative cell at (7, 7); (2, 4)
// lies in basin 2, which has none.
rivergeom::RiverGrids outline_grids() {
    rivergeom::RiverGrids g;
    g.ixrt = g.jxrt = 8;
    g.basinmask.assign(64, 1);
    g.basinmask[3 * 8 + 1] = 2;
    g.b2i = {7, -999};
    g.b2j = {7, -999};
    for (auto *v : {&g.width2d0, &g.depth2d0, &g.width2d, &g.depth2d})
        v->assign(64, 0.0f);
    g.width2d[63] = 7.0f; // a starting value nothing reaches
    return g;
}
float cell(const std::vector<float> &v, int i, int j) {
    return v[static_cast<std::size_t>((j - 1) * 8 + (i - 1))];
}
// A point at the centre of routing cell (i, j) of the degree grid.
void add_point(rivergeom::ShapeRivers &r, int i, int j) {
    r.lat.push_back(static_cast<float>(j - 1));
    r.lon.push_back(static_cast<float>(i - 1));
    ++r.num_points;
}

TEST(RivergeomOutline, Shape2modelAddsEveryOutlineCellOfABasinToItsChannelCell) {
    rivergeom::ShapeRivers r;
    // Feature 1 (width 10, depth 1): cells (2,2), (4,2), (4,4), closed into
    // a triangle: (3,2) and (4,3) join them, (3,3) joins the last to the
    // first; six cells of basin 1.
    for (const auto &[i, j] : {std::pair{2, 2}, std::pair{4, 2}, std::pair{4, 4}})
        add_point(r, i, j);
    // Feature 2 (width 40, depth 4): (2,4) and (4,2), joined through (3,3);
    // its box holds feature 1's cells, cleared before; (2,4) lies in a basin
    // without a channel cell: two cells count. Its list runs one past the
    // points, which loses only that index.
    for (const auto &[i, j] : {std::pair{2, 4}, std::pair{4, 2}})
        add_point(r, i, j);
    r.num_features = 2;
    r.width = {10.0f, 40.0f};
    r.depth = {1.0f, 4.0f};
    r.seg = {0, 2, 3, 2};
    auto g = outline_grids();
    testing::internal::CaptureStdout();
    rivergeom::shape2model(g, r, degree_grid());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" map%minlat, map%minlon = "), std::string::npos) << out;
    EXPECT_EQ(out.find("check:"), std::string::npos) << out;
    // (6 x 10 + 2 x 40) / 8 and (6 x 1 + 2 x 4) / 8.
    EXPECT_FLOAT_EQ(cell(g.width2d, 7, 7), 17.5f);
    EXPECT_FLOAT_EQ(cell(g.depth2d, 7, 7), 1.75f);
    EXPECT_EQ(cell(g.width2d, 8, 8), 7.0f);
    // Point cells take their last feature's values; joining cells none.
    EXPECT_EQ(cell(g.width2d0, 2, 2), 10.0f);
    EXPECT_EQ(cell(g.width2d0, 4, 2), 40.0f);
    EXPECT_EQ(cell(g.depth2d0, 4, 2), 4.0f);
    EXPECT_EQ(cell(g.width2d0, 3, 3), 0.0f);
}

TEST(RivergeomOutline, Shape2modelReportsALongFeatureAndSkipsUnplacedOnes) {
    rivergeom::ShapeRivers r;
    for (int p = 0; p < 1001; ++p)
        add_point(r, 3, 3);
    add_point(r, 1, 1); // the outer ring: no cell
    r.num_features = 2;
    r.width = {5.0f, 9.0f};
    r.depth = {0.5f, 0.9f};
    r.seg = {0, 1000, 1001, 0};
    auto g = outline_grids();
    testing::internal::CaptureStdout();
    rivergeom::shape2model(g, r, degree_grid());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" check: count0, seg(1,i), seg(2,i)         1001           0        1000"),
              std::string::npos)
        << out;
    EXPECT_EQ(cell(g.width2d, 7, 7), 5.0f);
    EXPECT_EQ(cell(g.width2d0, 1, 1), 0.0f);
    // Grids or tables of the wrong size are refused.
    g.width2d.pop_back();
    EXPECT_THROW(rivergeom::shape2model(g, r, degree_grid()), std::invalid_argument);
}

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
