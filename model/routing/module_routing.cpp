// module_routing: initial routing states (setinivalue) and the channel
// parameter tables by stream order.
#include "model/routing/module_routing.hpp"

#include <algorithm>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_lakes.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_channel_routing_reach.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace module_routing {

std::array<float, max_stream_orders> botwid{};
std::array<float, max_stream_orders> hlink_init{};
std::array<float, max_stream_orders> chan_ss{};
std::array<float, max_stream_orders> chmann{};

void clear_state() {
    botwid.fill(0.0f);
    hlink_init.fill(0.0f);
    chan_ss.fill(0.0f);
    chmann.fill(0.0f);
}

namespace {

using module_RT_data::rt_domain_record;

// The order that nodes of order 0 or less take their missing values from.
constexpr int default_order = 5;

// Table entry of stream order o (1..max_stream_orders).
float entry(const std::array<float, max_stream_orders> &table, int o) {
    return table[static_cast<std::size_t>(o - 1)];
}

// "channel node k", with its cell of the routing grid (STREAMORDER's) where
// the node has one, so that the user can find it on any process count.
std::string node_place(const rt_domain_record &rt, int k) {
    std::string text = "channel node " + std::to_string(k);
    if (rt.chanxi.allocated() && rt.chanyj.allocated() && k <= rt.chanxi.extent(1) &&
        k <= rt.chanyj.extent(1) && rt.chanxi(k) > 0 && rt.chanyj(k) > 0)
        text += " at cell (" + std::to_string(module_mpp_land::local_startx_rt + rt.chanxi(k) - 1) +
                ", " + std::to_string(module_mpp_land::local_starty_rt + rt.chanyj(k) - 1) + ")";
    return text;
}

void grid_channel_states(rt_domain_record &rt) {
    for (int k = 1; k <= rt.nlinks; ++k) {
        const int o = rt.order(k);
        // Orders beyond the tables have no row: reading past them gave
        // arbitrary channel geometry.
        if (o > max_stream_orders)
            hydro_stop("setinivalue: stream order " + std::to_string(o) + " of " +
                       node_place(rt, k) + " exceeds the " + std::to_string(max_stream_orders) +
                       " rows of the channel parameter tables (CHANPARM.TBL)");
        if (o >= 1) {
            rt.Bw(k) = entry(botwid, o);
            rt.ChSSlp(k) = entry(chan_ss, o);
            rt.MannN(k) = entry(chmann, o);
            rt.hlink(k) = entry(hlink_init, o);
        } else {
            if (rt.Bw(k) == 0.0f)
                rt.Bw(k) = entry(botwid, default_order);
            if (rt.ChSSlp(k) == 0.0f)
                rt.ChSSlp(k) = entry(chan_ss, default_order);
            if (rt.MannN(k) == 0.0f)
                rt.MannN(k) = entry(chmann, default_order);
            rt.hlink(k) = entry(hlink_init, default_order);
        }
        // A side slope of 0 makes the volume infinite (or NaN at depth 0).
        if (rt.ChSSlp(k) == 0.0f)
            hydro_stop("setinivalue: channel side slope ChSSlp is 0 for stream order " +
                       std::to_string(o) + " of " + node_place(rt, k) +
                       " (CHANPARM.TBL): the initial channel volume is undefined");
        rt.cvol(k) = (rt.Bw(k) + rt.hlink(k) / rt.ChSSlp(k)) * rt.hlink(k) * rt.CHANLEN(k);
    }
}

// The cold-start level of lake m: the orifice plus the initial fraction ifd
// of the way from the orifice to LkMxE.
double initial_level(const rt_domain_record &rt, int m) {
    return rt.OrificeE(m) + (rt.LkMxE(m) - rt.OrificeE(m)) * rt.ifd(m);
}

// Levels of the lakes that an own outlet reach names; named(m - 1) is set
// for each.
void reach_lake_levels(rt_domain_record &rt, std::vector<int> &named) {
    const int nlakes = rt.nlakes;
    // Lakes by identifier, every lake of an identifier in lake order, so a
    // million reaches and many lakes match in one pass.
    std::unordered_map<int, std::vector<int>> lakes_of;
    for (int m = 1; m <= nlakes; ++m)
        lakes_of[rt.lake_id(m)].push_back(m);
    for (int k = 1; k <= rt.nlinksl; ++k) {
        if (rt.TYPEL(k) != module_HYDRO_io::lake_outlet_reach)
            continue;
        const auto it = lakes_of.find(rt.link(k));
        if (it == lakes_of.end())
            continue;
        for (const int m : it->second) {
            rt.resht(m) = initial_level(rt, m);
            named[static_cast<std::size_t>(m - 1)] = 1;
        }
    }
}

// One warning line on the I/O process listing the routed lakes (not
// disabled) that no outlet reach named: they keep the level they had (0 m
// at a cold start) and fill from there. named: summed over the processes.
void warn_unnamed_lakes(const rt_domain_record &rt, const std::vector<int> &named) {
    if (module_mpp_land::my_id != module_mpp_land::io_id)
        return;
    std::ostringstream list;
    int count = 0;
    for (int m = 1; m <= rt.nlakes; ++m) {
        const bool disabled = rt.lake_outlet.allocated() &&
                              static_cast<int>(rt.lake_outlet.size()) >= m &&
                              rt.lake_outlet(m) == module_HYDRO_io::no_outlet;
        if (named[static_cast<std::size_t>(m - 1)] > 0 || disabled)
            continue;
        if (++count <= 20)
            list << ' ' << m << " (lake_id " << rt.lake_id(m) << ", level " << rt.resht(m) << ')';
    }
    if (count > 0)
        tavren::msg_line("Warning: " + std::to_string(count) +
                         " lakes are named by no outlet reach (lake_id against the outlet reach's "
                         "link) and keep their level instead of the initial fraction ifd:" +
                         list.str() + (count > 20 ? " ..." : ""));
}

void zero(tavren::Array2<float> &a) {
    a.fill(0.0f);
}

} // namespace

void setinivalue(int did) {
    rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);

    if (nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2) {
        if (nl.CHANNEL_OPTION == 3) {
            // Collective: every process reads the same configuration.
            module_vimo_chan_param_init_rt::mpp_chan_parm_init(botwid, hlink_init, chan_ss, chmann);
            grid_channel_states(rt);
            module_RT::readchnc_drv();
            // Grid lakes start as reach lakes do. At 0.8 x LkMxE, a lake a few
            // hundred metres above the datum started tens of metres below its
            // orifice and swallowed its inflow for days releasing nothing.
            for (int m = 1; m <= rt.nlakes; ++m)
                rt.resht(m) = initial_level(rt, m);
        } else {
            // Only the I/O process's copy is compared against in the merge.
            const std::vector<double> entry_levels(rt.resht.begin(), rt.resht.end());
            std::vector<int> named(static_cast<std::size_t>(std::max(rt.nlakes, 0)), 0);
            reach_lake_levels(rt, named);
            module_RT::readchnc_drv();
            // Collective: every process reaches them with the same channel option.
            module_mpp_land::updatelake_seq_real8(rt.resht, rt.nlakes, entry_levels);
            if (rt.nlakes > 0) {
                module_mpp_land::sum_int1d(named, rt.nlakes);
                warn_unnamed_lakes(rt, named);
            }
            // Collective: every process reaches it with the same options.
            if (nl.CHANNEL_OPTION == 1 && nl.UDMP_OPT == 1)
                module_channel_routing::check_muskingum_coefficients(did);
        }
    }

    const float cells = static_cast<float>(nl.AGGFACTRT * nl.AGGFACTRT);
    rt.infxswgt.fill(1.0f / cells);
    if (nl.SUBRTSWCRT == 1) {
        rt.sh2owgt.fill(1.0f);
        rt.SOLDEPRT.fill(-nl.ZSOIL8(nl.NSOIL));
        zero(rt.QSUBBDRYRT);
        zero(rt.QSUBRT);
        zero(rt.ZWATRT);
    }
    for (auto *a : {&rt.qstrmvolrt, &rt.QBDRYRT, &rt.sfcheadsubrt, &rt.sfcheadcplrt, &rt.infxsubrt,
                    &rt.DHRT, &rt.lake_inflort, &rt.soldrain, &rt.infxsrt2, &rt.QINFLOWBASE,
                    &rt.chanflow2d, &rt.hlink2d})
        zero(*a);
}

} // namespace module_routing
