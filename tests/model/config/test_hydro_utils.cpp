// Neighbour distances and cell areas of the land and routing grids, basin and
// node areas. Every case runs at each process count; each process checks the
// cells of its own block (halo included) against the value the whole grid
// gives for the same global cell, and counts the cells that differ.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/config/module_HYDRO_utils.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/wrong_cells.hpp"

using namespace module_HYDRO_utils;
using namespace module_mpp_land;
using module_RT_data::rt_domain;
using tavren::Array1;
using tavren::Array2;
using tavren::Array3;

namespace {

constexpr int di[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int dj[8] = {1, 1, 0, -1, -1, -1, 0, 1};

std::string geometry_coords() {
    return tavren::testing::fixture("coords.nc").string();
}

class Geometry : public ::testing::Test {
  protected:
    // Decomposes a land grid of gnx x gny cells with agg routing cells per
    // land cell and gives rt_domain(1) the block sizes and fresh arrays.
    static void decompose(int gnx, int gny, int agg, float dxrt) {
        int nx = gnx, ny = gny;
        mpp_land_par_ini(1, nx, ny, agg);
        auto &rt = rt_domain(1);
        rt = module_RT_data::rt_domain_record{};
        rt.ix = local_nx;
        rt.jx = local_ny;
        rt.ixrt = local_rt_nx;
        rt.jxrt = local_rt_ny;
        rt.XLAT.allocate(rt.ix, rt.jx);
        rt.XLONG.allocate(rt.ix, rt.jx);
        rt.dist_lsm.allocate(rt.ix, rt.jx, 9);
        rt.dist.allocate_bounds({{{1, rt.ixrt}, {1, rt.jxrt}, {1, 9}}}, -999.0f);
        auto &nl = module_namelist::nlst_rt(1);
        nl.DXRT = dxrt;
        nl.AGGFACTRT = agg;
    }
};

// Test of a cell of a local block: some slot differs from the global array
// at the same global cell (relative tolerance tol). For the wrong-cell
// counters, which visit the land block or the routing block, halo included.
tavren::testing::CellTest slots_differ(const Array3<float> &local, const Array3<float> &global,
                                       float tol) {
    return [&local, &global, tol](int i, int j, int gi, int gj) {
        for (int k = 1; k <= 9; ++k) {
            const float want = global(gi, gj, k);
            if (!(std::fabs(local(i, j, k) - want) <= tol * std::fabs(want)))
                return true;
        }
        return false;
    };
}

// The uniform grid of side s as the whole grid should hold it.
Array3<float> uniform_grid(int nx, int ny, float side, float diag) {
    Array3<float> g(nx, ny, 9);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            for (int k = 1; k <= 8; ++k) {
                const int ii = i + di[k - 1], jj = j + dj[k - 1];
                const bool inside = ii >= 1 && ii <= nx && jj >= 1 && jj <= ny;
                g(i, j, k) = !inside ? -1.0f : (di[k - 1] == 0 || dj[k - 1] == 0) ? side : diag;
            }
            g(i, j, 9) = side * side;
        }
    return g;
}

TEST_F(Geometry, UniformGridsOfBothKinds) {
    struct Case {
        float dxrt;
        float land_side, land_diag, rt_side, rt_diag;
    };
    // DXRT 100 with 4 routing cells per land cell; DXRT 0 gives 0 everywhere
    // a neighbour exists.
    const Case cases[] = {{100.0f, 400.0f, 565.685f, 100.0f, 141.421f},
                          {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dxrt);
        decompose(6, 4, 4, c.dxrt);
        get_dist_lsm(1);
        get_dist_lrt(1);
        const auto &rt = rt_domain(1);

        // Diagonals to rounding of the stated values, then the exact value
        // the 4-byte square root gives.
        const float land_diag = std::sqrt(2.0f * c.land_side * c.land_side);
        const float rt_diag = std::sqrt(2.0f * c.rt_side * c.rt_side);
        EXPECT_NEAR(land_diag, c.land_diag, 1e-3f);
        EXPECT_NEAR(rt_diag, c.rt_diag, 1e-3f);

        const Array3<float> land = uniform_grid(6, 4, c.land_side, land_diag);
        const Array3<float> routing = uniform_grid(24, 16, c.rt_side, rt_diag);
        EXPECT_EQ(tavren::testing::count_wrong_land(slots_differ(rt.dist_lsm, land, 0.0f)), 0);
        // Halo cells included: they hold the values of their owner, and only
        // the outer edge of the whole grid has -1.0 in its outward slots.
        EXPECT_EQ(tavren::testing::count_wrong_rt(slots_differ(rt.dist, routing, 0.0f)), 0);
        if (c.dxrt == 100.0f) {
            EXPECT_EQ(rt.dist_lsm(1, 1, 9), 160000.0f);
            EXPECT_EQ(rt.dist(1, 1, 9), 10000.0f);
        }
    }
}

TEST_F(Geometry, GreatCircleDistances) {
    // Ten degrees along a meridian: the arc times the radius, with degrees
    // converted by 3.14159 / 180.
    const double arc = 10.0 * 3.14159 / 180.0;
    EXPECT_NEAR(get_ll_d(0.0f, 10.0f, 5.0f, 5.0f), arc * 6378100.0, 1.0);
    EXPECT_NEAR(get_ll_d_tmp(0.0f, 10.0f, 5.0f, 5.0f), arc * 6371000.0, 1.0);
    // Along the equator the same.
    EXPECT_NEAR(get_ll_d(0.0f, 0.0f, 20.0f, 30.0f), arc * 6378100.0, 1.0);
}

TEST_F(Geometry, DistancesFromCoordinates) {
    // A 3 x 3 grid of constant spacing around the equator.
    Array2<float> lat(3, 3), lon(3, 3);
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) {
            lat(i, j) = 0.01f * static_cast<float>(j - 2);
            lon(i, j) = 0.01f * static_cast<float>(i - 1);
        }
    Array3<float> d(3, 3, 9);
    get_dist_ll(d, lat, lon, 3, 3);

    // Corner (1, 1): neighbours north, north-east and east only.
    EXPECT_EQ(d(1, 1, 1), get_ll_d(lat(1, 1), lat(1, 2), lon(1, 1), lon(1, 2)));
    EXPECT_EQ(d(1, 1, 2), get_ll_d(lat(1, 1), lat(2, 2), lon(1, 1), lon(2, 2)));
    EXPECT_EQ(d(1, 1, 3), get_ll_d(lat(1, 1), lat(2, 1), lon(1, 1), lon(2, 1)));
    for (int k = 4; k <= 8; ++k)
        EXPECT_EQ(d(1, 1, k), -1.0f) << "slot " << k;
    // Cell (3, 3): only south, south-west and west.
    for (int k : {1, 2, 3, 4, 8})
        EXPECT_EQ(d(3, 3, k), -1.0f) << "slot " << k;
    EXPECT_GT(d(3, 3, 6), d(3, 3, 5));

    // The edge cell takes the full distance to its inner neighbour, the
    // interior cell half the distance between its two: on constant spacing
    // both give the same area, about (0.01 degree)^2.
    const float side = get_ll_d(0.0f, 0.0f, 0.0f, 0.01f);
    EXPECT_NEAR(d(1, 2, 9), d(2, 2, 9), 1e-4f * d(2, 2, 9));
    EXPECT_NEAR(d(2, 2, 9), side * side, 1e-3f * side * side);
}

TEST_F(Geometry, CellSizeFromSlots) {
    struct Case {
        float along_j1, along_j5, along_i3, along_i7, dy, dx;
    };
    const Case cases[] = {
        {100.0f, 200.0f, 30.0f, 50.0f, 150.0f, 40.0f}, // both neighbours: the mean
        {-1.0f, 200.0f, 30.0f, -1.0f, 200.0f, 30.0f},  // one missing: the other
        {0.0f, 5.0f, 7.0f, 0.0f, 5.0f, 7.0f},          // 0 counts as missing
    };
    for (const Case &c : cases) {
        Array3<float> d(1, 1, 9);
        d(1, 1, 1) = c.along_j1;
        d(1, 1, 5) = c.along_j5;
        d(1, 1, 3) = c.along_i3;
        d(1, 1, 7) = c.along_i7;
        EXPECT_EQ(get_dy(1, 1, d, 1, 1), c.dy);
        EXPECT_EQ(get_dx(1, 1, d, 1, 1), c.dx);
    }
}

// Latitude of routing row j counted from the south and longitude of column
// i, as the fixture holds them (it stores the northern row first).
const float fixture_lat[4] = {60.00f, 60.01f, 60.02f, 60.03f};
const float fixture_lon[6] = {10.00f, 10.02f, 10.04f, 10.06f, 10.08f, 10.10f};

TEST_F(Geometry, RoutingGridFromFileCoordinatesKeepsRowsInPlace) {
    decompose(3, 2, 2, -1.0f);
    module_namelist::nlst_rt(1).GEO_FINEGRID_FLNM = tavren::fit_text(geometry_coords(), 256);
    get_dist_lrt(1);

    Array2<float> lat(6, 4), lon(6, 4);
    for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 6; ++i) {
            lat(i, j) = fixture_lat[j - 1];
            lon(i, j) = fixture_lon[i - 1];
        }
    Array3<float> whole(6, 4, 9);
    get_dist_ll(whole, lat, lon, 6, 4);
    // Cells nearer the pole are narrower: the southern row is the widest.
    ASSERT_GT(whole(1, 1, 9), whole(1, 4, 9));

    const auto &rt = rt_domain(1);
    EXPECT_EQ(tavren::testing::count_wrong_rt(slots_differ(rt.dist, whole, 0.0f)), 0);
    // One slot checked by hand: east of global cell (1, 1), on row 60.00.
    if (local_startx_rt == 1 && local_starty_rt == 1) {
        EXPECT_EQ(rt.dist(1, 1, 3), get_ll_d(60.00f, 60.00f, 10.00f, 10.02f));
    }
}

TEST_F(Geometry, LandGridFromItsCoordinates) {
    decompose(3, 2, 2, -1.0f);
    auto &rt = rt_domain(1);
    for (int j = 1; j <= rt.jx; ++j)
        for (int i = 1; i <= rt.ix; ++i) {
            rt.XLAT(i, j) = fixture_lat[local_starty + j - 2];
            rt.XLONG(i, j) = fixture_lon[local_startx + i - 2];
        }
    get_dist_lsm(1);

    Array2<float> lat(3, 2), lon(3, 2);
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i) {
            lat(i, j) = fixture_lat[j - 1];
            lon(i, j) = fixture_lon[i - 1];
        }
    Array3<float> whole(3, 2, 9);
    get_dist_ll(whole, lat, lon, 3, 2);
    EXPECT_EQ(tavren::testing::count_wrong_land(slots_differ(rt.dist_lsm, whole, 0.0f)), 0);
}

TEST_F(Geometry, MissingRoutingGridFileGivesZeroDistances) {
    decompose(3, 2, 2, -1.0f);
    module_namelist::nlst_rt(1).GEO_FINEGRID_FLNM = tavren::fit_text("no_such_grid.nc", 256);
    get_dist_lrt(1);
    // Every coordinate is -9999.0: existing neighbours at distance 0, areas 0.
    const Array3<float> zeros = uniform_grid(6, 4, 0.0f, 0.0f);
    EXPECT_EQ(tavren::testing::count_wrong_rt(slots_differ(rt_domain(1).dist, zeros, 0.0f)), 0);
}

TEST_F(Geometry, CoordinatesOfTheWrongShapeStopTheRun) {
    // Not collective: every process reads on its own.
    tavren::testing::CapturedMessages out;
    // The file's grid is 6 x 4: a grid of other size, and one of the right
    // size with columns and rows swapped.
    for (const auto &[ix, jx] : {std::pair{5, 4}, std::pair{4, 6}}) {
        SCOPED_TRACE(std::to_string(ix) + " x " + std::to_string(jx));
        out.os.str("");
        Array2<float> lat(ix, jx);
        tavren::testing::expect_stop(
            [&] { get2d_real("LATITUDE", lat, ix, jx, geometry_coords()); });
        EXPECT_NE(out.text().find("LATITUDE"), std::string::npos) << out.text();
        EXPECT_NE(out.text().find(geometry_coords()), std::string::npos) << out.text();
    }
}

TEST_F(Geometry, BasinAreaIsTheMeanCellAreaOfTheBasin) {
    // Land grid 3 x 2 (row 1 first):      basin      area
    //                                     1 1 1      100 200 300
    //                                     2 0 3       50  70  90
    // Basin 4 has no cell.
    const int basin[2][3] = {{1, 1, 1}, {2, 0, 3}};
    const float area[2][3] = {{100.0f, 200.0f, 300.0f}, {50.0f, 70.0f, 90.0f}};
    const float want[5] = {0.0f, 200.0f, 50.0f, 90.0f, 0.0f};

    decompose(3, 2, 2, 100.0f);
    auto &rt = rt_domain(1);
    rt.gwbas_msk.allocate(rt.ix, rt.jx);
    std::vector<int> present(5, 0);
    for (int j = 1; j <= rt.jx; ++j)
        for (int i = 1; i <= rt.ix; ++i) {
            const int gi = local_startx + i - 1, gj = local_starty + j - 1;
            rt.gwbas_msk(i, j) = basin[gj - 1][gi - 1];
            rt.dist_lsm(i, j, 9) = area[gj - 1][gi - 1];
            present[static_cast<std::size_t>(rt.gwbas_msk(i, j))] = 1;
        }
    // The basins of this block, plus basin 4 on the I/O process.
    std::vector<int> local;
    for (int b = 1; b <= 4; ++b)
        if (present[static_cast<std::size_t>(b)] || (b == 4 && my_id == io_id))
            local.push_back(b);
    rt.gnumbasns = 4;
    rt.numbasns = static_cast<int>(local.size());
    rt.basnsInd.allocate(rt.numbasns);
    for (int k = 1; k <= rt.numbasns; ++k)
        rt.basnsInd(k) = local[static_cast<std::size_t>(k - 1)];

    get_basn_area(1);
    for (int k = 1; k <= rt.numbasns; ++k)
        EXPECT_EQ(rt.basns_area(k), want[rt.basnsInd(k)]) << "basin " << rt.basnsInd(k);
}

TEST_F(Geometry, NodeAreaIsTheMeanAreaOfItsCells) {
    auto &rt = rt_domain(1);
    rt = module_RT_data::rt_domain_record{};
    rt.ixrt = 3;
    rt.jxrt = 2;
    rt.nlinks = 4;
    rt.ch_node.allocate(3, 2);
    rt.dist.allocate(3, 2, 9);
    const int node[2][3] = {{1, 1, -9999}, {2, 1, 3}};
    const float area[2][3] = {{10.0f, 20.0f, 30.0f}, {40.0f, 50.0f, 60.0f}};
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i) {
            rt.ch_node(i, j) = node[j - 1][i - 1];
            rt.dist(i, j, 9) = area[j - 1][i - 1];
        }
    get_node_area(1);
    // Node 4 has no cell and keeps 0.
    const float want[4] = {(10.0f + 20.0f + 50.0f) / 3.0f, 40.0f, 60.0f, 0.0f};
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(rt.node_area(n), want[n - 1]) << "node " << n;
}

} // namespace
