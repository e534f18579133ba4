#pragma once
// A reach network set up in domain 1 as the routing set-up leaves it, from a
// description of the whole network that every process holds: the reach
// partition, the own block of every per-reach array, the upstream list
// (gettoind), the lakes, and a user-defined mapping that gives every own
// reach one routing cell of its own (cell (k, 1), 1 km2, weight 1) whose land
// runoff carries the reach's lateral inflow. Shared by the driver tests and
// the driver benchmark.
#include <algorithm>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/module_reach_exchange.hpp"

namespace tavren::testing {

struct ReachNet {
    std::vector<int> id, to;    // reach identifiers in table order; to: downstream id, 0 none
    std::vector<int> type;      // TYPEL (empty: every reach a channel reach, -999)
    std::vector<int> lake;      // lake of each outlet reach (empty: none)
    std::vector<float> lateral; // land-runoff inflow, m3/s (empty: none)
    std::vector<float> bucket;  // bucket outflow, m3/s (empty: none)
    std::vector<float> q0;      // initial flow in both columns (empty: 0)
    float MusK = 0.1f, MusX = 0.2f, CHANLEN = 1000.0f, MannN = 0.035f, So = 0.001f, ChSSlp = 1.0f,
          Bw = 5.0f;
};

struct LakeSpec {
    float LkArea, WeirE, LkMxE, WeirC, WeirL, OrificeE, OrificeC, OrificeA;
    double level;
    int outlet = 0; // module_HYDRO_io::no_outlet for a disabled lake
};

inline constexpr float cell_area = 1.0e6f;

// Sets domain 1 up; every process calls it (collective).
inline void set_up_reach_domain(const ReachNet &net, const std::vector<LakeSpec> &lakes,
                                int channel_option, float dt, float dtrt) {
    namespace rls = module_mpp_ReachLS;
    namespace ud = module_UDMAP;
    module_reach_exchange::clear_state();
    module_RT_data::rt_domain(1) = module_RT_data::rt_domain_record{};
    auto &rt = module_RT_data::rt_domain(1);
    auto &nl = module_namelist::nlst_rt(1);
    nl.DT = dt;
    nl.DTRT_CH = dtrt;
    nl.CHANNEL_OPTION = channel_option;
    nl.OVRTSWCRT = 0;
    nl.SUBRTSWCRT = 0;

    const int gn = static_cast<int>(net.id.size());
    int len = 0, first = 0, last = 0;
    rls::reachls_ini(gn, len, first, last);
    rt.gnlinksl = gn;
    rt.nlinksl = len;
    rt.LINKLS_S = first;
    rt.LINKLS_E = last;
    const int nr = std::max(len, 1);
    for (auto *a : {&rt.link, &rt.to_node, &rt.TYPEL, &rt.reachLakeIndex})
        a->allocate(nr);
    for (auto *a : {&rt.MusK, &rt.MusX, &rt.CHANLEN, &rt.MannN, &rt.So, &rt.ChSSlp, &rt.Bw,
                    &rt.q_lateral, &rt.velocity, &rt.accLndRunOff, &rt.accStrmvolrt,
                    &rt.accQLateral, &rt.accBucket, &rt.gw_outflow})
        a->allocate(nr);
    rt.qlink.allocate(nr, 2);
    rt.LANDRUNOFFRT.allocate(nr, 1);
    rt.ixrt = nr;
    rt.jxrt = 1;
    for (int k = 1; k <= len; ++k) {
        const std::size_t g = static_cast<std::size_t>(first + k - 2);
        rt.link(k) = net.id[g];
        rt.to_node(k) = net.to[g];
        rt.TYPEL(k) = net.type.empty() ? module_HYDRO_io::no_lake_reach : net.type[g];
        rt.reachLakeIndex(k) = net.lake.empty() ? module_HYDRO_io::no_lake_index : net.lake[g];
        rt.MusK(k) = net.MusK;
        rt.MusX(k) = net.MusX;
        rt.CHANLEN(k) = net.CHANLEN;
        rt.MannN(k) = net.MannN;
        rt.So(k) = net.So;
        rt.ChSSlp(k) = net.ChSSlp;
        rt.Bw(k) = net.Bw;
        rt.gw_outflow(k) = net.bucket.empty() ? 0.0f : net.bucket[g];
        rt.qlink(k, 1) = rt.qlink(k, 2) = net.q0.empty() ? 0.0f : net.q0[g];
        // mm over the step on a 1 km2 cell: the lateral inflow in m3/s.
        rt.LANDRUNOFFRT(k, 1) =
            net.lateral.empty() ? 0.0f : net.lateral[g] * 1000.0f * dt / cell_area;
    }
    rls::gettoind(rt.link.span().first(static_cast<std::size_t>(len)),
                  rt.to_node.span().first(static_cast<std::size_t>(len)), rt.fromReachList,
                  rt.nFromReach, rt.fromReachIndex);

    rt.nlakes = static_cast<int>(lakes.size());
    const int nl_ = std::max(rt.nlakes, 1);
    for (auto *a : {&rt.qlakei, &rt.qlakeo, &rt.LkArea, &rt.WeirE, &rt.LkMxE, &rt.WeirC, &rt.WeirL,
                    &rt.OrificeE, &rt.OrificeC, &rt.OrificeA})
        a->allocate(nl_);
    rt.resht.allocate(nl_);
    rt.lake_outlet.allocate(nl_);
    rt.lake_id.allocate(nl_);
    for (int m = 1; m <= rt.nlakes; ++m) {
        const LakeSpec &l = lakes[static_cast<std::size_t>(m - 1)];
        rt.LkArea(m) = l.LkArea;
        rt.WeirE(m) = l.WeirE;
        rt.LkMxE(m) = l.LkMxE;
        rt.WeirC(m) = l.WeirC;
        rt.WeirL(m) = l.WeirL;
        rt.OrificeE(m) = l.OrificeE;
        rt.OrificeC(m) = l.OrificeC;
        rt.OrificeA(m) = l.OrificeA;
        rt.resht(m) = l.level;
        rt.lake_outlet(m) = l.outlet;
        rt.lake_id(m) = 1000 + m;
    }

    // One catchment per own reach: its own cell.
    ud::lnumrsl = len;
    ud::ludrsl = tavren::Array1<ud::ludrsl_record>();
    std::vector<int> contrib(static_cast<std::size_t>(len));
    if (len > 0) {
        ud::ludrsl.allocate(len);
        for (int k = 1; k <= len; ++k) {
            ud::ludrsl_record &c = ud::ludrsl(k);
            c.linkid = rt.link(k);
            c.ngrids = 1;
            c.nchgrids = ud::no_channel_cells;
            c.weight.allocate(1);
            c.cellarea.allocate(1);
            c.cell_i.allocate(1);
            c.cell_j.allocate(1);
            c.weight(1) = 1.0f;
            c.cellarea(1) = cell_area;
            c.cell_i(1) = k;
            c.cell_j(1) = 1;
            contrib[static_cast<std::size_t>(k - 1)] = rt.link(k);
        }
    }
    rls::getlocalindx(gn, rt.link.span().first(static_cast<std::size_t>(len)), contrib);
}

// Pre-order binary tree of n reaches: reach p (1-based, its identifier) has
// its children at p + 1 and p + 1 + (size of the left subtree), so each
// subtree is a contiguous stretch of the table and a block of the partition
// holds whole subtrees. Root 1 drains off the network.
inline ReachNet binary_tree(int n, float lateral) {
    ReachNet net;
    net.id.resize(static_cast<std::size_t>(n));
    net.to.assign(static_cast<std::size_t>(n), 0);
    net.lateral.assign(static_cast<std::size_t>(n), lateral);
    // Heap positions of a complete tree, numbered in pre-order.
    std::vector<int> pre(static_cast<std::size_t>(n) + 1, 0);
    std::vector<int> stack{1};
    int next = 0;
    while (!stack.empty()) {
        const int h = stack.back();
        stack.pop_back();
        pre[static_cast<std::size_t>(h)] = ++next;
        if (2 * h + 1 <= n)
            stack.push_back(2 * h + 1);
        if (2 * h <= n)
            stack.push_back(2 * h);
    }
    for (int h = 1; h <= n; ++h) {
        const int p = pre[static_cast<std::size_t>(h)];
        net.id[static_cast<std::size_t>(p - 1)] = p;
        net.to[static_cast<std::size_t>(p - 1)] = h == 1 ? 0 : pre[static_cast<std::size_t>(h / 2)];
    }
    return net;
}

} // namespace tavren::testing
