// Retention depths, slopes and steepest-descent targets of the routing set-up
// (LandRT_ini with no inputs to read), at 1, 2, 3 and 4 processes on a 10 x 8
// routing grid of 100 m cells (land grid 5 x 4, factor 2).
//
// Evidence: the expected value of every field is worked out in the test from
// the whole-grid terrain for the global cell, and every cell of every block,
// halo included, is compared with it; the target cell (planes 1 and 2 of
// so8RT_D, local indices of the process that computed them) is checked on own
// cells. Wrong cells are counted per field and case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_HYDRO_utils.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_routing.hpp"
#include "support/messages.hpp"
#include "tests/support/capture_messages.hpp"

namespace mpp = module_mpp_land;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;

namespace {

constexpr int land_nx = 5, land_ny = 4, agg = 2;
constexpr int G = land_nx * agg, H = land_ny * agg; // routing grid
constexpr int di[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int dj[8] = {1, 1, 0, -1, -1, -1, 0, 1};

using Terrain = std::function<float(int gi, int gj)>;

// A fresh domain 1 without channels or files: the set-up computes from the
// terrain the test lays on every block, halo included.
rt_domain_record &terrain_domain(const Terrain &z, float retdeprt0, std::string &log) {
    mpp::mpp_land_init();
    int gnx = land_nx, gny = land_ny;
    mpp::mpp_land_par_ini(1, gnx, gny, agg);
    rt_domain(1) = rt_domain_record{};
    module_routing::clear_state();
    auto &nl = module_namelist::nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.rtFlag = 1;
    nl.NSOIL = 4;
    nl.AGGFACTRT = agg;
    nl.DXRT = 100.0f;
    nl.RETDEPRT0 = retdeprt0;
    rt_domain_record &rt = rt_domain(1);
    rt.ix = mpp::local_nx;
    rt.jx = mpp::local_ny;
    rt.ixrt = mpp::local_rt_nx;
    rt.jxrt = mpp::local_rt_ny;
    rt.gixrt = mpp::global_rt_nx;
    rt.gjxrt = mpp::global_rt_ny;
    tavren::testing::CapturedMessages cap;
    module_RT::getChanDim(1);
    module_HYDRO_utils::get_dist_lrt(1);
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i)
            rt.TOPOGRAPHY(i, j) = z(mpp::local_startx_rt + i - 1, mpp::local_starty_rt + j - 1);
    module_RT::LandRT_ini(1);
    log = cap.os.str();
    return rt;
}

// What the set-up's rules give for global cell (gi, gj) of the whole grid.
struct Expected {
    float so8[8];
    int code = 0; // 0: no target (outer ring)
    float retdep = 0;
    float slopeX = 0, slopeY = 0;
};

bool on_ring(int gi, int gj) {
    return gi == 1 || gi == G || gj == 1 || gj == H;
}

Expected expected(const Terrain &z, int gi, int gj, float depth, float orth, float diag) {
    Expected e;
    const float d[8] = {orth, diag, orth, diag, orth, diag, orth, diag};
    if (on_ring(gi, gj)) {
        std::fill(std::begin(e.so8), std::end(e.so8), -999.0f);
        e.retdep = depth;
    } else {
        float best = 0.0f;
        for (int k = 0; k < 8; ++k) {
            e.so8[k] = (z(gi, gj) - z(gi + di[k], gj + dj[k])) / d[k];
            if (k == 0 || e.so8[k] > best) {
                best = e.so8[k];
                e.code = k + 1;
            }
        }
        e.retdep = best > 0.75f ? 0.0f : std::max(0.0f, (1.0f - best / 0.75f) * depth);
    }
    // Outer columns repeat the inner column's east slope, outer rows the
    // inner row's north slope; cells of the outer ring get none of their own.
    const int xi = std::clamp(gi, 2, G - 1), yj = std::clamp(gj, 2, H - 1);
    if (!on_ring(xi, gj))
        e.slopeX = (z(xi, gj) - z(xi + 1, gj)) / orth;
    if (!on_ring(gi, yj))
        e.slopeY = (z(gi, yj) - z(gi, yj + 1)) / orth;
    return e;
}

bool own_cell(const rt_domain_record &rt, int i, int j) {
    return !((i == 1 && mpp::left_id >= 0) || (i == rt.ixrt && mpp::right_id >= 0) ||
             (j == 1 && mpp::down_id >= 0) || (j == rt.jxrt && mpp::up_id >= 0));
}

struct TerrainCase {
    const char *name;
    Terrain z;
    float retdeprt0;
    float depth; // the uniform depth it must give
};

// Integer heights 0..3 from a fixed sequence: many equal slopes.
float bumpy(int gi, int gj) {
    unsigned v = static_cast<unsigned>(gi * 7919 + gj * 104729);
    v ^= v >> 7;
    v *= 2654435761u;
    return 300.0f + static_cast<float>((v >> 13) % 4u);
}

const std::vector<TerrainCase> &terrain_cases() {
    static const std::vector<TerrainCase> cases = {
        {"eastward plane, 1 m per 100 m cell",
         [](int gi, int) { return 300.0f - static_cast<float>(gi - 1); }, 10.0f, 10.0f},
        {"flat plane, RETDEPRT0 0 gives 1 mm", [](int, int) { return 250.0f; }, 0.0f, 1.0f},
        {"flat plane, RETDEPRT0 negative gives 1 mm", [](int, int) { return 250.0f; }, -2.0f, 1.0f},
        {"pit of 75 m at (4, 4) on a flat plane",
         [](int gi, int gj) { return gi == 4 && gj == 4 ? 125.0f : 200.0f; }, 6.0f, 6.0f},
        {"steep: 80 m per cell northward",
         [](int, int gj) { return 1000.0f - 80.0f * static_cast<float>(gj); }, 4.0f, 4.0f},
        {"bumpy integer terrain with ties", bumpy, 3.0f, 3.0f},
    };
    return cases;
}

} // namespace

TEST(RoutingSlopes, EveryCellOfEveryBlockFollowsTheWholeGrid) {
    for (const TerrainCase &c : terrain_cases()) {
        SCOPED_TRACE(c.name);
        std::string log;
        rt_domain_record &rt = terrain_domain(c.z, c.retdeprt0, log);
        // An interior cell's distances (the grid is uniform).
        const float orth = 100.0f, diag = std::sqrt(2.0f * 100.0f * 100.0f);
        ASSERT_FLOAT_EQ(rt.dist(2, 2, 2), diag);
        int wrong[7] = {0, 0, 0, 0, 0, 0, 0};
        for (int j = 1; j <= rt.jxrt; ++j)
            for (int i = 1; i <= rt.ixrt; ++i) {
                const int gi = mpp::local_startx_rt + i - 1, gj = mpp::local_starty_rt + j - 1;
                const Expected e = expected(c.z, gi, gj, c.depth, orth, diag);
                for (int k = 1; k <= 8; ++k)
                    wrong[0] += rt.so8RT(i, j, k) != e.so8[k - 1];
                wrong[1] += rt.so8RT_D(i, j, 3) != e.code;
                wrong[2] += std::abs(rt.RETDEPRT(i, j) - e.retdep) > 1e-6f * c.depth;
                wrong[3] += rt.slopeXRT(i, j) != e.slopeX;
                wrong[4] += rt.slopeYRT(i, j) != e.slopeY;
                if (own_cell(rt, i, j)) {
                    const int ti = e.code ? i + di[e.code - 1] : 0;
                    const int tj = e.code ? j + dj[e.code - 1] : 0;
                    wrong[5] += rt.so8RT_D(i, j, 1) != ti;
                    wrong[6] += rt.so8RT_D(i, j, 2) != tj;
                }
            }
        const char *fields[7] = {"so8RT",    "direction code", "RETDEPRT",  "slopeXRT",
                                 "slopeYRT", "target column",  "target row"};
        for (int f = 0; f < 7; ++f)
            EXPECT_EQ(wrong[f], 0) << fields[f] << " on rank " << mpp::my_id;
        EXPECT_NE(log.find(" chedk procedure \n"), std::string::npos);
        std::ostringstream line;
        line << " check nlst_rt(did)%RETDEPRT0 =  " << tavren::record(c.retdeprt0, c.depth) << "\n";
        EXPECT_NE(log.find(line.str()), std::string::npos) << log;
        // No inputs are read in this configuration.
        EXPECT_EQ(log.find("READ_ROUTING_seq"), std::string::npos);
    }
}

// The numbers the rules give, stated once: 1 m of fall over 100 m eastward.
TEST(RoutingSlopes, EastwardPlaneValues) {
    std::string log;
    rt_domain_record &rt =
        terrain_domain([](int gi, int) { return 300.0f - static_cast<float>(gi - 1); }, 10.0f, log);
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i) {
            const int gi = mpp::local_startx_rt + i - 1, gj = mpp::local_starty_rt + j - 1;
            if (!own_cell(rt, i, j))
                continue;
            if (!on_ring(gi, gj)) {
                EXPECT_FLOAT_EQ(rt.slopeXRT(i, j), 0.01f);
                EXPECT_FLOAT_EQ(rt.slopeYRT(i, j), 0.0f);
                EXPECT_FLOAT_EQ(rt.so8RT(i, j, 2), 0.00707107f); // north-east
                EXPECT_FLOAT_EQ(rt.so8RT(i, j, 7), -0.01f);      // west
                EXPECT_EQ(rt.so8RT_D(i, j, 3), 3);               // east
                EXPECT_EQ(rt.so8RT_D(i, j, 1), i + 1);
                EXPECT_EQ(rt.so8RT_D(i, j, 2), j);
                EXPECT_NEAR(rt.RETDEPRT(i, j), 9.866667f, 1e-5f);
            } else {
                EXPECT_EQ(rt.RETDEPRT(i, j), 10.0f) << gi << "," << gj;
                EXPECT_EQ(rt.so8RT(i, j, 3), -999.0f);
                EXPECT_EQ(rt.so8RT_D(i, j, 3), 0);
                const bool end_row = gj == 1 || gj == H;
                EXPECT_EQ(rt.slopeXRT(i, j), end_row ? 0.0f : 0.01f) << gi << "," << gj;
            }
        }
}

TEST(RoutingSlopes, RetentionFromTheSteepestSlope) {
    struct Row {
        float s, depth, want;
    };
    const Row rows[] = {
        {0.0f, 10.0f, 10.0f},   // flat keeps the full depth
        {0.75f, 10.0f, 0.0f},   // exactly 0.75: nothing left
        {0.7f, 15.0f, 1.0f},    // 1/15 of the depth
        {0.9f, 10.0f, 0.0f},    // steeper
        {-0.75f, 10.0f, 20.0f}, // pit: twice the depth
    };
    for (const Row &r : rows)
        EXPECT_NEAR(module_RT::retention_from_slope(r.s, r.depth), r.want, 1e-5f) << r.s;
}
