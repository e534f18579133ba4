// Grid-channel drivers on small generated networks, at 1 to 4 processes.
//
// Evidence: steady states of a chain (cell k carries k times the lateral
// inflow), water balances summed over every process (laterals in = outflow at
// the outlet + change of channel and lake storage), a lake's equilibrium, the
// flows of a split run compared bit for bit with the same run on one process,
// and the controls' own examples (stability cut, parameter check, trap).
#include "model/routing/module_channel_routing_grid.hpp"

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/config/channel_node_types.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "tests/model/routing/grid_channel_network.hpp"
#include "tests/support/capture_messages.hpp"

using namespace module_mpp_land;
namespace cr = module_channel_routing;
namespace types = channel_node_types;
using module_namelist::nlst_rt;
using tavren::Array1;
using tavren::Array2;
using tavren::Array3;
using namespace grid_channel_network;

namespace {

constexpr float chanlen = 500.0f;
constexpr float cell_area = 250000.0f;

// A network laid on a gnx x gny grid, as one process sees its block.
struct Net {
    int ixrt = 0, jxrt = 0, nlinks = 0, nlakes = 0, own_count = 0;
    float DT = 300.0f, DTCT = 300.0f, DTRT_CH = 300.0f;
    int GWBASESWCRT = 0, GWCHANCONDSW = 0;
    float GWCHANCONDCONSTIN = 0.0f, GWCHANCONDCONSTOUT = 0.0f;
    std::vector<int> global_of; // cell list index of each local node
    std::vector<bool> own;
    Array2<float> latitude, longitude, lake_inflort_step, qstrmvolrt_step, TOPOGRAPHY, QINFLOWBASE,
        hlink2d, rt52, head, qgw_chanrt;
    Array1<int> to_node, from_node, TYPEL, order, lakenode, node_col, node_row, own_nodes,
        lake_mask;
    Array2<int> cell_node, CHANNELGRID, LINKID, lakegrid, node_map;
    Array2<float> qlink;
    Array1<float> hlink, CHANLEN, MannN, So, ChSSlp, Bw, node_elev, cvol, node_area, qlink_max,
        velocity, MusK, MusX;
    Array1<double> resht;
    Array1<float> LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC, OrificeA, OrificeE, qlakei, qlakeo;
    Array3<float> dist_lrt;

    Net(const std::vector<Cell> &cells, const std::vector<Lake> &lakes, int non_lake_mark = -9999) {
        ixrt = local_rt_nx;
        jxrt = local_rt_ny;
        for (auto *a : {&latitude, &longitude, &lake_inflort_step, &qstrmvolrt_step, &TOPOGRAPHY,
                        &QINFLOWBASE, &hlink2d, &rt52, &head, &qgw_chanrt})
            a->allocate(ixrt, jxrt);
        for (auto *a : {&cell_node, &CHANNELGRID, &LINKID, &lakegrid, &node_map})
            a->allocate(ixrt, jxrt);
        CHANNELGRID.fill(-9999);
        lakegrid.fill(non_lake_mark);
        std::map<std::pair<int, int>, int> local_of;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const int i = cells[c].gi - local_startx_rt + 1, j = cells[c].gj - local_starty_rt + 1;
            if (i < 1 || i > ixrt || j < 1 || j > jxrt)
                continue;
            global_of.push_back(static_cast<int>(c));
            own.push_back(i >= is && i <= ie && j >= js && j <= je);
            local_of[{i, j}] = static_cast<int>(global_of.size());
        }
        nlinks = static_cast<int>(global_of.size());
        const int nr = std::max(nlinks, 1);
        for (auto *a :
             {&to_node, &from_node, &TYPEL, &order, &lakenode, &node_col, &node_row, &own_nodes})
            a->allocate(nr);
        qlink.allocate(nr, 2);
        for (auto *a : {&hlink, &CHANLEN, &MannN, &So, &ChSSlp, &Bw, &node_elev, &cvol, &node_area,
                        &qlink_max, &velocity, &MusK, &MusX})
            a->allocate(nr);
        for (int n = 1; n <= nlinks; ++n) {
            const Cell &c = cells[static_cast<std::size_t>(global_of[n - 1])];
            const int i = c.gi - local_startx_rt + 1, j = c.gj - local_starty_rt + 1;
            cell_node(i, j) = node_map(i, j) = n;
            CHANNELGRID(i, j) = c.channelgrid;
            node_col(n) = i;
            node_row(n) = j;
            from_node(n) = n;
            TYPEL(n) = c.type;
            lakenode(n) = c.lake_to;
            order(n) = 1;
            if (c.down > 0) {
                const Cell &d = cells[static_cast<std::size_t>(c.down - 1)];
                const auto it =
                    local_of.find({d.gi - local_startx_rt + 1, d.gj - local_starty_rt + 1});
                to_node(n) = it == local_of.end() ? 0 : it->second;
            }
            CHANLEN(n) = chanlen;
            MannN(n) = 0.04f;
            So(n) = 0.01f;
            ChSSlp(n) = 1.0f;
            Bw(n) = 5.0f;
            node_elev(n) = 300.0f - 5.0f * static_cast<float>(global_of[n - 1]);
            node_area(n) = cell_area;
            cvol(n) = 0.01f;
            if (own[static_cast<std::size_t>(n - 1)])
                own_nodes(++own_count) = n;
        }
        nlakes = static_cast<int>(lakes.size());
        const int nl = std::max(nlakes, 1);
        resht.allocate(nl);
        for (auto *a : {&LkArea, &LkMxE, &WeirE, &WeirC, &WeirL, &OrificeC, &OrificeA, &OrificeE,
                        &qlakei, &qlakeo})
            a->allocate(nl);
        lake_mask.allocate(nl);
        for (int l = 1; l <= nlakes; ++l) {
            const Lake &k = lakes[static_cast<std::size_t>(l - 1)];
            LkArea(l) = k.area_km2;
            resht(l) = k.level;
            WeirE(l) = k.weir_e;
            WeirC(l) = k.weir_c;
            WeirL(l) = k.weir_l;
            LkMxE(l) = k.max_e;
            OrificeE(l) = 1.0e6f; // closed
            const int i = k.gi - local_startx_rt + 1, j = k.gj - local_starty_rt + 1;
            if (i >= 1 && i <= ixrt && j >= 1 && j <= jxrt)
                lakegrid(i, j) = l;
            // The owner of the lake's cell routes it.
            lake_mask(l) = i >= is && i <= ie && j >= js && j <= je ? 1 : 0;
        }
        set_laterals(cells);
    }

    // Lateral inflow q (m3/s) of each channel cell over a step DT.
    void set_laterals(const std::vector<Cell> &cells) {
        for (int n = 1; n <= nlinks; ++n) {
            const Cell &c = cells[static_cast<std::size_t>(global_of[n - 1])];
            qstrmvolrt_step(node_col(n), node_row(n)) = c.lateral * DT * 1000.0f / cell_area;
        }
    }

    bool is_own(int n) const { return own[static_cast<std::size_t>(n - 1)]; }

    void rt() {
        cr::drive_grid_rt(
            latitude, longitude, ixrt, jxrt, 0, lake_inflort_step, qstrmvolrt_step, to_node,
            from_node, TYPEL, order, 0, nlinks, cell_node, CHANNELGRID, LINKID, lakegrid, DT, DTCT,
            DTRT_CH, qlink, hlink, TOPOGRAPHY, CHANLEN, MannN, So, ChSSlp, Bw, resht, LkArea, LkMxE,
            WeirE, WeirC, WeirL, OrificeC, OrificeA, OrificeE, node_elev, cvol, nlakes, qlakei,
            qlakeo, lakenode, dist_lrt, QINFLOWBASE, node_col, node_row, 3, 0, node_area, hlink2d,
            rt52, 0, qlink_max, 0, lake_mask, node_map, 0, own_nodes, own_count, GWBASESWCRT, head,
            qgw_chanrt, GWCHANCONDSW, GWCHANCONDCONSTIN, GWCHANCONDCONSTOUT);
    }
    void rt_old() {
        cr::drive_grid_rt_old(
            latitude, longitude, ixrt, jxrt, 0, lake_inflort_step, qstrmvolrt_step, to_node,
            from_node, TYPEL, order, 0, nlinks, cell_node, CHANNELGRID, LINKID, lakegrid, DT, DTCT,
            DTRT_CH, qlink, hlink, TOPOGRAPHY, CHANLEN, MannN, So, ChSSlp, Bw, resht, LkArea, LkMxE,
            WeirE, WeirC, WeirL, OrificeC, OrificeA, OrificeE, node_elev, cvol, nlakes, qlakei,
            qlakeo, lakenode, dist_lrt, QINFLOWBASE, node_col, node_row, 3, 0, node_area, hlink2d,
            rt52, 0, qlink_max, 0, lake_mask, node_map, 0, own_nodes, own_count, 0, head,
            qgw_chanrt, 0, 0.0f, 0.0f);
    }
    void mus() {
        cr::drive_grid_mus(latitude, longitude, ixrt, jxrt, 0, lake_inflort_step, qstrmvolrt_step,
                           to_node, from_node, TYPEL, order, 0, nlinks, cell_node, CHANNELGRID,
                           LINKID, lakegrid, DT, DTCT, DTRT_CH, qlink, hlink, TOPOGRAPHY, CHANLEN,
                           MannN, So, ChSSlp, Bw, resht, LkArea, LkMxE, WeirE, WeirC, WeirL,
                           OrificeC, OrificeA, OrificeE, node_elev, cvol, nlakes, qlakei, qlakeo,
                           lakenode, dist_lrt, QINFLOWBASE, node_col, node_row, 3, 0, node_area,
                           hlink2d, rt52, 0, qlink_max, 0, lake_mask, node_map, 0, own_nodes,
                           own_count, 0, head, qgw_chanrt, 0, 0.0f, 0.0f, velocity);
    }
    void rt_cpl() {
        int start_flag = 1;
        cr::drive_grid_rt_cpl(
            latitude, longitude, start_flag, ixrt, jxrt, 0, rt52, lake_inflort_step,
            qstrmvolrt_step, to_node, from_node, TYPEL, order, 0, nlinks, cell_node, CHANNELGRID,
            LINKID, lakegrid, DTRT_CH, MusK, MusX, qlink, hlink, TOPOGRAPHY, CHANLEN, MannN, So,
            ChSSlp, Bw, resht, LkArea, LkMxE, WeirE, WeirC, WeirL, OrificeC, OrificeA, OrificeE,
            node_elev, cvol, nlakes, qlakei, qlakeo, lakenode, dist_lrt, QINFLOWBASE, node_col,
            node_row, 3, 0, node_area, hlink2d, rt52, 0, lake_mask, node_map, 0, own_nodes,
            own_count, nlinks, nlakes, 0, head, qgw_chanrt, 0, 0.0f, 0.0f);
    }

    // Sums over every process of own-node values.
    double channel_storage() const {
        double s = 0.0;
        for (int k = 1; k <= own_count; ++k)
            s += cvol(own_nodes(k));
        return global_sum(s);
    }
    // Flow out of the network at its outlets (own nodes), m3/s, column c.
    double outlet_flow(int c) const {
        double s = 0.0;
        for (int k = 1; k <= own_count; ++k) {
            const int n = own_nodes(k);
            if (TYPEL(n) == types::node_outlet)
                s += qlink(n, c);
        }
        return global_sum(s);
    }
    // Value of column c of qlink at every global cell, on every process.
    std::vector<float> flows(int ncells, int c) const {
        std::vector<float> f(static_cast<std::size_t>(ncells), 0.0f), g(f.size());
        for (int n = 1; n <= nlinks; ++n)
            if (is_own(n))
                f[static_cast<std::size_t>(global_of[n - 1])] = qlink(n, c);
        MPI_Allreduce(f.data(), g.data(), ncells, MPI_FLOAT, MPI_SUM, MPI_COMM_WORLD);
        return g;
    }
};

void reset_config() {
    cr::clear_state();
    auto &c = nlst_rt(1);
    c.MINSLOPE = 0.001f;
    c.TRAPCOEF = 0.0f;
    c.UNSTABLEFLAG = 0;
    c.OVERBANK = 0;
    c.CHECKRIVER = 0;
    c.DABE = 0;
    c.MINDTCT0 = 0.0f;
    c.gridRoutInit = 999;
    c.olddate = "2026-01-01_00:00:00";
}

class GridChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_config();
        decompose(12, 2, MPI_COMM_WORLD);
    }
    void TearDown() override {
        module_cpl_land::hydro_comm_world = MPI_COMM_WORLD;
        cr::clear_state();
    }
};

using Driver = void (Net::*)();

} // namespace

// A chain of 10 cells with 1 m3/s lateral inflow each, and the same chain
// joined at cell 6 by a branch of 6 cells that runs west along row 2 and
// crosses into the chain diagonally (across a block corner on 4 processes):
// in steady state every cell carries the laterals of all cells above it
// (cell k of the chain k m3/s) within 1 %, the outlet reports the total, and a
// split run gives the flows of the one-process run bit for bit.
TEST_F(GridChannel, ChainReachesStateWhereCellKCarriesKTimesTheInflow) {
    const std::vector<Cell> y = chain_with_branch();
    for (const auto &cells : {chain(10, 1.0f), y}) {
        const int ncells = static_cast<int>(cells.size());
        auto run = [&cells]() {
            reset_config();
            Net net(cells, {});
            net.DT = 3600.0f;
            net.DTCT = net.DTRT_CH = 60.0f;
            net.set_laterals(cells);
            for (int call = 0; call < 48; ++call)
                net.rt();
            return net;
        };
        // One-process reference on rank 0.
        std::vector<float> reference(static_cast<std::size_t>(ncells));
        int world_rank = 0;
        MPI_Comm_rank(MPI_COMM_WORLD, &world_rank);
        if (world_rank == 0) {
            decompose(12, 2, MPI_COMM_SELF);
            Net one = run();
            for (int n = 1; n <= one.nlinks; ++n)
                reference[static_cast<std::size_t>(one.global_of[n - 1])] = one.qlink(n, 1);
        }
        module_cpl_land::hydro_comm_world = MPI_COMM_WORLD;
        MPI_Bcast(reference.data(), ncells, MPI_FLOAT, 0, MPI_COMM_WORLD);
        decompose(12, 2, MPI_COMM_WORLD);
        const Net net = run();
        const auto q = net.flows(ncells, 1);
        const auto expect = steady_flows(cells);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            EXPECT_NEAR(q[k], expect[k], 0.01 * expect[k]) << "cell " << k + 1;
            EXPECT_EQ(q[k], reference[k])
                << "cell " << k + 1 << " differs from the one-process run";
        }
        EXPECT_NEAR(net.outlet_flow(1), ncells, 0.01 * ncells);
    }
}

// Water balance of each diffusive-wave driver over a filling chain (one
// sub-step per call, so the outlet's reported flow over the call is what left):
// laterals = outflow + change of channel storage, to rounding. The routing-grid
// file marks non-lake cells with 0 or with a negative value: same water.
TEST_F(GridChannel, DiffusiveDriversConserveWaterWhateverTheNonLakeMark) {
    struct Case {
        const char *name;
        Driver drive;
        int mark;
    };
    const Case cases[] = {{"drive_grid_rt", &Net::rt, -9999},
                          {"drive_grid_rt", &Net::rt, 0},
                          {"drive_grid_rt_old", &Net::rt_old, 0},
                          {"drive_grid_rt_cpl", &Net::rt_cpl, -1}};
    const auto cells = chain(10, 2.0f);
    for (const Case &c : cases) {
        reset_config();
        Net net(cells, {}, c.mark);
        net.DT = net.DTCT = net.DTRT_CH = 30.0f;
        net.set_laterals(cells);
        const double s0 = net.channel_storage();
        double in = 0.0, out = 0.0;
        for (int call = 0; call < 600; ++call) {
            (net.*c.drive)();
            in += 20.0 * net.DT;
            out += net.outlet_flow(1) * net.DT;
        }
        const double ds = net.channel_storage() - s0;
        EXPECT_GT(out, 0.2 * in) << c.name << ": the outlet must report its outflow";
        EXPECT_NEAR(in, out + ds, 1e-5 * in) << c.name << " mark " << c.mark;
    }
}

// Muskingum-Cunge: the same chain reaches cell k carrying k times the inflow;
// over the run, laterals = outflow (trapezoidal over each sub-step) + storage
// change within 0.5 % (the scheme itself is not exactly volume-conserving
// while flows change).
TEST_F(GridChannel, MuskingumCungeChainSteadyAndBalanced) {
    const auto cells = chain(10, 1.0f);
    Net net(cells, {});
    net.DT = net.DTRT_CH = 300.0f;
    net.DTCT = 300.0f;
    net.set_laterals(cells);
    const double s0 = net.channel_storage();
    double in = 0.0, out = 0.0;
    for (int call = 0; call < 2000; ++call) {
        const double before = net.outlet_flow(2);
        net.mus();
        in += 10.0 * net.DT;
        out += 0.5 * (before + net.outlet_flow(2)) * net.DT;
    }
    const auto q = net.flows(10, 2);
    for (int k = 1; k <= 10; ++k)
        EXPECT_NEAR(q[static_cast<std::size_t>(k - 1)], static_cast<float>(k), 0.01 * k) << k;
    EXPECT_NEAR(in, out + net.channel_storage() - s0, 5e-3 * in);
}

// Muskingum-Cunge on a split network gives the one-process flows and
// velocities bit for bit. Node (6, 2) takes three upstream nodes: (5, 1) and
// (7, 1) at the ends of two chains along row 1, from the west and from the
// east, and (5, 2) at the end of a chain along row 2; from it the network
// runs east along row 2 to the outlet. One process adds them in that order;
// on 2 processes (7, 1) lies on the other block, on 4 across a block corner.
// The laterals are not round numbers and the flood is rising, so a sum of
// three rounds: added in another order its last bit differs, and the scheme
// makes such a difference grow at these low flows.
TEST_F(GridChannel, MuskingumCungeSplitRunEqualsOneProcessRun) {
    std::vector<Cell> cells;
    constexpr int junction = 17; // list index of (6, 2)
    // Cells gi = from, from + step, .. to of row gj, each draining into the
    // next; the last drains into list index `last_down` (0: an outlet).
    auto add_run = [&cells](int from, int to, int gj, int last_down) {
        const int step = to >= from ? 1 : -1;
        for (int gi = from;; gi += step) {
            Cell c{gi, gj};
            c.down = gi == to ? last_down : static_cast<int>(cells.size()) + 2;
            if (c.down == 0)
                c.type = types::node_outlet;
            cells.push_back(c);
            if (gi == to)
                break;
        }
    };
    add_run(1, 5, 1, junction);
    add_run(12, 7, 1, junction);
    add_run(1, 5, 2, junction);
    add_run(6, 12, 2, 0);
    ASSERT_EQ(cells[junction - 1].gi, 6);
    ASSERT_EQ(cells[junction - 1].gj, 2);
    for (std::size_t c = 0; c < cells.size(); ++c)
        cells[c].lateral = 0.013f + 0.0071f * static_cast<float>((c * 7) % 11);
    const int ncells = static_cast<int>(cells.size());
    struct State {
        std::vector<float> q1, q2, vel;
    };
    // Every call's flows of both columns, then the last velocities, by cell,
    // gathered over the processes of comm.
    auto run = [&cells, ncells](MPI_Comm comm) {
        reset_config();
        Net net(cells, {});
        net.DT = 900.0f;
        net.DTCT = net.DTRT_CH = 300.0f;
        auto gathered = [&net, ncells, comm](auto value) {
            std::vector<float> v(static_cast<std::size_t>(ncells), 0.0f), all(v.size());
            for (int n = 1; n <= net.nlinks; ++n)
                if (net.is_own(n))
                    v[static_cast<std::size_t>(net.global_of[n - 1])] = value(n);
            MPI_Allreduce(v.data(), all.data(), ncells, MPI_FLOAT, MPI_SUM, comm);
            return all;
        };
        State s;
        for (int call = 0; call < 12; ++call) {
            // A lateral inflow that grows from call to call.
            for (auto &c : cells)
                c.lateral *= 1.37f;
            net.set_laterals(cells);
            net.mus();
            const auto q1 = gathered([&net](int n) { return net.qlink(n, 1); });
            const auto q2 = gathered([&net](int n) { return net.qlink(n, 2); });
            s.q1.insert(s.q1.end(), q1.begin(), q1.end());
            s.q2.insert(s.q2.end(), q2.begin(), q2.end());
        }
        s.vel = gathered([&net](int n) { return net.velocity(n); });
        return s;
    };
    const std::vector<Cell> start = cells;
    int world_rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &world_rank);
    State one;
    if (world_rank == 0) {
        decompose(12, 2, MPI_COMM_SELF);
        one = run(MPI_COMM_SELF);
        cells = start;
    }
    module_cpl_land::hydro_comm_world = MPI_COMM_WORLD;
    for (auto *v : {&one.q1, &one.q2, &one.vel}) {
        int size = static_cast<int>(v->size());
        MPI_Bcast(&size, 1, MPI_INT, 0, MPI_COMM_WORLD);
        v->resize(static_cast<std::size_t>(size));
        MPI_Bcast(v->data(), size, MPI_FLOAT, 0, MPI_COMM_WORLD);
    }
    decompose(12, 2, MPI_COMM_WORLD);
    const State split = run(MPI_COMM_WORLD);
    ASSERT_EQ(split.q1.size(), one.q1.size());
    EXPECT_GT(one.q2.back(), 0.0f);
    for (std::size_t k = 0; k < one.q1.size(); ++k) {
        const int call = static_cast<int>(k) / ncells + 1, cell = static_cast<int>(k) % ncells + 1;
        EXPECT_EQ(split.q1[k], one.q1[k]) << "column 1, call " << call << ", cell " << cell;
        EXPECT_EQ(split.q2[k], one.q2[k]) << "column 2, call " << call << ", cell " << cell;
    }
    EXPECT_EQ(split.vel, one.vel);
}

// The Muskingum-Cunge sub-step doubles at every call within MINDTCT0 ..
// DTRT_CH, and the kernel routes with it: halving the sub-step keeps the steady
// flows (a kernel fed the channel step instead would carry the laterals of
// a shorter sub-step over a longer one).
TEST_F(GridChannel, MuskingumCungeSubStepDoublesWithinItsBounds) {
    struct Case {
        float dtct, mindtct0, dtrt_ch;
        std::vector<float> expect;
    };
    const Case cases[] = {{30.0f, 0.2f, 300.0f, {60.0f, 120.0f, 240.0f, 300.0f, 300.0f}},
                          {0.05f, 0.2f, 300.0f, {0.2f, 0.4f}},
                          {30.0f, 500.0f, 300.0f, {300.0f}}};
    const auto cells = chain(3, 1.0f);
    for (const Case &c : cases) {
        reset_config();
        nlst_rt(1).MINDTCT0 = c.mindtct0;
        Net net(cells, {});
        net.DT = 3.2f; // few sub-steps per call
        net.DTRT_CH = c.dtrt_ch;
        net.DTCT = c.dtct;
        net.set_laterals(cells);
        for (float e : c.expect) {
            net.DT = std::max(e, 0.2f);
            net.set_laterals(cells);
            net.mus();
            EXPECT_FLOAT_EQ(net.DTCT, e) << c.dtct << " " << c.mindtct0;
        }
    }
    // The kernel routes with the sub-step in force: a 60 s sub-step under a
    // channel step of 300 s routes exactly as under a channel step of 60 s.
    auto run = [&cells](float dtrt_ch) {
        reset_config();
        Net net(cells, {});
        net.DT = 60.0f;
        net.DTRT_CH = dtrt_ch;
        net.set_laterals(cells);
        std::vector<double> outflow;
        for (int call = 0; call < 40; ++call) {
            net.DTCT = 30.0f; // doubled to 60 s
            net.mus();
            outflow.push_back(net.outlet_flow(2));
        }
        return outflow;
    };
    const auto a = run(60.0f), b = run(300.0f);
    EXPECT_GT(a.back(), 1.0);
    EXPECT_EQ(a, b);
}

// A lake on the network: five cells drain into the lake, its outflow enters
// the channel at the cell marked with its number, two cells later the outlet.
// The lake settles where outflow = inflow (within 0.1 %), for a 1 km2 and a
// 100 km2 lake at 300 m, and the outlet carries every lateral inflow; all
// processes hold the routing process's lake.
TEST_F(GridChannel, LakeOnTheNetworkReachesEquilibrium) {
    std::vector<Cell> cells = chain(5, 1.0f, types::node_to_lake, 1);
    append_chain_below_lake(cells, 7, 9, 1, types::node_outlet, 0, 1.0f);
    struct Case {
        float area_km2, weir_l;
        double start; // level above the weir crest at 300 m
        float dtct;
        int days;
    };
    // The 100 km2 lake has a long crest, so that it settles within weeks
    // (about 7 days' time constant); it starts 1 cm above its equilibrium.
    const Case cases[] = {{1.0f, 10.0f, 0.0, 60.0f, 20}, {100.0f, 1.0e4f, 0.0712, 300.0f, 50}};
    for (const Case &c : cases) {
        reset_config();
        Lake lake{6, 1, c.area_km2, 300.0 + c.start, 300.0f};
        lake.weir_l = c.weir_l;
        Net net(cells, {lake});
        net.DT = 3600.0f;
        net.DTCT = net.DTRT_CH = c.dtct;
        net.set_laterals(cells);
        for (int call = 0; call < 24 * c.days; ++call)
            net.rt();
        EXPECT_NEAR(net.qlakeo(1), 5.0f, 5.0f * 1e-3f) << c.area_km2;
        EXPECT_NEAR(net.outlet_flow(1), 8.0, 8.0 * 1e-2) << c.area_km2;
        double level = net.resht(1), low = 0.0, high = 0.0;
        MPI_Allreduce(&level, &low, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
        MPI_Allreduce(&level, &high, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        EXPECT_EQ(low, high);
        EXPECT_GT(level, 300.0);
    }
}

// A closed 100 km2 lake at 300 m takes everything the chain hands it: channel
// plus lake storage change = laterals, to rounding, for every diffusive-wave
// driver; the level, held in 8-byte reals, keeps sub-step changes far below
// the last place of a 4-byte elevation.
TEST_F(GridChannel, ClosedLakeReceivesWhatTheChannelHandsIt) {
    struct Case {
        const char *name;
        Driver drive;
    };
    const Case cases[] = {{"drive_grid_rt", &Net::rt},
                          {"drive_grid_rt_old", &Net::rt_old},
                          {"drive_grid_rt_cpl", &Net::rt_cpl},
                          {"drive_grid_mus", &Net::mus}};
    const auto cells = chain(8, 0.5f, types::node_to_lake, 1);
    for (const Case &c : cases) {
        reset_config();
        Net net(cells, {Lake{9, 1, 100.0f, 300.0, 400.0f}});
        net.DT = net.DTCT = net.DTRT_CH = 60.0f;
        net.set_laterals(cells);
        const double s0 = net.channel_storage(), h0 = net.resht(1);
        const int calls = 300;
        for (int call = 0; call < calls; ++call)
            (net.*c.drive)();
        const double in = 4.0 * net.DT * calls;
        const double lake = (net.resht(1) - h0) * 100.0e6;
        const double tol = c.drive == &Net::mus ? 1e-2 : 1e-4;
        EXPECT_NEAR(in, lake + net.channel_storage() - s0, tol * in) << c.name;
        EXPECT_GT(lake, 0.3 * in) << c.name;
    }
}

// Water that overland routing delivered to the lake's own cell (not a
// channel node) in the step, lake_inflort_step in mm, reaches the lake with
// that cell's area: a closed 1 km2 lake at 300 m gains exactly it, for every
// grid driver, counted once whichever process holds the cell in its halo.
// (Taken from node cells alone, this water never reached the lake.)
TEST_F(GridChannel, LakeTakesTheWaterDeliveredToItsCells) {
    struct Case {
        const char *name;
        Driver drive;
    };
    const Case cases[] = {{"drive_grid_rt", &Net::rt},
                          {"drive_grid_rt_old", &Net::rt_old},
                          {"drive_grid_rt_cpl", &Net::rt_cpl},
                          {"drive_grid_mus", &Net::mus}};
    const auto cells = chain(8, 0.0f, types::node_to_lake, 1);
    constexpr float depth = 2.0f; // mm per step on the lake cell
    for (const Case &c : cases) {
        reset_config();
        Net net(cells, {Lake{9, 1, 1.0f, 300.0, 400.0f}});
        net.DT = net.DTCT = net.DTRT_CH = 60.0f;
        net.dist_lrt.allocate(net.ixrt, net.jxrt, 9);
        net.dist_lrt.fill(cell_area);
        const int i = 9 - local_startx_rt + 1, j = 1 - local_starty_rt + 1;
        if (i >= 1 && i <= net.ixrt && j >= 1 && j <= net.jxrt)
            net.lake_inflort_step(i, j) = depth;
        const double h0 = net.resht(1);
        const int calls = 100;
        for (int call = 0; call < calls; ++call)
            (net.*c.drive)();
        const double in = 0.001 * depth * cell_area * calls;
        const double lake = (net.resht(1) - h0) * 1.0e6;
        EXPECT_NEAR(lake, in, 1e-4 * in) << c.name;
    }
}

// Stability cut: t1 holding 10 m3 and gaining 2 m3/s over a 300 s sub-step
// (r = -59) is unstable, with 1000 m3 (r = 0.4) it is not. An instability
// prints the dump and cuts the sub-step to 30 s for the rest of the call,
// which still routes exactly DT (the closed lake at the end gets the call's
// laterals once, whether the cut comes in the first or a later sub-step).
// The test stays armed: a later call from the same unstable state tests and
// cuts again (it was off for the rest of the run after the first cut).
TEST_F(GridChannel, StabilityCutRoutesExactlyTheStep) {
    struct Case {
        float q_in, vol_t1;
        const char *dump; // the dump's first line, or nullptr: none at KRT 0
    };
    const Case cases[] = {{2.0f, 10.0f, "** diag Unstable *** KRT =  0 1 2026-01-01_00:00:00"},
                          {2.0f, 1000.0f, nullptr},
                          {0.0f, 10.0f, "** diag Unstable *** KRT =  1 1 2026-01-01_00:00:00"}};
    const auto cells = chain(4, 0.5f, types::node_to_lake, 1);
    for (const Case &c : cases) {
        reset_config();
        Net net(cells, {Lake{5, 1, 1.0f, 300.0, 400.0f}});
        net.DT = 3600.0f;
        net.DTCT = net.DTRT_CH = 300.0f;
        net.set_laterals(cells);
        for (int call = 1; call <= 2; ++call) {
            SCOPED_TRACE(call);
            for (int n = 1; n <= net.nlinks; ++n) {
                const int g = net.global_of[n - 1];
                net.cvol(n) = g == 0 ? 2000.0f : (g == 1 ? c.vol_t1 : 100.0f);
                net.hlink(n) = 0.0f;
                net.qlink(n, 1) = g == 0 ? c.q_in : 0.0f;
            }
            const double s0 = net.channel_storage(), h0 = net.resht(1);
            std::string diag;
            {
                tavren::testing::CapturedMessages cap;
                net.rt();
                diag = cap.os.str();
            }
            int found = diag.find(c.dump ? c.dump : "KRT =  0 ") != std::string::npos ? 1 : 0;
            int any = 0;
            MPI_Allreduce(&found, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
            EXPECT_EQ(any, c.dump ? 1 : 0) << c.vol_t1 << "\n" << diag;
            if (c.dump) {
                EXPECT_EQ(cr::unstableflag, -99);
                if (found && c.q_in > 0.0f) {
                    for (const char *line : {"TYPEL, CVOLTMP, QSUM, QSUM*DTCT 0 10 2 600",
                                             " to node information ..... ", "*******end of  diag"})
                        EXPECT_NE(diag.find(line), std::string::npos) << line << "\n" << diag;
                }
            }
            const double lake = (net.resht(1) - h0) * 1.0e6;
            EXPECT_NEAR(2.0 * 3600.0, lake + net.channel_storage() - s0, 1e-4 * 7200.0) << c.vol_t1;
        }
    }
}

// An open lake's outflow, formed over one sub-step, enters the channel over
// the next: where the instability test cuts the sub-step from 300 s to 30 s
// after the first, the channel takes the volume the lake released, not the
// rate over a tenth of the time (0.32 m3/s x 270 s lost), and the first
// sub-step of the next call, back at 300 s, takes the last 30 s sub-step's
// volume (the same amount made). A 0.1 km2 lake 0.5 m above its weir drains
// through a chain into a closed 1 km2 lake: after each call the water of the
// channels and both lakes, plus the outflow still on its way (qlakeo over the
// call's last sub-step), equals the start's, within 1e-4 of the lake's
// outflow over a call.
TEST_F(GridChannel, LakeOutflowReachesTheChannelAcrossSubStepCuts) {
    std::vector<Cell> cells = chain(4, 0.0f, types::node_to_lake, 1);
    append_chain_below_lake(cells, 6, 9, 1, types::node_to_lake, 2, 0.0f);
    Lake open{5, 1, 0.1f, 300.5, 300.0f};
    Net net(cells, {open, Lake{10, 1, 1.0f, 300.0, 400.0f}});
    net.DT = 3600.0f;
    net.DTCT = net.DTRT_CH = 300.0f;
    // The state of the stability-cut test whose instability comes in the
    // second sub-step.
    for (int n = 1; n <= net.nlinks; ++n) {
        const int g = net.global_of[n - 1];
        net.cvol(n) = g == 0 ? 2000.0f : (g == 1 ? 10.0f : 100.0f);
        net.hlink(n) = 0.0f;
        net.qlink(n, 1) = 0.0f;
    }
    // Above its crest W the open lake stores by its storage law: the area
    // times 1 + (y - W) / y per metre of level y.
    const auto water = [&net](float last_sub) {
        const double y = net.resht(1);
        return net.channel_storage() + 0.1e6 * (2.0 * (y - 300.0) - 300.0 * std::log(y / 300.0)) +
               (net.resht(2) - 300.0) * 1.0e6 + static_cast<double>(net.qlakeo(1)) * last_sub;
    };
    const double w0 = water(0.0f);
    struct Call {
        bool cut;
        float last_sub;
    };
    const Call calls[] = {{true, 30.0f}, {false, 300.0f}};
    for (const Call &c : calls) {
        cr::unstableflag = 0;
        {
            tavren::testing::CapturedMessages cap;
            net.rt();
        }
        EXPECT_EQ(cr::unstableflag == -99, c.cut);
        const double released = static_cast<double>(net.qlakeo(1)) * net.DT;
        EXPECT_GT(released, 1000.0);
        EXPECT_NEAR(water(c.last_sub), w0, 1e-4 * released) << c.last_sub;
    }
}

// The instability dumps of a run are bounded: over 14 calls from the same
// unstable state the owner of the unstable node writes 10 dumps, then one
// closing line, then none.
TEST_F(GridChannel, InstabilityDumpsAreBoundedOverARun) {
    const auto cells = chain(4, 0.5f, types::node_to_lake, 1);
    Net net(cells, {Lake{5, 1, 1.0f, 300.0, 400.0f}});
    net.DT = 3600.0f;
    net.DTCT = net.DTRT_CH = 300.0f;
    net.set_laterals(cells);
    std::string diag;
    {
        tavren::testing::CapturedMessages cap;
        for (int call = 0; call < 14; ++call) {
            for (int n = 1; n <= net.nlinks; ++n) {
                const int g = net.global_of[n - 1];
                net.cvol(n) = g == 0 ? 2000.0f : (g == 1 ? 10.0f : 100.0f);
                net.hlink(n) = 0.0f;
                net.qlink(n, 1) = g == 0 ? 2.0f : 0.0f;
            }
            net.rt();
        }
        diag = cap.os.str();
    }
    const auto count = [&diag](const std::string &what) {
        int k = 0;
        for (std::size_t p = diag.find(what); p != std::string::npos; p = diag.find(what, p + 1))
            ++k;
        return k;
    };
    int dumps = count("** diag Unstable *** KRT"), most = 0;
    MPI_Allreduce(&dumps, &most, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(most, 10);
    if (dumps > 0) {
        EXPECT_EQ(dumps, 10) << diag;
        EXPECT_EQ(count("** diag Unstable: 10 reports written; later ones are not written"), 1)
            << diag;
    }
    // At least one instability a call was met (counted, written or not).
    if (dumps > 0) {
        EXPECT_GE(cr::unstable_reports, 14);
    }
}

// The same stop in the Muskingum-Cunge and the coupled-path drivers, on a
// NaN lateral inflow (neither takes the start volume as input: the first
// computes volumes from its flows, the second empties a volume beyond 1e16).
TEST_F(GridChannel, NonFiniteStateStopsEveryGridDriver) {
    const auto cells = chain(6, 0.5f);
    struct Driver {
        const char *name;
        void (Net::*run)();
    };
    const Driver drivers[] = {{"drive_grid_mus", &Net::mus}, {"drive_grid_rt_cpl", &Net::rt_cpl}};
    for (const Driver &d : drivers) {
        SCOPED_TRACE(d.name);
        reset_config();
        Net net(cells, {});
        for (int n = 1; n <= net.nlinks; ++n)
            if (net.global_of[n - 1] == 3)
                net.qstrmvolrt_step(net.node_col(n), net.node_row(n)) = std::nanf("");
        tavren::ThrowOnStop stop;
        tavren::testing::CapturedMessages log;
        EXPECT_THROW((net.*d.run)(), tavren::FatalStop);
        const std::string text = log.os.str();
        EXPECT_NE(text.find(std::string(d.name) + ": channel node "), std::string::npos) << text;
        EXPECT_NE(text.find("has a NaN or infinite volume, depth or flow after the step from "
                            "2026-01-01_00:00:00"),
                  std::string::npos)
            << text;
    }
}

// A NaN or infinite channel state stops the run at the end of the call that
// made it, on every process, naming the node and the time: a NaN lateral
// inflow, an infinite start volume.
TEST_F(GridChannel, NonFiniteChannelStateStopsTheRun) {
    const auto cells = chain(6, 0.5f);
    for (const int which : {0, 1}) {
        SCOPED_TRACE(which);
        reset_config();
        Net net(cells, {});
        net.DT = 600.0f;
        net.DTCT = net.DTRT_CH = 300.0f;
        net.set_laterals(cells);
        for (int n = 1; n <= net.nlinks; ++n)
            if (net.global_of[n - 1] == 3) {
                if (which == 0)
                    net.qstrmvolrt_step(net.node_col(n), net.node_row(n)) = std::nanf("");
                else
                    net.cvol(n) = INFINITY;
            }
        tavren::ThrowOnStop stop;
        tavren::testing::CapturedMessages log;
        EXPECT_THROW(net.rt(), tavren::FatalStop);
        const std::string text = log.os.str();
        EXPECT_NE(text.find("has a NaN or infinite volume, depth or flow after the step from "
                            "2026-01-01_00:00:00"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("drive_grid_rt: channel node "), std::string::npos) << text;
    }
}

// Groundwater exchange (GWBASESWCRT 3, GWCHANCONDSW 1): a head 2 m above the
// channel's water surface gains d 2 CONSTIN CHANLEN = 0.2 m3/s, uncapped; a
// channel 100 m above the head loses at most 0.005 m3/s, and no more than
// its node holds above the 0.01 m3 floor over the sub-step (0.6 m3 over
// 300 s: 0.002 m3/s; an empty node nothing: it once lost 0.005 m3/s, which
// the floor put back while the aquifer still gained it); another switch
// gives no exchange. Whatever the exchange, the channel's storage change and
// outflow are the laterals plus what the aquifer gave (qgw_chanrt DT).
TEST_F(GridChannel, GroundwaterExchangeOfChannelCells) {
    struct Case {
        int sw;
        float above; // head minus bed
        float vol;   // start volume of every node
        float expect;
    };
    const Case cases[] = {{1, 2.0f, 0.01f, 0.2f},
                          {1, -100.0f, 1000.0f, -0.005f},
                          {1, -100.0f, 0.61f, -0.002f},
                          {1, -100.0f, 0.01f, 0.0f},
                          {2, 2.0f, 0.01f, 0.0f}};
    const auto cells = chain(2, 0.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << " " << c.above << " " << c.vol);
        reset_config();
        Net net(cells, {});
        net.GWBASESWCRT = 3;
        net.GWCHANCONDSW = c.sw;
        net.GWCHANCONDCONSTIN = net.GWCHANCONDCONSTOUT = 1.0e-4f;
        for (int n = 1; n <= net.nlinks; ++n) {
            net.head(net.node_col(n), net.node_row(n)) = net.node_elev(n) + c.above;
            net.cvol(n) = c.vol;
        }
        const double s0 = net.channel_storage();
        net.rt();
        double exchange = 0.0;
        for (int k = 1; k <= net.own_count; ++k) {
            const int n = net.own_nodes(k);
            const float q = net.qgw_chanrt(net.node_col(n), net.node_row(n));
            EXPECT_NEAR(q, c.expect, 1e-6f * std::fabs(c.expect));
            exchange += q * net.DT;
        }
        exchange = global_sum(exchange);
        const double change = net.channel_storage() - s0 + net.outlet_flow(1) * net.DT;
        // To the rounding of 4-byte volumes.
        EXPECT_NEAR(change, exchange, 1e-6 * (1.0 + s0 + std::fabs(exchange)));
    }
}

// A channel cell's exchange stored for the aquifer is what its node gained or
// lost over the call: a node of a chain into a closed lake, 3.01 m3 at the
// start and 100 m above the head, loses 0.005 m3/s in the first two 300 s
// sub-steps and then nothing (it holds no more); with 12 sub-steps a call
// (DT 3600 s) the aquifer takes 3 m3 a node, as with one sub-step of 3600 s
// limited to the same 3 m3 (the last sub-step's exchange, 0, gave it none).
// Laterals (none) + aquifer exchange = channel and lake storage change.
TEST_F(GridChannel, AquiferTakesWhatTheChannelLostOverTheCall) {
    const auto cells = chain(3, 0.0f, types::node_to_lake, 1);
    for (const float dtrt : {300.0f, 3600.0f}) {
        SCOPED_TRACE(dtrt);
        reset_config();
        Net net(cells, {Lake{4, 1, 1.0f, 300.0, 400.0f}});
        net.DT = 3600.0f;
        net.DTCT = net.DTRT_CH = dtrt;
        net.GWBASESWCRT = 3;
        net.GWCHANCONDSW = 1;
        net.GWCHANCONDCONSTIN = net.GWCHANCONDCONSTOUT = 1.0e-4f;
        for (int n = 1; n <= net.nlinks; ++n) {
            net.head(net.node_col(n), net.node_row(n)) = net.node_elev(n) - 100.0f;
            net.cvol(n) = 3.01f;
            net.MannN(n) = 1.0e6f; // the nodes keep their water for the aquifer
        }
        const double s0 = net.channel_storage(), h0 = net.resht(1);
        net.rt();
        double exchange = 0.0;
        for (int k = 1; k <= net.own_count; ++k) {
            const int n = net.own_nodes(k);
            const float q = net.qgw_chanrt(net.node_col(n), net.node_row(n));
            EXPECT_NEAR(q * net.DT, -3.0, 1e-4) << "node " << net.global_of[n - 1] + 1;
            exchange += q * net.DT;
        }
        exchange = global_sum(exchange);
        const double lake = (net.resht(1) - h0) * 1.0e6;
        EXPECT_NEAR(net.channel_storage() - s0 + lake, exchange, 1e-4);
    }
}

// A node passes on over a sub-step at most the water it holds above the
// floor of its volume plus its lateral inflow. On channels 50 m long routed
// with 300 s sub-steps the flows from the nodes' depths would carry off many
// times what the nodes hold (the instability test cuts a sub-step in some
// calls; with the floor putting back what a node gave beyond its water, the
// lake and the channel gained 3.3 times the laterals): the laterals equal the
// change of channel storage plus what the closed lake at the end received,
// to rounding, on every layout. Every halo copy holds its owner's flows
// after each call (both columns: the restart takes node values from any
// block holding the node).
TEST_F(GridChannel, NodesPassOnNoMoreThanTheyHold) {
    const auto cells = chain(8, 0.5f, types::node_to_lake, 1);
    const int ncells = static_cast<int>(cells.size());
    Net net(cells, {Lake{9, 1, 100.0f, 300.0, 400.0f}});
    net.DT = net.DTCT = net.DTRT_CH = 300.0f;
    for (int n = 1; n <= net.nlinks; ++n) {
        net.CHANLEN(n) = 50.0f;
        net.node_elev(n) = 300.0f - static_cast<float>(net.global_of[n - 1]);
    }
    net.set_laterals(cells);
    const double s0 = net.channel_storage(), h0 = net.resht(1);
    const int calls = 24;
    for (int call = 0; call < calls; ++call) {
        SCOPED_TRACE(call);
        net.rt();
        for (int c = 1; c <= 2; ++c) {
            const auto q = net.flows(ncells, c);
            for (int n = 1; n <= net.nlinks; ++n) {
                if (!net.is_own(n)) {
                    EXPECT_EQ(net.qlink(n, c), q[static_cast<std::size_t>(net.global_of[n - 1])])
                        << "halo copy of cell " << net.global_of[n - 1] + 1 << ", column " << c;
                }
            }
        }
    }
    const double in = 8 * 0.5 * net.DT * calls;
    const double lake = (net.resht(1) - h0) * 100.0e6;
    EXPECT_NEAR(lake + net.channel_storage() - s0, in, 1e-4 * in);
    EXPECT_GT(lake, 0.5 * in);
}

// Volume trap (UNSTABLEFLAG 1, TRAPCOEF 0.05): 0.0005 m3 gaining 1 m3/s over
// 300 s ends at 1.05 m3, not 300.0005 m3; without the trap the gain is kept.
// (Below 0.001 m3 the instability test, armed in every sub-step, leaves the
// node alone, so the sub-step is not cut.)
TEST_F(GridChannel, VolumeTrapLimitsTheGain) {
    struct Case {
        int unstable;
        float expect;
    };
    for (const Case c : {Case{1, 1.05f}, Case{0, 300.0005f}}) {
        reset_config();
        nlst_rt(1).UNSTABLEFLAG = c.unstable;
        nlst_rt(1).TRAPCOEF = 0.05f;
        const auto cells = chain(3, 0.0f);
        Net net(cells, {});
        net.DT = net.DTCT = net.DTRT_CH = 300.0f;
        for (int n = 1; n <= net.nlinks; ++n) {
            const int g = net.global_of[n - 1];
            net.cvol(n) = g == 1 ? 0.0005f : 1.0e4f;
            net.qlink(n, 1) = g == 0 ? 1.0f : 0.0f;
            if (g == 1)
                net.MannN(n) = 1.0e6f; // t1 releases nothing
        }
        net.rt();
        for (int n = 1; n <= net.nlinks; ++n) {
            if (net.is_own(n) && net.global_of[n - 1] == 1) {
                EXPECT_NEAR(net.cvol(n), c.expect, 1e-4f * c.expect) << c.unstable;
            }
        }
    }
}

// Spike pass (UNSTABLEFLAG 2): a node t1 holding far more water than its
// neighbours sends a flow over 100 times theirs; the pass replaces it by the
// mean of the flows of i and t2. Without the option the spike stays.
TEST_F(GridChannel, SpikePassSmoothsAnIsolatedFlowSpike) {
    const auto cells = chain(4, 0.0f);
    for (int level : {2, 0}) {
        reset_config();
        nlst_rt(1).UNSTABLEFLAG = level;
        Net net(cells, {});
        net.DT = net.DTCT = net.DTRT_CH = 300.0f;
        int i = 0, t1 = 0, t2 = 0;
        for (int n = 1; n <= net.nlinks; ++n) {
            const int g = net.global_of[n - 1];
            net.cvol(n) = g == 1 ? 5.0e4f : 1.0f;
            if (g == 0)
                i = n;
            else if (g == 1)
                t1 = n;
            else if (g == 2)
                t2 = n;
        }
        net.rt();
        if (t1 > 0 && net.is_own(t1)) {
            if (level == 2) {
                EXPECT_FLOAT_EQ(net.qlink(t1, 1), (net.qlink(i, 1) + net.qlink(t2, 1)) / 2.0f);
            } else {
                EXPECT_GT(net.qlink(t1, 1), 100.0f);
            }
        }
    }
}

// Channel-parameter check (one process: the failing process stops alone in
// this in-process test).
TEST_F(GridChannel, ChannelParameterCheck) {
    if (numprocs > 1)
        GTEST_SKIP() << "fatal path checked on one process";
    struct Case {
        const char *field;
        float up, down;
        const char *message; // nullptr: passes
    };
    const Case cases[] = {{"MannN", 0.04f, 0.05f, "Error: MannN(i) < MannN(toNode) 0.04 0.05 1"},
                          {"MannN", 0.05f, 0.05f, nullptr},
                          {"ChSSlp", 1.0f, 2.0f, "Error: ChSSlp(i) < ChSSlp(toNode) 1 2 1"},
                          {"Bw", 6.0f, 5.0f, "Error: Bw(i) > Bw(toNode) 6 5 1"},
                          {"Bw", 5.0f, 6.0f, nullptr}};
    for (const Case &c : cases) {
        reset_config();
        nlst_rt(1).CHECKRIVER = 1;
        const auto cells = chain(2, 0.0f);
        Net net(cells, {});
        Array1<float> &a = std::string(c.field) == "MannN" ? net.MannN
                           : std::string(c.field) == "Bw"  ? net.Bw
                                                           : net.ChSSlp;
        a(1) = c.up;
        a(2) = c.down;
        tavren::testing::CapturedMessages cap;
        if (c.message) {
            tavren::ThrowOnStop guard;
            EXPECT_ANY_THROW(net.rt());
            const std::string out = cap.os.str();
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_NE(out.find("Error: channel parameters are not consistent .... "),
                      std::string::npos);
            EXPECT_NE(out.find("error when checkRiver"), std::string::npos);
        } else {
            net.rt();
            EXPECT_NE(cap.os.str().find(" set checkRiver=0 to run the model .... "),
                      std::string::npos);
            EXPECT_EQ(nlst_rt(1).CHECKRIVER, 0);
        }
    }
}

// The earlier driver's network test ends the run with its message as an
// error, whatever CHECKRIVER says; a zero cell area, and a channel node
// without a downstream node, stop every diffusive-wave driver.
TEST_F(GridChannel, EarlierNetworkTestAndBadNetworksStop) {
    if (numprocs > 1)
        GTEST_SKIP() << "fatal paths checked on one process";
    const auto cells = chain(2, 0.0f);
    {
        reset_config();
        nlst_rt(1).gridRoutInit = -999;
        Net net(cells, {});
        net.Bw(1) = 6.0f;
        tavren::testing::CapturedMessages cap;
        tavren::ThrowOnStop guard;
        EXPECT_ANY_THROW(net.rt_old());
        const std::string out = cap.os.str();
        EXPECT_NE(out.find("Error: Bw(to_node(j) .lt. Bw(j)"), std::string::npos) << out;
        EXPECT_NE(out.find("Error: the channel parameters are not consistent along the river "
                           "ndoes. "),
                  std::string::npos);
    }
    for (Driver d : {&Net::rt, &Net::rt_old, &Net::mus, &Net::rt_cpl}) {
        reset_config();
        Net net(cells, {});
        net.node_area(2) = 0.0f;
        tavren::testing::CapturedMessages cap;
        tavren::ThrowOnStop guard;
        EXPECT_ANY_THROW((net.*d)());
        EXPECT_NE(cap.os.str().find("FATAL ERROR: node_area(i) is zero. i= 2"), std::string::npos)
            << cap.os.str();
    }
    for (Driver d : {&Net::rt, &Net::rt_old, &Net::rt_cpl}) {
        reset_config();
        Net net(cells, {});
        net.to_node(1) = 0;
        tavren::testing::CapturedMessages cap;
        tavren::ThrowOnStop guard;
        EXPECT_ANY_THROW((net.*d)());
        EXPECT_NE(cap.os.str().find("channel node 1 has no downstream node (to_node 0)"),
                  std::string::npos)
            << cap.os.str();
    }
}
