// The per-domain routing records and their allocation.
//
// Evidence: for each configuration, the extents of every kind of array the
// allocation creates (land grid, routing grid, soil layers, nodes, lakes,
// subsurface), every element of the arrays with a marker value, and the
// groups that must not exist; a second allocation must leave sizes, values
// and counters exactly as the first left them.
#include "model/config/module_RT_data.hpp"
#include "model/config/module_RT_data_alloc.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_gw_gw2d_data_alloc.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "tests/support/capture_messages.hpp"
#include "tests/support/expect_stop.hpp"

using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;

namespace {

// Every test works on this one domain. Its records are global and outlive a test, which is why
// each test starts from reset_domain.
constexpr int did = 1;

// Compares exactly, without a tolerance, and is true for an empty array. In the "negative sizes"
// row the land arrays have no elements, so there only the extent checks say anything.
template <class A, class T> bool all_are(const A &a, const T &v) {
    return std::all_of(a.begin(), a.end(), [&](const auto &x) { return x == v; });
}

// Test names from the case names of a table.
const auto case_name = [](const auto &info) {
    // GoogleTest accepts only letters, digits and underscores in a parameter name, and names must
    // be unique within a suite. "no nodes, no lakes" becomes "no_nodes__no_lakes", so two case
    // names must not differ in punctuation alone.
    std::string n = info.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char ch) { return !std::isalnum(ch); }, '_');
    return n;
};

// A fresh record and configuration for domain 1.
void reset_domain() {
    // Assigning new records also drops the arrays and the status. Without this the next allocation
    // would find the domain already allocated and keep the sizes of the previous test. The
    // neighbour ranks of module_mpp_land are not reset here; the groundwater tests handle those
    // themselves.
    rt_domain(did) = rt_domain_record{};
    module_namelist::nlst_rt(did) = module_namelist::nlst_rt_record{};
    module_gw_gw2d_data::gw2d(did) = module_gw_gw2d_data::gw2d_record{};
}

// The table rows fill these fields by position, so a new field or a changed order means editing
// each row as well.
struct AllocCase {
    const char *name;
    int ix, jx, ixrt, jxrt, nsoil;
    int chanrtswcrt, subrtswcrt, udmp_opt;
    int nlinks, nlinksl, nlakes; // counts before the allocation
    // expected
    int nlinks_after, nlinks1, nlinks_alloc, nr, nlak;
};
// GoogleTest calls this to describe a parameter in its output; without it a failing case would be
// shown as raw bytes.
void PrintTo(const AllocCase &c, std::ostream *os) {
    *os << c.name;
}

// How the expected columns follow from the counts: with UDMP_OPT 1, nlinks is raised to nlinksl (3
// and 10 give 10), otherwise it stays. nlinks1 is that value but at least 1. The allocated node
// count is the larger of nlinks and nlinksl, so "reach network" with 3 and 10 gives 10. nr and
// nlak are the node and lake counts, again at least 1, so a domain with no nodes or lakes still
// gets arrays of one entry.
const AllocCase alloc_cases[] = {
    // name                  ix jx ixrt jxrt ns ch sub udmp  nl nll lak  nl' nl1 alloc nr lak
    {"grid network", 3, 2, 6, 4, 4, 1, 1, 0, 7, 1, 2, 7, 7, 7, 7, 2},
    {"reach network", 3, 2, 6, 4, 4, 2, 0, 0, 3, 10, 4, 3, 3, 10, 10, 4},
    {"reaches raise nodes", 3, 2, 6, 4, 4, 1, 1, 1, 3, 10, 1, 10, 10, 10, 10, 1},
    {"no nodes, no lakes", 3, 2, 6, 4, 2, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1},
    {"channel off", 3, 2, 6, 4, 4, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1},
    {"subsurface 2 is off", 3, 2, 6, 4, 4, 1, 2, 0, 5, 0, 3, 5, 5, 5, 5, 3},
    {"all off", 2, 2, 4, 4, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1},
    {"negative sizes", -1, 2, 6, -3, 4, 1, 1, 0, 2, 0, 1, 2, 2, 2, 2, 1},
};

class RtAllocate : public ::testing::TestWithParam<AllocCase> {
  protected:
    void SetUp() override { reset_domain(); }
};

// The subsurface and reach-mapping switches go in through the namelist record, the channel switch
// as an argument. The counts must be in the record before the call, because the array sizes are
// derived from them.
TEST_P(RtAllocate, ExtentsAndInitialValues) {
    const AllocCase &c = GetParam();
    auto &nlst = module_namelist::nlst_rt(did);
    nlst.SUBRTSWCRT = c.subrtswcrt;
    nlst.UDMP_OPT = c.udmp_opt;
    rt_domain_record &rt = rt_domain(did);
    rt.nlinks = c.nlinks;
    rt.nlinksl = c.nlinksl;
    rt.nlakes = c.nlakes;
    // -99 marks a domain that is not yet allocated. The test ends here if the status differs,
    // since the allocation would then keep what exists and the later checks would mean nothing.
    ASSERT_EQ(rt.allocStatus, -99);
    ASSERT_EQ(rt.gageMissing, std::string(15, ' '));

    module_RT::rt_allocate(did, c.ix, c.jx, c.ixrt, c.jxrt, c.nsoil, c.chanrtswcrt);

    // A negative size gives an empty dimension, while the record keeps the number as passed: ix =
    // -1 leaves rt.ix at -1 and the extent at 0.
    const int ix = std::max(0, c.ix), jx = std::max(0, c.jx);
    const int nx = std::max(0, c.ixrt), ny = std::max(0, c.jxrt);
    EXPECT_EQ(rt.allocStatus, 1);
    EXPECT_EQ(rt.ix, c.ix);
    EXPECT_EQ(rt.jxrt, c.jxrt);
    EXPECT_EQ(rt.nlinks, c.nlinks_after);
    EXPECT_EQ(rt.nlinks1, c.nlinks1);
    EXPECT_EQ(rt.NLINKS_ALLOC, c.nlinks_alloc);
    // The output counters start at 0 but the restart counter at 1. These are the values a repeated
    // allocation must not put back.
    EXPECT_EQ(rt.rstFlag, 1);
    EXPECT_EQ(rt.out_mark, -1);
    EXPECT_EQ(rt.out_counts, 0);
    EXPECT_EQ(rt.his_out_counts, 0);
    EXPECT_EQ(rt.rst_counts, 1);

    // Land grid and soil layers.
    EXPECT_EQ(rt.HGT.extent(1), ix);
    EXPECT_EQ(rt.HGT.extent(2), jx);
    // An array with a zero extent still counts as allocated; in the "negative sizes" row this one
    // is 0 x 2. That keeps an empty array distinct from a group that was not created.
    EXPECT_TRUE(rt.HGT.allocated());
    // A braced list of pointers needs one common type, so arrays of different element types or
    // ranks are checked in separate loops.
    for (const auto *a : {&rt.smc, &rt.stc, &rt.sh2ox, &rt.SICE}) {
        EXPECT_EQ(a->extent(1), ix);
        EXPECT_EQ(a->extent(2), jx);
        EXPECT_EQ(a->extent(3), c.nsoil);
    }
    EXPECT_EQ(rt.dist_lsm.extent(3), 9);
    EXPECT_EQ(rt.lsm_spare3.extent(3), 3);
    EXPECT_EQ(rt.dzsoil.extent(1), c.nsoil);
    EXPECT_EQ(rt.soil_wk8a.extent(1), c.nsoil);
    EXPECT_TRUE(all_are(rt.smc, 0.25f));
    EXPECT_TRUE(all_are(rt.sh2ox, 0.25f));
    EXPECT_TRUE(all_are(rt.stc, 282.0f));
    EXPECT_TRUE(all_are(rt.dist_lsm, 0.0f));
    EXPECT_TRUE(all_are(rt.infxsrt2, 0.0f));

    // Routing grid.
    EXPECT_EQ(rt.TOPOGRAPHY.extent(1), nx);
    EXPECT_EQ(rt.TOPOGRAPHY.extent(2), ny);
    EXPECT_EQ(rt.dist.extent(3), 9);
    EXPECT_EQ(rt.so8RT.extent(3), 8);
    EXPECT_EQ(rt.so8RT_D.extent(3), 3);
    EXPECT_EQ(rt.chanflow2d.extent(1), nx);
    EXPECT_TRUE(all_are(rt.dist, -999.0f));
    EXPECT_TRUE(all_are(rt.so8RT, -999.0f));
    EXPECT_TRUE(all_are(rt.LAKEGRID, -9999));
    EXPECT_TRUE(all_are(rt.so8RT_D, 0));
    EXPECT_TRUE(all_are(rt.infxswgt, 0.0f));

    // Per-node maxima always exist, with nlinks1 entries.
    EXPECT_EQ(rt.streamflowMax.extent(1), c.nlinks1);
    EXPECT_EQ(rt.acc_streamflowMax.extent(1), c.nlinks1);

    // Subsurface group: only with SUBRTSWCRT 1.
    const bool sub = c.subrtswcrt == 1;
    for (const auto *a : {&rt.QSUBRT, &rt.ZWATRT, &rt.QSUBBDRYRT, &rt.SOLDEPRT, &rt.subrt_wk5})
        EXPECT_EQ(a->allocated(), sub);
    for (const auto *a : {&rt.SMCREFRT, &rt.SMCRT, &rt.SMCMAXRT, &rt.SMCWLTRT, &rt.sh2owgt})
        EXPECT_EQ(a->allocated(), sub);
    if (sub) {
        EXPECT_EQ(rt.SMCRT.extent(1), nx);
        EXPECT_EQ(rt.SMCRT.extent(3), c.nsoil);
        EXPECT_EQ(rt.sh2owgt.extent(2), ny);
    }

    // Channel, reach and lake group: only with CHANRTSWCRT 1 or 2.
    const bool chan = c.chanrtswcrt == 1 || c.chanrtswcrt == 2;
    for (const auto *a : {&rt.TYPEL, &rt.l_gid, &rt.gto_node, &rt.link, &rt.own_nodes})
        EXPECT_EQ(a->allocated(), chan);
    for (const auto *a : {&rt.So, &rt.cvol, &rt.qlinkObs, &rt.qlakei, &rt.LkMxE})
        EXPECT_EQ(a->allocated(), chan);
    EXPECT_EQ(rt.resht.allocated(), chan);
    EXPECT_EQ(rt.lake_outlet.allocated(), chan);
    for (const auto *a : {&rt.ch_node, &rt.gch_node, &rt.node_map, &rt.reachIndexRT})
        EXPECT_EQ(a->allocated(), chan);
    EXPECT_EQ(rt.gages.allocated(), chan);
    EXPECT_EQ(rt.qlink.allocated(), chan);
    if (chan) {
        for (const auto *a : {&rt.TYPEL, &rt.chanxi, &rt.gto_node, &rt.reachLakeIndex})
            EXPECT_EQ(a->extent(1), c.nr);
        for (const auto *a : {&rt.So, &rt.cvol, &rt.qlinkObs, &rt.maskObs, &rt.nodeaux})
            EXPECT_EQ(a->extent(1), c.nr);
        EXPECT_EQ(rt.gages.extent(1), c.nr);
        EXPECT_EQ(rt.qlink.extent(1), c.nr);
        EXPECT_EQ(rt.qlink.extent(2), 2);
        for (const auto *a : {&rt.qlakei, &rt.qlakeo, &rt.LkMxE, &rt.lake_lat})
            EXPECT_EQ(a->extent(1), c.nlak);
        EXPECT_EQ(rt.resht.extent(1), c.nlak);
        EXPECT_EQ(rt.lake_outlet.extent(1), c.nlak);
        EXPECT_TRUE(all_are(rt.lake_outlet, 0));
        EXPECT_EQ(rt.lake_id.extent(1), c.nlak);
        EXPECT_EQ(rt.lake_local.extent(1), c.nlak);
        EXPECT_EQ(rt.reachIndexRT.extent(1), nx);
        EXPECT_EQ(rt.ch_node.extent(2), ny);
        EXPECT_TRUE(all_are(rt.TYPEL, -999));
        EXPECT_TRUE(all_are(rt.gto_node, -1));
        // The f suffix matters: 1.0e-4 has no exact binary form, so a float element would not
        // equal the double literal.
        EXPECT_TRUE(all_are(rt.So, 1.0e-4f));
        EXPECT_TRUE(all_are(rt.qlinkObs, -999.0f));
        EXPECT_TRUE(all_are(rt.maskObs, -999.0f));
        EXPECT_TRUE(all_are(rt.reachIndexRT, -99));
        EXPECT_TRUE(all_are(rt.gages, std::string(15, ' ')));
        EXPECT_TRUE(all_are(rt.qlink, 0.0f));
        // The allocation itself fills the node grid with 0; the numbering arrives later, through
        // getChanDim.
        EXPECT_TRUE(all_are(rt.ch_node, 0));
    }

    // Arrays that their own readers and set-ups create stay absent.
    EXPECT_FALSE(rt.map_l2g.allocated());
    EXPECT_FALSE(rt.z_gwsubbas.allocated());
    EXPECT_FALSE(rt.fromReachList.allocated());
    EXPECT_FALSE(rt.bankVol.allocated());
}

INSTANTIATE_TEST_SUITE_P(Configurations, RtAllocate, ::testing::ValuesIn(alloc_cases), case_name);

// The second call gets different sizes and switches, so anything it redid would show up as a
// changed extent, value or counter.
TEST(RtAllocateAgain, KeepsTheFirstAllocationAndItsValues) {
    reset_domain();
    auto &nlst = module_namelist::nlst_rt(did);
    nlst.SUBRTSWCRT = 1;
    rt_domain_record &rt = rt_domain(did);
    rt.nlinks = 4;
    rt.nlakes = 2;
    module_RT::rt_allocate(did, 3, 2, 6, 4, 4, 1);

    // The run writes into the arrays and counters.
    rt.smc(3, 2, 4) = 0.4f;
    rt.TYPEL(4) = 1;
    rt.resht(2) = 105.0;
    rt.dist(6, 4, 9) = 1.0e6f;
    // None of these equals its initial value, so a reset by the second call could not go
    // unnoticed.
    rt.out_counts = 7;
    rt.rst_counts = 3;
    rt.rstFlag = 99;
    rt.out_mark = 0;
    rt.nlinks = 50;
    rt.nlakes = 9;
    // Taken after the writes and before the second call, as the reference for the array
    // comparisons below.
    const rt_domain_record before = rt;

    // Acted on, these settings would drop the subsurface arrays and raise nlinks from 50 to 80.
    // Both must stay as they are.
    nlst.SUBRTSWCRT = 0;
    nlst.UDMP_OPT = 1;
    rt.nlinksl = 80;
    module_RT::rt_allocate(did, 9, 9, 12, 12, 2, 0);

    EXPECT_EQ(rt.ix, 3);
    EXPECT_EQ(rt.ixrt, 6);
    EXPECT_EQ(rt.nlinks, 50);
    // Still the count of the first allocation: changing rt.nlinks to 50 afterwards does not alter
    // the allocated size.
    EXPECT_EQ(rt.NLINKS_ALLOC, 4);
    EXPECT_EQ(rt.nlinks1, 4);
    EXPECT_EQ(rt.out_counts, 7);
    EXPECT_EQ(rt.rst_counts, 3);
    EXPECT_EQ(rt.rstFlag, 99);
    EXPECT_EQ(rt.out_mark, 0);
    EXPECT_TRUE(rt.smc == before.smc);
    EXPECT_TRUE(rt.sh2ox == before.sh2ox);
    EXPECT_TRUE(rt.TYPEL == before.TYPEL);
    EXPECT_TRUE(rt.resht == before.resht);
    EXPECT_TRUE(rt.dist == before.dist);
    EXPECT_TRUE(rt.SMCRT == before.SMCRT);
    EXPECT_TRUE(rt.gages == before.gages);
    EXPECT_EQ(rt.smc(3, 2, 4), 0.4f);
}

// The counts the network readers deliver, and what getChanDim keeps of them.
struct ChanDimCase {
    const char *name;
    int rtflag, chanrtswcrt, channel_option, udmp_opt;
    // expected
    bool allocated;
    // nr is the extent of the node arrays and is compared only where the channel group exists.
    int nlinks, gnlinks, nlinksl, gnlinksl, linkls_s, nlakes, nr;
};
void PrintTo(const ChanDimCase &c, std::ostream *os) {
    *os << c.name;
}

// Each row receives the same counts, so the differences come from the switches alone. Reach
// routing keeps 5 nodes and 6 reaches and allocates 6; mapping raises the nodes to 6. Channel
// option 3 replaces both reach counts by 1 and the first reach by 0, which leaves 5 entries. With
// the channel off only the lake count can survive, and with routing off nothing is stored or
// allocated.
const ChanDimCase chan_dim_cases[] = {
    // name              rt ch opt udmp  alloc  nl gnl nll gnll s lak nr
    {"routing off", 0, 1, 1, 0, false, 0, 0, 0, 0, 0, 0, 0},
    {"reach network", 1, 1, 1, 0, true, 5, 20, 6, 30, 11, 3, 6},
    {"mapped reaches", 1, 2, 2, 1, true, 6, 20, 6, 30, 11, 3, 6},
    {"grid network", 1, 1, 3, 0, true, 5, 20, 1, 1, 0, 3, 5},
    {"channel off, lake file", 1, 0, 1, 1, true, 0, 0, 0, 0, 0, 3, 1},
    {"channel off", 1, 0, 3, 0, true, 0, 0, 0, 0, 0, 0, 1},
};

class GetChanDim : public ::testing::TestWithParam<ChanDimCase> {
  protected:
    void SetUp() override { reset_domain(); }
};

TEST_P(GetChanDim, StoresTheCountsAndAllocates) {
    const ChanDimCase &c = GetParam();
    auto &nlst = module_namelist::nlst_rt(did);
    nlst.rtFlag = c.rtflag;
    nlst.CHANRTSWCRT = c.chanrtswcrt;
    nlst.CHANNEL_OPTION = c.channel_option;
    nlst.UDMP_OPT = c.udmp_opt;
    // getChanDim takes just the domain and the counts, so soil layers and grid extents must
    // already be in the namelist and domain records.
    nlst.NSOIL = 4;
    rt_domain_record &rt = rt_domain(did);
    rt.ix = 2;
    rt.jx = 2;
    rt.ixrt = 4;
    rt.jxrt = 3;

    module_RT::chan_dim_counts counts;
    counts.gnlinks = 20;
    counts.nlinks = 5;
    counts.nlakes = 3;
    counts.gnlinksl = 30;
    counts.nlinksl = 6;
    // The range is inclusive: 11 to 16 are the 6 local reaches.
    counts.linkls_s = 11;
    counts.linkls_e = 16;
    counts.map_l2g.allocate(5);
    for (int k = 1; k <= 5; ++k)
        counts.map_l2g(k) = 100 + k;
    // Bounds are given as lower and upper per dimension, here 1 to 4 and 1 to 3. They have to
    // match ixrt and jxrt, or the run stops.
    counts.ch_node.allocate_bounds({{{1, 4}, {1, 3}}}, -9999);
    counts.gch_node.allocate_bounds({{{1, 4}, {1, 3}}}, -9999);
    // Different numbers in the same cell, so that swapping the local and the global grid would be
    // noticed.
    counts.ch_node(2, 3) = 1;
    counts.gch_node(2, 3) = 17;

    module_RT::getChanDim_from_counts(did, counts);

    EXPECT_EQ(rt.allocStatus, c.allocated ? 1 : -99);
    EXPECT_EQ(rt.HGT.allocated(), c.allocated);
    EXPECT_EQ(rt.nlinks, c.nlinks);
    EXPECT_EQ(rt.gnlinks, c.gnlinks);
    EXPECT_EQ(rt.nlinksl, c.nlinksl);
    EXPECT_EQ(rt.gnlinksl, c.gnlinksl);
    EXPECT_EQ(rt.LINKLS_S, c.linkls_s);
    EXPECT_EQ(rt.nlakes, c.nlakes);
    const bool chan = c.allocated && c.chanrtswcrt != 0;
    EXPECT_EQ(rt.TYPEL.allocated(), chan);
    if (chan) {
        EXPECT_EQ(rt.TYPEL.extent(1), c.nr);
        // The map keeps the length it was delivered with, even in "mapped reaches", where nlinks
        // itself is raised to 6.
        EXPECT_EQ(rt.map_l2g.extent(1), 5);
        EXPECT_EQ(rt.map_l2g(5), 105);
        EXPECT_EQ(rt.ch_node(2, 3), 1);
        // The allocation had put 0 here, so -9999 shows that the whole delivered grid was taken
        // over and not just the numbered cells.
        EXPECT_EQ(rt.ch_node(1, 1), -9999);
        EXPECT_EQ(rt.gch_node(2, 3), 17);
    } else {
        EXPECT_FALSE(rt.map_l2g.allocated());
        EXPECT_FALSE(rt.ch_node.allocated());
    }
}

INSTANTIATE_TEST_SUITE_P(Configurations, GetChanDim, ::testing::ValuesIn(chan_dim_cases),
                         case_name);

// Only the global grid is wrong. It is transposed, 3 x 4 instead of 4 x 3, so it has the same 12
// cells and a check of the element count alone would let it pass.
TEST(GetChanDimGrids, OfTheWrongShapeStopTheRun) {
    reset_domain();
    auto &nlst = module_namelist::nlst_rt(did);
    nlst.rtFlag = 1;
    nlst.CHANRTSWCRT = 1;
    nlst.CHANNEL_OPTION = 3;
    nlst.NSOIL = 4;
    rt_domain_record &rt = rt_domain(did);
    rt.ix = 2;
    rt.jx = 2;
    rt.ixrt = 4;
    rt.jxrt = 3;
    module_RT::chan_dim_counts counts;
    counts.nlinks = 1;
    counts.ch_node.allocate(4, 3);
    counts.gch_node.allocate(3, 4);

    // Must exist before the call, so that the message written on the way to the stop is captured.
    tavren::testing::CapturedMessages out;
    tavren::testing::expect_stop([&] { module_RT::getChanDim_from_counts(did, counts); });
    EXPECT_NE(out.text().find("getChanDim: node-numbering grids are not 4 x 3"), std::string::npos)
        << out.text();
}

TEST(Records, DomainNumbersOutsideOneToFiveAreRejected) {
    EXPECT_NO_THROW(rt_domain(5));
    EXPECT_NO_THROW(module_gw_gw2d_data::gw2d(5));
    for (int bad : {0, 6, -1}) {
        EXPECT_THROW(rt_domain(bad), std::out_of_range);
        EXPECT_THROW(module_gw_gw2d_data::gw2d(bad), std::out_of_range);
    }
}

struct Gw2dCase {
    const char *name;
    int left, right, down, up; // neighbour ranks, -1 for none
    // Range of the block without its halo. A side with a neighbour gives up its outermost line: on
    // 7 cells a left neighbour moves istart to 2 and a right one moves iend to 6. Rank 0 is a real
    // neighbour, so "west and north" with left = 0 starts at 2.
    float istart, iend, jstart, jend;
};
void PrintTo(const Gw2dCase &c, std::ostream *os) {
    *os << c.name;
}

// Block of 7 x 5 routing cells with its halo; the land block is 3 x 2.
const Gw2dCase gw2d_cases[] = {
    {"single process", -1, -1, -1, -1, 1.0f, 7.0f, 1.0f, 5.0f},
    {"neighbours on all sides", 3, 5, 1, 7, 2.0f, 6.0f, 2.0f, 4.0f},
    {"west and north", 0, -1, -1, 2, 2.0f, 7.0f, 1.0f, 4.0f},
    {"east and south", -1, 1, 0, -1, 1.0f, 6.0f, 2.0f, 5.0f},
};

class Gw2dAllocate : public ::testing::TestWithParam<Gw2dCase> {
  protected:
    void SetUp() override { reset_domain(); }
    // The ranks are global too and would otherwise carry over into later tests. GoogleTest runs
    // this even when an ASSERT has ended the test early.
    void TearDown() override {
        using namespace module_mpp_land;
        left_id = right_id = down_id = up_id = -1;
    }
};

TEST_P(Gw2dAllocate, BoundsAndExtents) {
    const Gw2dCase &c = GetParam();
    module_mpp_land::left_id = c.left;
    module_mpp_land::right_id = c.right;
    module_mpp_land::down_id = c.down;
    module_mpp_land::up_id = c.up;
    // The land extents have to be set before the allocation, which takes the size of QSGW from
    // them and not from its 7 x 5 arguments.
    rt_domain(did).ix = 3;
    rt_domain(did).jx = 2;
    auto &g = module_gw_gw2d_data::gw2d(did);
    ASSERT_EQ(g.allo_status, -99);

    module_gw_gw2d::gw2d_allocate(did, 7, 5);

    EXPECT_EQ(g.allo_status, 1);
    EXPECT_EQ(g.ix, 7);
    EXPECT_EQ(g.jx, 5);
    EXPECT_EQ(g.istart, c.istart);
    EXPECT_EQ(g.iend, c.iend);
    EXPECT_EQ(g.jstart, c.jstart);
    EXPECT_EQ(g.jend, c.jend);
    EXPECT_EQ(g.LTYPE.extent(1), 7);
    EXPECT_EQ(g.LTYPE.extent(2), 5);
    for (const auto *a : {&g.ELEV, &g.BOTELV, &g.HC, &g.POR, &g.CONVGW, &g.GwExcess, &g.QSGW_FINE,
                          &g.QSGWRT, &g.QGW_CHANRT}) {
        EXPECT_EQ(a->extent(1), 7);
        EXPECT_EQ(a->extent(2), 5);
        EXPECT_EQ(a->lbound(1), 1);
    }
    for (const auto *a : {&g.HEAD, &g.NEWHEAD}) {
        EXPECT_EQ(a->extent(1), 7);
        EXPECT_EQ(a->extent(2), 5);
        EXPECT_EQ(a->lbound(1), 1);
    }
    // The aggregated exchange lies on the land grid.
    EXPECT_EQ(g.QSGW.extent(1), 3);
    EXPECT_EQ(g.QSGW.extent(2), 2);
}

INSTANTIATE_TEST_SUITE_P(Neighbours, Gw2dAllocate, ::testing::ValuesIn(gw2d_cases), case_name);

TEST(Gw2dAllocateAgain, KeepsTheFirstAllocationAndItsValues) {
    reset_domain();
    rt_domain(did).ix = 3;
    rt_domain(did).jx = 2;
    // This test has no fixture to restore the ranks, so it sets them itself before the first
    // allocation and puts left_id back at the end.
    module_mpp_land::left_id = module_mpp_land::right_id = -1;
    module_mpp_land::down_id = module_mpp_land::up_id = -1;
    module_gw_gw2d::gw2d_allocate(did, 7, 5);
    auto &g = module_gw_gw2d_data::gw2d(did);
    g.HEAD(4, 3) = 12.5f;
    g.gw_steps = 3;

    // With a left neighbour a recomputed istart would be 2; it must stay 1.0 from the first call.
    module_mpp_land::left_id = 2;
    module_gw_gw2d::gw2d_allocate(did, 9, 9);

    EXPECT_EQ(g.ix, 7);
    EXPECT_EQ(g.istart, 1.0f);
    EXPECT_EQ(g.HEAD.extent(1), 7);
    EXPECT_EQ(g.HEAD(4, 3), 12.5f);
    EXPECT_EQ(g.gw_steps, 3);
    module_mpp_land::left_id = -1;
}

} // namespace
