// Network sizes (getChanDim) and the channel-routing set-up reader, run at 1,
// 2 and 4 processes on the 8 x 6 routing grid of fixtures/chrouting/fulldom.cdl
// (land grid 4 x 3, factor 2; on 4 processes the blocks meet between columns
// 4 and 5 and between rows 2 and 3).
//
// Evidence: the channel cells of the fixture are listed below with their flow
// codes; from them the test works out, for every cell, what its node must
// hold (downstream node, type, lake, length, ...) and compares every node of
// every process, halo nodes included. Distances name their cell and slot, so a
// length taken from the wrong slot or cell shows. Lake parameters name their
// array and lake.
#include "model/io/module_HYDRO_io_chrouting.hpp"

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/channel_node_types.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_RT.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/text.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/scratch_dir.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
namespace types = channel_node_types;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;

namespace {

constexpr int gnx_rt = 8, gny_rt = 6;

// The channel cells of fulldom.cdl: global column, row (from the south), flow
// code, stream order, forecast point.
struct ChannelCell {
    int gi, gj, code, order, frxst;
};
const std::vector<ChannelCell> channel_cells = {
    // into lake 1
    {1, 5, 1, 1, -9999},
    {2, 5, 1, 1, -9999},
    {3, 5, 1, 1, -9999},
    {4, 5, 1, 1, -9999},
    // from lake 1 south to the grid's edge, joined by the next river at (5,2)
    {7, 5, 4, 2, -9999},
    {7, 4, 4, 2, -9999},
    {7, 3, 16, 2, -9999},
    {6, 3, 8, 2, -9999},
    {5, 2, 4, 2, -9999},
    {5, 1, 4, 2, 7},
    // (2,1) flows north-east, stored as the byte -128
    {1, 1, 1, 1, -9999},
    {2, 1, 128, 1, -9999},
    {3, 2, 1, 1, -9999},
    {4, 2, 1, 1, -9999},
    // west across the block boundary, then off the western edge
    {4, 4, 16, 1, -9999},
    {3, 4, 16, 1, -9999},
    {2, 4, 16, 1, -9999},
    {1, 4, 4, 1, -9999},
    {1, 3, 16, 1, -9999},
    // south into lake 2
    {8, 3, 4, 1, -9999},
    {8, 2, 4, 1, -9999},
};
const std::map<std::pair<int, int>, int> lake_cells = {
    {{5, 5}, 1}, {{6, 5}, 1}, {{5, 6}, 1}, {{6, 6}, 1}, {{8, 1}, 2}};

struct Step {
    int di, dj, slot;
};
Step step_of(int code) {
    switch (code) {
    case 1:
        return {1, 0, 3};
    case 2:
        return {1, -1, 4};
    case 4:
        return {0, -1, 5};
    case 8:
        return {-1, -1, 6};
    case 16:
        return {-1, 0, 7};
    case 32:
        return {-1, 1, 8};
    case 64:
        return {0, 1, 1};
    default:
        return {1, 1, 2}; // 128
    }
}

const ChannelCell *channel_at(int gi, int gj) {
    for (const ChannelCell &c : channel_cells)
        if (c.gi == gi && c.gj == gj)
            return &c;
    return nullptr;
}
int lake_at(int gi, int gj) {
    const auto it = lake_cells.find({gi, gj});
    return it == lake_cells.end() ? 0 : it->second;
}

// What the whole grid says a node's type is (halo nodes must agree).
int true_type(const ChannelCell &c) {
    const Step s = step_of(c.code);
    const int di = c.gi + s.di, dj = c.gj + s.dj;
    const bool in_grid = di >= 1 && di <= gnx_rt && dj >= 1 && dj <= gny_rt;
    if (in_grid && channel_at(di, dj))
        return types::node_to_channel;
    if (in_grid && lake_at(di, dj) > 0)
        return types::node_to_lake;
    return types::node_outlet;
}

float distance(int gi, int gj, int slot) {
    return static_cast<float>(1000 * slot + gi + 100 * gj);
}

int gx(int i) {
    return mpp::local_startx_rt + i - 1;
}

// Absolute path of a netCDF fixture: the tests read some after entering a
// scratch directory.
std::string fixture_nc(const std::string &stem) {
    return tavren::testing::fixture(stem + ".nc").string();
}
int gy(int j) {
    return mpp::local_starty_rt + j - 1;
}

int global_sum(int v) {
    int s = 0;
    MPI_Allreduce(&v, &s, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    return s;
}

struct Config {
    int channel_option = 3;
    int udmp_opt = 0;
    std::string route_link_f;
    std::string route_lake_f;
    int rtFlag = 1;
    int chanrtswcrt = 1;
};

// A fresh domain 1 with the network sizes read (getChanDim).
rt_domain_record &sized_domain(const Config &c) {
    mpp::mpp_land_init();
    int gnx = 4, gny = 3;
    mpp::mpp_land_par_ini(1, gnx, gny, 2);
    rt_domain(1) = rt_domain_record{};
    auto &nl = module_namelist::nlst_rt(1);
    nl = module_namelist::nlst_rt_record{};
    nl.rtFlag = c.rtFlag;
    nl.NSOIL = 4;
    nl.CHANRTSWCRT = c.chanrtswcrt;
    nl.CHANNEL_OPTION = c.channel_option;
    nl.UDMP_OPT = c.udmp_opt;
    nl.SUBRTSWCRT = 1;
    nl.OVRTSWCRT = 1;
    const auto field = [](const std::string &s) {
        return tavren::fit_text(s, module_namelist::filename_len);
    };
    nl.GEO_FINEGRID_FLNM = field(fixture_nc("fulldom"));
    nl.ROUTE_LINK_F = field(c.route_link_f);
    nl.ROUTE_LAKE_F = field(c.route_lake_f);
    rt_domain_record &rt = rt_domain(1);
    rt.ix = mpp::local_nx;
    rt.jx = mpp::local_ny;
    rt.ixrt = mpp::local_rt_nx;
    rt.jxrt = mpp::local_rt_ny;
    rt.gixrt = mpp::global_rt_nx;
    rt.gjxrt = mpp::global_rt_ny;
    const tavren::testing::CapturedMessages log;
    module_RT::getChanDim(1);
    return rt;
}

// The routing-grid fields, distances, and the set-up reader, as the routing
// set-up runs them.
rt_domain_record &set_up_channels(const Config &c) {
    rt_domain_record &rt = sized_domain(c);
    const auto &nl = module_namelist::nlst_rt(1);
    const tavren::testing::CapturedMessages log;
    module_HYDRO_io::read_routing_seq(rt.ixrt, rt.jxrt, rt.TOPOGRAPHY, rt.CHANNELGRID, rt.LINKID,
                                      rt.LKSATFAC, nl.ROUTE_TOPO_F, nl.ROUTE_CHAN_F,
                                      nl.GEO_FINEGRID_FLNM, rt.RETDEPRTFAC, rt.OVROUGHRTFAC,
                                      nl.CHANNEL_OPTION, nl.UDMP_OPT);
    for (int s = 1; s <= 9; ++s)
        for (int j = 1; j <= rt.jxrt; ++j)
            for (int i = 1; i <= rt.ixrt; ++i)
                rt.dist(i, j, s) = distance(gx(i), gy(j), s);
    module_HYDRO_io::mpp_read_chrouting_rt(rt, nl);
    return rt;
}

// Runs in a fresh working directory of its own on every process (the I/O
// process reads LAKEPARM.TBL there).
class Chrouting : public ::testing::Test {
  protected:
    void SetUp() override {
        io_ = mpp::my_id == mpp::io_id;
        dir_.enter();
    }
    void lake_table(const std::string &text) const {
        if (io_)
            std::ofstream("LAKEPARM.TBL") << text;
    }

    bool io_ = false;
    tavren::testing::ScratchDir dir_;
};

// Lake parameters as the fixtures write them: array a (1 LkArea, 2 LkMxE,
// 3 WeirE, ..., 11 ifd) of lake l holds the text "a.l".
float lake_value(int a, int l) {
    return std::stof(std::to_string(a) + "." + std::to_string(l));
}

void expect_grid_lakes(const rt_domain_record &rt, int nread) {
    const tavren::Array1<float> *arrays[] = {&rt.LkArea,   &rt.LkMxE,    &rt.WeirE,    &rt.WeirC,
                                             &rt.WeirL,    &rt.OrificeC, &rt.OrificeA, &rt.OrificeE,
                                             &rt.lake_lat, &rt.lake_lon, &rt.ifd};
    for (int a = 0; a < 11; ++a)
        for (int l = 1; l <= rt.nlakes; ++l)
            EXPECT_EQ((*arrays[a])(l), l <= nread ? lake_value(a + 1, l) : 0.0f)
                << "array " << a + 1 << " lake " << l << " rank " << mpp::my_id;
}

} // namespace

TEST_F(Chrouting, GridNetworkNodesFollowTheWholeGridOnEveryProcess) {
    // Both lakes from the text table; the second record runs over two lines.
    lake_table("lake header\n"
               " 1  1.1  2.1  4.1  5.1  3.1  6.1  7.1  8.1  9.1  10.1  11.1\n"
               " 2, 1.2,  2.2,  4.2,  5.2,  3.2,  6.2,\n"
               "    7.2,  8.2,  9.2,  10.2,  11.2\n");
    rt_domain_record &rt = set_up_channels({});
    // Broadcast counts: the same on every process, so a stop here stops all.
    ASSERT_EQ(rt.nlakes, 2);
    ASSERT_EQ(rt.gnlinks, static_cast<int>(channel_cells.size()));

    int checked = 0;
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i) {
            const int k = rt.ch_node(i, j);
            const ChannelCell *c = channel_at(gx(i), gy(j));
            ASSERT_EQ(k >= 1, c != nullptr) << gx(i) << "," << gy(j);
            if (!c)
                continue;
            ++checked;
            const std::string where = "node " + std::to_string(k) + " at " + std::to_string(c->gi) +
                                      "," + std::to_string(c->gj) + " rank " +
                                      std::to_string(mpp::my_id);
            const Step s = step_of(c->code);
            const int di = i + s.di, dj = j + s.dj;
            const bool in_block = di >= 1 && di <= rt.ixrt && dj >= 1 && dj <= rt.jxrt;
            const int type = true_type(*c);
            EXPECT_EQ(rt.from_node(k), k) << where;
            EXPECT_EQ(rt.TYPEL(k), type) << where;
            EXPECT_EQ(rt.to_node(k),
                      in_block && channel_at(gx(di), gy(dj)) ? rt.ch_node(di, dj) : 0)
                << where;
            if (type == types::node_to_lake) {
                EXPECT_EQ(rt.LAKENODE(k), lake_at(gx(di), gy(dj))) << where;
            }
            EXPECT_EQ(rt.order(k), c->order) << where;
            EXPECT_EQ(rt.frxst_node(k), c->frxst) << where;
            EXPECT_EQ(rt.node_elev(k), static_cast<float>(100 + c->gi + 10 * c->gj)) << where;
            EXPECT_EQ(rt.chlat(k), 40.0f + 0.25f * static_cast<float>(c->gj)) << where;
            EXPECT_EQ(rt.chlon(k), -105.0f + 0.25f * static_cast<float>(c->gi)) << where;
            EXPECT_EQ(rt.CHANLEN(k), distance(c->gi, c->gj, s.slot)) << where;
            EXPECT_EQ(rt.chanxi(k), i) << where;
            EXPECT_EQ(rt.chanyj(k), j) << where;
            EXPECT_EQ(rt.MannN(k), 0.0f);
            EXPECT_EQ(rt.ChSSlp(k), 0.0f);
            EXPECT_EQ(rt.Bw(k), 0.0f);
        }
    EXPECT_EQ(checked, rt.nlinks);
    EXPECT_EQ(rt.maxorder, -9999);
    EXPECT_TRUE(rt.node_map == rt.ch_node);

    // Own nodes, row by row; over all processes every node exactly once.
    std::vector<int> own;
    for (int j = mpp::js; j <= mpp::je; ++j)
        for (int i = mpp::is; i <= mpp::ie; ++i)
            if (rt.ch_node(i, j) >= 1)
                own.push_back(rt.ch_node(i, j));
    ASSERT_EQ(rt.nown_nodes, static_cast<int>(own.size()));
    for (int n = 1; n <= rt.nown_nodes; ++n)
        EXPECT_EQ(rt.own_nodes(n), own[n - 1]);
    EXPECT_EQ(global_sum(rt.nown_nodes), rt.gnlinks);

    // Lakes with a cell in the block.
    for (int l = 1; l <= rt.nlakes; ++l) {
        bool here = false;
        for (int j = 1; j <= rt.jxrt; ++j)
            for (int i = 1; i <= rt.ixrt; ++i)
                here = here || lake_at(gx(i), gy(j)) == l;
        EXPECT_EQ(rt.lake_local(l), here ? l : -99) << "lake " << l;
    }
    expect_grid_lakes(rt, 2);

    // The upstream table: the confluence at (5,2) has two upstream nodes.
    module_RT::derivefromnode(1);
    EXPECT_EQ(rt.upstream_nodes.extent(1), rt.nlinks);
    for (int t = 1; t <= std::min(rt.nlinks, rt.upstream_nodes.extent(1)); ++t) {
        std::vector<int> up;
        for (int k = 1; k <= rt.nlinks; ++k)
            if (rt.to_node(k) == t)
                up.push_back(k);
        EXPECT_EQ(rt.upstream_nodes(t, 1), 1 + static_cast<int>(up.size()));
        for (int m = 0; m < static_cast<int>(up.size()); ++m)
            EXPECT_EQ(rt.upstream_nodes(t, m + 2), up[m]);
        for (int m = static_cast<int>(up.size()) + 2; m <= rt.upstream_cols; ++m)
            EXPECT_EQ(rt.upstream_nodes(t, m), -99);
    }
    const int cols = rt.upstream_cols;
    int most = 0;
    MPI_Allreduce(&cols, &most, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(most, 3);
}

TEST_F(Chrouting, GridLakesFromTheLakeFileOrAShortTable) {
    struct Case {
        const char *what;
        std::string route_lake_f;
        std::string table; // LAKEPARM.TBL, used when route_lake_f is no netCDF name
        int lakes_read;
        int lake_id_1; // on the I/O process
    };
    const Case cases[] = {
        {"netCDF lake file", fixture_nc("grid_lakes"), "", 2, 71},
        {"table of both lakes", "",
         "header\n 1 1.1 2.1 4.1 5.1 3.1 6.1 7.1 8.1 9.1 10.1 11.1\n"
         " 2 1.2 2.2 4.2 5.2 3.2 6.2 7.2 8.2 9.2 10.2 11.2\n",
         2, 0},
    };
    for (const Case &c : cases) {
        lake_table(c.table);
        Config cfg;
        cfg.route_lake_f = c.route_lake_f;
        rt_domain_record &rt = set_up_channels(cfg);
        SCOPED_TRACE(c.what);
        expect_grid_lakes(rt, c.lakes_read);
        if (io_) {
            EXPECT_EQ(rt.lake_id(1), c.lake_id_1);
        }
    }
}

// A table that ends early, or whose values are NaN, infinite or give a lake
// no area, stops on the I/O process (which alone reads it) naming the table.
TEST_F(Chrouting, ShortOrBrokenLakeTableStops) {
    if (!io_)
        return;
    const std::string first = "header\n 1 1.1 2.1 4.1 5.1 3.1 6.1 7.1 8.1 9.1 10.1 11.1\n";
    const struct {
        const char *what;
        std::string table, stop;
    } cases[] = {
        {"one lake of two", first,
         "read_chrouting1: LAKEPARM.TBL holds parameters for 1 of 2 lakes, and lake 2 has no "
         "area"},
        {"an unreadable second lake", first + " 2 x\n",
         "read_chrouting1: LAKEPARM.TBL holds parameters for 1 of 2 lakes, and lake 2 has no "
         "area"},
        {"a NaN", first + " 2 1.2 nan 4.2 5.2 3.2 6.2 7.2 8.2 9.2 10.2 11.2\n",
         "read_chrouting1: LAKEPARM.TBL gives lake 2 the value nan of LkMxE"},
        {"an area of 0", first + " 2 0 2.2 4.2 5.2 3.2 6.2 7.2 8.2 9.2 10.2 11.2\n",
         "the lake table LAKEPARM.TBL gives lake 2 the area LkArea = 0: a lake needs an area "
         "above 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lake_table(c.table);
        tavren::Array1<float> a[11];
        for (auto &x : a) {
            x.allocate(2);
            x.fill(0.0f);
        }
        tavren::testing::CapturedMessages log;
        EXPECT_EQ(tavren::testing::expect_stop([&] {
                      module_HYDRO_io::read_lakeparm_table(2, a[0], a[1], a[2], a[3], a[4], a[5],
                                                           a[6], a[7], a[8], a[9], a[10]);
                  }),
                  c.stop);
    }
}

TEST_F(Chrouting, MissingLakeTableStops) {
    // The I/O process alone reads the table.
    if (!io_)
        return;
    tavren::Array1<float> a[11];
    for (auto &x : a)
        x.allocate(2);
    tavren::testing::CapturedMessages log;
    tavren::testing::expect_stop([&] {
        module_HYDRO_io::read_lakeparm_table(2, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                             a[8], a[9], a[10]);
    });
    EXPECT_NE(log.text().find("The job is stopped due to the fatal error. read_chrouting1: cannot "
                              "open LAKEPARM.TBL"),
              std::string::npos)
        << log.text();
}

TEST_F(Chrouting, ReachNetworkGetsItsReachesLakesAndNodeCells) {
    Config cfg;
    cfg.channel_option = 2;
    cfg.udmp_opt = 1;
    cfg.route_link_f = fixture_nc("reaches");
    cfg.route_lake_f = fixture_nc("reach_lakes");
    rt_domain_record &rt = set_up_channels(cfg);
    ASSERT_EQ(rt.nlakes, 1); // broadcast: the same on every process
    ASSERT_EQ(rt.gnlinksl, 5);
    EXPECT_EQ(rt.maxorder, 3);

    // Reaches 11 -> 12 -> 13 -> 14 -> 15; 12 and 13 in the lake, 13 its outlet,
    // 11 its inflow, which now drains straight into the outlet.
    const int type[] = {3, 2, 1, -999, -999}, to[] = {13, 13, 14, 15, 0},
              lake_index[] = {-999, -999, 1, -999, -999};
    for (int k = 1; k <= rt.nlinksl; ++k) {
        const int g = rt.LINKLS_S + k - 1;
        EXPECT_EQ(rt.link(k), 10 + g);
        EXPECT_EQ(rt.TYPEL(k), type[g - 1]) << "reach " << 10 + g;
        EXPECT_EQ(rt.to_node(k), to[g - 1]) << "reach " << 10 + g;
        EXPECT_EQ(rt.reachLakeIndex(k), lake_index[g - 1]) << "reach " << 10 + g;
        EXPECT_EQ(rt.CHANLEN(k), static_cast<float>(1000 + g));
    }
    // Lake parameters, coordinates included, on every process.
    EXPECT_EQ(rt.lake_id(1), 500);
    EXPECT_EQ(rt.LkArea(1), 2.5f);
    EXPECT_EQ(rt.WeirE(1), 318.0f);
    EXPECT_EQ(rt.OrificeE(1), 310.0f);
    EXPECT_EQ(rt.lake_lat(1), 40.25f);
    EXPECT_EQ(rt.lake_lon(1), -104.25f);
    EXPECT_EQ(rt.ifd(1), 0.9f);
    EXPECT_EQ(rt.lake_local(1), -99);
    // The mapping's outlet list stays in the domain: reach 13 (global index
    // 3) drains the lake on every process.
    EXPECT_EQ(rt.lake_outlet(1), 3);

    // No grid-node attributes with the user-defined mapping, but the cells of
    // the channel cells and the own-cell list still.
    for (int k = 1; k <= rt.nlinks; ++k)
        EXPECT_EQ(rt.from_node(k), -9999);
    int channel = 0;
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i)
            if (const int n = rt.ch_node(i, j); n >= 1) {
                ++channel;
                EXPECT_EQ(rt.chanxi(n), i);
                EXPECT_EQ(rt.chanyj(n), j);
            }
    EXPECT_GE(rt.nlinks, channel);
    EXPECT_EQ(global_sum(rt.nown_nodes), static_cast<int>(channel_cells.size()));
    EXPECT_TRUE(rt.node_map == rt.ch_node);
}

TEST(ChanDim, CountsAndAllocationFollowTheNetworkForm) {
    struct Case {
        const char *what;
        Config cfg;
        int nlakes;
        bool reaches; // reach partition of the five reaches of the table
    };
    const Case cases[] = {
        {"grid network", {3, 0, "", ""}, 2, false},
        {"reach network with the user-defined mapping",
         {2, 1, fixture_nc("reaches"), fixture_nc("reach_lakes")},
         1,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rt_domain_record &rt = sized_domain(c.cfg);
        EXPECT_EQ(rt.allocStatus, 1);
        EXPECT_EQ(rt.gnlinks, static_cast<int>(channel_cells.size()));
        EXPECT_EQ(rt.nlakes, c.nlakes);
        // Channel cells of the block, halo included, numbered row by row.
        int n = 0;
        for (int j = 1; j <= rt.jxrt; ++j)
            for (int i = 1; i <= rt.ixrt; ++i) {
                if (channel_at(gx(i), gy(j))) {
                    EXPECT_EQ(rt.ch_node(i, j), ++n);
                    EXPECT_EQ(rt.map_l2g(n), rt.gch_node(i, j));
                } else {
                    EXPECT_EQ(rt.ch_node(i, j), -9999);
                }
            }
        if (c.reaches) {
            const int base = 5 / mpp::numprocs, rem = 5 % mpp::numprocs;
            const int len = base + (mpp::my_id >= 1 && mpp::my_id <= rem ? 1 : 0);
            EXPECT_EQ(rt.gnlinksl, 5);
            EXPECT_EQ(rt.nlinksl, len);
            EXPECT_EQ(rt.LINKLS_E - rt.LINKLS_S + 1, len);
            EXPECT_EQ(global_sum(rt.nlinksl), 5);
            EXPECT_EQ(rt.nlinks, std::max(n, len)); // every own reach has a slot
        } else {
            EXPECT_EQ(rt.gnlinksl, 1);
            EXPECT_EQ(rt.nlinksl, 1);
            EXPECT_EQ(rt.nlinks, n);
        }
        const int nr = std::max({rt.nlinks, rt.nlinksl, 1});
        EXPECT_EQ(rt.TYPEL.extent(1), nr);
        EXPECT_EQ(rt.qlink.extent(1), nr);
        EXPECT_EQ(rt.LkArea.extent(1), c.nlakes);
        EXPECT_EQ(rt.ch_node.extent(1), rt.ixrt);
        EXPECT_EQ(rt.gch_node.extent(2), rt.jxrt);
    }

    // The routing model switched off: nothing is read or allocated.
    Config off;
    off.rtFlag = 0;
    rt_domain_record &rt = sized_domain(off);
    EXPECT_EQ(rt.allocStatus, -99);
    EXPECT_FALSE(rt.TYPEL.allocated() || rt.CHANNELGRID.allocated());
}

TEST(UpstreamTable, NoNodeDrainingIntoAnotherGivesTwoColumns) {
    rt_domain(2) = rt_domain_record{};
    rt_domain_record &rt = rt_domain(2);
    rt.nlinks = 3;
    rt.to_node.allocate(3); // all 0; a pointer past the table counts as none
    rt.to_node(2) = 7;
    module_RT::derivefromnode(2);
    ASSERT_EQ(rt.upstream_cols, 2);
    for (int t = 1; t <= 3; ++t) {
        EXPECT_EQ(rt.upstream_nodes(t, 1), 1);
        EXPECT_EQ(rt.upstream_nodes(t, 2), -99);
    }
}
