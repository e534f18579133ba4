// The reach-network drivers and the channel debug dumps.
#include "model/routing/module_channel_routing_reach.hpp"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/module_reach_exchange.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "model/routing/module_channel_routing.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"

namespace module_channel_routing {

namespace {

using module_RT_data::rt_domain_record;
using tavren::Array1;

std::size_t sz(int n) {
    return static_cast<std::size_t>(std::max(n, 0));
}

// Columns 1 and 2 of qlink for the first n reaches.
std::span<float> column(tavren::Array2<float> &q, int c, int n) {
    return {q.data() + static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(q.extent(1)),
            sz(n)};
}

// Sum of the positive upstream values of own reach k (fromReachIndex row k:
// the count, or -99 when none, then 1-based positions in the upstream list).
float positive_sum(const tavren::Array2<int> &index, int k, const std::vector<float> &up) {
    float s = 0.0f;
    const int count = index(k, 1);
    for (int c = 1; c <= count; ++c) {
        const float v = up[static_cast<std::size_t>(index(k, c + 1) - 1)];
        if (v > 0.0f)
            s += v;
    }
    return s;
}

// Lateral inflow of the step (m3/s) into q_lateral and the four
// accumulations; see drive_channel_rsl.
void reach_lateral_inflow(rt_domain_record &rt, const module_namelist::nlst_rt_record &nl) {
    namespace ud = module_UDMAP;
    const int n = rt.nlinksl;
    const float dt = nl.DT;
    for (int k = 1; k <= n; ++k)
        rt.q_lateral(k) = 0.0f;
    const std::size_t nmap = sz(ud::lnumrsl);
    std::vector<double> total(nmap, 0.0), source(nmap, 0.0);
    std::vector<float> delivered(sz(n), 0.0f);

    if (nl.OVRTSWCRT == 0) {
        for (std::size_t r = 0; r < nmap; ++r) {
            const ud::ludrsl_record &c = ud::ludrsl(static_cast<int>(r) + 1);
            for (int g = 1; g <= c.ngrids; ++g) {
                const float p = c.weight(g) * c.cellarea(g) *
                                rt.LANDRUNOFFRT(c.cell_i(g), c.cell_j(g)) / 1000.0f / dt;
                total[r] += p;
                source[r] += p;
            }
        }
        module_mpp_ReachLS::updatelinkv8_mem(source, delivered);
        for (int k = 1; k <= n; ++k)
            rt.accLndRunOff(k) += delivered[sz(k - 1)] * dt;
        std::fill(source.begin(), source.end(), 0.0);
    }
    if (nl.OVRTSWCRT != 0 || nl.SUBRTSWCRT != 0) {
        for (std::size_t r = 0; r < nmap; ++r) {
            const ud::ludrsl_record &c = ud::ludrsl(static_cast<int>(r) + 1);
            for (int g = 1; g <= c.nchgrids; ++g) {
                const float p = c.ch_weight(g) * c.ch_cellarea(g) *
                                rt.qstrmvolrt_step(c.ch_i(g), c.ch_j(g)) / 1000.0f / dt;
                total[r] += p;
                source[r] += p;
            }
        }
        module_mpp_ReachLS::updatelinkv8_mem(source, delivered);
        for (int k = 1; k <= n; ++k)
            rt.accStrmvolrt(k) += delivered[sz(k - 1)] * dt;
    }
    module_mpp_ReachLS::updatelinkv8_mem(total, rt.q_lateral.span().first(sz(n)));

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

    reach_lateral_inflow(rt, nl);

    module_reach_exchange::reach_plan &plan = module_reach_exchange::plan(did);
    // Every process makes this test with the same answer: the plans are built
    // together, at the first call of the domain.
    if (!plan.built)
        module_reach_exchange::reach_plan_ini(did, rt.fromReachList.span(), rt.nFromReach);

    const std::size_t nup = sz(plan.nup);
    std::vector<float> up1(nup, 0.0f), up2(nup, 0.0f), outflow(sz(n), 0.0f);
    std::vector<char> changed(sz(rt.nlakes), 0);
    const std::span<float> q1 = column(rt.qlink, 1, n), q2 = column(rt.qlink, 2, n);
    const int option = nl.CHANNEL_OPTION;

    for (int step = 1; step <= nsteps; ++step) {
        module_reach_exchange::fetch_upstream(plan, q1, q2, up1, up2);
        for (int k = 1; k <= n; ++k) {
            float &out = outflow[sz(k - 1)];
            out = 0.0f;
            const int type = rt.TYPEL(k);
            float qup = 0.0f, quc = 0.0f;
            if (type != module_HYDRO_io::lake_reach) {
                qup = positive_sum(rt.fromReachIndex, k, up1);
                quc = positive_sum(rt.fromReachIndex, k, up2);
            }
            const float ql = rt.q_lateral(k);
            if (type == module_HYDRO_io::lake_outlet_reach) {
                const int m = rt.reachLakeIndex(k);
                if (!live_lake(rt, m))
                    continue;
                levelpool(m, qup, quc, out, ql, dtrt, rt.resht(m), rt.LkArea(m), rt.WeirE(m),
                          rt.LkMxE(m), rt.WeirC(m), rt.WeirL(m), rt.OrificeE(m), rt.OrificeC(m),
                          rt.OrificeA(m));
                rt.qlakei(m) = quc;
                rt.qlakeo(m) = out;
                changed[sz(m - 1)] = 1;
            } else if (option == 1) {
                // The lateral inflow enters at both ends of the sub-step.
                out = musking(k, qup + ql, quc + ql, q1[sz(k - 1)], dtrt, rt.MusK(k), rt.MusX(k));
            } else if (option == 2) {
                submuskingcunge(out, rt.velocity(k), k, qup, quc, q1[sz(k - 1)], ql, dtrt, rt.So(k),
                                rt.CHANLEN(k), rt.MannN(k), rt.ChSSlp(k), rt.Bw(k));
            } else {
                hydro_stop("drive_CHANNEL");
            }
        }
        for (int k = 1; k <= n; ++k) {
            const std::size_t i = sz(k - 1);
            if (rt.TYPEL(k) == module_HYDRO_io::lake_reach) {
                q1[i] = q2[i];
            } else {
                q1[i] = outflow[i];
                q2[i] = outflow[i];
            }
        }
    }

    // Only the process holding a lake's outlet reach advances it, so the
    // state after the last sub-step is that process's: one merge per call,
    // of the changed lakes only. Every process reaches it.
    std::vector<int> changed_list;
    for (int m = 1; m <= rt.nlakes; ++m)
        if (changed[sz(m - 1)] != 0)
            changed_list.push_back(m);
    if (rt.nlakes > 0)
        module_reach_exchange::merge_changed_lakes(changed_list, rt.qlakeo.span(), rt.qlakei.span(),
                                                   rt.resht.span());

    if (rt.rstFlag == 1)
        rt.rstFlag = 2;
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
