// The grid-node branch (channel option 3) of the earlier node-network driver
// drive_channel, on small generated networks held in rt_domain(1), at 1 to 4
// processes.
//
// Evidence: the steady state of a chain (cell k carries k times the lateral
// inflow) and of a chain with a side branch, bit for bit equal to a
// one-process run; water balances summed over every process (laterals in =
// outflow at the outlet + change of channel and lake storage) with the levels
// near 300 m; a lake on the chain and a closed lake keep their water; the
// sub-step doubling; the fatal messages.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "model/config/channel_node_types.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_channel_routing_grid.hpp"
#include "model/routing/module_channel_routing_reach.hpp"
#include "support/hydro_stop.hpp"
#include "tests/model/routing/grid_channel_network.hpp"
#include "tests/support/capture_messages.hpp"

namespace {

using namespace module_mpp_land;
namespace cr = module_channel_routing;
namespace types = channel_node_types;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;
using namespace grid_channel_network;

constexpr int channel_option = 3;
constexpr float chanlen = 500.0f;
constexpr float cell_area = 250000.0f;
constexpr int gnx = 12, gny = 2;

// Decomposes the gnx x gny grid over comm.
void decompose(MPI_Comm comm) {
    grid_channel_network::decompose(gnx, gny, comm);
}

// Index in the cell list of each local node of rt_domain(1).
std::vector<int> global_of;

// Lays the network on this process's block of rt_domain(1), with DT and
// DTRT_CH; the sub-step starts at DTRT_CH / 2 (the call doubles it).
void set_up(const std::vector<Cell> &cells, const std::vector<Lake> &lakes, float DT, float DTRT_CH,
            int non_lake_mark = -9999) {
    module_RT_data::clear_state();
    cr::clear_state();
    auto &nl = nlst_rt(1);
    nl.DT = DT;
    nl.DTRT_CH = DTRT_CH;
    nl.DTCT = DTRT_CH / 2.0f;
    nl.MINSLOPE = 0.001f;
    nl.DABE = 0;
    rt_domain_record &rt = rt_domain(1);
    const int ixrt = rt.ixrt = local_rt_nx, jxrt = rt.jxrt = local_rt_ny;
    for (auto *a : {&rt.qstrmvolrt_step, &rt.QINFLOWBASE, &rt.lake_inflort_step}) {
        a->allocate(ixrt, jxrt);
        a->fill(0.0f);
    }
    for (auto *a : {&rt.ch_node, &rt.CHANNELGRID, &rt.LAKEGRID, &rt.node_map}) {
        a->allocate(ixrt, jxrt);
        a->fill(0);
    }
    rt.CHANNELGRID.fill(-9999);
    rt.LAKEGRID.fill(non_lake_mark);
    global_of.clear();
    std::vector<bool> own;
    std::map<std::pair<int, int>, int> local_of;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const int i = cells[c].gi - local_startx_rt + 1, j = cells[c].gj - local_starty_rt + 1;
        if (i < 1 || i > ixrt || j < 1 || j > jxrt)
            continue;
        global_of.push_back(static_cast<int>(c));
        own.push_back(i >= is && i <= ie && j >= js && j <= je);
        local_of[{i, j}] = static_cast<int>(global_of.size());
    }
    const int n = rt.nlinks = static_cast<int>(global_of.size());
    const int nr = std::max(n, 1);
    for (auto *a : {&rt.to_node, &rt.from_node, &rt.TYPEL, &rt.order, &rt.LAKENODE, &rt.chanxi,
                    &rt.chanyj, &rt.own_nodes})
        a->allocate(nr);
    rt.qlink.allocate(nr, 2);
    rt.qlink.fill(0.0f);
    for (auto *a : {&rt.hlink, &rt.CHANLEN, &rt.MannN, &rt.So, &rt.ChSSlp, &rt.Bw, &rt.node_elev,
                    &rt.cvol, &rt.node_area, &rt.streamflowMax}) {
        a->allocate(nr);
        a->fill(0.0f);
    }
    rt.nown_nodes = 0;
    for (int k = 1; k <= n; ++k) {
        const Cell &c = cells[static_cast<std::size_t>(global_of[static_cast<std::size_t>(k - 1)])];
        const int i = c.gi - local_startx_rt + 1, j = c.gj - local_starty_rt + 1;
        rt.ch_node(i, j) = rt.node_map(i, j) = k;
        rt.CHANNELGRID(i, j) = c.channelgrid;
        rt.chanxi(k) = i;
        rt.chanyj(k) = j;
        rt.from_node(k) = k;
        rt.TYPEL(k) = c.type;
        rt.LAKENODE(k) = c.lake_to;
        rt.order(k) = 1;
        rt.to_node(k) = 0;
        if (c.down > 0) {
            const Cell &d = cells[static_cast<std::size_t>(c.down - 1)];
            const auto it = local_of.find({d.gi - local_startx_rt + 1, d.gj - local_starty_rt + 1});
            rt.to_node(k) = it == local_of.end() ? 0 : it->second;
        }
        rt.CHANLEN(k) = chanlen;
        rt.MannN(k) = 0.04f;
        rt.So(k) = 0.01f;
        rt.ChSSlp(k) = 1.0f;
        rt.Bw(k) = 5.0f;
        rt.node_elev(k) =
            300.0f - 5.0f * static_cast<float>(global_of[static_cast<std::size_t>(k - 1)]);
        rt.node_area(k) = cell_area;
        rt.cvol(k) = 0.01f;
        if (own[static_cast<std::size_t>(k - 1)])
            rt.own_nodes(++rt.nown_nodes) = k;
        rt.qstrmvolrt_step(i, j) = c.lateral * DT * 1000.0f / cell_area;
    }
    const int nlakes = rt.nlakes = static_cast<int>(lakes.size());
    const int nk = std::max(nlakes, 1);
    rt.resht.allocate(nk);
    rt.resht.fill(0.0);
    for (auto *a : {&rt.LkArea, &rt.LkMxE, &rt.WeirE, &rt.WeirC, &rt.WeirL, &rt.OrificeE,
                    &rt.OrificeC, &rt.OrificeA, &rt.qlakei, &rt.qlakeo}) {
        a->allocate(nk);
        a->fill(0.0f);
    }
    rt.lake_local.allocate(nk);
    rt.lake_local.fill(0);
    for (int l = 1; l <= nlakes; ++l) {
        const Lake &k = lakes[static_cast<std::size_t>(l - 1)];
        rt.LkArea(l) = k.area_km2;
        rt.resht(l) = k.level;
        rt.WeirE(l) = k.weir_e;
        rt.WeirC(l) = 0.4f;
        rt.WeirL(l) = k.weir_l;
        rt.LkMxE(l) = 1.0e6f;
        rt.OrificeE(l) = 1.0e6f; // closed
        const int i = k.gi - local_startx_rt + 1, j = k.gj - local_starty_rt + 1;
        if (i >= 1 && i <= ixrt && j >= 1 && j <= jxrt)
            rt.LAKEGRID(i, j) = l;
        // The owner of the lake's cell routes it.
        rt.lake_local(l) = i >= is && i <= ie && j >= js && j <= je ? 1 : 0;
    }
}

void drive() {
    const std::vector<int> order(1, 1);
    cr::drive_channel(1, channel_option, order, nlst_rt(1).DTCT);
}

// Sums over every process of own-node values.
double channel_storage() {
    const rt_domain_record &rt = rt_domain(1);
    double s = 0.0;
    for (int k = 1; k <= rt.nown_nodes; ++k)
        s += rt.cvol(rt.own_nodes(k));
    return global_sum(s);
}
double outlet_flow() {
    const rt_domain_record &rt = rt_domain(1);
    double s = 0.0;
    for (int k = 1; k <= rt.nown_nodes; ++k) {
        const int n = rt.own_nodes(k);
        if (rt.TYPEL(n) == types::node_outlet)
            s += rt.qlink(n, 1);
    }
    return global_sum(s);
}
// Column 1 of qlink at every global cell, on every process.
std::vector<float> flows(int ncells) {
    const rt_domain_record &rt = rt_domain(1);
    std::vector<float> f(static_cast<std::size_t>(ncells), 0.0f), g(f.size());
    for (int k = 1; k <= rt.nown_nodes; ++k) {
        const int n = rt.own_nodes(k);
        f[static_cast<std::size_t>(global_of[static_cast<std::size_t>(n - 1)])] = rt.qlink(n, 1);
    }
    MPI_Allreduce(f.data(), g.data(), ncells, MPI_FLOAT, MPI_SUM, MPI_COMM_WORLD);
    return g;
}

class DriveChannelGrid : public ::testing::Test {
  protected:
    void SetUp() override { decompose(MPI_COMM_WORLD); }
    void TearDown() override {
        module_cpl_land::hydro_comm_world = MPI_COMM_WORLD;
        module_RT_data::clear_state();
        cr::clear_state();
    }
};

} // namespace

// A chain of 10 cells with 1 m3/s lateral inflow each, and the same chain
// joined at cell 6 by a branch of 6 cells along row 2 that crosses into it
// diagonally (across a block corner on 4 processes): in steady state cell k
// of the chain carries k m3/s within 1 %, the outlet reports the total, and a
// split run gives the flows of a one-process run bit for bit (each node's
// inflow is at most two 4-byte flows summed in 8 bytes: exact in any order).
TEST_F(DriveChannelGrid, ChainReachesSteadyStateOnAnyProcessCount) {
    const std::vector<Cell> y = chain_with_branch();
    for (const auto &cells : {chain(10, 1.0f), y}) {
        const int ncells = static_cast<int>(cells.size());
        const auto run = [&cells, ncells]() {
            set_up(cells, {}, 3600.0f, 60.0f);
            for (int call = 0; call < 48; ++call)
                drive();
            return ncells;
        };
        std::vector<float> reference(static_cast<std::size_t>(ncells));
        int world_rank = 0;
        MPI_Comm_rank(MPI_COMM_WORLD, &world_rank);
        if (world_rank == 0) {
            decompose(MPI_COMM_SELF);
            run();
            const rt_domain_record &rt = rt_domain(1);
            for (int n = 1; n <= rt.nlinks; ++n)
                reference[static_cast<std::size_t>(global_of[static_cast<std::size_t>(n - 1)])] =
                    rt.qlink(n, 1);
        }
        module_cpl_land::hydro_comm_world = MPI_COMM_WORLD;
        MPI_Bcast(reference.data(), ncells, MPI_FLOAT, 0, MPI_COMM_WORLD);
        decompose(MPI_COMM_WORLD);
        run();
        const auto q = flows(ncells);
        const auto expect = steady_flows(cells);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            EXPECT_NEAR(q[k], expect[k], 0.01 * expect[k]) << "cell " << k + 1;
            EXPECT_EQ(q[k], reference[k]) << "cell " << k + 1 << " differs from one process";
        }
        EXPECT_NEAR(outlet_flow(), ncells, 0.01 * ncells);
        EXPECT_FLOAT_EQ(nlst_rt(1).DTCT, 60.0f);
    }
}

// Water balance over a filling chain, one sub-step per call (so the outlet's
// reported flow over the call is what left): laterals = outflow + change of
// channel storage, to rounding, whether the routing-grid file marks non-lake
// cells with 0 or with a negative value. Then a lake on the chain: five cells drain
// into a 1 km2 lake at 300 m whose outflow enters the channel two cells above
// the outlet; laterals = outflow + channel and lake storage change within one
// sub-step of the lake's outflow, the lake releases water, and every process
// holds the same level.
TEST_F(DriveChannelGrid, ChainAndLakeKeepTheirWater) {
    for (const int mark : {-9999, 0}) {
        const auto cells = chain(10, 2.0f);
        set_up(cells, {}, 30.0f, 30.0f, mark);
        const double s0 = channel_storage();
        double in = 0.0, out = 0.0;
        for (int call = 0; call < 600; ++call) {
            drive();
            in += 20.0 * 30.0;
            out += outlet_flow() * 30.0;
        }
        const double ds = channel_storage() - s0;
        EXPECT_GT(out, 0.2 * in) << "the outlet must report its outflow";
        EXPECT_NEAR(in, out + ds, 1e-5 * in) << "non-lake mark " << mark;
    }
    std::vector<Cell> cells = chain(5, 1.0f, types::node_to_lake, 1);
    for (int k = 7; k <= 9; ++k) {
        Cell c{k, 1};
        c.down = k < 9 ? static_cast<int>(cells.size()) + 2 : 0;
        c.type = k < 9 ? types::node_to_channel : types::node_outlet;
        c.channelgrid = k == 7 ? 1 : 0;
        c.lateral = 1.0f;
        cells.push_back(c);
    }
    set_up(cells, {Lake{6, 1, 1.0f, 300.0, 300.0f}}, 60.0f, 60.0f);
    const rt_domain_record &rt = rt_domain(1);
    const double s0 = channel_storage();
    double in = 0.0, out = 0.0;
    // The lake's storage change, sub-step by sub-step, with the level pool's
    // own storage area: above the weir crest it grows by the factor
    // 1 + (h - WeirE) / h of the level h at the start of the sub-step.
    double lake = 0.0;
    for (int call = 0; call < 3000; ++call) {
        const double h = rt.resht(1);
        drive();
        const double area = h > 300.0 ? 1.0e6 * (1.0 + (h - 300.0) / h) : 1.0e6;
        lake += area * (rt.resht(1) - h);
        in += 8.0 * 60.0;
        out += outlet_flow() * 60.0;
    }
    EXPECT_GT(rt.qlakeo(1), 0.5f);
    EXPECT_GT(lake, 0.1 * in);
    // The channel takes the lake's outflow of the previous sub-step: the last
    // one is on its way (the lake started without outflow). The level pool
    // releases what it lost, so nothing else is missing. (When it released
    // the weir flow of the end level, which its stages had not taken from
    // the level, the balance was only good to about a sub-step's outflow.)
    EXPECT_NEAR(in, out + lake + channel_storage() - s0 + rt.qlakeo(1) * 60.0, 1e-6 * in);
    double low = 0.0, high = 0.0;
    const double level = rt.resht(1);
    MPI_Allreduce(&level, &low, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(&level, &high, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(low, high);
}

// A closed 100 km2 lake at 300 m at the end of the chain takes everything the
// chain hands it: channel plus lake storage change = laterals within 1e-4,
// although each sub-step raises the level by far less than the last place of
// a 4-byte elevation near 300 m.
TEST_F(DriveChannelGrid, ClosedLakeReceivesWhatTheChannelHandsIt) {
    const auto cells = chain(8, 0.5f, types::node_to_lake, 1);
    set_up(cells, {Lake{9, 1, 100.0f, 300.0, 400.0f}}, 60.0f, 60.0f);
    const rt_domain_record &rt = rt_domain(1);
    const double s0 = channel_storage(), h0 = rt.resht(1);
    const int calls = 300;
    for (int call = 0; call < calls; ++call)
        drive();
    const double in = 4.0 * 60.0 * calls;
    const double lake = (rt.resht(1) - h0) * 100.0e6;
    EXPECT_NEAR(in, lake + channel_storage() - s0, 1e-4 * in);
    EXPECT_GT(lake, 0.3 * in);
}

// The sub-step of the call: doubled, at least 0.01 s, at most DTRT_CH, and
// written back for the next call.
TEST_F(DriveChannelGrid, SubStepDoublesWithinItsBounds) {
    struct Case {
        float dtct, dtrt_ch;
        std::vector<float> expect;
    };
    const Case cases[] = {{30.0f, 300.0f, {60.0f, 120.0f, 240.0f, 300.0f, 300.0f}},
                          {0.0f, 300.0f, {0.01f, 0.02f, 0.04f}},
                          {0.002f, 300.0f, {0.01f}},
                          {600.0f, 300.0f, {300.0f}}};
    const auto cells = chain(3, 1.0f);
    for (const Case &c : cases) {
        set_up(cells, {}, 300.0f, c.dtrt_ch);
        nlst_rt(1).DTCT = c.dtct;
        for (const float e : c.expect) {
            nlst_rt(1).DT = e; // one sub-step
            drive();
            EXPECT_FLOAT_EQ(nlst_rt(1).DTCT, e) << c.dtct;
        }
    }
}

// A zero cell area and an unknown node type stop the run with their
// messages; so do a node draining into no lake (its water would vanish) and a
// domain without the grid network's arrays.
TEST_F(DriveChannelGrid, BadNodesStop) {
    if (numprocs > 1)
        GTEST_SKIP() << "fatal paths checked on one process";
    struct Case {
        const char *what;
        const char *line, *stop;
    };
    const Case cases[] = {
        {"area", "FATAL ERROR: node_area(i) is zero. i= 2", "In drive_CHANNEL() - Error node_area"},
        {"type", "FATAL ERROR: This node does not have a type.. error TYPEL = 7",
         "In drive_CHANNEL() - error TYPEL"},
        {"lake", "drive_channel: node 3 drains into lake 0, not one of the 0 lakes", ""},
        {"grid", "drive_channel: the grid-node network of domain 1 (3 nodes) lacks LAKEGRID", ""}};
    for (const Case &c : cases) {
        set_up(chain(3, 1.0f), {}, 60.0f, 60.0f);
        const std::string what = c.what;
        if (what == "area")
            rt_domain(1).node_area(2) = 0.0f;
        else if (what == "type")
            rt_domain(1).TYPEL(3) = 7;
        else if (what == "lake")
            rt_domain(1).TYPEL(3) = types::node_to_lake; // with no lake to feed
        else
            rt_domain(1).LAKEGRID = tavren::Array2<int>();
        tavren::testing::CapturedMessages cap;
        tavren::ThrowOnStop guard;
        EXPECT_THROW(drive(), tavren::FatalStop) << c.what;
        const std::string out = cap.os.str();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find(c.stop), std::string::npos) << out;
    }
}
