// Wave forcing, the flood-extent mask and the basin sums of domain 1 at 1, 2
// and 4 processes. Every process checks its routing block, halo included,
// against values worked out from the global cell (wrong_rt_cells, summed
// over every process), so each case shows the same answer at every count.
//
// Wave files (tests/fixtures/extension/waves): routing grid 8 x 6, the wave
// at global cell (3, 2), -9999 at (5, 4) in every file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/basin_sums.hpp"
#include "model/extension/module_floodmsk.hpp"
#include "model/extension/module_hydrostorm.hpp"
#include "model/parallel/mpp_land.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/wrong_cells.hpp"

namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using tavren::Array2;

namespace {

constexpr const char *start = "2015-06-01_00:00:00";
constexpr float sub = 600.0f; // DTRT_TER

std::string nc(const std::string &stem) {
    return tavren::testing::fixture(stem + ".nc").string();
}

class Waves : public ::testing::Test {
  protected:
    tavren::testing::ScratchDir dir;
    Array2<float> head, mask, topo;
    void SetUp() override {
        int nx = 4, ny = 3;
        mpp::mpp_land_par_ini(1, nx, ny, 2);
        std::filesystem::create_directories(dir / "waves");
        dir.enter();
        head.allocate(mpp::local_rt_nx, mpp::local_rt_ny);
        mask.allocate(mpp::local_rt_nx, mpp::local_rt_ny);
        topo.allocate(mpp::local_rt_nx, mpp::local_rt_ny);
        topo.fill(-200.0f);
    }
    // Wave files at the given times (HHMM of 2015-06-01) from the fixtures.
    void files(const std::vector<std::pair<std::string, std::string>> &at) {
        for (const auto &[hhmm, stem] : at)
            dir.copy_in(nc(stem), "waves/20150601" + hhmm + ".waveheight.nc");
    }
    void setup(float forcdt) {
        dir.write("hydro.namelist", "&HYDRO_WAVE\n WAVESWITCH = 1, FORCDT = " +
                                        std::to_string(forcdt) + ", INDIR = 'waves'\n/\n");
        tavren::testing::CapturedMessages quiet;
        waveini_drv(4, 3, mpp::local_rt_nx, mpp::local_rt_ny, start, sub, topo);
    }
    // One overland sub-step of the imposition on a head of h0 everywhere.
    void impose(float h0) {
        head.fill(h0);
        mask.fill(-1.0f);
        wave_drv(topo, head, mask, mpp::local_rt_nx, mpp::local_rt_ny);
    }
    // Cells where the head is not h at the wave cell and h0 elsewhere.
    int wrong_head(float h, float h0) const {
        return tavren::testing::wrong_rt_cells(
            head, [&](int gi, int gj) { return gi == 3 && gj == 2 ? h : h0; });
    }
    int wrong_mask(float m) const {
        return tavren::testing::wrong_rt_cells(
            mask, [&](int gi, int gj) { return gi == 3 && gj == 2 ? m : 0.0f; });
    }
};

TEST_F(Waves, OneSubStepImposesTheBlendedHeight) {
    files({{"0000", "wave_0"}, {"0100", "wave_60"}});
    setup(3600.0f);
    EXPECT_EQ(nlst_rt(1).waveFlag, 1);
    // Elevations at or below -99 are cleared by the set-up.
    EXPECT_EQ(tavren::testing::wrong_rt_cells(topo, [](int, int) { return 0.0f; }), 0);
    // w = 600 / 3600: 60 mm / 6 = 10 mm replaces the head whatever it held;
    // the mask is 1/6; -9999 at (5, 4) acts as 0, so that cell keeps its head.
    for (float h0 : {0.0f, 500.0f}) {
        SCOPED_TRACE(h0);
        module_hydrostorm::accsec = 0.0f;
        impose(h0);
        EXPECT_EQ(wrong_head(60.0f * (sub / 3600.0f), h0), 0);
        EXPECT_EQ(wrong_mask(1.0f * (sub / 3600.0f)), 0);
    }
    EXPECT_FLOAT_EQ(60.0f * (sub / 3600.0f), 10.0f);
}

TEST_F(Waves, UnalignedIntervalKeepsReadingAndNeverExtrapolates) {
    // FORCDT 5400 with model steps of 3600 s (6 sub-steps of 600 s).
    files({{"0000", "wave_0"}, {"0130", "wave_60"}, {"0300", "wave_120"}, {"0430", "wave_0"}});
    setup(5400.0f);
    tavren::testing::CapturedMessages out;
    const char *dates[] = {"2015-06-01_00:00:00", "2015-06-01_01:00:00"};
    for (const char *d : dates) {
        waveobsin_drv(d);
        for (int k = 0; k < 6; ++k)
            impose(0.0f);
    }
    // 7200 s after the older file: the weight stops at 1, the newer file.
    EXPECT_EQ(wrong_head(60.0f, 0.0f), 0);
    EXPECT_EQ(wrong_mask(1.0f), 0);
    // 02:00 passes 01:30: the 03:00 file is read and the weight counts from
    // 01:30 (1800 s, plus the sub-step).
    waveobsin_drv("2015-06-01_02:00:00");
    if (mpp::my_id == mpp::io_id) {
        EXPECT_NE(out.text().find("read wave file : waves/201506010300.waveheight.nc"),
                  std::string::npos)
            << out.text();
    }
    impose(0.0f);
    const float w = 2400.0f / 5400.0f;
    EXPECT_EQ(wrong_head(120.0f * w + 60.0f * (1.0f - w), 0.0f), 0);
    EXPECT_EQ(wrong_mask(0.5f * w + 1.0f * (1.0f - w)), 0);
    for (int k = 0; k < 12; ++k)
        impose(0.0f);
    EXPECT_EQ(wrong_head(120.0f, 0.0f), 0);
}

TEST_F(Waves, ASecondPassRepeatsTheFirst) {
    files({{"0000", "wave_0"}, {"0100", "wave_60"}, {"0200", "wave_120"}, {"0300", "wave_0"}});
    setup(3600.0f);
    auto pass = [&] {
        std::vector<float> heads;
        tavren::testing::CapturedMessages quiet;
        for (const char *d :
             {"2015-06-01_00:00:00", "2015-06-01_01:00:00", "2015-06-01_02:00:00"}) {
            waveobsin_drv(d);
            for (int k = 0; k < 6; ++k) {
                impose(1.0f);
                heads.insert(heads.end(), head.begin(), head.end());
            }
        }
        return heads;
    };
    const std::vector<float> first = pass();
    {
        tavren::testing::CapturedMessages quiet;
        module_hydrostorm::restart(start);
    }
    EXPECT_EQ(module_hydrostorm::accsec, 0.0f);
    EXPECT_EQ(pass(), first);
    // The aligned first step blends 0 and 60 at k/6, the second 60 and 120.
    const std::size_t n = head.size();
    const int i = 3 - mpp::local_startx_rt + 1, j = 2 - mpp::local_starty_rt + 1;
    if (i >= 1 && i <= mpp::local_rt_nx && j >= 1 && j <= mpp::local_rt_ny) {
        const std::size_t c = static_cast<std::size_t>(j - 1) * mpp::local_rt_nx + (i - 1);
        EXPECT_FLOAT_EQ(first[5 * n + c], 60.0f);
        EXPECT_FLOAT_EQ(first[8 * n + c], 60.0f + 60.0f * 0.5f);
    }
}

TEST_F(Waves, OtherSwitchValuesAndZeroInterval) {
    files({{"0000", "wave_0"}, {"0100", "wave_60"}});
    dir.write("hydro.namelist",
              "&HYDRO_WAVE\n WAVESWITCH = 2, FORCDT = 3600.0, INDIR = 'waves'\n/\n");
    {
        tavren::testing::CapturedMessages quiet;
        waveini_drv(4, 3, mpp::local_rt_nx, mpp::local_rt_ny, start, sub, topo);
    }
    // Set up (the files read), but the callers never impose it.
    EXPECT_EQ(nlst_rt(1).waveFlag, 2);
    EXPECT_TRUE(module_hydrostorm::maskrt.allocated());
    module_hydrostorm::forcdt = 0.0f;
    EXPECT_EQ(tavren::testing::expect_stop([&] { impose(0.0f); }),
              "forcDt is zero in upDate function.");
}

TEST_F(Waves, NodePropagationCarriesHeightsDownTheNodePairs) {
    if (mpp::numprocs > 1)
        GTEST_SKIP() << "a walk of one block, shown on one process";
    files({{"0000", "wave_0"}, {"0100", "wave_60"}});
    setup(3600.0f);
    // Nodes 1..4 at (3, 2), (4, 2), (5, 2), (6, 2); pairs (a, b) = (2, 1),
    // (3, 2), (4, 3) visited in that order; the ground at node 4's cell is
    // above the height, so it is not flooded. A pair with a node 0 is skipped.
    const std::vector<int> col{3, 4, 5, 6}, row{2, 2, 2, 2};
    const std::vector<int> A{2, 3, 4, 0}, B{1, 2, 3, 1}, order{1, 2, 3, 4};
    Array2<float> ground(8, 6);
    ground.fill(0.0f);
    ground(6, 2) = 100.0f;
    module_hydrostorm::nodewaveprop(A, B, 4, order, ground, col, row, 8, 6);
    const auto &w = module_hydrostorm::wavert;
    EXPECT_EQ(w(3, 2), 60.0f);
    EXPECT_EQ(w(4, 2), 60.0f);
    EXPECT_EQ(w(5, 2), 60.0f);
    EXPECT_EQ(w(6, 2), 0.0f);
}

// ---------------------------------------------------------------------------
// Flood-extent mask: a row of cells flowing west on a routing grid of 8 x 2
// (land 8 x 2, factor 1); row 2 and the cells outside the five are high
// ground with no flow direction.

struct FloodCase {
    int offset; // global column of the first of the five cells, minus 1
};

void flood_domain(int offset) {
    auto &rt = rt_domain(1);
    auto &nl = nlst_rt(1);
    nl.OVERBANK = 1;
    const int nx = mpp::local_rt_nx, ny = mpp::local_rt_ny;
    rt.ixrt = nx;
    rt.jxrt = ny;
    rt.TOPOGRAPHY.allocate(nx, ny);
    rt.flowDirRt.allocate(nx, ny);
    rt.floodMsk2d.allocate(nx, ny);
    rt.floodMsk2d_acc.allocate(nx, ny);
    rt.floodMsk2d_acc.fill(-9999.0f);
    const float ground[] = {1.0f, 5.0f, 10.0f, 9.0f, 12.0f};
    // Nodes at the five cells (local numbering in global column order), the
    // node at the third over its bank, draining to the second.
    std::vector<int> node_of(static_cast<std::size_t>(nx) + 1, 0);
    int nodes = 0;
    for (int i = 1; i <= nx; ++i) {
        const int k = mpp::local_startx_rt + i - 1 - offset; // 1..5 on the row
        for (int j = 1; j <= ny; ++j) {
            const int gj = mpp::local_starty_rt + j - 1;
            const bool row = gj == 1 && k >= 1 && k <= 5;
            rt.TOPOGRAPHY(i, j) = row ? ground[k - 1] : 100.0f;
            rt.flowDirRt(i, j) = row ? 16 : 0;
            if (row)
                node_of[static_cast<std::size_t>(i)] = ++nodes;
        }
    }
    rt.nlinks = nodes;
    const int n = std::max(nodes, 1);
    rt.chanxi.allocate(n);
    rt.chanyj.allocate(n);
    rt.to_node.allocate(n);
    rt.chFloodMsk.allocate(n);
    rt.own_nodes.allocate(n);
    rt.to_node.fill(0);
    rt.chFloodMsk.fill(0);
    rt.nown_nodes = 0;
    const int jrow = 1 - mpp::local_starty_rt + 1;
    for (int i = 1; i <= nx; ++i) {
        const int k = node_of[static_cast<std::size_t>(i)];
        if (k == 0)
            continue;
        rt.chanxi(k) = i;
        rt.chanyj(k) = jrow;
        const int g = mpp::local_startx_rt + i - 1 - offset;
        if (g == 3 && i > 1 && node_of[static_cast<std::size_t>(i - 1)] > 0) {
            rt.chFloodMsk(k) = 1;
            rt.to_node(k) = node_of[static_cast<std::size_t>(i - 1)];
        }
        const bool halo = (i == 1 && mpp::left_id >= 0) || (i == nx && mpp::right_id >= 0) ||
                          (jrow == 1 && mpp::down_id >= 0) || (jrow == ny && mpp::up_id >= 0);
        if (!halo)
            rt.own_nodes(++rt.nown_nodes) = k;
    }
}

class Flood : public ::testing::TestWithParam<int> {};

TEST_P(Flood, LevelSpreadsUpstreamFromTheSeed) {
    const int offset = GetParam();
    int nx = 8, ny = 2;
    mpp::mpp_land_par_ini(1, nx, ny, 1);
    flood_domain(offset);
    floodmsk2d_diag();
    const float want[] = {-9999.0f, 10.0f, 10.0f, 10.0f, -9999.0f};
    auto expect = [&](int gi, int gj) {
        const int k = gi - offset;
        return gj == 1 && k >= 1 && k <= 5 ? want[k - 1] : -9999.0f;
    };
    auto &rt = rt_domain(1);
    EXPECT_EQ(tavren::testing::wrong_rt_cells(rt.floodMsk2d, expect), 0);
    EXPECT_EQ(tavren::testing::wrong_rt_cells(rt.floodMsk2d_acc, expect), 0);
    // The next interval without a flagged node: no level, the maximum stays.
    rt.chFloodMsk.fill(0);
    floodmsk2d_diag();
    EXPECT_EQ(tavren::testing::wrong_rt_cells(rt.floodMsk2d, [](int, int) { return -9999.0f; }), 0);
    EXPECT_EQ(tavren::testing::wrong_rt_cells(rt.floodMsk2d_acc, expect), 0);
}

// Seed cell (global column offset + 2) at columns 2, 4 and 5: on 2 processes
// (columns 1-4 and 5-8) the block edge lies east of it at 4 (the flagged
// node's process holds the seed cell as a halo cell only) and west of it at 5.
INSTANTIATE_TEST_SUITE_P(Offsets, Flood, ::testing::Values(0, 2, 3));

TEST(FloodWalk, AChainOfAMillionCells) {
    // One path east through 10^6 cells to a level at its end, ground below
    // the level: every cell takes it in one pass of walks.
    constexpr int n = 1000000;
    Array2<float> level(n, 1), ground(n, 1);
    Array2<int> dir(n, 1), visited(n, 1);
    level.fill(-9999.0f);
    dir.fill(1);
    ground.fill(5.0f);
    level(n, 1) = 7.0f;
    std::vector<int> path;
    EXPECT_EQ(module_floodmsk::spread_pass(level, ground, dir, n, 1, visited, path), 1);
    int wrong = 0;
    for (int i = 1; i <= n; ++i)
        wrong += level(i, 1) != 7.0f;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(module_floodmsk::spread_pass(level, ground, dir, n, 1, visited, path), 0);
}

TEST(FloodWalk, HigherGroundStopsTheHandBackAndLoopsEnd) {
    // Cells 1..4 flow east into 5 (level 10); cell 3 is high ground, so 1
    // and 2 stay without a level. Cells 6 and 7 point at each other.
    Array2<float> level(7, 1), ground(7, 1);
    Array2<int> dir(7, 1), visited(7, 1);
    level.fill(-9999.0f);
    level(5, 1) = 10.0f;
    const float z[] = {1, 2, 30, 4, 0, 1, 1};
    const int d[] = {1, 1, 1, 1, 0, 1, 16};
    for (int i = 1; i <= 7; ++i) {
        ground(i, 1) = z[i - 1];
        dir(i, 1) = d[i - 1];
    }
    std::vector<int> path;
    module_floodmsk::spread_pass(level, ground, dir, 7, 1, visited, path);
    const float want[] = {-9999, -9999, -9999, 10, 10, -9999, -9999};
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(level(i, 1), want[i - 1]) << i;
}

// ---------------------------------------------------------------------------
// Basin sums: two basins (west and east halves of the 8 x 6 routing grid),
// channel cells on row 3 (selector 0), -1 on row 4, -2 on row 5.

TEST(BasinSums, TwoBasinsOnTheirChannelCells) {
    int nx = 4, ny = 3;
    mpp::mpp_land_par_ini(1, nx, ny, 2);
    const int lx = mpp::local_rt_nx, ly = mpp::local_rt_ny;
    Array2<float> values(lx, ly), out(lx, ly);
    Array2<int> sel(lx, ly), ids(lx, ly);
    auto basin = [](int gi, int gj) { return gj == 6 ? 0 : (gi <= 4 ? 1 : 2); };
    auto selector = [](int gj) { return gj == 3 ? 0 : gj == 4 ? -1 : gj == 5 ? -2 : -9; };
    auto value = [](int gi, int gj) { return static_cast<float>(gi + 10 * gj); };
    double total[3] = {0, 0, 0};
    for (int gj = 1; gj <= 6; ++gj)
        for (int gi = 1; gi <= 8; ++gi)
            total[basin(gi, gj)] += value(gi, gj);
    for (int j = 1; j <= ly; ++j)
        for (int i = 1; i <= lx; ++i) {
            const int gi = mpp::local_startx_rt + i - 1, gj = mpp::local_starty_rt + j - 1;
            values(i, j) = value(gi, gj);
            ids(i, j) = basin(gi, gj);
            sel(i, j) = selector(gj);
        }
    out.fill(-1.0f);
    lndrt2river(values, out, sel, ids, lx, ly, 2);
    EXPECT_EQ(tavren::testing::wrong_rt_cells(out,
                                              [&](int gi, int gj) {
                                                  const int b = basin(gi, gj);
                                                  return b > 0 && selector(gj) >= -1
                                                             ? static_cast<float>(total[b])
                                                             : -1.0f;
                                              }),
              0);
    // A basin id above the count stops the run naming the field.
    // (On an own cell of every process, so every process stops.)
    ids(mpp::left_id >= 0 ? 2 : 1, mpp::down_id >= 0 ? 2 : 1) = 3;
    const std::string stop =
        tavren::testing::expect_stop([&] { lndrt2river(values, out, sel, ids, lx, ly, 2); });
    EXPECT_NE(stop.find("basin id 3 of basn_msk"), std::string::npos) << stop;
}

TEST(BasinSums, DumpWritersAppendTheWholeField) {
    int nx = 4, ny = 3;
    mpp::mpp_land_par_ini(1, nx, ny, 2);
    tavren::testing::ScratchDir dir;
    dir.enter();
    Array2<float> rt(mpp::local_rt_nx, mpp::local_rt_ny), land(mpp::local_nx, mpp::local_ny);
    for (int j = 1; j <= mpp::local_rt_ny; ++j)
        for (int i = 1; i <= mpp::local_rt_nx; ++i)
            rt(i, j) = static_cast<float>(mpp::local_startx_rt + i - 1 +
                                          100 * (mpp::local_starty_rt + j - 1));
    for (int j = 1; j <= mpp::local_ny; ++j)
        for (int i = 1; i <= mpp::local_nx; ++i)
            land(i, j) =
                static_cast<float>(mpp::local_startx + i - 1 + 100 * (mpp::local_starty + j - 1));
    check_rt_land2d(7, rt);
    check_rt_land2d(7, rt);
    check_land2d(8, land);
    if (mpp::my_id != mpp::io_id)
        return;
    auto records = [](const std::string &name) {
        std::ifstream in(name);
        std::vector<std::vector<float>> lines;
        for (std::string line; std::getline(in, line);) {
            std::istringstream is(line);
            lines.emplace_back(std::istream_iterator<float>(is), std::istream_iterator<float>());
        }
        return lines;
    };
    auto whole = [](int gnx, int gny) {
        std::vector<float> v;
        for (int gj = 1; gj <= gny; ++gj)
            for (int gi = 1; gi <= gnx; ++gi)
                v.push_back(static_cast<float>(gi + 100 * gj));
        return v;
    };
    const auto r = records(dump_unit_file(7));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], whole(8, 6));
    EXPECT_EQ(r[1], whole(8, 6));
    const auto l = records(dump_unit_file(8));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0], whole(4, 3));
}

} // namespace
