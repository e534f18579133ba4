// module_HYDRO_drv: one routing step (hydro_exe), its groundwater and
// channel parts, and the output and restart schedule (hydro_out).
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_date_utils_rt.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_cpl_tavren.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/Vimo_distr_routing.hpp"
#include "model/routing/module_GW_baseflow.hpp"
#include "model/routing/module_channel_routing_grid.hpp"
#include "model/routing/module_channel_routing_reach.hpp"
#include "model/routing/module_gw_gw2d.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace module_HYDRO_drv {

namespace mpp = module_mpp_land;
namespace svc = driver_services;
using module_gw_gw2d_data::gw2d;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;
using tavren::msg_line;
using tavren::msg_record;

namespace {

std::string trimmed(const std::string &s) {
    std::string_view v = tavren::trim_trailing(s);
    while (!v.empty() && v.back() == '\0')
        v.remove_suffix(1);
    return std::string(v);
}

// nint: halves away from zero.
int nint(double x) {
    return static_cast<int>(std::lround(x));
}

// Work fields of the grid channel call, kept between steps: the groundwater
// head in 4-byte reals, the exchange field standing in without the
// two-dimensional model, and the routing-grid field the drivers do not read.
// Sized to the domain at first use; the drivers read the head and write the
// exchange only with that model, so the zero fields stay zero.
struct ChannelWork {
    Array2<float> head, qgw, unread;
};
ChannelWork channel_work;

Array2<float> &zero_field(Array2<float> &a, int ni, int nj) {
    if (!a.allocated() || a.extent(1) != ni || a.extent(2) != nj) {
        a.allocate(ni, nj);
        a.fill(0.0f);
    }
    return a;
}

void copy_or_release(Array2<float> &dst, const Array2<float> &src) {
    if (src.allocated())
        dst = src;
    else
        dst.deallocate();
}

// Record index of the output at olddate, in model steps DT: the channel
// points' time is trunc(DT) x index seconds since the since-date, labelled
// one output interval after the state they hold. It is taken from the dates
// and not from the output count his_out_counts: the count of a restarted run
// goes on from outputs made under the OUT_DT of the run that wrote the
// restart (the file does not record it), so an index of count x OUT_DT put
// every time hours off once OUT_DT changed at a restart. Without a break the
// two agree: olddate lies (count - 1) output intervals after the start.
int output_record(const module_namelist::nlst_rt_record &nl) {
    int elapsed = 0;
    module_date_utils_rt::geth_idts(nl.olddate.substr(0, 19), nl.sincedate.substr(0, 19), elapsed);
    if (60.0f * nl.OUT_DT > nl.DT)
        return static_cast<int>((elapsed + 60.0 * nl.OUT_DT) / nl.DT);
    return nint(elapsed / static_cast<double>(nl.DT)) + 1; // an output every step
}

} // namespace

void hydro_time_adv(int did) {
    auto &nl = nlst_rt(did);
    if (mpp::my_id == mpp::io_id) {
        std::string nd(19, ' ');
        module_date_utils_rt::geth_newdate(nd, nl.olddate.substr(0, 19), nint(nl.DT));
        nl.olddate = nd;
    }
    // Every process takes the I/O process's date before the schedule.
    mpp::mpp_land_bcast_char(19, nl.olddate);
}

void drivechannelrouting(int did) {
    auto &nl = nlst_rt(did);
    auto &rt = rt_domain(did);
    if (nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2) {
        if (nl.UDMP_OPT == 1) {
            module_channel_routing::drive_channel_rsl(did);
        } else {
            // The grid drivers take the head in 4-byte reals; without the
            // two-dimensional model they see a zero field they do not read.
            const bool gw = nl.GWBASESWCRT == 3;
            Array2<float> &head = zero_field(channel_work.head, rt.ixrt, rt.jxrt);
            if (gw) {
                const auto &g = gw2d(did);
                for (int j = 1; j <= rt.jxrt; ++j)
                    for (int i = 1; i <= rt.ixrt; ++i)
                        head(i, j) = static_cast<float>(g.HEAD(i, j));
            }
            Array2<float> &qgw =
                gw ? gw2d(did).QGW_CHANRT : zero_field(channel_work.qgw, rt.ixrt, rt.jxrt);
            const Array2<float> &unread = zero_field(channel_work.unread, rt.ixrt, rt.jxrt);
            if (nl.UDMP_OPT == -1) {
                module_channel_routing::drive_grid_mus(
                    rt.LATITUDE, rt.LONGITUDE, rt.ixrt, rt.jxrt, nl.SUBRTSWCRT,
                    rt.lake_inflort_step, rt.qstrmvolrt_step, rt.to_node, rt.from_node, rt.TYPEL,
                    rt.order, 0, rt.nlinks, rt.ch_node, rt.CHANNELGRID, rt.LINKID, rt.LAKEGRID,
                    nl.DT, nl.DTCT, nl.DTRT_CH, rt.qlink, rt.hlink, rt.TOPOGRAPHY, rt.CHANLEN,
                    rt.MannN, rt.So, rt.ChSSlp, rt.Bw, rt.resht, rt.LkArea, rt.LkMxE, rt.WeirE,
                    rt.WeirC, rt.WeirL, rt.OrificeC, rt.OrificeA, rt.OrificeE, rt.node_elev,
                    rt.cvol, rt.nlakes, rt.qlakei, rt.qlakeo, rt.LAKENODE, rt.dist, rt.QINFLOWBASE,
                    rt.chanxi, rt.chanyj, nl.CHANNEL_OPTION, 0, rt.node_area, rt.hlink2d, unread,
                    nl.OVERBANK, rt.streamflowMax, 0, rt.lake_local, rt.node_map, 0, rt.own_nodes,
                    rt.nown_nodes, nl.GWBASESWCRT, head, qgw, nl.GWCHANCONDSW, nl.GWCHANCONDCONSTIN,
                    nl.GWCHANCONDCONSTOUT, rt.velocity);
            } else {
                module_channel_routing::drive_grid_rt(
                    rt.LATITUDE, rt.LONGITUDE, rt.ixrt, rt.jxrt, nl.SUBRTSWCRT,
                    rt.lake_inflort_step, rt.qstrmvolrt_step, rt.to_node, rt.from_node, rt.TYPEL,
                    rt.order, 0, rt.nlinks, rt.ch_node, rt.CHANNELGRID, rt.LINKID, rt.LAKEGRID,
                    nl.DT, nl.DTCT, nl.DTRT_CH, rt.qlink, rt.hlink, rt.TOPOGRAPHY, rt.CHANLEN,
                    rt.MannN, rt.So, rt.ChSSlp, rt.Bw, rt.resht, rt.LkArea, rt.LkMxE, rt.WeirE,
                    rt.WeirC, rt.WeirL, rt.OrificeC, rt.OrificeA, rt.OrificeE, rt.node_elev,
                    rt.cvol, rt.nlakes, rt.qlakei, rt.qlakeo, rt.LAKENODE, rt.dist, rt.QINFLOWBASE,
                    rt.chanxi, rt.chanyj, nl.CHANNEL_OPTION, 0, rt.node_area, rt.hlink2d, unread,
                    nl.OVERBANK, rt.streamflowMax, 0, rt.lake_local, rt.node_map, 0, rt.own_nodes,
                    rt.nown_nodes, nl.GWBASESWCRT, head, qgw, nl.GWCHANCONDSW, nl.GWCHANCONDCONSTIN,
                    nl.GWCHANCONDCONSTOUT);
            }
        }
        if (nl.GWBASESWCRT == 3 && nl.GWCHANCONDSW == 1) {
            auto &g = gw2d(did);
            for (int j = 1; j <= g.jx; ++j)
                for (int i = 1; i <= g.ix; ++i)
                    g.HEAD(i, j) -=
                        static_cast<double>(g.QGW_CHANRT(i, j)) * g.dt / g.dx / g.dx / g.POR(i, j);
        }
    }
    // Every process refreshes the channel depths of its halo in every step.
    mpp::mpp_land_com_real(rt.hlink2d.span(), rt.ixrt, rt.jxrt, mpp::halo_copy);
}

void driveGwBaseflow(int did, bool runoff_in_reaches) {
    auto &nl = nlst_rt(did);
    auto &rt = rt_domain(did);
    if (nl.GWBASESWCRT <= 0)
        return;
    if (nl.GWBASESWCRT == 3) {
        auto &g = gw2d(did);
        if (nl.GWSOILCPL > 0)
            module_gw_gw2d::gwsoilflux(did);
        g.GwExcess.fill(0.0f);
        module_gw_gw2d::gwstep(g.ix, g.jx, g.dx, g.LTYPE, g.ELEV, g.BOTELV, g.HC, g.POR, g.HEAD,
                               g.NEWHEAD, g.CONVGW, g.GwExcess, g.dt);
        g.HEAD = g.NEWHEAD;
        for (int j = 1; j <= rt.jxrt; ++j)
            for (int i = 1; i <= rt.ixrt; ++i)
                rt.sfcheadsubrt(i, j) += 1000.0f * g.GwExcess(i, j);
        module_gw_gw2d::aggregateqsgw(did);
        g.gw_steps += 1;
        return;
    }
    const Array2<float> area_lsm = plane(rt.dist_lsm, 9), area_rt = plane(rt.dist, 9);
    if (nl.UDMP_OPT == 1) {
        module_GW_baseflow::simp_gw_buck_nhd(
            rt.ix, rt.jx, rt.ixrt, rt.jxrt, rt.numbasns, nl.AGGFACTRT, nl.DT, rt.infxswgt,
            rt.infxsrt, rt.soldrain, area_rt, area_lsm, rt.gw_buck_coeff, rt.gw_buck_exp,
            rt.gw_buck_zmax, nl.GWBASESWCRT, runoff_in_reaches ? 1 : nl.OVRTSWCRT, rt.basns_area,
            rt.gw_buck_found, rt.z_gwsubbas, rt.gw_inflow, rt.gw_outflow);
    } else if (rt.gwbas_rt_flag > 0) {
        msg_line("called bucket model from tavren.exe interface..... ");
        Array2<float> drain(rt.ixrt, rt.jxrt);
        drain.fill(0.0f);
        runoffdisag_blocks(rt.soldrain, drain, area_lsm, area_rt, rt.infxswgt, nl.AGGFACTRT, rt.ix,
                           rt.jx, mpp::left_id >= 0 ? 1 : 0, mpp::down_id >= 0 ? 1 : 0);
        // Every process fills its neighbours' halo of the spread drainage.
        mpp::mpp_land_com_real(drain.span(), rt.ixrt, rt.jxrt, mpp::halo_copy);
        module_GW_baseflow::simp_gw_buck_dh(
            rt.ixrt, rt.jxrt, rt.numbasns, rt.gnumbasns, rt.basnsInd, rt.gw_strm_msk_lind,
            rt.ct_gwsubbas, rt.dist, nl.DT, rt.gw_buck_coeff, rt.gw_buck_exp, rt.gw_buck_zmax,
            nl.GWBASESWCRT, drain, rt.gwbas_msk_rt, nl.DXRT, rt.z_gwsubbas, rt.gw_inflow,
            rt.gw_outflow, rt.QINFLOWBASE);
    } else {
        msg_line("called bucket model from zom_hydro.exe interface..... ");
        module_GW_baseflow::simp_gw_buck(
            rt.ix, rt.jx, rt.ixrt, rt.jxrt, rt.numbasns, rt.gnumbasns, rt.basns_area, rt.basnsInd,
            rt.gw_strm_msk_lind, rt.gwbas_msk, rt.infxsrt, rt.soldrain, rt.ct_gwsubbas, rt.dist,
            nl.DT, rt.gw_buck_coeff, rt.gw_buck_exp, rt.gw_buck_zmax, nl.GWBASESWCRT, nl.OVRTSWCRT,
            rt.z_gwsubbas, rt.gw_inflow, rt.gw_outflow, rt.QINFLOWBASE);
    }
    if (nl.OUTPUT_GW == 2)
        svc::output_gw_diag(did);
}

void basin_runoff_to_channels(int did, const Array2<float> &factor) {
    auto &rt = rt_domain(did);
    const int n = rt.gnumbasns;
    // Per basin, the volume of the runoff (mm x m2), summed over the whole
    // domain onto its channel cells, and the area of its channel cells; each
    // channel cell then takes the basin's volume over that area as its depth,
    // so the basin's runoff reaches its channel cells once, shared by area.
    const Array2<float> area = plane(rt.dist, 9);
    Array2<float> volume(rt.ixrt, rt.jxrt);
    for (std::size_t k = 0; k < volume.size(); ++k)
        volume.flat(k) = rt.LANDRUNOFFRT.flat(k) * factor.flat(k) * area.flat(k);
    // Collective, on every process in this order.
    svc::lndrt2river(volume, rt.qstrmvolrt, rt.CHANNELGRID, rt.basn_msk, rt.ixrt, rt.jxrt, n);

    // Own cells: the channel area (first n) and the cell count (last n) of
    // each basin, summed over every process in 8-byte reals.
    const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? rt.ixrt - 1 : rt.ixrt;
    const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? rt.jxrt - 1 : rt.jxrt;
    std::vector<double> sums(static_cast<std::size_t>(2 * std::max(n, 0)), 0.0);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int id = rt.basn_msk(i, j);
            if (id < 1 || id > n)
                continue;
            if (rt.CHANNELGRID(i, j) >= -1)
                sums[static_cast<std::size_t>(id - 1)] += area(i, j);
            sums[static_cast<std::size_t>(n + id - 1)] += 1.0;
        }
    // Every process takes part: the totals decide the stop below everywhere.
    if (n > 0)
        mpp::sum_real8(sums, 2 * n);
    std::ostringstream without;
    int count = 0;
    for (int b = 1; b <= n; ++b)
        if (sums[static_cast<std::size_t>(n + b - 1)] > 0.0 &&
            !(sums[static_cast<std::size_t>(b - 1)] > 0.0) && ++count <= 10)
            without << ' ' << b;
    if (count > 0) {
        std::ostringstream m;
        m << "basin_runoff_to_channels: " << count << " basin(s) of basn_msk in "
          << tavren::trim_trailing(nlst_rt(did).GEO_FINEGRID_FLNM)
          << " hold no channel cell (CHANNELGRID >= -1), so their runoff would reach no channel "
             "with OVRTSWCRT and SUBRTSWCRT 0; basins"
          << without.str() << (count > 10 ? " ..." : "");
        hydro_stop(m.str());
    }
    for (std::size_t k = 0; k < volume.size(); ++k) {
        const int id = rt.basn_msk.flat(k);
        if (rt.CHANNELGRID.flat(k) >= -1 && id >= 1 && id <= n)
            rt.qstrmvolrt.flat(k) =
                static_cast<float>(rt.qstrmvolrt.flat(k) / sums[static_cast<std::size_t>(id - 1)]);
    }
}

void hydro_exe(int did, const Array2<float> *factor, int FORCINGOPT,
               const Array2<float> *forcingMask) {
    auto &nl = nlst_rt(did);
    auto &rt = rt_domain(did);
    if (nl.OUTSTATIC == 1)
        svc::zorv_output_staticdata_drv();
    nl.OVRTSWCRT = nl.OVRTSWCRT0;
    if (nl.SUBRTSWCRT == 0 && nl.OVRTSWCRT == 0 && nl.CHANRTSWCRT == 0) {
        msg_line("Warning: No hydro functions called. ");
        return;
    }
    // The routing of the step adds the water that reaches channels and lakes
    // to fields emptied here, so the step's inflow is handed to the channel
    // drivers as gathered; the accumulations (qstrmvolrt, the output and
    // restart field, and lake_inflort) take it after the routing. Taken as the
    // difference of the accumulations in 4-byte reals, the step's inflow
    // depended on how much had gathered since the last output, so a run
    // restarted between two outputs differed from the run without a break,
    // and the lake inflow, never cleared, lost ever more of its digits.
    copy_or_release(rt.qstrmvolrt_start, rt.qstrmvolrt);
    copy_or_release(rt.lake_inflort_start, rt.lake_inflort);
    for (Array2<float> *a : {&rt.qstrmvolrt, &rt.lake_inflort})
        if (a->allocated())
            a->fill(0.0f);
    if (nl.waveFlag == 1)
        svc::waveobsin_drv(nl.olddate);
    if (mpp::my_id == mpp::io_id)
        msg_record("******* current date is ", nl.olddate);
    const bool terrain = nl.SUBRTSWCRT != 0 || nl.OVRTSWCRT != 0;
    // Whether this step's surface runoff is spread into LANDRUNOFFRT, which a
    // reach network with overland routing off takes straight into its
    // reaches: the reach buckets then take the soil drainage alone, or the
    // surface runoff would reach the channels twice.
    const bool land_runoff =
        factor ? !terrain && nl.RIVER2LAND != 1 : nl.OVRTSWCRT == 0 && nl.UDMP_OPT == 1;
    if (factor) {
        if (terrain || nl.RIVER2LAND == 1) {
            msg_line("qqxx check called from tavren.exe  with routing");
            svc::disaggregateDomain_drv(did);
            Vimo_distr_routing::add_ponded_water(did);
            svc::drv_waterbacc(did, "sfcheadsubrt_in");
        } else {
            msg_record("qqxx check called from tavren.exe  without routing", FORCINGOPT);
            tavrendissag(did, FORCINGOPT, forcingMask, *factor);
            basin_runoff_to_channels(did, *factor);
            svc::drv_waterbacc(did, "landrunoffrt");
        }
    } else {
        // The ponded water of the previous step joins this step's input on
        // this path too, or it would vanish between steps.
        if (terrain) {
            svc::disaggregateDomain_drv(did);
            Vimo_distr_routing::add_ponded_water(did);
        }
        if (nl.OVRTSWCRT == 0 && nl.UDMP_OPT == 1)
            runoffdisag(rt.infxsrt, rt.LANDRUNOFFRT, plane(rt.dist_lsm, 9), plane(rt.dist, 9),
                        rt.infxswgt, nl.AGGFACTRT, rt.ix, rt.jx);
    }
    if (rt.nlakes > 0)
        svc::zorv_update_lake_sfch_drv();
    if (nl.SUBRTSWCRT != 0) {
        msg_line(" called SubsurfaceRouting_drv ");
        svc::SubsurfaceRouting_drv(did);
    }
    if (nl.OVRTSWCRT != 0)
        svc::overlandrouting_drv(did);
    // The step's channel and lake inflow as the routing gathered it, then
    // added to the accumulations.
    if (rt.qstrmvolrt.allocated()) {
        rt.qstrmvolrt_step = rt.qstrmvolrt;
        for (std::size_t k = 0; k < rt.qstrmvolrt.size(); ++k)
            rt.qstrmvolrt.flat(k) = rt.qstrmvolrt_start.flat(k) + rt.qstrmvolrt_step.flat(k);
    }
    if (nl.DABE == 1)
        svc::zorv_da_obsin(nl.olddate);
    if (rt.lake_inflort.allocated()) {
        if (rt.nlakes > 0)
            rt.lake_inflort_step = rt.lake_inflort;
        for (std::size_t k = 0; k < rt.lake_inflort.size(); ++k)
            rt.lake_inflort.flat(k) += rt.lake_inflort_start.flat(k);
    }
    if (nl.GWBASESWCRT > 0)
        driveGwBaseflow(did, land_runoff && nl.OVRTSWCRT == 0 && nl.UDMP_OPT == 1);
    if (rt.nlakes > 0)
        svc::zorv_lake_lateral_in_drv();
    drivechannelrouting(did);
    if (nl.TAVRENCPLOPT != 0) {
        drv_tavrecpl1(rt.ixrt, rt.jxrt, factor);
        if (terrain || nl.RIVER2LAND == 1)
            aggregateDomain(did);
        drv_tavrecpl2();
    } else {
        rt.sfcheadrt.fill(0.0f);
        // No land model updates the land-grid soil state here: the routed
        // soil water is carried to the next step through it, or every step
        // would rebuild the same columns and create their excess over
        // saturation again.
        if (nl.SUBRTSWCRT == 1)
            aggregate_soil(did);
    }
    hydro_time_adv(did);
    hydro_out(did);
    rt.soldrain.fill(0.0f);
    if (nl.SUBRTSWCRT != 0 && rt.QSUBRT.allocated())
        rt.QSUBRT.fill(0.0f);
    if (nl.OVRTSWCRT == 0)
        rt.sfcheadrt.fill(0.0f);
}

// ---- output and restart schedule ----

std::string restart_name(const std::string &olddate, const std::string &hgrid, int proc) {
    std::ostringstream name;
    name << "HYDRO_RST." << olddate.substr(0, 16) << "_DOMAIN" << trimmed(hgrid);
    if (proc >= 0)
        name << '.' << proc;
    return name.str();
}

void hydro_rst_out(int did) {
    auto &nl = nlst_rt(did);
    auto &rt = rt_domain(did);
    int flag = -99;
    if (mpp::my_id == mpp::io_id) {
        const double interval = nl.DT > 60.0f * nl.RST_DT ? nl.DT : 60.0 * nl.RST_DT;
        std::string rdate(19, ' ');
        module_date_utils_rt::geth_newdate(rdate, nl.startdate.substr(0, 19),
                                           nint(interval * rt.rst_counts));
        const std::string od = nl.olddate.substr(0, 19);
        if (nl.RST_DT > 0.0f && rdate == od) {
            flag = 99;
            rt.rst_counts += 1;
        }
        if (nl.RST_DT <= 0.0f && od.substr(8, 2) == "01" && od.substr(11, 2) == "00" &&
            od.substr(14, 2) == "00" && od.substr(17, 2) == "00")
            flag = 99;
    }
    // Every process learns the I/O process's restart decision.
    mpp::mpp_land_bcast_int1(flag);
    if (flag != 99)
        return;
    if (nl.RST_BI_OUT == 1) {
        std::string d16 = nl.olddate.substr(0, 16);
        // The per-process names share the I/O process's date.
        mpp::mpp_land_bcast_char(16, d16);
        svc::restart_out_bi(restart_name(d16, nl.hgrid, mpp::my_id), did);
    } else {
        msg_record("restart output time at ", nl.olddate.substr(0, 16));
        svc::restart_out_nc(restart_name(nl.olddate, nl.hgrid), did);
    }
}

void hydro_out(int did) {
    auto &nl = nlst_rt(did);
    auto &rt = rt_domain(did);
    int oflag = -99;
    // A file of an earlier output time that failed on its way to the disk
    // stops the run here, naming it.
    svc::settle_outputs(false);
    if (mpp::my_id == mpp::io_id) {
        std::string odate(19, ' ');
        module_date_utils_rt::geth_newdate(odate, nl.startdate.substr(0, 19),
                                           nint(60.0 * nl.OUT_DT * rt.out_counts));
        msg_record("check output date: olddate, out_date ", nl.olddate.substr(0, 19), odate,
                   nl.OUT_DT);
        if (odate == nl.olddate.substr(0, 19)) {
            msg_record("output hydrology at time : ", nl.olddate.substr(0, 19));
            oflag = 99;
        }
    }
    // Every process learns the I/O process's output decision.
    mpp::mpp_land_bcast_int1(oflag);
    hydro_rst_out(did);
    if (oflag != 99)
        return;
    rt.out_counts += 1;
    rt.his_out_counts += 1;
    int record = 0;
    if (mpp::my_id == mpp::io_id)
        record = output_record(nl);
    // Every process takes the I/O process's index: the since-date of a
    // netCDF restart is known there only.
    mpp::mpp_land_bcast_int1(record);
    if (mpp::my_id == mpp::io_id && !trimmed(nl.RESTART_FILE).empty() &&
        nl.startdate.substr(0, 19) == nl.olddate.substr(0, 19))
        msg_record("qqqqxxx restart_file = ", trimmed(nl.RESTART_FILE));
    svc::floodmsk2d_diag();
    if (nl.LSMOUT_DOMAIN == 1) {
        const std::string &d = nl.olddate;
        svc::output_lsm(d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) +
                            d.substr(14, 2) + ".LSMOUT_DOMAIN" + trimmed(nl.hgrid),
                        did);
    }
    if (nl.SUBRTSWCRT <= 0 && nl.OVRTSWCRT <= 0 && nl.CHANRTSWCRT <= 0)
        return;
    if (nl.RTOUT_DOMAIN == 1) {
        if (nl.DOMAIN_MSK_OPT == 1)
            for (std::size_t k = 0; k < rt.sfcheadsubrt.size(); ++k)
                if (rt.basn_msk.flat(k) < 0)
                    rt.sfcheadsubrt.flat(k) = 0.0f;
        svc::output_rt(did);
    }
    if (nl.GWBASESWCRT == 3 && nl.OUTPUT_GW == 1)
        svc::sub_output_gw(did);
    if (nl.CHANRTSWCRT != 1 && nl.CHANRTSWCRT != 2)
        return;
    if (rt.nlakes > 0)
        svc::zorv_output_lake_drv(nl.olddate, rt.nlakes);
    switch (nl.CHRTOUT_DOMAIN) {
    case 1:
        svc::zorv_mpp_output_chrt_drv();
        break;
    case 2:
        svc::mpp_output_chrt(did, record);
        break;
    case 3:
        svc::mpp_output_chrt2(did, record);
        break;
    default:
        break;
    }
    if (nl.CHRTOUT_GRID == 1)
        svc::mpp_output_chrtgrd(did);
    rt.qstrmvolrt.fill(0.0f);
    if (rt.nlakes > 0) {
        if (nl.OUTLAKE == 1)
            svc::mpp_output_lakes(did, record);
        else if (nl.OUTLAKE == 2)
            svc::mpp_output_lakes2(did, record);
    }
    // The interval's overbank flags start again; the bank overflow is water
    // on its way back to the land and stays.
    if (nl.OVERBANK > 0 && rt.chFloodMsk.allocated())
        rt.chFloodMsk.fill(0);
}

void hydro_rst_in(int did) {
    auto &nl = nlst_rt(did);
    auto &rt = rt_domain(did);
    int flag = -1;
    if (mpp::my_id == mpp::io_id && !trimmed(nl.RESTART_FILE).empty()) {
        flag = 99;
        rt.rstFlag = 99;
    }
    // Every process learns whether the I/O process has a restart to read.
    mpp::mpp_land_bcast_int1(flag);
    nl.sincedate = nl.startdate.substr(0, 19);
    if (flag != 99)
        return;
    rt.sfcheadrt.fill(0.0f);
    if (nl.RST_BI_IN == 1)
        svc::restart_in_bi(trimmed(nl.RESTART_FILE), did);
    else
        svc::restart_in_nc(trimmed(nl.RESTART_FILE), did);
}

} // namespace module_HYDRO_drv
