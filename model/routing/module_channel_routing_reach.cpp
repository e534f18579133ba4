// The reach-network drivers and the channel debug dumps.
#include "model/routing/module_channel_routing_reach.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/module_reach_exchange.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp" // write_chanel_real
#include "model/routing/module_channel_routing.hpp"
#include "model/routing/module_channel_routing_grid.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace module_channel_routing {

namespace {

using module_RT_data::rt_domain_record;

std::size_t sz(int n) {
    return static_cast<std::size_t>(std::max(n, 0));
}

// Columns 1 and 2 of qlink for the first n reaches.
std::span<float> column(tavren::Array2<float> &q, int c, int n) {
    return {q.data() + static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(q.extent(1)),
            sz(n)};
}

// One cell list of the user-defined mapping (channel: the list applied to
// qstrmvolrt_step, else the one applied to LANDRUNOFFRT), flattened once so
// that a call reads three contiguous arrays instead of every catchment's own
// small arrays. The product weight * cell area is the 4-byte product the
// gathering forms first, so the sums are unchanged bit for bit. A cell
// outside the grid stops the run.
void flatten_mapping(bool channel, const tavren::Array2<float> &grid, std::vector<int> &first,
                     std::vector<int> &cell, std::vector<float> &wa, int &ld) {
    namespace ud = module_UDMAP;
    const std::size_t nmap = sz(ud::lnumrsl);
    const int ni = grid.extent(1), nj = grid.extent(2);
    first.assign(nmap + 1, 0);
    cell.clear();
    wa.clear();
    for (std::size_t r = 0; r < nmap; ++r) {
        const ud::ludrsl_record &c = ud::ludrsl(static_cast<int>(r) + 1);
        const int count = channel ? c.nchgrids : c.ngrids;
        for (int g = 1; g <= count; ++g) {
            const int i = channel ? c.ch_i(g) : c.cell_i(g);
            const int j = channel ? c.ch_j(g) : c.cell_j(g);
            if (i < 1 || i > ni || j < 1 || j > nj)
                hydro_stop("drive_channel_rsl: catchment " + std::to_string(r + 1) +
                           " of the user-defined mapping names cell (" + std::to_string(i) + ", " +
                           std::to_string(j) + ") outside the routing grid of " +
                           std::to_string(ni) + " x " + std::to_string(nj) + " cells");
            cell.push_back((i - 1) + (j - 1) * ni);
            wa.push_back(channel ? c.ch_weight(g) * c.ch_cellarea(g) : c.weight(g) * c.cellarea(g));
        }
        first[r + 1] = static_cast<int>(cell.size());
    }
    ld = ni;
}

// Adds each catchment's cells of one list to both accumulators: the depth
// (mm over the step) times weight and cell area, / 1000 / DT, each product in
// 4-byte reals, summed in 8-byte reals in the list's order.
void gather_mapping(const std::vector<int> &first, const std::vector<int> &cell,
                    const std::vector<float> &wa, const float *depth, float dt,
                    std::vector<double> &total, std::vector<double> &source) {
    const std::size_t nmap = total.size();
    for (std::size_t r = 0; r < nmap; ++r) {
        double t = total[r], s = source[r];
        for (int e = first[r]; e < first[r + 1]; ++e) {
            const auto x = static_cast<std::size_t>(e);
            const float p = wa[x] * depth[static_cast<std::size_t>(cell[x])] / 1000.0f / dt;
            t += p;
            s += p;
        }
        total[r] = t;
        source[r] = s;
    }
}

bool mapping_stale(const std::vector<int> &first, int ld, const tavren::Array2<float> &grid) {
    return first.size() != sz(module_UDMAP::lnumrsl) + 1 || ld != grid.extent(1);
}

// Lateral inflow of the step (m3/s) into q_lateral and the four
// accumulations; see drive_channel_rsl. Allocates nothing once the plan's
// work arrays and flattened mapping exist.
void reach_lateral_inflow(rt_domain_record &rt, const module_namelist::nlst_rt_record &nl,
                          module_reach_exchange::reach_plan &plan) {
    namespace ud = module_UDMAP;
    const int n = rt.nlinksl;
    const float dt = nl.DT;
    const std::size_t nmap = sz(ud::lnumrsl);
    // Entry r of the contribution list is catchment r of the mapping.
    if (module_mpp_ReachLS::llinklen != ud::lnumrsl || plan.nlist != ud::lnumrsl)
        hydro_stop("drive_channel_rsl: the contribution list holds " +
                   std::to_string(module_mpp_ReachLS::llinklen) + " entries (" +
                   std::to_string(plan.nlist) + " when the exchange plan was built), the mapping " +
                   std::to_string(ud::lnumrsl) + " catchments");
    std::vector<double> &total = plan.sum1, &source = plan.sum2;
    std::vector<float> &delivered = plan.delivered;
    total.assign(nmap, 0.0);
    source.assign(nmap, 0.0);
    // Every delivery below writes all n reaches, and one of the two sources
    // always runs, so q_lateral and delivered need no clearing first.
    delivered.resize(sz(n));
    const bool land = nl.OVRTSWCRT == 0;
    const bool channel = nl.OVRTSWCRT != 0 || nl.SUBRTSWCRT != 0;

    if (land) {
        if (mapping_stale(plan.land_first, plan.land_ld, rt.LANDRUNOFFRT))
            flatten_mapping(false, rt.LANDRUNOFFRT, plan.land_first, plan.land_cell, plan.land_wa,
                            plan.land_ld);
        gather_mapping(plan.land_first, plan.land_cell, plan.land_wa, rt.LANDRUNOFFRT.data(), dt,
                       total, source);
        module_reach_exchange::deliver_contributions(plan, source, delivered);
        for (int k = 1; k <= n; ++k)
            rt.accLndRunOff(k) += delivered[sz(k - 1)] * dt;
        if (channel)
            std::fill(source.begin(), source.end(), 0.0);
    }
    if (channel) {
        if (mapping_stale(plan.chan_first, plan.chan_ld, rt.qstrmvolrt_step))
            flatten_mapping(true, rt.qstrmvolrt_step, plan.chan_first, plan.chan_cell, plan.chan_wa,
                            plan.chan_ld);
        gather_mapping(plan.chan_first, plan.chan_cell, plan.chan_wa, rt.qstrmvolrt_step.data(), dt,
                       total, source);
        module_reach_exchange::deliver_contributions(plan, source, delivered);
        for (int k = 1; k <= n; ++k)
            rt.accStrmvolrt(k) += delivered[sz(k - 1)] * dt;
    }
    // With one source the total is that source, sum for sum: its delivery
    // is the total's, and one exchange less does the same.
    const bool both = land && channel;
    if (both)
        module_reach_exchange::deliver_contributions(plan, total, rt.q_lateral.span().first(sz(n)));
    else
        std::copy(delivered.begin(), delivered.end(), rt.q_lateral.span().begin());

    // Without groundwater buckets there is no bucket outflow.
    const bool buckets = rt.gw_outflow.allocated() && static_cast<int>(rt.gw_outflow.size()) >= n;
    for (int k = 1; k <= n; ++k) {
        const float b = buckets ? rt.gw_outflow(k) : 0.0f;
        rt.q_lateral(k) += b;
        rt.accQLateral(k) += rt.q_lateral(k) * dt;
        rt.accBucket(k) += b * dt;
    }
}

bool live_lake(const rt_domain_record &rt, int m) {
    if (m < 1 || m > rt.nlakes)
        return false;
    return !(rt.lake_outlet.allocated() && rt.lake_outlet(m) == module_HYDRO_io::no_outlet);
}

// Whether some reach of some process routes each lake (an outlet reach of a
// live lake), and a stop where a lake cell of the routing grid names a lake
// that none routes or that does not exist: overland routing would hand its
// water to nobody. Collective (every process calls it at the same call).
void find_routed_lakes(const rt_domain_record &rt, std::vector<char> &routed_out, int i0, int i1,
                       int j0, int j1) {
    const int nlakes = rt.nlakes;
    std::vector<int> routed(sz(nlakes), 0), cells(sz(nlakes), 0);
    for (int k = 1; k <= rt.nlinksl; ++k) {
        if (rt.TYPEL(k) != module_HYDRO_io::lake_outlet_reach)
            continue;
        const int m = rt.reachLakeIndex(k);
        if (live_lake(rt, m))
            routed[sz(m - 1)] = 1;
    }
    int beyond = 0; // the largest lake number beyond the lake list
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int lk = rt.LAKEGRID(i, j);
            if (lk > nlakes)
                beyond = std::max(beyond, lk);
            else if (lk >= 1)
                ++cells[sz(lk - 1)];
        }
    // Every process reaches these: the caller runs them at the same call.
    module_mpp_land::sum_int1d(routed, nlakes);
    module_mpp_land::sum_int1d(cells, nlakes);
    module_mpp_land::mpp_land_max_int1(beyond);
    if (beyond > 0)
        hydro_stop("drive_channel_rsl: LAKEGRID names lake " + std::to_string(beyond) +
                   ", not one of the " + std::to_string(nlakes) + " lakes of the lake table");
    std::ostringstream unrouted;
    int count = 0;
    for (int m = 1; m <= nlakes; ++m)
        if (cells[sz(m - 1)] > 0 && routed[sz(m - 1)] == 0 && ++count <= 10)
            unrouted << ' ' << m << " (lake_id " << rt.lake_id(m) << ')';
    if (count > 0) {
        std::ostringstream text;
        text << "drive_channel_rsl: " << count
             << " lakes of LAKEGRID have no outlet reach (a disabled lake or one that drains into "
                "no reach), so the water overland routing delivers to their cells would be lost; "
                "lakes:"
             << unrouted.str();
        hydro_stop(text.str());
    }
    routed_out.assign(sz(nlakes), 0);
    for (std::size_t m = 0; m < routed.size(); ++m)
        routed_out[m] = routed[m] > 0 ? 1 : 0;
}

// The water overland routing delivered to the lake cells in the step
// (lake_inflort_step, mm on each cell), m3/s by lake, into
// plan.lake_cells_in: each cell's 4-byte product area * depth / 1000 / DT,
// summed in 8-byte reals over the own cells and then over the processes in
// rank order. Only overland routing fills lake cells; without it, or without
// lakes, the list is 0. Collective.
void lake_cell_inflow(const rt_domain_record &rt, const module_namelist::nlst_rt_record &nl,
                      module_reach_exchange::reach_plan &plan) {
    namespace mpp = module_mpp_land;
    const int nlakes = rt.nlakes;
    std::vector<double> &in = plan.lake_cells_in;
    in.assign(sz(nlakes), 0.0);
    if (nlakes <= 0 || nl.OVRTSWCRT == 0)
        return;
    const int ni = rt.ixrt, nj = rt.jxrt;
    const auto short2 = [ni, nj](const auto &a) {
        return !a.allocated() || a.extent(1) < ni || a.extent(2) < nj;
    };
    if (short2(rt.LAKEGRID) || short2(rt.lake_inflort_step) || short2(rt.dist) ||
        rt.dist.extent(3) < 9)
        hydro_stop("drive_channel_rsl: overland routing with lakes needs LAKEGRID, "
                   "lake_inflort_step and the cell areas (dist) of the routing grid");
    // Halo cells are their owners' to count.
    const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? ni - 1 : ni;
    const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? nj - 1 : nj;
    // The same answer on every process: the first call finds the lakes.
    if (plan.lake_routed.size() != sz(nlakes))
        find_routed_lakes(rt, plan.lake_routed, i0, i1, j0, j1);
    const float dt = nl.DT;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int lk = rt.LAKEGRID(i, j);
            const float d = rt.lake_inflort_step(i, j);
            if (lk < 1 || d == 0.0f)
                continue;
            in[sz(lk - 1)] += rt.dist(i, j, 9) * d / 1000.0f / dt;
        }
    // Every process reaches it (nlakes and OVRTSWCRT are configuration).
    mpp::sum_real8(in, nlakes);
}

void require_reach_arrays(const rt_domain_record &rt, int n) {
    const auto short_of = [n](std::size_t size) { return static_cast<int>(size) < n; };
    if (short_of(rt.TYPEL.size()) || short_of(rt.q_lateral.size()) || !rt.qlink.allocated() ||
        rt.qlink.extent(1) < n || rt.qlink.extent(2) < 2 ||
        (n > 0 && (!rt.fromReachIndex.allocated() || rt.fromReachIndex.extent(1) < n)))
        hydro_stop("drive_channel_rsl: the reach arrays hold fewer than the " + std::to_string(n) +
                   " own reaches (has gettoind run?)");
}

} // namespace

void drive_channel_rsl(int did) {
    rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    const int n = rt.nlinksl;
    const float dtrt = nl.DTRT_CH;
    const int nsteps = static_cast<int>((nl.DT + 0.5f) / dtrt);
    require_reach_arrays(rt, n);

    module_reach_exchange::reach_plan &plan = module_reach_exchange::plan(did);
    // Every process makes this test with the same answer: the plans are built
    // together, at the first call of the domain.
    if (!plan.built)
        module_reach_exchange::reach_plan_ini(did, rt.fromReachList.span(), rt.nFromReach,
                                              rt.fromReachIndex, n);

    reach_lateral_inflow(rt, nl, plan);
    lake_cell_inflow(rt, nl, plan);
    const std::vector<double> &lake_cells = plan.lake_cells_in;

    const std::size_t nup = sz(plan.nup);
    std::vector<float> &up1 = plan.up1, &up2 = plan.up2;
    up1.resize(nup);
    up2.resize(nup);
    // Lakes advanced in this call, with their values before the call.
    std::vector<char> changed(sz(rt.nlakes), 0);
    struct LakeBefore {
        int m;
        float qlakeo, qlakei;
        double resht;
    };
    std::vector<LakeBefore> before;
    const std::span<float> q1 = column(rt.qlink, 1, n), q2 = column(rt.qlink, 2, n);
    const int option = nl.CHANNEL_OPTION;
    const std::span<const int> type = rt.TYPEL.span().first(sz(n));
    const std::span<const float> ql = rt.q_lateral.span().first(sz(n));

    // Plain Muskingum's coefficients depend on the sub-step and the reach
    // only: once per call.
    std::vector<float> &c0 = plan.musk_c0, &c1 = plan.musk_c1, &c2 = plan.musk_c2;
    if (option == 1 && nsteps > 0) {
        c0.resize(sz(n));
        c1.resize(sz(n));
        c2.resize(sz(n));
        for (int k = 1; k <= n; ++k)
            musking_coefficients(dtrt, rt.MusK(k), rt.MusX(k), c0[sz(k - 1)], c1[sz(k - 1)],
                                 c2[sz(k - 1)]);
    }
    const int *first = plan.ref_first.data();
    const int *pos = plan.ref_pos.data();

    // Muskingum-Cunge reaches are gathered into a run and routed together;
    // their upstream flows wait in qup_mc and quc_mc (the plan keeps all three).
    std::vector<int> &run = plan.mc_run;
    std::vector<float> &qup_mc = plan.mc_qup, &quc_mc = plan.mc_quc;
    std::vector<std::uint8_t> &mc_flag = plan.mc_flag;
    run.clear();
    if (option == 2) {
        run.reserve(sz(n));
        qup_mc.resize(sz(n));
        quc_mc.resize(sz(n));
        mc_flag.resize(sz(n));
    }
    // Each routed flow goes to q2 and is copied to q1 once its run is done.
    const McArrays mc{qup_mc.data(),
                      quc_mc.data(),
                      q1.data(),
                      ql.data(),
                      rt.So.span().data(),
                      rt.CHANLEN.span().data(),
                      rt.MannN.span().data(),
                      rt.ChSSlp.span().data(),
                      rt.Bw.span().data(),
                      nullptr,
                      q2.data(),
                      rt.velocity.span().data(),
                      mc_flag.data()};
    const auto flush = [&] {
        submuskingcunge_many(run, mc, dtrt);
        for (const int i : run)
            q1[sz(i)] = q2[sz(i)];
        run.clear();
    };

    // One reach of a sub-step, from the flows of the previous sub-step that
    // up1 and up2 hold: each reach reads only those and its own state, so
    // the reaches can go in any order and the flows come out the same (a
    // Muskingum-Cunge reach's flow is stored when its run is routed).
    const auto route_reach = [&](std::size_t i) __attribute__((always_inline)) {
        const int t = type[i];
        // Positive upstream flows at the start (column 1) and the end
        // (column 2) of the previous sub-step.
        float qup = 0.0f, quc = 0.0f;
        for (int r = first[i]; r < first[i + 1]; ++r) {
            const float v1 = up1[static_cast<std::size_t>(pos[r])];
            const float v2 = up2[static_cast<std::size_t>(pos[r])];
            if (v1 > 0.0f)
                qup += v1;
            if (v2 > 0.0f)
                quc += v2;
        }
        float out = 0.0f;
        if (t == module_HYDRO_io::lake_reach) {
            // A reach inside a lake stores nothing of its own: it passes
            // what it receives on toward the lake's outlet reach.
            out = quc + ql[i];
        } else if (t == module_HYDRO_io::lake_outlet_reach) {
            // The waiting reaches go first, so messages keep the reach order.
            flush();
            const int k = static_cast<int>(i) + 1;
            const int m = rt.reachLakeIndex(k);
            if (live_lake(rt, m)) {
                if (changed[sz(m - 1)] == 0) {
                    changed[sz(m - 1)] = 1;
                    before.push_back({m, rt.qlakeo(m), rt.qlakei(m), rt.resht(m)});
                }
                // The lake takes its outlet reach's catchment and the
                // water overland routing delivered to its cells.
                const float lateral =
                    ql[i] + static_cast<float>(lake_cells.empty() ? 0.0 : lake_cells[sz(m - 1)]);
                levelpool(m, qup, quc, out, lateral, dtrt, rt.resht(m), rt.LkArea(m), rt.WeirE(m),
                          rt.LkMxE(m), rt.WeirC(m), rt.WeirL(m), rt.OrificeE(m), rt.OrificeC(m),
                          rt.OrificeA(m));
                rt.qlakei(m) = quc;
                rt.qlakeo(m) = out;
            }
        } else if (option == 1) {
            // The lateral inflow enters at both ends of the sub-step.
            out = musking_apply(c0[i], c1[i], c2[i], qup + ql[i], quc + ql[i], q1[i]);
        } else if (option == 2) {
            qup_mc[i] = qup;
            quc_mc[i] = quc;
            run.push_back(static_cast<int>(i));
            return;
        } else {
            hydro_stop("drive_CHANNEL");
        }
        // The flows of the previous sub-step that other reaches need are in
        // up1 and up2 already, so the new flow can be stored at once.
        q1[i] = out;
        q2[i] = out;
    };
    // The reaches that need no other process's flows are routed while those
    // flows travel, so a process waits only for what it cannot do without.
    // Plain Muskingum takes so little time per reach that the split costs
    // more than the overlap gains (a fifth of a sub-step at 8 processes on a
    // binary tree of 10^6 reaches): its reaches go in table order once the
    // flows are in. The order changes no flow.
    for (int step = 1; step <= nsteps; ++step) {
        module_reach_exchange::start_upstream(plan, q1, q2, up1, up2);
        if (option == 1) {
            module_reach_exchange::finish_upstream(plan, up1, up2);
            for (std::size_t i = 0; i < sz(n); ++i)
                route_reach(i);
            continue;
        }
        {
            const module_reach_exchange::upstream_in_flight flows{plan, up1, up2};
            for (const int i : plan.inner)
                route_reach(static_cast<std::size_t>(i));
            flush();
        }
        for (const int i : plan.outer)
            route_reach(static_cast<std::size_t>(i));
        flush();
    }

    // Only the process holding a lake's outlet reach advances it, so the
    // state after the last sub-step is that process's: one merge per call,
    // of the changed lakes only. Every process reaches it.
    // A lake that came out with the values it had (a still lake) is not
    // sent; a NaN counts as a change.
    std::vector<int> changed_list;
    for (const LakeBefore &b : before)
        if (!(b.qlakeo == rt.qlakeo(b.m) && b.qlakei == rt.qlakei(b.m) && b.resht == rt.resht(b.m)))
            changed_list.push_back(b.m);
    std::sort(changed_list.begin(), changed_list.end());
    if (rt.nlakes > 0)
        module_reach_exchange::merge_changed_lakes(changed_list, rt.qlakeo.span(), rt.qlakei.span(),
                                                   rt.resht.span());

    if (rt.rstFlag == 1)
        rt.rstFlag = 2;
}

void check_muskingum_coefficients(int did) {
    namespace mpp = module_mpp_land;
    const rt_domain_record &rt = module_RT_data::rt_domain(did);
    const float dtrt = module_namelist::nlst_rt(did).DTRT_CH;
    const int n = rt.nlinksl;
    constexpr int shown = 3; // reaches named in the message
    // Reaches routed by Muskingum: not a lake's outlet reach, not one inside
    // a lake. The sub-step suits a reach from 7200 MusK MusX to 7200 MusK
    // (1 - MusX) s (MusK in hours).
    std::vector<int> bad;
    float lo = 0.0f, hi = std::numeric_limits<float>::max();
    for (int k = 1; k <= n; ++k) {
        const int t = rt.TYPEL(k);
        if (t == module_HYDRO_io::lake_outlet_reach || t == module_HYDRO_io::lake_reach)
            continue;
        float c0, c1, c2;
        musking_coefficients(dtrt, rt.MusK(k), rt.MusX(k), c0, c1, c2);
        lo = std::max(lo, 7200.0f * rt.MusK(k) * rt.MusX(k));
        hi = std::min(hi, 7200.0f * rt.MusK(k) * (1.0f - rt.MusX(k)));
        // C1 is below 0 only where the denominator is (MusX above 1): C0
        // and C2 are then positive, but C2 is above 1 and the reach diverges.
        if (c0 < 0.0f || c1 < 0.0f || c2 < 0.0f)
            bad.push_back(k);
    }
    // Every process reaches these reductions (the check runs at set-up on
    // every process). Offenders before this process's in reach order come
    // from the lower ranks, whose blocks come first.
    std::vector<int> counts(sz(mpp::numprocs), 0);
    counts[sz(mpp::my_id)] = static_cast<int>(bad.size());
    mpp::sum_int1d(counts, mpp::numprocs);
    int before = 0, total = 0;
    for (int p = 0; p < mpp::numprocs; ++p) {
        if (p < mpp::my_id)
            before += counts[sz(p)];
        total += counts[sz(p)];
    }
    mpp::mpp_land_max_real1(lo);
    float neg_hi = -hi;
    mpp::mpp_land_max_real1(neg_hi);
    hi = -neg_hi;
    if (total == 0)
        return;
    std::vector<double> first(3 * shown, 0.0);
    for (std::size_t e = 0; e < bad.size() && before + static_cast<int>(e) < shown; ++e) {
        const int k = bad[e];
        const std::size_t slot = 3 * sz(before + static_cast<int>(e));
        first[slot] = rt.link(k);
        first[slot + 1] = rt.MusK(k);
        first[slot + 2] = rt.MusX(k);
    }
    mpp::sum_real8(first, 3 * shown);
    std::ostringstream text;
    text << "Muskingum (CHANNEL_OPTION 1): " << total
         << " reaches have a negative coefficient C0, C1 or C2 for DTRT_CH = " << dtrt
         << " s, which routes them with negative weights (flows below 0, outflows far above "
            "the inflow); first:";
    for (int e = 0; e < std::min(total, shown); ++e) {
        const double K = first[sz(3 * e + 1)], X = first[sz(3 * e + 2)];
        text << " reach " << static_cast<long long>(first[sz(3 * e)]) << " (MusK " << K
             << " h, MusX " << X;
        if (X <= 0.5)
            text << ": DTRT_CH from " << 7200.0 * K * X << " to " << 7200.0 * K * (1.0 - X)
                 << " s)";
        else
            text << ": no DTRT_CH suits a MusX above 0.5)";
    }
    if (lo <= hi)
        text << "; a sub-step valid for every reach lies from " << lo << " to " << hi << " s";
    else
        text << "; no sub-step suits every reach (they need at least " << lo << " s and at most "
             << hi << " s)";
    hydro_stop(text.str());
}

void drive_channel(int did, int channel_option, std::span<const int> order, float &DTCT) {
    namespace rls = module_mpp_ReachLS;
    namespace mpp = module_mpp_land;
    rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    if (channel_option == 3) {
        drive_channel_nodes(did, DTCT);
        return;
    }
    if (channel_option != 1 && channel_option != 2) {
        tavren::msg_line("FATAL ERROR: No channel option selected");
        hydro_stop("In drive_CHANNEL() -No channel option selected ");
    }
    const int n = rt.nlinksl;
    const float dt = nl.DT, dtrt = nl.DTRT_CH;
    const int nsteps = static_cast<int>((dt + 0.5f) / dtrt);
    require_reach_arrays(rt, n);
    if (static_cast<int>(order.size()) < n)
        hydro_stop("drive_channel: the order values hold fewer than the " + std::to_string(n) +
                   " own reaches");

    // Lateral inflow. Every process takes part in the whole-list fetch of the
    // identifiers and in the delivery.
    const int gn = rt.gnlinksl;
    std::vector<int> ids(sz(std::max(gn, 1)), 0);
    rls::gbcastint(rt.link.span().first(sz(n)), ids);
    std::unordered_map<int, int> index_of; // identifier -> first global index
    index_of.reserve(sz(gn));
    for (int g = gn; g >= 1; --g)
        index_of[ids[sz(g - 1)]] = g;
    std::vector<double> contrib(sz(std::max(gn, 1)), 0.0);
    const auto halo = [&](int i, int j) {
        return (i == 1 && mpp::left_id >= 0) || (i == rt.ixrt && mpp::right_id >= 0) ||
               (j == 1 && mpp::down_id >= 0) || (j == rt.jxrt && mpp::up_id >= 0);
    };
    for (int k = 1; k <= rt.nlinks; ++k) {
        if (static_cast<int>(rt.chanxi.size()) < k || static_cast<int>(rt.node_area.size()) < k)
            break;
        const int i = rt.chanxi(k), j = rt.chanyj(k);
        if (i < 1 || i > rt.ixrt || j < 1 || j > rt.jxrt || halo(i, j))
            continue;
        const auto it = index_of.find(rt.LINKID(i, j));
        if (it == index_of.end())
            continue;
        const double base = rt.QINFLOWBASE.allocated() ? rt.QINFLOWBASE(i, j) : 0.0f;
        contrib[sz(it->second - 1)] +=
            (static_cast<double>(rt.qstrmvolrt_step(i, j)) + base) / 1000.0 * rt.node_area(k) / dt;
    }
    // Sums over the processes in rank order, in 8-byte reals, rounded once.
    if (gn > 0)
        mpp::sum_real8(contrib, gn);
    for (int k = 1; k <= n; ++k)
        rt.q_lateral(k) = static_cast<float>(contrib[sz(rt.LINKLS_S + k - 2)]);

    module_reach_exchange::reach_plan &plan = module_reach_exchange::plan(did);
    // Built together on every process at the first call (same answer everywhere).
    if (!plan.built)
        module_reach_exchange::reach_plan_ini(did, rt.fromReachList.span(), rt.nFromReach,
                                              rt.fromReachIndex, n);
    std::vector<float> up1(sz(plan.nup)), up2(sz(plan.nup));
    const std::span<float> q1 = column(rt.qlink, 1, n), q2 = column(rt.qlink, 2, n);
    const auto lake = [&](std::size_t i) {
        return rt.TYPEL(static_cast<int>(i) + 1) == module_HYDRO_io::lake_outlet_reach;
    };
    const auto route = [&](std::size_t i, float qup, float quc) {
        const int k = static_cast<int>(i) + 1;
        const float ql = rt.q_lateral(k);
        if (channel_option == 1)
            return musking(k, qup + ql, quc + ql, q1[i], dtrt, rt.MusK(k), rt.MusX(k));
        return muskingcunge(k, qup, quc, q1[i], ql, dtrt, rt.So(k), rt.CHANLEN(k), rt.MannN(k),
                            rt.ChSSlp(k), rt.Bw(k));
    };
    for (int step = 1; step <= nsteps; ++step) {
        for (std::size_t i = 0; i < sz(n); ++i)
            if (order[i] == 1 && !lake(i))
                q2[i] = route(i, 0.0f, 0.0f);
        module_reach_exchange::fetch_upstream(plan, q1, q2, up1, up2);
        for (std::size_t i = 0; i < sz(n); ++i) {
            if (order[i] <= 1 || lake(i))
                continue;
            float qup = 0.0f, quc = 0.0f;
            for (int r = plan.ref_first[i]; r < plan.ref_first[i + 1]; ++r) {
                const auto j = static_cast<std::size_t>(plan.ref_pos[static_cast<std::size_t>(r)]);
                if (up1[j] > 0.0f)
                    qup += up1[j];
                if (up2[j] > 0.0f)
                    quc += up2[j];
            }
            q2[i] = route(i, qup, quc);
        }
        for (std::size_t i = 0; i < sz(n); ++i)
            if (!lake(i))
                q1[i] = q2[i];
    }
}

namespace {

void write_record(std::FILE *unit, const std::vector<float> &values) {
    std::ostringstream os;
    tavren::FreeFormatWriter(os).write(values);
    const std::string text = os.str();
    if (std::fputs(text.c_str(), unit) < 0 || std::fflush(unit) != 0)
        hydro_stop("channel debug dump: cannot write the record");
}

} // namespace

void checkreach(std::FILE *unit, std::span<const float> values) {
    using module_mpp_land::io_id;
    using module_mpp_land::my_id;
    const rt_domain_record &rt = module_RT_data::rt_domain(1);
    const bool io = my_id == io_id;
    std::vector<float> whole(io ? sz(std::max(rt.gnlinksl, 1)) : 1, 0.0f);
    // Every process takes part in the gather.
    module_mpp_ReachLS::reachls_wreal(values.first(std::min(values.size(), sz(rt.nlinksl))), whole);
    if (io && unit != nullptr) {
        whole.resize(sz(rt.gnlinksl));
        write_record(unit, whole);
    }
}

void check_channel(std::FILE *unit, std::span<const float> values, int did, int n) {
    using module_mpp_land::io_id;
    using module_mpp_land::my_id;
    const rt_domain_record &rt = module_RT_data::rt_domain(did);
    const bool io = my_id == io_id;
    std::vector<float> whole(io ? sz(std::max(rt.gnlinks, 1)) : 1, 0.0f);
    // Every process takes part in the gather.
    module_mpp_land::write_chanel_real(values, rt.map_l2g.span(), rt.gnlinks, n, whole);
    if (io && unit != nullptr) {
        const std::string head = "rt_domain(did)%gnlinks = " + std::to_string(rt.gnlinks) + "\n";
        if (std::fputs(head.c_str(), unit) < 0)
            hydro_stop("check_channel: cannot write the record");
        whole.resize(sz(rt.gnlinks));
        write_record(unit, whole);
    }
    if (unit != nullptr)
        std::fclose(unit);
}

} // namespace module_channel_routing
