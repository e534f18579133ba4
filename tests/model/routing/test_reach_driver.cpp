// The reach-network channel driver: steady states of a Y-shaped network and
// of lakes, water balance, agreement bit for bit with the whole-list scheme
// (every flow fetched for every process, lakes merged by a plain reduction)
// and with a serial run of the whole network at every process count, the
// edge cases of the driver, and the layout of the channel debug dumps.
#include <gtest/gtest.h>

#include "tests/reach_network_setup.hpp"
#include "tests/support/capture_messages.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/module_reach_exchange.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "model/routing/module_channel_routing.hpp"
#include "model/routing/module_channel_routing_reach.hpp"
#include "support/hydro_stop.hpp"

namespace {

namespace mpp = module_mpp_land;
namespace rls = module_mpp_ReachLS;
namespace io = module_HYDRO_io;
using module_RT_data::rt_domain;
using module_RT_data::rt_domain_record;
using tavren::testing::LakeSpec;
using tavren::testing::ReachNet;

class ReachDriver : public ::testing::Test {};

bool at_io() {
    return mpp::my_id == mpp::io_id;
}

// Column c of qlink of the whole network, on every process.
std::vector<float> whole_flows(int c) {
    rt_domain_record &rt = rt_domain(1);
    std::vector<float> own(static_cast<std::size_t>(std::max(rt.nlinksl, 1)));
    for (int k = 1; k <= rt.nlinksl; ++k)
        own[static_cast<std::size_t>(k - 1)] = rt.qlink(k, c);
    std::vector<float> whole(static_cast<std::size_t>(std::max(rt.gnlinksl, 1)));
    rls::reachls_wreal(std::span<const float>(own).first(static_cast<std::size_t>(rt.nlinksl)),
                       whole);
    mpp::mpp_land_bcast_real(rt.gnlinksl, whole);
    whole.resize(static_cast<std::size_t>(rt.gnlinksl));
    return whole;
}

// ------------------------------------------------------------------ serial reference

// The scheme on the whole network, without MPI: what one process computes.
struct Serial {
    ReachNet net;
    std::vector<LakeSpec> lakes;
    int option;
    float dt, dtrt;
    std::vector<float> q1, q2, vel, ql;
    std::vector<double> level;
    std::vector<float> qlakei, qlakeo;
    std::vector<std::vector<int>> up; // upstream reaches (0-based) in table order

    Serial(const ReachNet &n, const std::vector<LakeSpec> &l, int opt, float dt_, float dtrt_)
        : net(n), lakes(l), option(opt), dt(dt_), dtrt(dtrt_) {
        const std::size_t gn = net.id.size();
        q1.assign(gn, 0.0f);
        if (!net.q0.empty())
            q1 = net.q0;
        q2 = q1;
        vel.assign(gn, 0.0f);
        ql.assign(gn, 0.0f);
        up.resize(gn);
        for (std::size_t k = 0; k < gn; ++k)
            for (std::size_t j = 0; j < gn; ++j)
                if (net.to[j] == net.id[k])
                    up[k].push_back(static_cast<int>(j));
        for (const LakeSpec &s : lakes)
            level.push_back(s.level);
        qlakei.assign(lakes.size(), 0.0f);
        qlakeo.assign(lakes.size(), 0.0f);
        for (std::size_t k = 0; k < gn; ++k) {
            const float lat = net.lateral.empty() ? 0.0f : net.lateral[k];
            const float p = 1.0f * tavren::testing::cell_area *
                            (lat * 1000.0f * dt / tavren::testing::cell_area) / 1000.0f / dt;
            ql[k] = static_cast<float>(static_cast<double>(p)) +
                    (net.bucket.empty() ? 0.0f : net.bucket[k]);
        }
    }
    int type(std::size_t k) const { return net.type.empty() ? io::no_lake_reach : net.type[k]; }

    void call() {
        const int nsteps = static_cast<int>((dt + 0.5f) / dtrt);
        const std::size_t gn = q1.size();
        std::vector<float> out(gn);
        for (int s = 0; s < nsteps; ++s) {
            for (std::size_t k = 0; k < gn; ++k) {
                out[k] = 0.0f;
                float qup = 0.0f, quc = 0.0f;
                for (const int j : up[k]) {
                    if (q1[static_cast<std::size_t>(j)] > 0.0f)
                        qup += q1[static_cast<std::size_t>(j)];
                    if (q2[static_cast<std::size_t>(j)] > 0.0f)
                        quc += q2[static_cast<std::size_t>(j)];
                }
                if (type(k) == io::lake_reach) {
                    out[k] = quc + ql[k]; // passed on, nothing held
                } else if (type(k) == io::lake_outlet_reach) {
                    const int m = net.lake[k];
                    if (m < 1 || m > static_cast<int>(lakes.size()) ||
                        lakes[static_cast<std::size_t>(m - 1)].outlet == io::no_outlet)
                        continue;
                    const LakeSpec &l = lakes[static_cast<std::size_t>(m - 1)];
                    module_channel_routing::levelpool(m, qup, quc, out[k], ql[k], dtrt,
                                                      level[static_cast<std::size_t>(m - 1)],
                                                      l.LkArea, l.WeirE, l.LkMxE, l.WeirC, l.WeirL,
                                                      l.OrificeE, l.OrificeC, l.OrificeA);
                    qlakei[static_cast<std::size_t>(m - 1)] = quc;
                    qlakeo[static_cast<std::size_t>(m - 1)] = out[k];
                } else if (option == 1) {
                    out[k] = module_channel_routing::musking(static_cast<int>(k) + 1, qup + ql[k],
                                                             quc + ql[k], q1[k], dtrt, net.MusK,
                                                             net.MusX);
                } else {
                    module_channel_routing::submuskingcunge(
                        out[k], vel[k], static_cast<int>(k) + 1, qup, quc, q1[k], ql[k], dtrt,
                        net.So, net.CHANLEN, net.MannN, net.ChSSlp, net.Bw);
                }
            }
            q1 = out;
            q2 = out;
        }
    }
};

// ------------------------------------------------------ whole-list reference

// The scheme with the exchanges of the straightforward design, on a copy of
// this process's state: every sub-step the whole list of flows travels to
// every process (gbcastreal2), the lake flows are merged with updatelake_seq
// and the levels by a sum of the lake owners' values.
void whole_list_call(rt_domain_record &rt, int option, float dt, float dtrt) {
    const int n = rt.nlinksl;
    const int nup = rt.nFromReach;
    const int nsteps = static_cast<int>((dt + 0.5f) / dtrt);
    std::vector<float> q1(static_cast<std::size_t>(std::max(n, 1))), q2(q1), out(q1);
    std::vector<float> up1(static_cast<std::size_t>(std::max(nup, 1))), up2(up1);
    const std::vector<int> idx(rt.fromReachList.span().begin(),
                               rt.fromReachList.span().begin() + std::max(nup, 0));
    for (int s = 0; s < nsteps; ++s) {
        for (int k = 1; k <= n; ++k) {
            q1[static_cast<std::size_t>(k - 1)] = rt.qlink(k, 1);
            q2[static_cast<std::size_t>(k - 1)] = rt.qlink(k, 2);
        }
        rls::gbcastreal2(idx, nup, std::span<const float>(q2).first(static_cast<std::size_t>(n)), n,
                         up2);
        rls::gbcastreal2(idx, nup, std::span<const float>(q1).first(static_cast<std::size_t>(n)), n,
                         up1);
        const std::vector<float> ref_o(rt.qlakeo.span().begin(), rt.qlakeo.span().end());
        const std::vector<float> ref_i(rt.qlakei.span().begin(), rt.qlakei.span().end());
        std::vector<double> level_sum(rt.resht.size(), 0.0);
        std::vector<int> owned(rt.resht.size(), 0);
        for (int k = 1; k <= n; ++k) {
            float &o = out[static_cast<std::size_t>(k - 1)];
            o = 0.0f;
            float qup = 0.0f, quc = 0.0f;
            for (int c = 1; c <= rt.fromReachIndex(k, 1); ++c) {
                const auto j = static_cast<std::size_t>(rt.fromReachIndex(k, c + 1) - 1);
                if (up1[j] > 0.0f)
                    qup += up1[j];
                if (up2[j] > 0.0f)
                    quc += up2[j];
            }
            const float ql = rt.q_lateral(k);
            if (rt.TYPEL(k) == io::lake_reach) {
                o = quc + ql;
            } else if (rt.TYPEL(k) == io::lake_outlet_reach) {
                const int m = rt.reachLakeIndex(k);
                if (m < 1 || m > rt.nlakes || rt.lake_outlet(m) == io::no_outlet)
                    continue;
                module_channel_routing::levelpool(
                    m, qup, quc, o, ql, dtrt, rt.resht(m), rt.LkArea(m), rt.WeirE(m), rt.LkMxE(m),
                    rt.WeirC(m), rt.WeirL(m), rt.OrificeE(m), rt.OrificeC(m), rt.OrificeA(m));
                rt.qlakei(m) = quc;
                rt.qlakeo(m) = o;
                owned[static_cast<std::size_t>(m - 1)] = 1;
            } else if (option == 1) {
                o = module_channel_routing::musking(k, qup + ql, quc + ql, rt.qlink(k, 1), dtrt,
                                                    rt.MusK(k), rt.MusX(k));
            } else {
                module_channel_routing::submuskingcunge(
                    o, rt.velocity(k), k, qup, quc, rt.qlink(k, 1), ql, dtrt, rt.So(k),
                    rt.CHANLEN(k), rt.MannN(k), rt.ChSSlp(k), rt.Bw(k));
            }
        }
        if (rt.nlakes > 0) {
            mpp::updatelake_seq(rt.qlakeo.span(), rt.nlakes, ref_o);
            mpp::updatelake_seq(rt.qlakei.span(), rt.nlakes, ref_i);
            std::vector<int> owners(owned);
            mpp::sum_int1d(owners, rt.nlakes);
            for (int m = 1; m <= rt.nlakes; ++m)
                level_sum[static_cast<std::size_t>(m - 1)] =
                    owned[static_cast<std::size_t>(m - 1)] != 0 ? rt.resht(m) : 0.0;
            mpp::sum_real8(level_sum, rt.nlakes);
            for (int m = 1; m <= rt.nlakes; ++m)
                if (owners[static_cast<std::size_t>(m - 1)] > 0)
                    rt.resht(m) = level_sum[static_cast<std::size_t>(m - 1)];
        }
        for (int k = 1; k <= n; ++k) {
            rt.qlink(k, 1) = out[static_cast<std::size_t>(k - 1)];
            rt.qlink(k, 2) = out[static_cast<std::size_t>(k - 1)];
        }
    }
}

// ------------------------------------------------------------------ networks

// A1 -> A2 -> C -> D and B1 -> C, laterals 10 on A1 and 5 on B1.
ReachNet y_network() {
    ReachNet net;
    net.id = {11, 12, 21, 30, 40};
    net.to = {12, 30, 30, 40, 0};
    net.lateral = {10.0f, 0.0f, 5.0f, 0.0f, 0.0f};
    return net;
}

// Binary tree of 63 reaches with two lakes, a disabled lake's marked reach,
// a headwater reach inside a lake that starts with a flow, laterals and
// bucket outflow.
ReachNet mixed_tree(std::vector<LakeSpec> &lakes) {
    ReachNet net = tavren::testing::binary_tree(63, 0.0f);
    const std::size_t n = net.id.size();
    net.type.assign(n, io::no_lake_reach);
    net.lake.assign(n, io::no_lake_index);
    net.bucket.assign(n, 0.0f);
    net.q0.assign(n, 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
        net.lateral[k] = 0.5f + 0.25f * static_cast<float>(k % 7);
        net.bucket[k] = 0.125f * static_cast<float>(k % 3);
    }
    // Reach 2 drains lake 1 (100 km2 at 300 m), reach 40 lake 2 (1 km2),
    // reach 10 is marked for lake 3, which is disabled, reach 6 (a headwater
    // reach) lies inside a lake.
    net.type[1] = io::lake_outlet_reach;
    net.lake[1] = 1;
    net.type[39] = io::lake_outlet_reach;
    net.lake[39] = 2;
    net.type[9] = io::lake_outlet_reach;
    net.lake[9] = 3;
    net.type[5] = io::lake_reach;
    net.q0[5] = 1.5f;
    lakes = {{100.0f, 300.0f, 310.0f, 0.4f, 30.0f, 295.0f, 0.1f, 1.0f, 300.4, 2},
             {1.0f, 100.0f, 110.0f, 0.4f, 10.0f, 95.0f, 0.1f, 1.0f, 100.1, 40},
             {1.0f, 100.0f, 110.0f, 0.4f, 10.0f, 95.0f, 0.1f, 1.0f, 100.1, io::no_outlet}};
    return net;
}

// ------------------------------------------------------------------ tests

TEST_F(ReachDriver, YNetworkOutletCarriesBothLateralsInSteadyState) {
    // Both options: the outlet carries 10 + 5 = 15, the branches 10 and 5,
    // bit for bit as one process running the whole network computes them.
    struct Case {
        int option;
        double tolerance;
    };
    for (const Case c : {Case{1, 1e-5}, Case{2, 1e-3}}) {
        SCOPED_TRACE(c.option);
        const ReachNet net = y_network();
        tavren::testing::set_up_reach_domain(net, {}, c.option, 3600.0f, 300.0f);
        Serial serial(net, {}, c.option, 3600.0f, 300.0f);
        for (int t = 0; t < 100; ++t) {
            module_channel_routing::drive_channel_rsl(1);
            serial.call();
        }
        const std::vector<float> q = whole_flows(2);
        EXPECT_NEAR(q[4], 15.0, 15.0 * c.tolerance);
        EXPECT_NEAR(q[1], 10.0, 10.0 * c.tolerance);
        EXPECT_NEAR(q[2], 5.0, 5.0 * c.tolerance);
        for (std::size_t k = 0; k < q.size(); ++k)
            EXPECT_EQ(q[k], serial.q2[k]) << "reach " << net.id[k];
        EXPECT_EQ(whole_flows(1), q); // both columns equal after the driver
    }
}

TEST_F(ReachDriver, HeadwaterMuskingumSettlesAtItsLateralInflow) {
    // K = 1 h, X = 0.3, 300 s sub-steps: the start-inflow coefficient is
    // negative. With the lateral inflow at the end of the sub-step only, the
    // reach settled at a negative flow; entering at both ends, it carries it.
    ReachNet net;
    net.id = {1};
    net.to = {0};
    net.lateral = {5.0f};
    net.MusK = 1.0f;
    net.MusX = 0.3f;
    tavren::testing::set_up_reach_domain(net, {}, 1, 3600.0f, 300.0f);
    for (int t = 0; t < 50; ++t)
        module_channel_routing::drive_channel_rsl(1);
    EXPECT_NEAR(whole_flows(2)[0], 5.0, 5e-5);
}

TEST_F(ReachDriver, PlannedExchangesGiveTheWholeListResults) {
    // Every process's state after five steps equals, bit for bit, the one the
    // whole-list exchanges give, and the serial whole-network run.
    for (const int option : {1, 2}) {
        SCOPED_TRACE(option);
        std::vector<LakeSpec> lakes;
        const ReachNet net = mixed_tree(lakes);
        tavren::testing::set_up_reach_domain(net, lakes, option, 900.0f, 300.0f);
        rt_domain_record reference = rt_domain(1);
        Serial serial(net, lakes, option, 900.0f, 300.0f);
        for (int t = 0; t < 5; ++t) {
            module_channel_routing::drive_channel_rsl(1);
            // The lateral inflow is the driver's (the reference has no mapping of its own).
            reference.q_lateral = rt_domain(1).q_lateral;
            whole_list_call(reference, option, 900.0f, 300.0f);
            serial.call();
        }
        const rt_domain_record &rt = rt_domain(1);
        EXPECT_TRUE(rt.qlink == reference.qlink);
        EXPECT_TRUE(rt.resht == reference.resht);
        EXPECT_TRUE(rt.qlakei == reference.qlakei);
        EXPECT_TRUE(rt.qlakeo == reference.qlakeo);
        if (option == 2) {
            EXPECT_TRUE(rt.velocity == reference.velocity);
        }
        EXPECT_EQ(whole_flows(2), serial.q2);
        for (int m = 1; m <= 3; ++m) {
            EXPECT_EQ(rt.resht(m), serial.level[static_cast<std::size_t>(m - 1)]) << "lake " << m;
            EXPECT_EQ(rt.qlakeo(m), serial.qlakeo[static_cast<std::size_t>(m - 1)]) << m;
        }
        // The disabled lake is never advanced; the headwater reach inside a
        // lake carries its own inflow, not the flow it started with.
        EXPECT_EQ(rt.resht(3), 100.1);
        EXPECT_EQ(rt.qlakeo(3), 0.0f);
        EXPECT_EQ(whole_flows(1)[9], 0.0f);
        EXPECT_EQ(whole_flows(2)[5], serial.ql[5]);
    }
}

TEST_F(ReachDriver, SubStepTrafficFollowsTheCutNotTheNetwork) {
    // A tree of 65535 reaches in pre-order: a block of the list is a run of
    // whole subtrees plus pieces of a few root paths, so a process receives
    // and sends flows of no more reaches than two per tree level (16), while
    // the whole-list fetch moved all 65535 to every process each sub-step.
    const ReachNet net = tavren::testing::binary_tree(65535, 1.0f);
    tavren::testing::set_up_reach_domain(net, {}, 1, 300.0f, 300.0f);
    module_channel_routing::drive_channel_rsl(1);
    const module_reach_exchange::reach_plan &p = module_reach_exchange::plan(1);
    ASSERT_TRUE(p.built);
    const rt_domain_record &rt = rt_domain(1);
    // Received slots: exactly the references to other processes' reaches.
    int remote = 0;
    for (int j = 1; j <= rt.nFromReach; ++j)
        if (rt.fromReachList(j) < rt.LINKLS_S || rt.fromReachList(j) > rt.LINKLS_E)
            ++remote;
    EXPECT_EQ(p.slots, remote);
    EXPECT_LE(p.slots, 32);
    EXPECT_LE(static_cast<int>(p.send_reach.size()), 32);
    // The reaches routed while the flows travel (inner) and after them
    // (outer): every own reach once, in reach order, outer exactly those
    // with an upstream reach of another process.
    std::vector<int> inner, outer;
    for (int k = 1; k <= rt.nlinksl; ++k) {
        bool far = false;
        for (int c = 1; c <= rt.fromReachIndex(k, 1); ++c) {
            const int g = rt.fromReachList(rt.fromReachIndex(k, c + 1));
            far = far || g < rt.LINKLS_S || g > rt.LINKLS_E;
        }
        (far ? outer : inner).push_back(k - 1);
    }
    EXPECT_EQ(p.inner, inner);
    EXPECT_EQ(p.outer, outer);
    EXPECT_LE(static_cast<int>(p.outer.size()), p.slots);
    if (mpp::numprocs == 1) {
        EXPECT_EQ(p.slots, 0);
        EXPECT_TRUE(p.send_reach.empty());
    }
}

TEST_F(ReachDriver, ContributionsReachTheirOwnersAsTheGatheredSumGivesThem) {
    // Every process contributes to every reach of a 23-reach tree, in its own
    // order, once more to the first reach and once to an identifier the
    // table does not hold: the point-to-point delivery equals updatelinkv8_mem
    // bit for bit (rank order, the I/O process's duplicate set, not added).
    const ReachNet net = tavren::testing::binary_tree(23, 0.0f);
    tavren::testing::set_up_reach_domain(net, {}, 1, 300.0f, 300.0f);
    rt_domain_record &rt = rt_domain(1);
    const int gn = static_cast<int>(net.id.size());
    std::vector<int> list;
    for (int e = 0; e < gn; ++e)
        list.push_back(net.id[static_cast<std::size_t>((e + 5 * mpp::my_id) % gn)]);
    list.push_back(net.id[0]);
    list.push_back(999999);
    {
        tavren::testing::CapturedMessages quiet; // the note on the unknown identifier
        rls::getlocalindx(gn, rt.link.span().first(static_cast<std::size_t>(rt.nlinksl)), list);
    }
    module_reach_exchange::reach_plan_ini(1, rt.fromReachList.span(), rt.nFromReach,
                                          rt.fromReachIndex, rt.nlinksl);
    std::vector<double> c(list.size());
    for (std::size_t e = 0; e < c.size(); ++e)
        c[e] = 0.1 * static_cast<double>(e + 1) * (mpp::my_id + 1) + 1e-9 * static_cast<double>(e);
    const std::size_t n = static_cast<std::size_t>(std::max(rt.nlinksl, 1));
    std::vector<float> planned(n, -1.0f), gathered(n, -2.0f);
    const std::size_t own = static_cast<std::size_t>(rt.nlinksl);
    module_reach_exchange::deliver_contributions(module_reach_exchange::plan(1), c,
                                                 std::span<float>(planned).first(own));
    rls::updatelinkv8_mem(c, std::span<float>(gathered).first(own));
    for (std::size_t k = 0; k < own; ++k)
        EXPECT_EQ(planned[k], gathered[k]) << "own reach " << k + 1;
}

// A 5 m3/s lateral inflow on reach 1, routed into the lake drained by reach 2,
// then through reach 3.
ReachNet lake_chain() {
    ReachNet net;
    net.id = {1, 2, 3};
    net.to = {2, 3, 0};
    net.type = {io::no_lake_reach, io::lake_outlet_reach, io::no_lake_reach};
    net.lake = {io::no_lake_index, 1, io::no_lake_index};
    net.lateral = {5.0f, 0.0f, 0.0f};
    return net;
}

double weir_and_orifice(const LakeSpec &l, double h) {
    const double hw = std::min<double>(l.LkMxE, h) - l.WeirE;
    const double weir = hw > 0.0 ? l.WeirC * l.WeirL * hw * hw / 3.0 : 0.0;
    const double orifice =
        h > l.OrificeE ? l.OrificeC * l.OrificeA * std::sqrt(19.62 * (h - l.OrificeE)) : 0.0;
    return weir + orifice;
}

// Storage per metre of level as the level-pool scheme defines it.
double storage_per_metre(const LakeSpec &l, double h) {
    const double a = l.LkArea * 1.0e6;
    return h > l.WeirE ? a * (1.0 + (h - l.WeirE) / h) : a;
}

struct LakeCase {
    const char *what;
    LakeSpec lake;
    int calls; // of 12 sub-steps
};
const LakeCase lake_cases[] = {
    {"1 km2 near 100 m", {1.0f, 100.0f, 110.0f, 0.4f, 10.0f, 95.0f, 0.1f, 1.0f, 100.3, 2}, 800},
    {"100 km2 at 300 m",
     {100.0f, 300.0f, 310.0f, 0.4f, 100.0f, 295.0f, 0.1f, 1.0f, 300.55, 2},
     9000},
};

TEST_F(ReachDriver, LakeReachesTheLevelPoolEquilibrium) {
    // Outflow = inflow within 0.1 %, below the lake too, with the level the
    // same on every process as a serial run gives it.
    for (const LakeCase &c : lake_cases) {
        SCOPED_TRACE(c.what);
        const ReachNet net = lake_chain();
        tavren::testing::set_up_reach_domain(net, {c.lake}, 1, 3600.0f, 300.0f);
        Serial serial(net, {c.lake}, 1, 3600.0f, 300.0f);
        for (int t = 0; t < c.calls; ++t) {
            module_channel_routing::drive_channel_rsl(1);
            serial.call();
        }
        const rt_domain_record &rt = rt_domain(1);
        EXPECT_NEAR(rt.qlakeo(1), 5.0, 5e-3);
        EXPECT_NEAR(rt.qlakei(1), 5.0, 5e-3);
        EXPECT_NEAR(whole_flows(2)[2], 5.0, 5e-3);
        EXPECT_NEAR(weir_and_orifice(c.lake, rt.resht(1)), 5.0, 5e-3);
        EXPECT_EQ(rt.resht(1), serial.level[0]);
        EXPECT_EQ(rt.qlakeo(1), serial.qlakeo[0]);
    }
}

TEST_F(ReachDriver, LakeStorageChangeEqualsInflowMinusOutflow) {
    // One sub-step per call, so that every sub-step is seen: the lake takes
    // (qup + quc) / 2 + ql over a sub-step and releases the mean of its
    // start and end outflows; their difference is its storage change within
    // 0.1 % while it fills.
    for (const LakeCase &c : lake_cases) {
        SCOPED_TRACE(c.what);
        LakeSpec lake = c.lake;
        lake.level = c.lake.WeirE + 0.05; // well below the equilibrium level
        tavren::testing::set_up_reach_domain(lake_chain(), {lake}, 1, 300.0f, 300.0f);
        const rt_domain_record &rt = rt_domain(1);
        const float dt = 300.0f;
        double vin = 0.0, vout = 0.0, storage = 0.0;
        float qi0 = 0.0f, qo0 = static_cast<float>(weir_and_orifice(lake, lake.level));
        for (int t = 0; t < 3000; ++t) {
            const double h0 = rt.resht(1);
            module_channel_routing::drive_channel_rsl(1);
            storage += storage_per_metre(lake, h0) * (rt.resht(1) - h0);
            vin += 0.5 * (static_cast<double>(qi0) + rt.qlakei(1)) * dt;
            vout += 0.5 * (static_cast<double>(qo0) + rt.qlakeo(1)) * dt;
            qi0 = rt.qlakei(1);
            qo0 = rt.qlakeo(1);
        }
        ASSERT_GT(vin - vout, 0.1 * vin) << "the lake should be filling";
        EXPECT_NEAR(storage, vin - vout, 1e-3 * (vin - vout));
    }
}

TEST_F(ReachDriver, ReachInsideALakeHandsItsInflowToTheLake) {
    // Reach 1 lies in lake 1 (type 2), starts with 7 m3/s and takes 5 m3/s of
    // its own; reach 2 is the lake's outlet reach. The lake settles releasing
    // the 5 m3/s (it released 7 for ever, the held flow, and lost the 5).
    for (const LakeCase &c : lake_cases) {
        SCOPED_TRACE(c.what);
        ReachNet net = lake_chain();
        net.type[0] = io::lake_reach;
        net.q0 = {7.0f, 0.0f, 0.0f};
        tavren::testing::set_up_reach_domain(net, {c.lake}, 1, 3600.0f, 300.0f);
        for (int t = 0; t < c.calls; ++t)
            module_channel_routing::drive_channel_rsl(1);
        const rt_domain_record &rt = rt_domain(1);
        EXPECT_NEAR(rt.qlakeo(1), 5.0, 5e-3);
        EXPECT_NEAR(whole_flows(2)[0], 5.0, 1e-6);
        EXPECT_NEAR(whole_flows(2)[2], 5.0, 5e-3);
    }
}

// lake_chain with overland routing on: no catchment water, and every process
// holds a 3 x 3 block whose middle cell (never a halo cell) lies in lake 1
// (1 km2) and receives its share of 5 m3/s over the step in lake_inflort_step.
void lake_cells_on(float dt) {
    rt_domain_record &rt = rt_domain(1);
    module_namelist::nlst_rt(1).OVRTSWCRT = 1;
    rt.ixrt = rt.jxrt = 3;
    rt.qstrmvolrt_step.allocate(3, 3);
    rt.qstrmvolrt_step.fill(0.0f);
    rt.lake_inflort_step.allocate(3, 3);
    rt.lake_inflort_step.fill(0.0f);
    rt.LAKEGRID.allocate(3, 3);
    rt.LAKEGRID.fill(-9999);
    rt.dist.allocate(3, 3, 9);
    rt.dist.fill(1.0e6f);
    rt.LAKEGRID(2, 2) = 1;
    rt.lake_inflort_step(2, 2) = 5.0f / static_cast<float>(mpp::numprocs) * 1000.0f * dt / 1.0e6f;
}

TEST_F(ReachDriver, WaterOnLakeCellsReachesItsLake) {
    // Only the lake cells carry water: the lake settles releasing it (it
    // went into lake_inflort, which no reach-network code read).
    const LakeCase &c = lake_cases[0];
    ReachNet net = lake_chain();
    net.lateral.clear();
    tavren::testing::set_up_reach_domain(net, {c.lake}, 1, 3600.0f, 300.0f);
    lake_cells_on(3600.0f);
    for (int t = 0; t < c.calls; ++t)
        module_channel_routing::drive_channel_rsl(1);
    const rt_domain_record &rt = rt_domain(1);
    EXPECT_NEAR(rt.qlakeo(1), 5.0, 5e-3);
    EXPECT_NEAR(whole_flows(2)[2], 5.0, 5e-3);
    EXPECT_NEAR(weir_and_orifice(c.lake, rt.resht(1)), 5.0, 5e-3);

    // A lake cell of a lake that no reach routes (here a disabled lake)
    // would lose its water: the first call stops, naming the lake.
    LakeSpec disabled = c.lake;
    disabled.outlet = io::no_outlet;
    tavren::testing::set_up_reach_domain(net, {disabled}, 1, 3600.0f, 300.0f);
    lake_cells_on(3600.0f);
    tavren::ThrowOnStop stop;
    tavren::testing::CapturedMessages log;
    EXPECT_THROW(module_channel_routing::drive_channel_rsl(1), tavren::FatalStop);
    EXPECT_NE(log.os.str().find("drive_channel_rsl: 1 lakes of LAKEGRID have no outlet reach"),
              std::string::npos)
        << log.os.str();
    EXPECT_NE(log.os.str().find("lakes: 1 (lake_id 1001)"), std::string::npos) << log.os.str();
}

TEST_F(ReachDriver, NetworkWaterBalanceCloses) {
    // Plain Muskingum on the mixed tree with its lakes, started dry but for
    // the reach inside a lake. Both columns of qlink are equal after a
    // sub-step, so a reach takes in its upstream reaches' last outflows,
    // O_u(n-1), at both ends of sub-step n, plus its lateral inflow, and
    // releases (O(n-1) + O(n)) / 2: the scheme then holds K (1 - X) O in a
    // reach and O / 2 dt between a reach and the one below it. Laterals +
    // bucket outflow = outflow at the root + change in channel, in-between
    // and lake storage, to rounding (the lakes' part as their scheme defines
    // it). The reach inside a lake passes its inflow on: its start flow is
    // passed once, and its own inflow is not lost (it held its start flow
    // and passed it on every sub-step while its inflow vanished).
    for (const bool with_lakes : {false, true}) {
        SCOPED_TRACE(with_lakes ? "with lakes" : "channels only");
        std::vector<LakeSpec> lakes;
        ReachNet net = mixed_tree(lakes);
        net.type[9] = io::no_lake_reach; // the disabled lake drains through no reach
        net.lake[9] = io::no_lake_index;
        if (!with_lakes) {
            net.type[1] = net.type[39] = io::no_lake_reach;
            net.lake[1] = net.lake[39] = io::no_lake_index;
        }
        const float dt = 300.0f;
        tavren::testing::set_up_reach_domain(net, lakes, 1, dt, dt);
        const std::size_t gn = net.id.size();
        const Serial shape(net, lakes, 1, dt, dt); // the laterals
        const rt_domain_record &rt = rt_domain(1);

        double vin = 0.0, vout = 0.0, lake_storage = 0.0;
        float root = 0.0f;
        std::vector<float> q;
        for (int t = 0; t < 400; ++t) {
            const std::vector<double> h0(rt.resht.span().begin(), rt.resht.span().end());
            module_channel_routing::drive_channel_rsl(1);
            q = whole_flows(2);
            for (std::size_t m = 0; m < 2; ++m)
                lake_storage += storage_per_metre(lakes[m], h0[m]) *
                                (rt.resht(static_cast<int>(m) + 1) - h0[m]);
            for (std::size_t k = 0; k < gn; ++k)
                vin += shape.ql[k] * dt;
            vout += 0.5 * (static_cast<double>(root) + q[0]) * dt;
            root = q[0];
        }
        // A reach inside a lake stores nothing: what it received in a
        // sub-step (its flow) reaches the one below in the next, a whole
        // sub-step between the two. Its start flow is water of the start.
        double channel = 0.0, between = 0.0;
        const auto stores = [&](const std::vector<float> &flows, double &ch, double &bt) {
            for (std::size_t k = 0; k < gn; ++k) {
                const bool held = net.type[k] == io::lake_reach;
                if (net.to[k] != 0)
                    bt += (held ? 1.0 : 0.5) * flows[k] * dt;
                if (net.type[k] == io::no_lake_reach)
                    ch += net.MusK * 3600.0 * (1.0 - net.MusX) * flows[k];
            }
        };
        double channel0 = 0.0, between0 = 0.0;
        stores(net.q0, channel0, between0);
        stores(q, channel, between);
        channel -= channel0;
        between -= between0;
        const double change = channel + between + lake_storage;
        EXPECT_NEAR(vin - vout, change, 1e-6 * vin + 1e-3 * std::abs(lake_storage))
            << "in " << vin << " out " << vout << " channel " << channel << " between " << between
            << " lakes " << lake_storage;
    }
}

TEST_F(ReachDriver, EdgeCasesOfTheStep) {
    ReachNet net = y_network();
    net.bucket = {0.0f, 2.0f, 0.0f, 0.0f, 0.0f};
    net.q0 = {-3.0f, 4.0f, 0.0f, 7.0f, 1.0f};
    net.type.assign(5, io::no_lake_reach);
    net.type[3] = io::lake_reach; // C holds its flow
    net.lake.assign(5, io::no_lake_index);
    net.type[4] = io::lake_outlet_reach; // D names no lake
    net.lake[4] = -5;

    // DT + 0.5 below DTRT_CH: no sub-step, the inflow and sums still updated.
    tavren::testing::set_up_reach_domain(net, {}, 1, 200.0f, 300.0f);
    rt_domain_record &rt = rt_domain(1);
    rt.rstFlag = 1;
    module_channel_routing::drive_channel_rsl(1);
    EXPECT_EQ(whole_flows(1), net.q0);
    EXPECT_EQ(whole_flows(2), net.q0);
    EXPECT_EQ(rt.rstFlag, 2);
    for (int k = 1; k <= rt.nlinksl; ++k) {
        const std::size_t g = static_cast<std::size_t>(rt.LINKLS_S + k - 2);
        EXPECT_FLOAT_EQ(rt.q_lateral(k), net.lateral[g] + net.bucket[g]);
        EXPECT_FLOAT_EQ(rt.accQLateral(k), (net.lateral[g] + net.bucket[g]) * 200.0f);
        EXPECT_FLOAT_EQ(rt.accLndRunOff(k), net.lateral[g] * 200.0f);
        EXPECT_FLOAT_EQ(rt.accBucket(k), net.bucket[g] * 200.0f);
        EXPECT_EQ(rt.accStrmvolrt(k), 0.0f);
    }

    // One sub-step: A1's negative flow adds nothing to A2 (it takes only its
    // bucket outflow and nothing from upstream), the reach inside a lake
    // passes on A2's 4 (not its own 7), the reach naming no lake gets 0.
    tavren::testing::set_up_reach_domain(net, {}, 1, 300.0f, 300.0f);
    module_channel_routing::drive_channel_rsl(1);
    const std::vector<float> q = whole_flows(2);
    EXPECT_EQ(q[1],
              module_channel_routing::musking(2, 2.0f, 2.0f, 4.0f, 300.0f, net.MusK, net.MusX));
    EXPECT_EQ(q[3], 4.0f);
    EXPECT_EQ(q[4], 0.0f);
    EXPECT_EQ(whole_flows(1), q);
}

// Plain Muskingum's coefficients at set-up: K = 0.1 h and X = 0.2 suit
// sub-steps from 144 s (C0 = 0) to 576 s (C2 = 0). Outside, every reach the
// scheme routes is counted (not the lake's outlet reach) and the run stops
// naming the first three with their range and the range of them all; with
// one sub-step of 3600 s, K = 1 h and X = 0.3 (C0 < 0) a reach's flow went
// below 0 and its outlet released far more than it received.
TEST_F(ReachDriver, MuskingumCoefficientsOutOfRangeStopAtSetUp) {
    struct Case {
        float dtrt;
        const char *message; // nullptr: no stop
    };
    const Case cases[] = {
        {300.0f, nullptr},
        {144.5f, nullptr},
        {60.0f, "Muskingum (CHANNEL_OPTION 1): 4 reaches have a negative coefficient C0, C1 or C2 "
                "for DTRT_CH = 60 s"},
        {900.0f, "Muskingum (CHANNEL_OPTION 1): 4 reaches have a negative coefficient C0, C1 or C2 "
                 "for DTRT_CH = 900 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dtrt);
        ReachNet net = y_network();
        net.type.assign(5, io::no_lake_reach);
        net.type[2] = io::lake_outlet_reach; // B1 is a lake: not counted
        tavren::testing::set_up_reach_domain(net, {}, 1, 3600.0f, c.dtrt);
        if (!c.message) {
            EXPECT_NO_THROW(module_channel_routing::check_muskingum_coefficients(1));
            continue;
        }
        tavren::ThrowOnStop stop;
        tavren::testing::CapturedMessages log;
        EXPECT_THROW(module_channel_routing::check_muskingum_coefficients(1), tavren::FatalStop);
        const std::string text = log.os.str();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find("first: reach 11 (MusK 0.1 h, MusX 0.2: DTRT_CH from 144 to 576 s) "
                            "reach 12 (MusK 0.1 h, MusX 0.2: DTRT_CH from 144 to 576 s) reach 30 "
                            "(MusK 0.1 h"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("; a sub-step valid for every reach lies from 144 to 576 s"),
                  std::string::npos)
            << text;
    }
}

// MusX above 1 makes the denominator negative: C0 and C2 come out positive
// (C2 above 1) and C1 negative, and the reach diverged to -7.7e8 m3/s.
TEST_F(ReachDriver, MuskingumWeightAboveOneStopsAtSetUp) {
    ReachNet net = y_network();
    net.type.assign(5, io::no_lake_reach);
    net.MusX = 1.5f;
    tavren::testing::set_up_reach_domain(net, {}, 1, 3600.0f, 300.0f);
    tavren::ThrowOnStop stop;
    tavren::testing::CapturedMessages log;
    EXPECT_THROW(module_channel_routing::check_muskingum_coefficients(1), tavren::FatalStop);
    const std::string text = log.os.str();
    EXPECT_NE(text.find("Muskingum (CHANNEL_OPTION 1): 5 reaches have a negative coefficient C0, "
                        "C1 or C2 for DTRT_CH = 300 s"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("first: reach 11 (MusK 0.1 h, MusX 1.5: no DTRT_CH suits a MusX above "
                        "0.5)"),
              std::string::npos)
        << text;
}

TEST_F(ReachDriver, UnknownChannelOptionStops) {
    // Every process holds a channel reach, so every process stops.
    const ReachNet net = tavren::testing::binary_tree(4 * mpp::numprocs, 1.0f);
    tavren::testing::set_up_reach_domain(net, {}, 4, 300.0f, 300.0f);
    tavren::ThrowOnStop stop;
    tavren::testing::CapturedMessages log;
    EXPECT_THROW(module_channel_routing::drive_channel_rsl(1), tavren::FatalStop);
    EXPECT_NE(log.os.str().find("drive_CHANNEL"), std::string::npos) << log.os.str();
}

TEST_F(ReachDriver, MappingThatDoesNotMatchTheContributionListStops) {
    tavren::testing::set_up_reach_domain(y_network(), {}, 1, 300.0f, 300.0f);
    module_UDMAP::lnumrsl = rls::llinklen + 1; // on every process, so every process stops
    tavren::ThrowOnStop stop;
    tavren::testing::CapturedMessages log;
    EXPECT_THROW(module_channel_routing::drive_channel_rsl(1), tavren::FatalStop);
    EXPECT_NE(log.os.str().find("drive_channel_rsl: the contribution list holds"),
              std::string::npos)
        << log.os.str();
}

// Catchments of several cells in both lists of the mapping, with weights and
// depths that round differently in every order: over a step without
// sub-steps, q_lateral and the accumulations are, bit for bit, the sums each
// catchment's record gives cell by cell (4-byte products weight * area *
// depth / 1000 / DT, added in 8-byte reals in list order, land cells first),
// for each choice of sources. A cell outside the routing grid stops the run.
TEST_F(ReachDriver, LateralGatheringGivesEachCatchmentsCellSums) {
    namespace ud = module_UDMAP;
    struct Case {
        int ovrt, subrt;
    };
    const Case cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    const ReachNet net = tavren::testing::binary_tree(4 * mpp::numprocs + 3, 0.0f);
    const float dt = 900.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ovrt * 10 + c.subrt);
        tavren::testing::set_up_reach_domain(net, {}, 1, dt, 2.0f * dt); // no sub-step
        auto &nl = module_namelist::nlst_rt(1);
        nl.OVRTSWCRT = c.ovrt;
        nl.SUBRTSWCRT = c.subrt;
        rt_domain_record &rt = rt_domain(1);
        const int n = rt.nlinksl;
        rt.ixrt = 7;
        rt.jxrt = 3;
        rt.LANDRUNOFFRT.allocate(rt.ixrt, rt.jxrt);
        rt.qstrmvolrt_step.allocate(rt.ixrt, rt.jxrt);
        for (int j = 1; j <= rt.jxrt; ++j)
            for (int i = 1; i <= rt.ixrt; ++i) {
                rt.LANDRUNOFFRT(i, j) = 0.37f * static_cast<float>(i * j) + 0.013f;
                rt.qstrmvolrt_step(i, j) = 1.1f / static_cast<float>(i + 2 * j);
            }
        std::vector<double> land(static_cast<std::size_t>(n)), chan(land.size());
        for (int k = 1; k <= n; ++k) {
            ud::ludrsl_record &r = ud::ludrsl(k);
            const int ng = 1 + k % 4, nc = k % 3;
            r.ngrids = ng;
            r.nchgrids = nc;
            for (auto *a : {&r.weight, &r.cellarea})
                a->allocate(ng);
            for (auto *a : {&r.cell_i, &r.cell_j})
                a->allocate(ng);
            for (auto *a : {&r.ch_weight, &r.ch_cellarea})
                a->allocate(std::max(nc, 1));
            for (auto *a : {&r.ch_i, &r.ch_j})
                a->allocate(std::max(nc, 1));
            double sl = 0.0, sc = 0.0;
            for (int g = 1; g <= ng; ++g) {
                r.weight(g) = 1.0f / static_cast<float>(g + k);
                r.cellarea(g) = 9.0e4f + 7.0f * static_cast<float>(g);
                r.cell_i(g) = 1 + (k + g) % rt.ixrt;
                r.cell_j(g) = 1 + g % rt.jxrt;
                sl += r.weight(g) * r.cellarea(g) * rt.LANDRUNOFFRT(r.cell_i(g), r.cell_j(g)) /
                      1000.0f / dt;
            }
            for (int g = 1; g <= nc; ++g) {
                r.ch_weight(g) = 0.3f / static_cast<float>(g);
                r.ch_cellarea(g) = 1.0e4f + 3.0f * static_cast<float>(k);
                r.ch_i(g) = 1 + (2 * k + g) % rt.ixrt;
                r.ch_j(g) = 1 + (k + g) % rt.jxrt;
                sc += r.ch_weight(g) * r.ch_cellarea(g) * rt.qstrmvolrt_step(r.ch_i(g), r.ch_j(g)) /
                      1000.0f / dt;
            }
            land[static_cast<std::size_t>(k - 1)] = sl;
            chan[static_cast<std::size_t>(k - 1)] = sc;
        }
        const bool use_land = c.ovrt == 0, use_chan = c.ovrt != 0 || c.subrt != 0;
        for (int call = 1; call <= 2; ++call) {
            module_channel_routing::drive_channel_rsl(1);
            for (int k = 1; k <= n; ++k) {
                const std::size_t x = static_cast<std::size_t>(k - 1);
                double total = 0.0;
                if (use_land)
                    total = land[x];
                if (use_chan) {
                    // The channel cells join the land sum cell by cell.
                    double t = use_land ? land[x] : 0.0;
                    const ud::ludrsl_record &r = ud::ludrsl(k);
                    for (int g = 1; g <= r.nchgrids; ++g)
                        t += r.ch_weight(g) * r.ch_cellarea(g) *
                             rt.qstrmvolrt_step(r.ch_i(g), r.ch_j(g)) / 1000.0f / dt;
                    total = t;
                }
                const float L = static_cast<float>(land[x]), C = static_cast<float>(chan[x]);
                EXPECT_EQ(rt.q_lateral(k), static_cast<float>(total)) << k;
                EXPECT_EQ(rt.accLndRunOff(k), use_land ? call * (L * dt) : 0.0f) << k;
                EXPECT_EQ(rt.accStrmvolrt(k), use_chan ? call * (C * dt) : 0.0f) << k;
            }
        }
    }
    if (mpp::numprocs > 1)
        return; // the stop is checked on one process
    tavren::testing::set_up_reach_domain(net, {}, 1, dt, 2.0f * dt);
    ud::ludrsl(1).cell_i(1) = rt_domain(1).ixrt + 1;
    tavren::ThrowOnStop stop;
    tavren::testing::CapturedMessages log;
    EXPECT_THROW(module_channel_routing::drive_channel_rsl(1), tavren::FatalStop);
    EXPECT_NE(log.os.str().find("drive_channel_rsl: catchment 1 of the user-defined mapping names "
                                "cell"),
              std::string::npos)
        << log.os.str();
}

// ------------------------------------------------------------ earlier design

// The reach network of set_up_reach_domain with grid-channel nodes: own
// reach k has a node at the inner cell (k + 1, 2) of a (nlinksl + 2) x 3
// block, which names it in LINKID and carries half its lateral inflow in
// qstrmvolrt_step and half in QINFLOWBASE.
void add_nodes(const ReachNet &net) {
    rt_domain_record &rt = rt_domain(1);
    const int n = rt.nlinksl;
    rt.ixrt = n + 2;
    rt.jxrt = 3;
    rt.nlinks = n;
    for (auto *a : {&rt.LINKID})
        a->allocate(rt.ixrt, rt.jxrt);
    rt.qstrmvolrt_step.allocate(rt.ixrt, rt.jxrt);
    rt.QINFLOWBASE.allocate(rt.ixrt, rt.jxrt);
    rt.chanxi.allocate(std::max(n, 1));
    rt.chanyj.allocate(std::max(n, 1));
    rt.node_area.allocate(std::max(n, 1));
    const float dt = module_namelist::nlst_rt(1).DT;
    for (int k = 1; k <= n; ++k) {
        const std::size_t g = static_cast<std::size_t>(rt.LINKLS_S + k - 2);
        rt.chanxi(k) = k + 1;
        rt.chanyj(k) = 2;
        rt.node_area(k) = tavren::testing::cell_area;
        rt.LINKID(k + 1, 2) = net.id[g];
        const float mm = net.lateral[g] * 1000.0f * dt / tavren::testing::cell_area;
        rt.qstrmvolrt_step(k + 1, 2) = 0.5f * mm;
        rt.QINFLOWBASE(k + 1, 2) = 0.5f * mm;
    }
}

TEST_F(ReachDriver, EarlierDesignRoutesTheYNetworkToItsSteadyState) {
    // Orders: the headwater reaches A1 and B1 are 1, the others 2.
    for (const int option : {1, 2}) {
        SCOPED_TRACE(option);
        const ReachNet net = y_network();
        tavren::testing::set_up_reach_domain(net, {}, option, 3600.0f, 300.0f);
        add_nodes(net);
        const rt_domain_record &rt = rt_domain(1);
        std::vector<int> order(static_cast<std::size_t>(std::max(rt.nlinksl, 1)), 2);
        for (int k = 1; k <= rt.nlinksl; ++k) {
            const int g = rt.LINKLS_S + k - 1;
            order[static_cast<std::size_t>(k - 1)] = (g == 1 || g == 3) ? 1 : 2;
        }
        for (int t = 0; t < 100; ++t)
            module_channel_routing::drive_channel(1, option, order,
                                                  module_namelist::nlst_rt(1).DTCT);
        for (int k = 1; k <= rt.nlinksl; ++k) {
            const std::size_t g = static_cast<std::size_t>(rt.LINKLS_S + k - 2);
            EXPECT_FLOAT_EQ(rt.q_lateral(k), net.lateral[g]);
        }
        const std::vector<float> q = whole_flows(2);
        EXPECT_NEAR(q[4], 15.0, 15.0 * 1e-3);
        EXPECT_NEAR(q[1], 10.0, 10.0 * 1e-3);
        EXPECT_NEAR(q[2], 5.0, 5.0 * 1e-3);
        EXPECT_EQ(whole_flows(1), q);
    }
}

TEST_F(ReachDriver, EarlierDesignStopsOnAnUnknownOption) {
    tavren::testing::set_up_reach_domain(y_network(), {}, 1, 300.0f, 300.0f);
    const std::vector<int> order(5, 1);
    tavren::ThrowOnStop stop;
    tavren::testing::CapturedMessages log;
    EXPECT_THROW(
        module_channel_routing::drive_channel(1, 7, order, module_namelist::nlst_rt(1).DTCT),
        tavren::FatalStop);
    EXPECT_NE(log.os.str().find("FATAL ERROR: No channel option selected"), std::string::npos);
    // (the stop message's trailing blank does not survive the message record)
    EXPECT_NE(log.os.str().find("In drive_CHANNEL() -No channel option selected"),
              std::string::npos)
        << log.os.str();
}

// ------------------------------------------------------------------ debug dumps

std::filesystem::path dump_path(const char *what) {
    return std::filesystem::temp_directory_path() /
           ("tavren_dump_" + std::string(what) + "_" + std::to_string(::getpid()));
}

std::string read_all(const std::filesystem::path &p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ReachDriver, CheckreachWritesTheWholeListAsOneRecord) {
    tavren::testing::set_up_reach_domain(tavren::testing::binary_tree(7, 0.0f), {}, 1, 300.0f,
                                         300.0f);
    const rt_domain_record &rt = rt_domain(1);
    std::vector<float> v(static_cast<std::size_t>(std::max(rt.nlinksl, 1)));
    for (int k = 1; k <= rt.nlinksl; ++k)
        v[static_cast<std::size_t>(k - 1)] = 1.5f * static_cast<float>(rt.LINKLS_S + k - 1);
    const auto path = dump_path("reach");
    std::FILE *unit = at_io() ? std::fopen(path.c_str(), "w") : nullptr;
    module_channel_routing::checkreach(
        unit, std::span<const float>(v).first(static_cast<std::size_t>(rt.nlinksl)));
    if (at_io()) {
        std::fclose(unit);
        EXPECT_EQ(read_all(path), "1.5 3 4.5 6 7.5 9 10.5\n");
        std::filesystem::remove(path);
    }
}

TEST_F(ReachDriver, CheckChannelWritesTheCountThenTheNodesInGlobalOrder) {
    // Two nodes per process, numbered from the last process backwards.
    rt_domain_record &rt = rt_domain(1);
    rt = rt_domain_record{};
    const int p = mpp::numprocs;
    rt.gnlinks = 2 * p;
    rt.map_l2g.allocate(2);
    rt.map_l2g(1) = 2 * (p - 1 - mpp::my_id) + 1;
    rt.map_l2g(2) = 2 * (p - 1 - mpp::my_id) + 2;
    mpp::mpp_chrt_nlinks_collect(2);
    const std::vector<float> v = {static_cast<float>(rt.map_l2g(1)) * 0.5f,
                                  static_cast<float>(rt.map_l2g(2)) * 0.5f};
    const auto path = dump_path("channel");
    std::FILE *unit = at_io() ? std::fopen(path.c_str(), "w") : nullptr;
    module_channel_routing::check_channel(unit, v, 1, 2); // closes the unit
    if (at_io()) {
        std::string expected = "rt_domain(did)%gnlinks = " + std::to_string(2 * p) + "\n";
        std::ostringstream values;
        for (int g = 1; g <= 2 * p; ++g)
            values << (g > 1 ? " " : "") << tavren::record(static_cast<float>(g) * 0.5f);
        EXPECT_EQ(read_all(path), expected + values.str() + "\n");
        std::filesystem::remove(path);
    }
}

} // namespace
