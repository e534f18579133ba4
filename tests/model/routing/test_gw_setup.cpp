// The routing set-up's groundwater entry points on 1, 2 and 4 processes:
// reach buckets with their defaults and the parameter file, and the
// two-dimensional model's inputs from "./gwhires.nc".
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "gw_layout.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_gw_gw2d_data_alloc.hpp"
#include "model/config/module_namelist.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_gw_gw2d.hpp"
#include "support/hydro_stop.hpp"

namespace fs = std::filesystem;

namespace {

TEST(BucketSetUp, ReachBucketsTakeDefaultsThenTheirFileRow) {
    module_mpp_land::mpp_land_init();
    auto &nl = module_namelist::nlst_rt(1);
    auto &rt = module_RT_data::rt_domain(1);
    nl.UDMP_OPT = 1;
    nl.GWBUCKPARM_FILE = std::string(GW_NC_DIR) + "/gw_setup_buckets.nc";
    rt.nlinksl = 2;
    rt.gnlinksl = 2 * gw_test::world_size();
    rt.link.allocate(2);
    rt.link(1) = 101; // two rows in the file: the first counts
    rt.link(2) = 999; // not in the file

    nl.GWBASESWCRT = 0;
    module_RT::groundwater_ini(1);
    ASSERT_TRUE(rt.gw_outflow.allocated());
    EXPECT_EQ(rt.gw_outflow.size(), 2u);
    EXPECT_FALSE(rt.z_gwsubbas.allocated()) << "buckets set up without groundwater";

    nl.GWBASESWCRT = 1;
    module_RT::groundwater_ini(1);
    EXPECT_EQ(rt.numbasns, 2);
    EXPECT_EQ(rt.gnumbasns, rt.gnlinksl);
    EXPECT_EQ(rt.gw_buck_found(1), 1);
    EXPECT_FLOAT_EQ(rt.gw_buck_coeff(1), 0.1f);
    EXPECT_FLOAT_EQ(rt.gw_buck_exp(1), 1.1f);
    EXPECT_FLOAT_EQ(rt.gw_buck_zmax(1), 11.0f);
    EXPECT_EQ(rt.gw_buck_found(2), -999);
    EXPECT_FLOAT_EQ(rt.gw_buck_coeff(2), 0.04f);
    EXPECT_FLOAT_EQ(rt.gw_buck_exp(2), 0.2f);
    EXPECT_FLOAT_EQ(rt.gw_buck_zmax(2), 0.1f);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_FLOAT_EQ(rt.z_gwsubbas(k), 0.05f);
        EXPECT_EQ(rt.gw_inflow(k), 0.0f);
        EXPECT_EQ(rt.ct_gwsubbas(k), 0.0f);
        EXPECT_EQ(rt.gw_outflow(k), 0.0f);
    }
}

// Basin buckets from the text basin mask of a 2 x 2 land grid (rows: basins
// 1 1 in the south, 3 0 in the north) on a 4 x 4 routing grid; channel cells
// (1, 1), (3, 1), (2, 2) in basin 1 and (1, 3) in basin 3. Without channel
// cell (1, 3) basin 3 has land but no channel. Returns the stop message, ""
// when the set-up ran through.
std::string set_up_basins(bool basin3_channel) {
    using namespace module_mpp_land;
    mpp_land_init();
    int nx = 2, ny = 2;
    mpp_land_par_ini(1, nx, ny, 2);
    fs::path previous = fs::current_path(), scratch;
    if (gw_test::world_rank() == 0) {
        std::string tmpl = (fs::temp_directory_path() / "gw_basins_XXXXXX").string();
        EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
        scratch = tmpl;
        fs::copy_file(std::string(GW_FIXTURE_DIR) + "/GWBUCKPARM_points.TBL",
                      scratch / "GWBUCKPARM.TBL");
        fs::current_path(scratch);
    }
    auto &nl = module_namelist::nlst_rt(1);
    nl.UDMP_OPT = 0;
    nl.GWBASESWCRT = 1;
    nl.AGGFACTRT = 2;
    nl.GWBASMSKFIL = std::string(GW_FIXTURE_DIR) + "/basin_mask.txt";
    auto &rt = module_RT_data::rt_domain(1);
    rt.ix = local_nx;
    rt.jx = local_ny;
    rt.ixrt = local_rt_nx;
    rt.jxrt = local_rt_ny;
    rt.gwbas_msk.allocate(rt.ix, rt.jx);
    for (auto *a : {&rt.CHANNELGRID, &rt.gw_strm_msk, &rt.gwbas_msk_rt, &rt.gw_strm_msk_lind})
        a->allocate(rt.ixrt, rt.jxrt);
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i) {
            const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
            const bool channel = (gj == 1 && (gi == 1 || gi == 3)) || (gi == 2 && gj == 2) ||
                                 (basin3_channel && gi == 1 && gj == 3);
            rt.CHANNELGRID(i, j) = channel ? 0 : -9999;
        }
    std::string stop;
    {
        tavren::ThrowOnStop hook;
        try {
            module_RT::groundwater_ini(1);
        } catch (const tavren::FatalStop &e) {
            stop = e.what();
        }
    }
    if (gw_test::world_rank() == 0) {
        fs::current_path(previous);
        fs::remove_all(scratch);
    }
    return stop;
}

TEST(BucketSetUp, BasinBucketsFromTheMaskTheTableAndTheChannelCells) {
    ASSERT_EQ(set_up_basins(true), "");
    auto &rt = module_RT_data::rt_domain(1);
    EXPECT_EQ(rt.gnumbasns, 3);
    for (int k = 1; k <= rt.numbasns; ++k) {
        const int b = rt.basnsInd(k);
        SCOPED_TRACE("basin " + std::to_string(b));
        ASSERT_TRUE(b == 1 || b == 3);
        EXPECT_EQ(rt.ct_gwsubbas(k), b == 1 ? 3.0f : 1.0f);
        EXPECT_FLOAT_EQ(rt.gw_buck_coeff(k), b == 1 ? 0.5f : 0.0125f);
        EXPECT_FLOAT_EQ(rt.gw_buck_exp(k), b == 1 ? 2.0f : 3.25f);
        EXPECT_FLOAT_EQ(rt.gw_buck_zmax(k), b == 1 ? 50.0f : 0.75f);
        EXPECT_FLOAT_EQ(rt.z_gwsubbas(k), b == 1 ? 1.0f : 0.0042f);
    }
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i) {
            const int k = rt.gw_strm_msk_lind(i, j);
            if (k > 0) {
                EXPECT_EQ(rt.basnsInd(k), rt.gw_strm_msk(i, j));
            }
        }
}

// A basin with land but no channel cell would hand its baseflow to nothing:
// the set-up stops, naming the basin and the mask, on every process alike.
TEST(BucketSetUp, BasinWithoutChannelCellIsRefused) {
    const std::string stop = set_up_basins(false);
    EXPECT_EQ(stop.rfind("hydro.namelist: GWBASESWCRT = 1: 1 of 2 basins of the basin mask "
                         "(GWBASMSKFIL = '",
                         0),
              0u)
        << stop;
    EXPECT_NE(stop.find("basin_mask.txt') have no channel cell (basin 3): their GWBUCKPARM "
                        "buckets would hand their baseflow to no channel"),
              std::string::npos)
        << stop;
}

// The two-dimensional inputs of the fixture (4 x 4 cells; IHEAD 100 + 10 (j -
// 1) + (i - 1), BOTELV 50 + (i - 1); types 0 at (2, 2) and (3, 3), so (3, 2)
// and (2, 3) are the only active cells) read on 1 x 1, 1 x 2 or 2 x 2
// processes, with the heads raised by shift and the terrain
// 200 + 10 i + j but for the global cells of `terrain`. Returns the stop
// message, "" when the inputs were taken.
std::string read_gw2d_inputs(float shift, const std::vector<std::array<float, 3>> &terrain = {}) {
    gw_test::use_layout(gw_test::world_size() == 4 ? 2 : 1,
                        gw_test::world_size() == 4 ? 2 : gw_test::world_size(), 4, 4);
    const int ix = module_mpp_land::local_rt_nx, jx = module_mpp_land::local_rt_ny;
    fs::path previous = fs::current_path(), scratch;
    if (gw_test::world_rank() == 0) {
        std::string tmpl = (fs::temp_directory_path() / "gw_setup_XXXXXX").string();
        EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
        scratch = tmpl;
        fs::copy_file(std::string(GW_NC_DIR) + "/gw_setup_gwhires.nc", scratch / "gwhires.nc");
        fs::current_path(scratch);
    }
    auto &nl = module_namelist::nlst_rt(1);
    nl.GWIHSHIFT = shift;
    nl.GEO_FINEGRID_FLNM = "Fulldom_hires.nc";
    auto &rt = module_RT_data::rt_domain(1);
    rt.ix = ix;
    rt.jx = jx;
    rt.TOPOGRAPHY.allocate(ix, jx);
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const int gi = gw_test::global_i(i), gj = gw_test::global_j(j);
            rt.TOPOGRAPHY(i, j) = 200.0f + float(gi * 10 + gj);
            for (const auto &[ti, tj, height] : terrain)
                if (gi == int(ti) && gj == int(tj))
                    rt.TOPOGRAPHY(i, j) = height;
        }
    module_gw_gw2d_data::gw2d(1) = module_gw_gw2d_data::gw2d_record{};
    module_gw_gw2d::gw2d_allocate(1, ix, jx);
    std::string stop;
    {
        tavren::ThrowOnStop hook;
        try {
            module_gw_gw2d::gw2d_read_inputs(1);
        } catch (const tavren::FatalStop &e) {
            stop = e.what();
        }
    }
    if (gw_test::world_rank() == 0) {
        fs::current_path(previous);
        fs::remove_all(scratch);
    }
    return stop;
}

// The host-coupled start-up places each block on the grids: the readers
// and every message that names a cell turn local cells into global ones
// through it (it left every block at the grid's first cell).
TEST(Gw2dSetUp, HostStartUpPlacesEveryBlock) {
    const int n = gw_test::world_size();
    const std::array<std::array<int, 2>, 3> layouts = {
        {{1, n}, {n, 1}, {n == 4 ? 2 : 1, n == 4 ? 2 : n}}};
    for (const auto &[rows, cols] : layouts) {
        SCOPED_TRACE(testing::Message() << rows << " x " << cols);
        gw_test::use_layout(rows, cols, 9, 9);
        EXPECT_TRUE(gw_test::start_up_placed_the_block(rows, cols, 9, 9));
    }
}

// Host tiles that do not make columns and rows of the land grid from cell
// (1, 1), taken in rank order from the south-west along the rows, or that
// leave a tile no room for its halo exchange, are refused on every process
// alike (they ended in an MPI error naming nothing, a hang, a grid read one
// column off, or line solves pairing the wrong processes).
TEST(Gw2dSetUp, HostTilesThatDoNotTileTheGridAreRefused) {
    const int n = gw_test::world_size(), me = gw_test::world_rank();
    using gw_test::Block;
    struct Case {
        const char *what;
        int min_procs;
        Block (*tile)(int rank, int procs);
        const char *stop; // "" when accepted
    };
    const Case cases[] = {
        {"a row of tiles", 1, [](int r, int p) { return gw_test::block_of(r, 1, p, 6, 4); }, ""},
        {"a gap at the west edge", 1,
         [](int r, int p) {
             Block b = gw_test::block_of(r, 1, p, 6, 4);
             return Block{b.is + 1, b.ie + 1, b.js, b.je};
         },
         "cpl_land_init: the host's tiles of the land grid leave a gap: the first tiles start at "
         "column 2 and row 1, not at cell (1, 1)"},
        {"an empty tile", 1,
         [](int r, int p) {
             Block b = gw_test::block_of(r, 1, p, 6, 4);
             return r == p - 1 ? Block{b.is, b.is - 1, b.js, b.je} : b;
         },
         "cpl_land_init: the host's tiles of the land grid hold an empty tile"},
        {"one tile twice", 2,
         [](int, int) {
             return Block{1, 6, 1, 4};
         },
         "cpl_land_init: the host's tiles of the land grid overlap: process 0 (columns 1 to 6, "
         "rows 1 to 4) and process 1"},
        {"tiles numbered from the east", 2,
         [](int r, int p) { return gw_test::block_of(p - 1 - r, 1, p, 6, 4); },
         "cpl_land_init: the host's tiles of the land grid are numbered in another order: "
         "process 0"},
        {"a tile of one column between two", 3,
         [](int r, int p) { return gw_test::block_of(r, 1, p, p, 4); },
         "zom_land_set_init: the host's tile of process 1 holds 1 x 4 own routing cells "
         "(aggregation factor 1), fewer than the 2 x 0 its halo exchange needs"},
    };
    for (const Case &c : cases) {
        if (n < c.min_procs)
            continue;
        SCOPED_TRACE(c.what);
        const Block b = c.tile(me, n);
        std::string stop;
        {
            tavren::ThrowOnStop hook;
            try {
                module_cpl_land::cpl_land_init(b.is, b.ie, b.js, b.je);
                module_mpp_land::zom_land_set_init(module_cpl_land::node_info,
                                                   module_cpl_land::total_pe_num, 1);
            } catch (const tavren::FatalStop &e) {
                stop = e.what();
            }
        }
        if (c.stop[0] == '\0')
            EXPECT_EQ(stop, "");
        else
            EXPECT_EQ(stop.rfind(c.stop, 0), 0u) << stop;
    }
}

TEST(Gw2dSetUp, InputsWithShiftedHeadAndTheTerrain) {
    ASSERT_EQ(read_gw2d_inputs(5.0f), "");
    const int ix = module_mpp_land::local_rt_nx, jx = module_mpp_land::local_rt_ny;
    const auto &rt = module_RT_data::rt_domain(1);
    const auto &g = module_gw_gw2d_data::gw2d(1);
    int wrong = 0;
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const int gi = gw_test::global_i(i), gj = gw_test::global_j(j);
            const float ihead = 100.0f + 10.0f * float(gj - 1) + float(gi - 1);
            wrong += g.HEAD(i, j) != double(ihead + 5.0f);
            wrong += g.ELEV(i, j) != rt.TOPOGRAPHY(i, j);
            wrong += g.BOTELV(i, j) != 50.0f + float(gi - 1);
            const bool ring = gi == 1 || gi == 4 || gj == 1 || gj == 4;
            wrong += ring && g.LTYPE(i, j) != 2;
        }
    EXPECT_EQ(wrong, 0) << "cells with other heads, terrain, bottoms or types";
}

// An active cell whose dry floor (bottom + 0.01 m) lies above the land, or
// whose head starts below its bottom, would get water from nothing: refused
// on every process alike, naming the first such cell of the grid (rows from
// the south), whichever process holds it. Cells of other types pass.
TEST(Gw2dSetUp, AquiferHeightsThatMakeWaterAreRefused) {
    const std::string bed = "gw2d_read_inputs: BOTELV of ./gwhires.nc puts the aquifer bottom at ";
    const std::string land = ": its dry floor, 0.01 m higher, lies above the land surface there, "
                             "TOPOGRAPHY = ";
    const std::string tail = " of GEO_FINEGRID_FLNM = 'Fulldom_hires.nc', and would make water "
                             "every step";
    const std::string head = "gw2d_read_inputs: IHEAD of ./gwhires.nc starts the head at ";
    const std::string thickness = ": a negative saturated thickness, which the dry floor would "
                                  "fill with water from nothing in the first step";
    struct Case {
        const char *what;
        float shift;
        std::vector<std::array<float, 3>> terrain; // (i, j, height)
        std::string stop;
    };
    const Case cases[] = {
        {"bed below the land, floor above it",
         0.0f,
         {{3, 2, 52.005f}},
         bed + "cell (3, 2) at 52 m" + land + "52.005 m" + tail},
        // (3, 2) comes before (2, 3), which another process holds on 4.
        {"two cells",
         0.0f,
         {{2, 3, 40.0f}, {3, 2, 30.0f}},
         bed + "cell (3, 2) at 52 m" + land + "30 m" + tail},
        {"floor below the land", 0.0f, {{3, 2, 52.02f}, {2, 3, 51.02f}}, ""},
        {"cells of type 0 and 2",
         0.0f,
         {{2, 2, 40.0f}, {3, 3, 40.0f}, {1, 1, 0.0f}, {4, 2, 0.0f}},
         ""},
        // IHEAD 112 + shift at (3, 2) over the bottom 52; (2, 3): 121 over 51.
        {"head below the bottom",
         -60.5f,
         {},
         head +
             "cell (3, 2) at 51.5 m (with GWIHSHIFT = -60.5 m of hydro.namelist), below the "
             "aquifer bottom BOTELV = 52 m" +
             thickness},
        {"head at the bottom", -60.0f, {}, ""},
        // The bed comes first.
        {"both", -60.5f, {{2, 3, 40.0f}}, bed + "cell (2, 3) at 51 m" + land + "40 m" + tail},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_gw2d_inputs(c.shift, c.terrain), c.stop);
    }
}

} // namespace
