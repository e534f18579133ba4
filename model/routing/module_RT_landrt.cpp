// module_RT: the routing set-up of a domain (LandRT_ini), its switch check,
// the reach lists, the groundwater set-up and the channel-cell count per
// basin (pix_ct_1).
#include <algorithm>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_UDMAP.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/io/module_HYDRO_io_chrouting.hpp"
#include "model/io/module_HYDRO_io_groundwater.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/module_RT.hpp"
#include "model/routing/module_gw_gw2d.hpp"
#include "model/routing/module_routing.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

namespace module_RT {

namespace {

namespace mpp = module_mpp_land;
using module_namelist::nlst_rt_record;
using module_RT_data::rt_domain_record;

std::string trimmed(const std::string &s) {
    return std::string(tavren::trim_trailing(s));
}

std::string key(const char *name, int value) {
    return std::string(name) + " = " + std::to_string(value);
}

[[noreturn]] void reject(const std::string &what, const std::string &why) {
    hydro_stop("routing set-up: " + what + ": " + why);
}

// The routing-grid reader takes a variable it cannot find as a warning and
// leaves the field at its fill. Two fields no routing run can do without:
// TOPOGRAPHY (without it every slope, steepest-descent target and node
// elevation comes from a flat sheet of fill values) and, with channel
// routing, CHANNELGRID (without it no cell is a channel cell, so the
// overland water never reaches a channel); either way the run would end
// "successfully". The I/O process, which does the reading, stops first. A
// file it cannot open is left to the readers, which report it.
void require_routing_fields(const std::string &file, const nlst_rt_record &nl, bool channels) {
    if (mpp::my_id != mpp::io_id)
        return;
    bool topography = true, channel_grid = true;
    try {
        const tavren::NcFile f = tavren::NcFile::open(file);
        const auto has = [&f](const std::string &name) {
            return f.has_var(name) || f.has_var(name + "_M");
        };
        topography = has("TOPOGRAPHY");
        channel_grid = !channels || has("CHANNELGRID");
    } catch (const tavren::NcError &) {
        return;
    }
    const std::string what = "GEO_FINEGRID_FLNM = '" + file + "'";
    if (!topography)
        reject(what, "the routing-grid file has no variable TOPOGRAPHY (nor TOPOGRAPHY_M), the "
                     "terrain elevation the routing grid cannot do without");
    if (!channel_grid)
        reject(what, "the routing-grid file has no variable CHANNELGRID (nor CHANNELGRID_M), the "
                     "channel cells that channel routing (" +
                         key("CHANRTSWCRT", nl.CHANRTSWCRT) + ") cannot do without");
}

bool own_cell(int i, int j, int nx, int ny) {
    return !((i == 1 && mpp::left_id >= 0) || (i == nx && mpp::right_id >= 0) ||
             (j == 1 && mpp::down_id >= 0) || (j == ny && mpp::up_id >= 0));
}

template <class T> std::span<T> head(tavren::Array1<T> &a, int n) {
    return a.span().first(static_cast<std::size_t>(std::max(0, n)));
}

// Stage 2: the lists of reaches that receive water from this block.
void reach_lists(int did) {
    rt_domain_record &rt = module_RT_data::rt_domain(did);
    const nlst_rt_record &nl = module_namelist::nlst_rt(did);
    const int nx = rt.ixrt, ny = rt.jxrt;
    if (nl.UDMP_OPT == 1) {
        const std::size_t n = static_cast<std::size_t>(nx) * ny;
        module_UDMAP::udmp_ini(rt.gnlinksl, nx, ny, rt.CHANNELGRID, nl.OVRTSWCRT, nl.SUBRTSWCRT,
                               rt.dist.span().subspan(8 * n, n));
    }
    if (nl.CHANNEL_OPTION != 1 && nl.CHANNEL_OPTION != 2)
        return;

    std::vector<int> ids;
    if (nl.UDMP_OPT == 1) {
        for (int k = 1; k <= module_UDMAP::lnumrsl; ++k)
            ids.push_back(module_UDMAP::ludrsl(k).linkid);
    } else {
        // The reaches of the own cells, ascending, each once. A sorted set
        // of the identifiers themselves: link ids need not lie in 1..gnlinks.
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                if (own_cell(i, j, nx, ny) && rt.LINKID(i, j) > 0)
                    ids.push_back(rt.LINKID(i, j));
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    rt.llinkcount = static_cast<int>(ids.size());
    rt.llinkid.allocate(rt.llinkcount);
    for (int k = 1; k <= rt.llinkcount; ++k)
        rt.llinkid(k) = ids[static_cast<std::size_t>(k - 1)];

    tavren::msg_line("check  step ");
    // A repeated identifier marks its cells with its last position.
    std::unordered_map<int, int> position;
    for (int k = 1; k <= rt.llinkcount; ++k)
        position[rt.llinkid(k)] = k;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            if (!own_cell(i, j, nx, ny))
                continue;
            const auto it = position.find(rt.LINKID(i, j));
            if (it != position.end())
                rt.reachIndexRT(i, j) = it->second;
        }

    // Collective: a process without reaches still takes part.
    module_mpp_ReachLS::getlocalindx(rt.gnlinksl, head(rt.link, rt.nlinksl), rt.llinkid);
    module_mpp_ReachLS::gettoind(head(rt.link, rt.nlinksl), head(rt.to_node, rt.nlinksl),
                                 rt.fromReachList, rt.nFromReach, rt.fromReachIndex);
}

template <class T> void create(tavren::Array1<T> &a, int n, T v) {
    a.allocate_bounds({{{1, std::max(0, n)}}}, v);
}

// Stage 4A: one bucket per own reach.
void reach_buckets(int did) {
    rt_domain_record &rt = module_RT_data::rt_domain(did);
    const nlst_rt_record &nl = module_namelist::nlst_rt(did);
    create(rt.gw_outflow, rt.nlinksl, 0.0f);
    if (nl.GWBASESWCRT <= 0)
        return;
    rt.numbasns = rt.nlinksl;
    rt.gnumbasns = rt.gnlinksl;
    const int n = rt.numbasns;
    create(rt.z_gwsubbas, n, 0.05);
    create(rt.gw_buck_found, n, 0);
    create(rt.gw_inflow, n, 0.0f);
    create(rt.ct_gwsubbas, n, 0.0f);
    create(rt.gw_buck_coeff, n, 0.04f);
    create(rt.gw_buck_exp, n, 0.2f);
    create(rt.gw_buck_zmax, n, 0.1f);
    create(rt.basns_area, n, 0.0f);
    // Collective: the file is read on the I/O process and broadcast.
    module_HYDRO_io::readbucket_nhd(trimmed(nl.GWBUCKPARM_FILE), n, rt.gw_buck_coeff,
                                    rt.gw_buck_exp, rt.gw_buck_zmax, head(rt.link, n),
                                    rt.gw_buck_found);
    report_default_reach_buckets(did);
}

// Stage 4B: one bucket per basin present in this block.
void basin_buckets(int did) {
    rt_domain_record &rt = module_RT_data::rt_domain(did);
    const nlst_rt_record &nl = module_namelist::nlst_rt(did);
    rt.gwbas_rt_flag = -99;
    module_HYDRO_io::mpp_read_simp_gw(
        rt.ix, rt.jx, rt.ixrt, rt.jxrt, rt.gwbas_msk, trimmed(nl.GWBASMSKFIL), rt.gw_strm_msk,
        rt.numbasns, rt.CHANNELGRID, nl.AGGFACTRT, rt.gwbas_msk_rt, rt.gwbas_rt_flag);
    if (rt.gwbas_rt_flag == 99)
        module_HYDRO_io::simp_gw_ind_full(rt.ixrt, rt.jxrt, rt.gwbas_msk_rt, rt.numbasns,
                                          rt.gnumbasns, rt.basnsInd);
    else
        module_HYDRO_io::simp_gw_ind(rt.ix, rt.jx, rt.gwbas_msk, rt.numbasns, rt.gnumbasns,
                                     rt.basnsInd);
    // Collective: every process registers its count, none or not.
    module_mpp_GWBUCKET::collectSizeInd(rt.numbasns);
    module_HYDRO_io::get_gw_strm_msk_lind(rt.ixrt, rt.jxrt, rt.gw_strm_msk, rt.numbasns,
                                          rt.basnsInd, rt.gw_strm_msk_lind);
    const int n = rt.numbasns;
    create(rt.gw_outflow, n, 0.0f);
    create(rt.gw_inflow, n, 0.0f);
    create(rt.z_gwsubbas, n, 1.0);
    create(rt.ct_gwsubbas, n, 0.0f);
    create(rt.gw_buck_coeff, n, 0.0f);
    create(rt.gw_buck_exp, n, 0.0f);
    create(rt.gw_buck_zmax, n, 0.0f);
    create(rt.basns_area, n, 0.0f);
    create(rt.gw_buck_id, n, 0);
    module_HYDRO_io::read_gwbuckparm(n, rt.gnumbasns, rt.basnsInd, rt.gw_buck_coeff, rt.gw_buck_exp,
                                     rt.gw_buck_zmax, rt.z_gwsubbas, rt.gw_buck_id);
    pix_ct_1(rt.gw_strm_msk, rt.ixrt, rt.jxrt, rt.ct_gwsubbas, n, rt.gnumbasns, rt.basnsInd);
    check_bucket_basins(did);
}

// Stage 4C: the inputs of the two-dimensional model.
void gw2d_inputs(int did) {
    module_gw_gw2d_data::gw2d_record &gw = module_gw_gw2d_data::gw2d(did);
    // Allocation is decided by the configuration, the same on every process.
    if (gw.allo_status != 1)
        hydro_stop("routing set-up: GWBASESWCRT = 3 but the two-dimensional groundwater "
                   "record of domain " +
                   std::to_string(did) + " is not allocated (gw2d_allocate has not run)");
    module_gw_gw2d::gw2d_read_inputs(did);
}

} // namespace

void check_routing_switches(int did) {
    const nlst_rt_record &nl = module_namelist::nlst_rt(did);
    if (nl.rtFlag == 0)
        return;
    // The overland switch as the user wrote it (OVRTSWCRT0): the one in force
    // while the model starts may have been set to 1 by the namelist reader,
    // and the steps route with the written one.
    const int sub = nl.SUBRTSWCRT, ov = nl.OVRTSWCRT0, ch = nl.CHANRTSWCRT, gw = nl.GWBASESWCRT,
              udmp = nl.UDMP_OPT;
    if (sub != 0 && sub != 1)
        reject(key("SUBRTSWCRT", sub),
               "only 0 (off) and 1 are supported; the subsurface arrays exist only with 1");
    if (gw >= 4)
        reject(key("GWBASESWCRT", gw),
               "only 1 and 2 (buckets) and 3 (two-dimensional groundwater) are models");
    // Another value moved the overland water into the channel cells and
    // routed no channel, so the water stood there.
    if (ch < 0 || ch > 2)
        reject(key("CHANRTSWCRT", ch), "channel routing is 0 (off), 1 or 2 (on)");
    if (udmp == 1 && gw == 3)
        reject(key("UDMP_OPT", udmp) + " with " + key("GWBASESWCRT", gw),
               "reach buckets are set up and the two-dimensional groundwater inputs are never "
               "read");
    if (udmp == 1 && gw > 0 && ch != 1 && ch != 2)
        reject(key("UDMP_OPT", udmp) + " with " + key("GWBASESWCRT", gw) + " and " +
                   key("CHANRTSWCRT", ch),
               "reach buckets need the reach arrays, which exist only with CHANRTSWCRT 1 or 2");
    if (ov != 0 && sub == 0 && ch == 0)
        reject(key("OVRTSWCRT", ov) + " with " + key("SUBRTSWCRT", sub) + " and " +
                   key("CHANRTSWCRT", ch),
               "the routing set-up does not run, so overland routing would use terrain, slopes "
               "and retention depths that are never set");
    if (ov != 0 && ov != 1 && sub != 1 && gw == 0)
        reject(key("OVRTSWCRT", ov) + " with " + key("SUBRTSWCRT", sub) + " and " +
                   key("GWBASESWCRT", gw),
               "the routing set-up reads the terrain only with OVRTSWCRT 1, SUBRTSWCRT 1 or "
               "GWBASESWCRT not 0");
    // The grid channel's stabilisers drop water: the volume trap discards a
    // node's upstream gain above TRAPCOEF times its volume (5 % of the water
    // in on a storm), and the spike and cap passes replace flows and volumes
    // by others. Keeping what they drop would need its senders updated anew.
    if ((ch == 1 || ch == 2) && udmp != 1 && udmp != -1 && nl.UNSTABLEFLAG >= 1)
        reject(key("UNSTABLEFLAG", nl.UNSTABLEFLAG) + " in hydro.namelist",
               "the grid channel's volume trap (and, from 2 on, its spike and cap passes) drops "
               "or replaces water that entered the channel, so the water would not be kept; "
               "set UNSTABLEFLAG = 0");
}

void pix_ct_1(const tavren::Array2<int> &gw_strm_msk, int ixrt, int jxrt,
              tavren::Array1<float> &ct_gwsubbas, int numbasns, int gnumbasns,
              const tavren::Array1<int> &basnsInd) {
    (void)ixrt;
    (void)jxrt;
    const bool io = mpp::my_id == mpp::io_id;
    std::vector<int> whole(io ? static_cast<std::size_t>(mpp::global_rt_nx) * mpp::global_rt_ny
                              : 0);
    // Collective: the gather takes each cell from its owner, so every cell
    // counts once whatever the process count.
    mpp::write_io_rt_int(gw_strm_msk, whole);
    std::vector<int> count(static_cast<std::size_t>(std::max(0, gnumbasns)), 0);
    if (io)
        for (const int b : whole)
            if (b >= 1 && b <= gnumbasns)
                ++count[static_cast<std::size_t>(b - 1)];
    if (gnumbasns > 0)
        mpp::mpp_land_bcast_int(gnumbasns, count);
    for (int k = 1; k <= numbasns; ++k) {
        const int b = basnsInd(k);
        ct_gwsubbas(k) = b >= 1 && b <= gnumbasns
                             ? static_cast<float>(count[static_cast<std::size_t>(b - 1)])
                             : 0.0f;
    }
}

void groundwater_ini(int did) {
    const nlst_rt_record &nl = module_namelist::nlst_rt(did);
    // Exactly one groundwater branch; every process takes the same one.
    if (nl.UDMP_OPT == 1)
        reach_buckets(did);
    else if (nl.GWBASESWCRT == 1 || nl.GWBASESWCRT == 2)
        basin_buckets(did);
    else if (nl.GWBASESWCRT >= 3)
        gw2d_inputs(did);
}

void LandRT_ini(int did) {
    rt_domain_record &rt = module_RT_data::rt_domain(did);
    const nlst_rt_record &nl = module_namelist::nlst_rt(did);
    if (nl.rtFlag == 0)
        return;
    check_routing_switches(did);
    const bool channels = nl.CHANRTSWCRT == 1 || nl.CHANRTSWCRT == 2;

    if (nl.SUBRTSWCRT == 1 || nl.OVRTSWCRT == 1 || nl.GWBASESWCRT != 0) {
        require_routing_fields(trimmed(nl.GEO_FINEGRID_FLNM), nl, channels);
        module_HYDRO_io::read_routing_seq(rt.ixrt, rt.jxrt, rt.TOPOGRAPHY, rt.CHANNELGRID,
                                          rt.LINKID, rt.LKSATFAC, trimmed(nl.ROUTE_TOPO_F),
                                          nl.ROUTE_CHAN_F, nl.GEO_FINEGRID_FLNM, rt.RETDEPRTFAC,
                                          rt.OVROUGHRTFAC, nl.CHANNEL_OPTION, nl.UDMP_OPT);
        tavren::msg_line("finish reading READ_ROUTING_seq ");
        if (channels || nl.tavrenFlag == 1) {
            tavren::msg_line("before reading MPP_READ_CHROUTING_new");
            module_HYDRO_io::mpp_read_chrouting_rt(rt, nl);
            tavren::msg_line("finish reading MPP_READ_CHROUTING_new");
            // The node map is final from here on: the exchange plan of the
            // channel-node fields is built once, here. Every process reaches
            // this with the same channel settings.
            if (channels)
                module_mpp_land::mpp_channel_com_ini(rt.node_map, rt.ixrt, rt.jxrt);
            // The numbering and the reach lists work on the channel arrays,
            // which exist only with CHANRTSWCRT 1 or 2; with tavrenFlag alone
            // the reader fills the routing-grid fields only.
            if (channels) {
                cal_gid();
                tavren::msg_line("finish cal_gid");
                reach_lists(did);
            }
        }
    }

    rt_slopes(did);

    groundwater_ini(did);

    module_routing::setinivalue(did);
    rtbank_ini_drv();
    // The wave-forcing set-up follows in the caller (see module_RT.hpp).
}

} // namespace module_RT
