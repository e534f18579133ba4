// The land-river bank exchange of domain 1 at 1, 2 and 4 processes: the
// transfer of one node and the bank check (each process alone, as their
// tables say), the stream-geometry set-up from a file, and the water balance
// of OVERBANK 2 over several steps of the real diffusive-wave driver with the
// transfer in between (summed over every process).
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "model/config/channel_node_types.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/channel_routing_hooks.hpp"
#include "model/routing/land_river_bank.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_channel_routing_grid.hpp"
#include "model/routing/module_landrt_substep.hpp"
#include "tests/model/routing/grid_channel_network.hpp"
#include "tests/model/routing/routing_grid.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/wrong_cells.hpp"

namespace mpp = module_mpp_land;
namespace types = channel_node_types;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;
using tavren::Array1;
using tavren::Array2;

namespace {

// A row of n nodes on an n x 1 routing grid of this process alone, node k at
// cell (k, 1), area 100 m2, RETDEPRT 10 mm, stream order 3.
struct Row {
    // Heads, channel inflow and lake inflow are depths in mm over a cell. A mask value above 0
    // holds a node's cell back from draining to the channel.
    Array2<float> head, qstrm, lake, mask;
    // Replaces the whole record of domain 1, so a case must build its Row first and set its own
    // node values afterwards. The namelist record is not replaced: a setting outside the ones
    // assigned here carries over from the case before.
    explicit Row(int n, int overbank) {
        rt_domain(1) = rt_domain_record{};
        auto &nl = nlst_rt(1);
        nl.OVERBANK = overbank;
        nl.DT = 600.0f;
        nl.DTRT_TER = 60.0f;
        auto &rt = rt_domain(1);
        rt.ixrt = n;
        rt.jxrt = 1;
        rt.nlinks = rt.nown_nodes = n;
        for (auto *a : {&rt.chanxi, &rt.chanyj, &rt.own_nodes, &rt.order})
            a->allocate(n);
        for (auto *a : {&rt.node_area, &rt.bankFree, &rt.bankVol, &rt.bankOverflow})
            a->allocate(n);
        rt.RETDEPRT.allocate(n, 1);
        rt.RETDEPRT.fill(10.0f);
        rt.urbanRt.allocate(n, 1);
        rt.urbanRt.fill(0.0f);
        rt.LAKEGRID.allocate(n, 1);
        // A negative entry means no lake; a case that wants a lake cell writes the lake's number
        // over it.
        rt.LAKEGRID.fill(-9999);
        for (int k = 1; k <= n; ++k) {
            rt.chanxi(k) = k;
            rt.chanyj(k) = 1;
            rt.own_nodes(k) = k;
            rt.order(k) = 3;
            rt.node_area(k) = 100.0f;
        }
        // bankVol gets no start value here, so a case that depends on it has to assign it.
        rt.bankFree.fill(0.0f);
        rt.bankOverflow.fill(0.0f);
        for (auto *a : {&head, &qstrm, &lake, &mask}) {
            a->allocate(n, 1);
            a->fill(0.0f);
        }
    }
    // One call stands for one overland sub-step. The arrays are changed in place, so a second call
    // goes on from the heads and sums the first one left.
    void transfer() { rtriver_cpl_drv(head, qstrm, lake, mask, rt_domain(1).ixrt, 1); }
};

// Head above the retention depth is offered to the channel, and free bank capacity may cap it. In
// the first case 80 - 10 = 70 mm is offered, but 5 m3 over 100 m2 holds 50 mm, so 50 mm leaves and
// 30 mm stays. A capacity of 0 sets no cap, so there the full 70 mm goes.
TEST(Transfer, OneNodeBySetting) {
    routing_test::SerialScope alone;
    struct Case {
        const char *name;
        int overbank;
        float free, h, want_head, want_q;
        // The defaults let the plain cases leave these fields out. The two urban rows differ in
        // urbminord alone: the node has order 3, so a limit of 4 holds its water back and a limit
        // of 3 lets it drain.
        float mask = 0.0f;
        int urbminord = 0;
        float urban = 0.0f;
    } cases[] = {
        // bankFree 5 m3 over 100 m2: 50 mm of capacity.
        {"capacity limits the transfer", 1, 5.0f, 80.0f, 30.0f, 50.0f},
        {"below the capacity all goes", 1, 5.0f, 40.0f, 10.0f, 30.0f},
        {"no free capacity: not limited", 1, 0.0f, 80.0f, 10.0f, 70.0f},
        {"bank model off", 0, 5.0f, 80.0f, 10.0f, 70.0f},
        {"head below the retention depth", 1, 5.0f, 8.0f, 8.0f, 0.0f},
        {"wave-masked cell keeps its head", 1, 5.0f, 80.0f, 80.0f, 0.0f, 0.5f},
        {"urban cell on a small channel keeps its head", 0, 5.0f, 80.0f, 80.0f, 0.0f, 0.0f, 4,
         13.0f},
        {"urban cell on a large enough channel drains", 0, 5.0f, 80.0f, 10.0f, 70.0f, 0.0f, 3,
         13.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(1, c.overbank);
        // Set for each case, also when it is 0, because the namelist keeps the value of the
        // previous case.
        nlst_rt(1).URBMINORD = c.urbminord;
        rt_domain(1).urbanRt(1, 1) = c.urban;
        rt_domain(1).bankFree(1) = c.free;
        row.head(1, 1) = c.h;
        row.mask(1, 1) = c.mask;
        row.transfer();
        // Head left plus water sent equals the starting head in each row of the table, for example
        // 30 + 50 = 80. The values are whole millimetres, which floats hold exactly, so the
        // comparison needs no tolerance.
        EXPECT_EQ(row.head(1, 1), c.want_head);
        EXPECT_EQ(row.qstrm(1, 1), c.want_q);
    }
}

TEST(Transfer, OverflowReturnsBeforeCellsAreHeldBackAndLakesTakeTheirWater) {
    routing_test::SerialScope alone;
    // Node 1 wave-masked, node 2 free; both hold 0.6 m3 of overflow, the mean
    // of 3 channel sub-steps: 1.8 m3 = 18 mm over the 10 overland sub-steps
    // of DT 600 / DTRT_TER 60, 1.8 mm each. Cell 3 is a lake cell (no node).
    Row row(3, 2);
    auto &rt = rt_domain(1);
    // The row was sized for three nodes; lowering the counts to two leaves cell 3 without a node,
    // so its water can go to the lake alone.
    rt.nlinks = rt.nown_nodes = 2;
    rt.nlakes = 1;
    rt.LAKEGRID(3, 1) = 1;
    module_RT_data::rt_domain(1).bankOverflowSteps = 3;
    rt.bankOverflow(1) = rt.bankOverflow(2) = 0.6f;
    // 100 m3 over 100 m2 is 1000 mm of capacity, far more than the returned depth, so the cap
    // plays no part for node 2.
    rt.bankFree(2) = 100.0f;
    row.mask(1, 1) = 1.0f;
    row.head(1, 1) = row.head(2, 1) = 10.0f;
    row.head(3, 1) = 25.0f;
    row.transfer();
    // 0.6 m3 over 100 m2 is 6 mm, and 3 channel sub-steps spread over 10 overland ones give 6 *
    // 0.3 = 1.8 mm. The exact comparison for node 1 depends on the order of these operations,
    // since another order may round differently.
    const float share = 0.6f * 1000.0f / 100.0f * (3.0f / 10.0f);
    EXPECT_EQ(row.head(1, 1), 10.0f + share);
    EXPECT_EQ(row.qstrm(1, 1), 0.0f);
    EXPECT_EQ(row.head(2, 1), 10.0f);
    // The share was first added to a head of 10 mm and then drained from it, which can cost its
    // last bits, so this check allows a few units of rounding.
    EXPECT_FLOAT_EQ(row.qstrm(2, 1), share);
    EXPECT_EQ(row.head(3, 1), 10.0f);
    EXPECT_EQ(row.lake(3, 1), 15.0f);
    // Nine more calls complete the ten sub-steps of the step. Node 1 stays masked and gathers each
    // share: 10 * 1.8 mm = 18 mm, which over 100 m2 is the 1.8 m3 that left the channel.
    for (int k = 1; k < 10; ++k)
        row.transfer();
    EXPECT_NEAR((row.head(1, 1) - 10.0f) * 100.0 / 1000.0, 1.8, 1e-5);
}

TEST(BankCheck, OneNodeBySetting) {
    routing_test::SerialScope alone;
    // Bank-full volume 100 m3, RETDEPRT 10 (added as a plain number), 4
    // channel sub-steps, OVERFLOWRATE 0.5.
    struct Case {
        const char *name;
        int overbank, krt;
        // Worked for the first row: the flag needs more than 100 + 10 = 110, but the excess counts
        // from the bank-full 100, so half of 50, or 25 m3, leaves and 125 stays. The mean overflow
        // grows by 25 / 4 = 6.25, from 1 to 7.25. For a volume of 60 the free capacity grows by
        // (100 - 60) / 4 = 10.
        float vol, want_vol, want_free, want_overflow;
        int want_flag;
    } cases[] = {
        {"over r + b: flagged, half the excess leaves", 2, 2, 150.0f, 125.0f, 1.0f, 7.25f, 1},
        {"over r + b with OVERBANK 1: flagged, kept", 1, 2, 150.0f, 150.0f, 1.0f, 1.0f, 1},
        {"between b and r + b: nothing", 2, 2, 105.0f, 105.0f, 1.0f, 1.0f, 0},
        {"below b: free capacity", 2, 2, 60.0f, 60.0f, 11.0f, 1.0f, 0},
        {"first sub-step starts the means", 2, 1, 60.0f, 60.0f, 10.0f, 0.0f, 0},
        {"bank model off", 0, 1, 150.0f, 150.0f, 1.0f, 1.0f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(1, c.overbank);
        nlst_rt(1).OVERFLOWRATE = 0.5f;
        auto &rt = rt_domain(1);
        rt.bankVol(1) = 100.0f;
        // Starting both means at 1 tells three outcomes apart: left alone (1), added to (11 or
        // 7.25) and restarted by the first sub-step (10 and 0). With the bank model off, even
        // sub-step 1 leaves them at 1.
        rt.bankFree(1) = rt.bankOverflow(1) = 1.0f;
        rt.chFloodMsk.allocate(1);
        rt.chFloodMsk_acc.allocate(1);
        rt.chFloodMsk.fill(0);
        rt.chFloodMsk_acc.fill(0);
        float vol = c.vol;
        // The volume is passed by reference and comes back reduced by the overflow, so each case
        // works on a copy of its table value.
        bank_cpl_drv(c.krt, 4, vol, 1);
        EXPECT_EQ(vol, c.want_vol);
        EXPECT_EQ(rt.bankFree(1), c.want_free);
        EXPECT_EQ(rt.bankOverflow(1), c.want_overflow);
        EXPECT_EQ(rt.chFloodMsk(1), c.want_flag);
        // The accumulated flag started at 0 and saw one call, so it must equal the flag of that
        // call.
        EXPECT_EQ(rt.chFloodMsk_acc(1), c.want_flag);
    }
}

TEST(BankCheck, PassResetStartsTheBankStateAgain) {
    routing_test::SerialScope alone;
    Row row(2, 2);
    auto &rt = rt_domain(1);
    rt.bankVol(1) = 7.0f;
    rt.bankVol(2) = 0.0f;
    // Leftovers of an earlier pass: the reset has to bring the free capacity back to the full bank
    // volume, also where that volume is 0, and to empty the overflow.
    rt.bankFree(1) = rt.bankFree(2) = 3.0f;
    rt.bankOverflow(1) = rt.bankOverflow(2) = 2.0f;
    module_RT_data::rt_domain(1).bankOverflowSteps = 4;
    land_river_bank::bank_pass_reset();
    EXPECT_EQ(rt.bankFree(1), 7.0f);
    EXPECT_EQ(rt.bankFree(2), 0.0f);
    EXPECT_EQ(rt.bankOverflow(1), 0.0f);
    EXPECT_EQ(rt.bankOverflow(2), 0.0f);
    // Nothing is returned in the first step of the pass.
    row.head(1, 1) = 10.0f;
    // With the node masked, nothing can drain from the cell, so a change of its head could come
    // from returned overflow alone.
    row.mask(1, 1) = 1.0f;
    row.transfer();
    EXPECT_EQ(row.head(1, 1), 10.0f);
}

// ---------------------------------------------------------------------------
// Stream geometry of the 8 x 6 routing grid (land 4 x 3, factor 2): nodes on
// every cell of global row 3, channel length 100 m, bottom width 2 m; the
// file's width and depth at each column of the row (see
// tests/fixtures/routing_setup/streamgeo.cdl).

float want_bank(int gi, float weight) {
    // The weight is shared between width and depth by its square root, so the bank volume grows by
    // the weight itself. With weight 4 each side doubles.
    const float s = std::sqrt(weight);
    switch (gi) {
    case 1:
        // For weight 4 this is 10 m * 100 m * 4 m = 4000 m3, four times the unweighted 1000 m3.
        return (5.0f * s) * 100.0f * (2.0f * s); // width 5, depth 2
    case 2:
        return 0.0f; // width -600 (no volume)
    case 3:
        // The fallback takes the channel's own bottom width and a fixed depth, and neither is
        // scaled: 3 * 100 * 2 = 600 m3 at any weight.
        return 3.0f * 100.0f * 2.0f; // width -9999: bottom width, 3 m
    case 4:
        return (1.0f * s) * 100.0f * (60000.0f * s);
    default:
        return 0.0f; // depth 0
    }
}

// Builds the part of the channel row that lies in this process's block, halo cells included, and
// the settings that let the bank set-up run. SetUp is also called by hand between the cases of the
// settings test, so it has to rebuild the domain record from nothing.
class Geometry : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come first: the local sizes and start indices used below belong to this
        // decomposition.
        routing_test::decompose(4, 3, 2);
        rt_domain(1) = rt_domain_record{};
        auto &nl = nlst_rt(1);
        nl.OVERBANK = 1;
        nl.BANKWGHT = 4.0f;
        nl.BWOPTION = 1;
        nl.OVRTSWCRT0 = 1;
        nl.STREAMGEOFILE = tavren::testing::fixture("streamgeo.nc").string();
        nl.GEO_FINEGRID_FLNM = tavren::testing::fixture("streamgeo.nc").string();
        auto &rt = rt_domain(1);
        rt.ixrt = mpp::local_rt_nx;
        rt.jxrt = mpp::local_rt_ny;
        rt.node_map.allocate(rt.ixrt, rt.jxrt);
        rt.node_map.fill(0);
        std::vector<int> cells;
        // Global row 3 is turned into a local row. A block starting at row 1 finds it at 3; one
        // starting at row 5 gets -1 and has no nodes.
        for (int i = 1; i <= rt.ixrt; ++i)
            if (const int j = 3 - mpp::local_starty_rt + 1; j >= 1 && j <= rt.jxrt)
                cells.push_back(i);
        const int n = rt.nlinks = static_cast<int>(cells.size());
        // A process without nodes still gets arrays of one element, while nlinks stays 0 so that
        // no node is visited.
        const int nr = std::max(n, 1);
        for (auto *a : {&rt.chanxi, &rt.chanyj, &rt.own_nodes})
            a->allocate(nr);
        for (auto *a : {&rt.CHANLEN, &rt.Bw}) {
            a->allocate(nr);
            a->fill(0.0f);
        }
        rt.nown_nodes = 0;
        const int j = 3 - mpp::local_starty_rt + 1;
        for (int k = 1; k <= n; ++k) {
            const int i = cells[static_cast<std::size_t>(k - 1)];
            rt.chanxi(k) = i;
            rt.chanyj(k) = j;
            rt.node_map(i, j) = k;
            rt.CHANLEN(k) = 100.0f;
            rt.Bw(k) = 2.0f;
            // Halo cells carry nodes too, but a node enters own_nodes on the process that owns its
            // cell, which keeps sums over processes from counting it twice.
            if (routing_test::own(routing_test::local_block(), i, j))
                rt.own_nodes(++rt.nown_nodes) = k;
        }
    }
};

TEST_F(Geometry, BankVolumesFromTheFile) {
    {
        tavren::testing::CapturedMessages quiet;
        module_RT::rtbank_ini_drv();
    }
    const auto &rt = rt_domain(1);
    int wrong = 0;
    for (int k = 1; k <= rt.nlinks; ++k) {
        // The expected values are tabled by global column, so the result is the same for every way
        // the grid is split.
        const int gi = mpp::local_startx_rt + rt.chanxi(k) - 1;
        const float b = want_bank(gi, 4.0f);
        wrong += rt.bankVol(k) != b || rt.bankFree(k) != b;
        // The stream width replaces the bottom width only up to 100000 m.
        wrong += rt.Bw(k) != (gi == 1 ? 10.0f : 2.0f);
        // The channel width keeps the weighted width even where the bottom width refuses it:
        // column 4 gives 60000 * 2 = 120000 m, above the limit. Column 3 falls back to the bottom
        // width of 2 m, and columns without a volume get 0.
        wrong += rt.chWidth(k) != (gi == 1 ? 10.0f : gi == 3 ? 2.0f : gi == 4 ? 120000.0f : 0.0f);
    }
    EXPECT_EQ(grid_channel_network::global_sum(wrong), 0.0);
    // OVERBANK 1 limits the inflow but returns nothing, so no overflow array is set up for it.
    EXPECT_FALSE(rt.bankOverflow.allocated());
    // Flood fields start without a level; the flow directions are read with
    // the rows turned (file row 1 is the northern row): code 10 * file row +
    // column, and north-east stored as a signed byte (-128) becomes 128.
    EXPECT_EQ(tavren::testing::wrong_rt_cells(rt.floodMsk2d, [](int, int) { return -9999.0f; }), 0);
    // With 6 rows, global row 3 is file row 4, so column 2 there must read 10 * 4 + 2 = 42. Cell
    // (1, 6) is the first cell of file row 1 and holds the wrapped byte in place of 11.
    EXPECT_EQ(tavren::testing::count_wrong_rt([&](int i, int j, int gi, int gj) {
                  return rt.flowDirRt(i, j) != (gi == 1 && gj == 6 ? 128 : 10 * (7 - gj) + gi);
              }),
              0);
}

TEST_F(Geometry, BadSettingsStop) {
    struct Case {
        const char *name;
        // The lambdas capture nothing, so they convert to this plain function pointer. The stop
        // text is a part to be found in the message, not the whole message.
        void (*set)(module_namelist::nlst_rt_record &);
        const char *stop;
    } cases[] = {
        {"no file", [](auto &n) { n.STREAMGEOFILE = "missing.nc"; },
         "Error: streamGeoFile does not exist. (STREAMGEOFILE = 'missing.nc' in hydro.namelist, "
         "group LNDRIVER_NLST)"},
        {"negative weight", [](auto &n) { n.BANKWGHT = -1.0f; }, "BANKWGHT = -1.000000"},
        {"negative switch", [](auto &n) { n.OVERBANK = -1; }, "OVERBANK = -1"},
        {"switch above 2", [](auto &n) { n.OVERBANK = 3; }, "OVERBANK = 3"},
        {"weight not a number",
         [](auto &n) { n.BANKWGHT = std::numeric_limits<float>::quiet_NaN(); }, "BANKWGHT = nan"},
        // Its widths and lengths are per reach, the bank state per channel cell.
        {"reach network", [](auto &n) { n.UDMP_OPT = 1; },
         "the bank model works on the grid channel network"},
        {"overflow without overland routing",
         [](auto &n) {
             // The fixture starts with OVERBANK 1, which returns no water; the overland switch
             // matters to the overflow of setting 2.
             n.OVERBANK = 2;
             n.OVRTSWCRT0 = 0;
         },
         "it needs OVRTSWCRT = 1"},
        {"overflow rate above 1",
         [](auto &n) {
             // The rate is the share of the excess that leaves the channel, so at 1.5 an excess of
             // 50 m3 would take out 75 m3.
             n.OVERBANK = 2;
             n.OVERFLOWRATE = 1.5f;
         },
         "OVERFLOWRATE = 1.500000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Each case spoils one setting of the record it starts from.
        const auto before = nlst_rt(1);
        // The saved copy is needed because SetUp does not assign each setting spoiled here,
        // UDMP_OPT and OVERFLOWRATE among them. Without the restore below, one case's bad value
        // would reach the next case and could stop it for the wrong reason.
        c.set(nlst_rt(1));
        tavren::testing::CapturedMessages quiet;
        EXPECT_NE(tavren::testing::expect_stop([] { module_RT::rtbank_ini_drv(); }).find(c.stop),
                  std::string::npos);
        nlst_rt(1) = before;
    }
}

// ---------------------------------------------------------------------------
// OVERBANK 2 over several steps: a chain of 8 nodes along row 1 of a 12 x 2
// grid into a closed lake at (9, 1), ponded water on the node cells, banks of
// 20 m3 that the channel overflows. Node 4 is held back by the wave mask (it
// keeps its head and takes its overflow back); the channel sub-step (100 s)
// is shorter than DTRT_CH (300 s), so a step has 6 channel sub-steps, not
// DT / DTRT_CH = 2. Water on the land, in the channels, in the lake and on its
// way back over the bank stays the same to rounding.

constexpr float cell_area = 250000.0f;

// Sets up the domain in two passes over the chain: the first numbers the cells found in this
// block, the second fills the nodes and links them downstream. A single pass would not do, because
// a node may point to a cell that has not been numbered yet. Callers change settings after this
// call, since it assigns them anew.
void chain_domain() {
    using namespace grid_channel_network;
    decompose(12, 2, MPI_COMM_WORLD);
    module_channel_routing::clear_state();
    rt_domain(1) = rt_domain_record{};
    auto &nl = nlst_rt(1);
    nl.DT = 600.0f;
    nl.DTRT_CH = 300.0f;
    nl.DTCT = 100.0f;
    nl.DTRT_TER = 60.0f;
    nl.MINSLOPE = 0.001f;
    nl.OVERBANK = 2;
    nl.OVERFLOWRATE = 0.3f;
    nl.olddate = "2026-01-01_00:00:00";
    nl.gridRoutInit = 999;
    const std::vector<Cell> cells = chain(8, 0.0f, types::node_to_lake, 1);
    auto &rt = rt_domain(1);
    const int ixrt = rt.ixrt = mpp::local_rt_nx, jxrt = rt.jxrt = mpp::local_rt_ny;
    for (auto *a : {&rt.qstrmvolrt_step, &rt.QINFLOWBASE, &rt.lake_inflort_step, &rt.LATITUDE,
                    &rt.LONGITUDE, &rt.TOPOGRAPHY, &rt.hlink2d, &rt.sfcheadsubrt, &rt.qstrmvolrt,
                    &rt.lake_inflort, &rt.RETDEPRT}) {
        a->allocate(ixrt, jxrt);
        a->fill(0.0f);
    }
    // Of the 40 mm ponded on a node cell, 1 mm stays behind as retention, which leaves 39 mm, or
    // 9750 m3, that can drain.
    rt.RETDEPRT.fill(1.0f);
    rt.dist.allocate(ixrt, jxrt, 9);
    rt.dist.fill(cell_area);
    for (auto *a : {&rt.ch_node, &rt.CHANNELGRID, &rt.LAKEGRID, &rt.node_map, &rt.LINKID}) {
        a->allocate(ixrt, jxrt);
        a->fill(0);
    }
    // Negative means no channel; node cells are set to 0 below.
    rt.CHANNELGRID.fill(-9999);
    rt.LAKEGRID.fill(-9999);
    std::map<std::pair<int, int>, int> local_of;
    std::vector<int> global_of;
    std::vector<bool> own;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const int i = cells[c].gi - mpp::local_startx_rt + 1,
                  j = cells[c].gj - mpp::local_starty_rt + 1;
        if (i < 1 || i > ixrt || j < 1 || j > jxrt)
            continue;
        global_of.push_back(static_cast<int>(c));
        own.push_back(routing_test::own(routing_test::local_block(), i, j));
        // Local node numbers start at 1, so the size after the push is the number of the node just
        // added, while global_of keeps its 0-based place in the chain.
        local_of[{i, j}] = static_cast<int>(global_of.size());
    }
    const int n = rt.nlinks = static_cast<int>(global_of.size());
    const int nr = std::max(n, 1);
    for (auto *a : {&rt.to_node, &rt.from_node, &rt.TYPEL, &rt.order, &rt.LAKENODE, &rt.chanxi,
                    &rt.chanyj, &rt.own_nodes, &rt.chFloodMsk, &rt.chFloodMsk_acc}) {
        a->allocate(nr);
        a->fill(0);
    }
    rt.qlink.allocate(nr, 2);
    rt.qlink.fill(0.0f);
    for (auto *a : {&rt.hlink, &rt.CHANLEN, &rt.MannN, &rt.So, &rt.ChSSlp, &rt.Bw, &rt.node_elev,
                    &rt.cvol, &rt.node_area, &rt.streamflowMax, &rt.bankVol, &rt.bankFree,
                    &rt.bankOverflow, &rt.chWidth}) {
        a->allocate(nr);
        a->fill(0.0f);
    }
    rt.nown_nodes = 0;
    for (int k = 1; k <= n; ++k) {
        const int g = global_of[static_cast<std::size_t>(k - 1)];
        const Cell &c = cells[static_cast<std::size_t>(g)];
        const int i = c.gi - mpp::local_startx_rt + 1, j = c.gj - mpp::local_starty_rt + 1;
        rt.ch_node(i, j) = rt.node_map(i, j) = k;
        rt.CHANNELGRID(i, j) = 0;
        rt.chanxi(k) = i;
        rt.chanyj(k) = j;
        rt.from_node(k) = k;
        rt.TYPEL(k) = c.type;
        rt.LAKENODE(k) = c.lake_to;
        rt.order(k) = 1;
        if (c.down > 0) {
            const Cell &d = cells[static_cast<std::size_t>(c.down - 1)];
            // A downstream cell outside this block has no local number, and the link is then 0.
            const auto it =
                local_of.find({d.gi - mpp::local_startx_rt + 1, d.gj - mpp::local_starty_rt + 1});
            rt.to_node(k) = it == local_of.end() ? 0 : it->second;
        }
        rt.CHANLEN(k) = 500.0f;
        rt.MannN(k) = 0.04f;
        rt.So(k) = 0.01f;
        rt.ChSSlp(k) = 1.0f;
        rt.Bw(k) = 5.0f;
        // A drop of 5 m over each 500 m reach matches the slope of 0.01 set above. It uses the
        // place in the whole chain, so a node has the same elevation on any process count.
        rt.node_elev(k) = 300.0f - 5.0f * static_cast<float>(g);
        rt.node_area(k) = cell_area;
        rt.cvol(k) = 0.01f;
        rt.bankVol(k) = rt.bankFree(k) = 20.0f;
        rt.chWidth(k) = 5.0f;
        // 40 mm ponded on each node cell: 10000 m3, far above the banks.
        rt.sfcheadsubrt(i, j) = 40.0f;
        // Node copies in the halo get the same values but stay out of the list of own nodes.
        if (own[static_cast<std::size_t>(k - 1)])
            rt.own_nodes(++rt.nown_nodes) = k;
    }
    rt.nlakes = 1;
    rt.resht.allocate(1);
    // water() counts the lake's store from this level, so the two values of 300 have to change
    // together.
    rt.resht.fill(300.0);
    for (auto *a : {&rt.LkArea, &rt.LkMxE, &rt.WeirE, &rt.WeirC, &rt.WeirL, &rt.OrificeE,
                    &rt.OrificeC, &rt.OrificeA, &rt.qlakei, &rt.qlakeo})
        a->allocate(1);
    rt.LkArea(1) = 1.0f;
    // These levels keep the lake closed. The 80000 m3 ponded on the eight cells would raise 1 km2
    // by 0.08 m, far below the weir at 400 m, and the orifice has no coefficient or area.
    rt.LkMxE(1) = 1.0e6f;
    rt.WeirE(1) = 400.0f;
    rt.WeirC(1) = 0.4f;
    rt.WeirL(1) = 10.0f;
    rt.OrificeE(1) = 1.0e6f;
    rt.OrificeC(1) = rt.OrificeA(1) = 0.0f;
    rt.qlakei.fill(0.0f);
    rt.qlakeo.fill(0.0f);
    rt.lake_local.allocate(1);
    const int li = 9 - mpp::local_startx_rt + 1, lj = 1 - mpp::local_starty_rt + 1;
    const bool lake_here = li >= 1 && li <= ixrt && lj >= 1 && lj <= jxrt;
    if (lake_here)
        rt.LAKEGRID(li, lj) = 1;
    // The lake cell is marked on each block that sees it, halo included, but the lake counts as
    // local on the owner alone, so its water is summed once.
    rt.lake_local(1) = lake_here && routing_test::own(routing_test::local_block(), li, lj);
}

// Water of the domain, m3: ponded above nothing (the whole head), inflow not
// yet handed to the channel, channels, lake and the overflow in transit.
double water() {
    const auto &rt = rt_domain(1);
    const auto b = routing_test::local_block();
    double s = 0.0;
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i)
            if (routing_test::own(b, i, j))
                s += (static_cast<double>(rt.sfcheadsubrt(i, j)) + rt.qstrmvolrt(i, j) +
                      rt.lake_inflort(i, j)) *
                     cell_area / 1000.0;
    // bankOverflow is a mean per channel sub-step, so it takes the number of sub-steps to make it
    // a volume: a mean of 0.6 m3 over 3 sub-steps is 1.8 m3 on its way back.
    for (int m = 1; m <= rt.nown_nodes; ++m) {
        const int k = rt.own_nodes(m);
        s += rt.cvol(k) + static_cast<double>(rt.bankOverflow(k)) *
                              module_RT_data::rt_domain(1).bankOverflowSteps;
    }
    if (rt.lake_local(1) == 1)
        s += (rt.resht(1) - 300.0) * rt.LkArea(1) * 1.0e6;
    // The sum is taken over the processes, so each of them has to call this function, also one
    // without nodes.
    return grid_channel_network::global_sum(s);
}

TEST(FloodDepth, ChannelWaterOverTheWiderOfCellAndBank) {
    chain_domain();
    auto &rt = rt_domain(1);
    auto &nl = nlst_rt(1);
    // Replaces the 2 set by chain_domain, so the channel volumes are not reduced by overflow here.
    nl.OVERBANK = 1;
    // A wide stream on the second node makes the bank area the larger one.
    for (int k = 1; k <= rt.nlinks; ++k)
        rt.cvol(k) = 50.0f + static_cast<float>(k);
    // 1000 m * 500 m is 500000 m2, twice the cell, while the other nodes have 5 * 500 = 2500 m2
    // and use the cell area. The node is the second of this block, so with several processes it is
    // a different one on each, and a block may hold fewer than two.
    if (rt.nlinks >= 2)
        rt.chWidth(2) = 1000.0f;
    // A start value the driver should never leave behind: a cell it does not write shows up as -1
    // in the checks below.
    rt.hlink2d.fill(-1.0f);
    tavren::testing::CapturedMessages quiet;
    module_channel_routing::drive_grid_rt(
        rt.LATITUDE, rt.LONGITUDE, rt.ixrt, rt.jxrt, 0, rt.lake_inflort_step, rt.qstrmvolrt_step,
        rt.to_node, rt.from_node, rt.TYPEL, rt.order, 0, rt.nlinks, rt.ch_node, rt.CHANNELGRID,
        rt.LINKID, rt.LAKEGRID, nl.DT, nl.DTCT, nl.DTRT_CH, rt.qlink, rt.hlink, rt.TOPOGRAPHY,
        rt.CHANLEN, rt.MannN, rt.So, rt.ChSSlp, rt.Bw, rt.resht, rt.LkArea, rt.LkMxE, rt.WeirE,
        rt.WeirC, rt.WeirL, rt.OrificeC, rt.OrificeA, rt.OrificeE, rt.node_elev, rt.cvol, rt.nlakes,
        rt.qlakei, rt.qlakeo, rt.LAKENODE, rt.dist, rt.QINFLOWBASE, rt.chanxi, rt.chanyj, 3, 0,
        rt.node_area, rt.hlink2d, rt.hlink2d, nl.OVERBANK, rt.streamflowMax, 0, rt.lake_local,
        rt.node_map, 0, rt.own_nodes, rt.nown_nodes, 0, rt.hlink2d, rt.hlink2d, 0, 0.0f, 0.0f);
    const auto b = routing_test::local_block();
    int checked = 0;
    for (int m = 1; m <= rt.nown_nodes; ++m) {
        const int k = rt.own_nodes(m);
        const int i = rt.chanxi(k), j = rt.chanyj(k);
        if (!routing_test::own(b, i, j))
            continue;
        // The volume is read after the driver has run, so the depth is compared with the routed
        // water, not with the volumes set above. 50 m3 on a 250000 m2 cell would be 0.2 mm.
        const float want =
            rt.TYPEL(k) == types::node_to_channel && rt.LAKEGRID(i, j) <= 0
                ? 1000.0f * rt.cvol(k) / std::max(rt.node_area(k), rt.chWidth(k) * rt.CHANLEN(k))
                : 0.0f;
        EXPECT_EQ(rt.hlink2d(i, j), want) << "node " << k;
        ++checked;
    }
    // Off the channel, 0.
    for (int j = 1; j <= rt.jxrt; ++j)
        for (int i = 1; i <= rt.ixrt; ++i)
            if (routing_test::own(b, i, j) && rt.CHANNELGRID(i, j) < 0) {
                EXPECT_EQ(rt.hlink2d(i, j), 0.0f) << i << "," << j;
            }
    // Guards against a pass with nothing compared. The count is summed because a process may own
    // no node of the chain.
    EXPECT_GT(grid_channel_network::global_sum(static_cast<double>(checked)), 5.0);
}

TEST(BankBalance, OverflowReturnsEveryCubicMetre) {
    chain_domain();
    auto &rt = rt_domain(1);
    auto &nl = nlst_rt(1);
    Array2<float> mask(rt.ixrt, rt.jxrt);
    mask.fill(0.0f);
    const int hi = 4 - mpp::local_startx_rt + 1, hj = 1 - mpp::local_starty_rt + 1;
    // The mask is set on halo copies of node 4 as well, so neighbouring processes treat the cell
    // alike.
    if (hi >= 1 && hi <= rt.ixrt && hj >= 1 && hj <= rt.jxrt)
        mask(hi, hj) = 1.0f;
    // About 80000 m3: eight cells of 40 mm at 250 m3 per mm, plus 0.01 m3 in each channel node.
    // The tolerance below is thus about 0.8 m3.
    const double w0 = water();
    double overflowed = 0.0;
    tavren::testing::CapturedMessages quiet;
    for (int step = 0; step < 8; ++step) {
        // The overland sub-steps, then the step's inflow to the channel.
        const int nsub = module_landrt::overland_substeps(nl.DT, nl.DTRT_TER);
        for (int k = 0; k < nsub; ++k)
            rtriver_cpl_drv(rt.sfcheadsubrt, rt.qstrmvolrt, rt.lake_inflort, mask, rt.ixrt,
                            rt.jxrt);
        // The inflow is copied before the running sums are cleared; left in place, it would be
        // handed to the channel again in the next step.
        rt.qstrmvolrt_step = rt.qstrmvolrt;
        rt.lake_inflort_step = rt.lake_inflort;
        rt.qstrmvolrt.fill(0.0f);
        rt.lake_inflort.fill(0.0f);
        module_channel_routing::drive_grid_rt(
            rt.LATITUDE, rt.LONGITUDE, rt.ixrt, rt.jxrt, 0, rt.lake_inflort_step,
            rt.qstrmvolrt_step, rt.to_node, rt.from_node, rt.TYPEL, rt.order, 0, rt.nlinks,
            rt.ch_node, rt.CHANNELGRID, rt.LINKID, rt.LAKEGRID, nl.DT, nl.DTCT, nl.DTRT_CH,
            rt.qlink, rt.hlink, rt.TOPOGRAPHY, rt.CHANLEN, rt.MannN, rt.So, rt.ChSSlp, rt.Bw,
            rt.resht, rt.LkArea, rt.LkMxE, rt.WeirE, rt.WeirC, rt.WeirL, rt.OrificeC, rt.OrificeA,
            rt.OrificeE, rt.node_elev, rt.cvol, rt.nlakes, rt.qlakei, rt.qlakeo, rt.LAKENODE,
            rt.dist, rt.QINFLOWBASE, rt.chanxi, rt.chanyj, 3, 0, rt.node_area, rt.hlink2d,
            rt.hlink2d, nl.OVERBANK, rt.streamflowMax, 0, rt.lake_local, rt.node_map, 0,
            rt.own_nodes, rt.nown_nodes, 0, rt.hlink2d, rt.hlink2d, 0, 0.0f, 0.0f);
        // water() does not count the step arrays, so the balance holds once the driver has taken
        // their water into the channel and the lake, not between the copy and the driver call.
        rt.qstrmvolrt_step.fill(0.0f);
        rt.lake_inflort_step.fill(0.0f);
        // 600 s in channel sub-steps of 100 s. The count is checked where the process has nodes of
        // its own.
        if (rt.nown_nodes > 0) {
            EXPECT_EQ(module_RT_data::rt_domain(1).bankOverflowSteps, 6);
        }
        double o = 0.0;
        for (int m = 1; m <= rt.nown_nodes; ++m)
            o += rt.bankOverflow(rt.own_nodes(m));
        // Adds the means per sub-step, not the volumes, which are six times larger; that is enough
        // to show that some overflow took place. The sum is collective and so stays outside the
        // branch on own nodes.
        overflowed += grid_channel_network::global_sum(o);
        const double w = water();
        EXPECT_NEAR(w, w0, 1e-5 * w0) << "after step " << step + 1;
    }
    // The banks did overflow, and the held-back node kept water on its cell.
    EXPECT_GT(overflowed, 1.0);
    // The owner of node 4 supplies its head and the others add 0. The cell began at 40 mm and
    // cannot drain, so a value above 40 shows that overflow came back to it.
    EXPECT_GT(grid_channel_network::global_sum(
                  hi >= 1 && hi <= rt.ixrt && hj >= 1 && hj <= rt.jxrt &&
                          routing_test::own(routing_test::local_block(), hi, hj)
                      ? rt.sfcheadsubrt(hi, hj)
                      : 0.0),
              40.0);
}

} // namespace
