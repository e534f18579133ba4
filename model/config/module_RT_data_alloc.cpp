// Allocation of the routing state of a domain: rt_allocate and the part of
// getChanDim that follows the network readers.
#include "model/config/module_RT_data_alloc.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "support/hydro_stop.hpp"

namespace module_RT {

namespace {

using module_RT_data::rt_domain_record;

// Missing-value markers written at allocation.
constexpr int no_lake = -9999;      // LAKEGRID off the lakes
constexpr int no_node_type = -999;  // TYPEL before the channel reader
// The integer markers all differ, so a test for a missing entry has to use the value belonging to
// that array; -9999 would never match an untouched reachIndexRT entry.
constexpr int no_reach_index = -99; // reachIndexRT off the own reaches
constexpr int no_global_node = -1;  // gto_node before the global numbering
constexpr float no_value = -999.0f; // so8RT, dist, qlinkObs, maskObs

// Allocates a with lower bounds 1 and the given extents (a negative extent
// counts as 0) and sets every element to v.
template <class T, int Rank, class... N>
void create(tavren::Array<T, Rank> &a, const T &v, N... n) {
    // Ties the number of extents to the rank at compile time, so a forgotten extent fails to build
    // instead of leaving one dimension with default bounds.
    static_assert(sizeof...(N) == Rank);
    std::array<tavren::Bounds, Rank> b{};
    // k walks the dimensions as the fold below expands from left to right, so the first extent
    // lands in b[0]. Extents 4, 3, 2 give bounds 1..4, 1..3, 1..2, while an extent of -2 gives
    // 1..0, which is empty.
    int k = 0;
    ((b[k++] = tavren::Bounds{1, std::max(0, static_cast<int>(n))}), ...);
    a.allocate_bounds(b, v);
}

// Takes the grid size from the record rather than from arguments, so rt_allocate must store ix and
// jx first.
void create_land(rt_domain_record &rt, int nsoil) {
    const int ix = rt.ix, jx = rt.jx;
    create(rt.HGT, 0.0f, ix, jx);
    create(rt.lsm_spare3, 0, ix, jx, 3);
    create(rt.lake_rain_lsm, 0.0f, ix, jx);
    create(rt.sfcheadrt, 0.0f, ix, jx);
    create(rt.infxsrt, 0.0f, ix, jx);
    create(rt.LKSAT, 0.0f, ix, jx);
    create(rt.sfchead_lake, 0.0f, ix, jx);
    create(rt.gwbas_msk, 0, ix, jx);
    create(rt.soldrain, 0.0f, ix, jx);
    create(rt.infxsrt2, 0.0f, ix, jx);
    create(rt.SOLTYP, 0, ix, jx);
    create(rt.SICE, 0.0f, ix, jx, nsoil);
    create(rt.smc, 0.25f, ix, jx, nsoil);
    create(rt.stc, 282.0f, ix, jx, nsoil);
    // Takes both shape and the 0.25 starting value from smc, so it has to come after smc is
    // created.
    rt.sh2ox = rt.smc;
    create(rt.smcmax1, 0.0f, ix, jx);
    create(rt.smcwlt1, 0.0f, ix, jx);
    create(rt.smcref1, 0.0f, ix, jx);
    create(rt.vegtyp, 0, ix, jx);
    create(rt.XLAT, 0.0f, ix, jx);
    create(rt.XLONG, 0.0f, ix, jx);
    create(rt.dist_lsm, 0.0f, ix, jx, 9);
    // per soil layer
    create(rt.soil_wk1, 0.0f, nsoil);
    create(rt.soil_wk2, 0.0f, nsoil);
    create(rt.smcaggwork, 0.0f, nsoil);
    // These two hold doubles. create deduces T from the array and from the value, so the literal
    // must have exactly the element type; 0.0f would not compile here.
    create(rt.soil_wk8a, 0.0, nsoil);
    create(rt.soil_wk8b, 0.0, nsoil);
    create(rt.dzsoil, 0.0f, nsoil);
}

void create_routing(rt_domain_record &rt) {
    const int nx = rt.ixrt, ny = rt.jxrt;
    // The braced list needs a single pointer type, so a loop like this can only group arrays of
    // equal element type and rank. Integer grids and grids with a third dimension are therefore
    // created separately.
    for (auto *a : {&rt.LATITUDE,
                    &rt.LONGITUDE,
                    &rt.LANDRUNOFFRT,
                    &rt.TOPOGRAPHY,
                    &rt.slopeXRT,
                    &rt.slopeYRT,
                    &rt.OVROUGHRT,
                    &rt.RETDEPRT,
                    &rt.LKSATRT,
                    &rt.sfcheadsubrt,
                    &rt.infxsubrt,
                    &rt.LKSATFAC,
                    &rt.sfcheadcplrt,
                    &rt.maxsfchead,
                    &rt.accmaxsfchead,
                    &rt.Q_SFCFLX_X,
                    &rt.Q_SFCFLX_Y,
                    &rt.QINFLOWBASE,
                    &rt.RETDEPRTFAC,
                    &rt.OVROUGHRTFAC,
                    &rt.rt_spare,
                    &rt.DHRT,
                    &rt.qstrmvolrt,
                    &rt.QBDRYRT,
                    &rt.lake_inflort,
                    &rt.qstrmvolrt_step,
                    &rt.lake_inflort_step,
                    &rt.qstrmvolrt_start,
                    &rt.lake_inflort_start,
                    &rt.infxswgt,
                    &rt.hlink2d,
                    &rt.chanflow2d,
                    &rt.rt_chan2})
        create(*a, 0.0f, nx, ny);
    for (auto *a : {&rt.CHANNELGRID, &rt.LINKID, &rt.basn_msk, &rt.gw_strm_msk, &rt.gwbas_msk_rt,
                    &rt.gw_strm_msk_lind, &rt.SOLTYPRT})
        create(*a, 0, nx, ny);
    create(rt.LAKEGRID, no_lake, nx, ny);
    create(rt.so8RT, no_value, nx, ny, 8);
    create(rt.so8RT_D, 0, nx, ny, 3);
    create(rt.dist, no_value, nx, ny, 9);
}

// Runs only when SUBRTSWCRT is 1. Otherwise rt_allocate leaves these arrays uncreated, and code
// using them must depend on the same switch.
void create_subsurface(rt_domain_record &rt, int nsoil) {
    const int nx = rt.ixrt, ny = rt.jxrt;
    for (auto *a : {&rt.QSUBRT, &rt.ZWATRT, &rt.QSUBBDRYRT, &rt.SOLDEPRT, &rt.subrt_wk5})
        create(*a, 0.0f, nx, ny);
    for (auto *a : {&rt.SMCREFRT, &rt.SMCRT, &rt.SMCMAXRT, &rt.SMCWLTRT, &rt.sh2owgt})
        create(*a, 0.0f, nx, ny, nsoil);
}

// Node and reach arrays have nr entries, lake arrays nlak.
void create_channel(rt_domain_record &rt, int nr, int nlak) {
    const int nx = rt.ixrt, ny = rt.jxrt;
    for (auto *a : {&rt.l_gid, &rt.gchanxi, &rt.gchanyj, &rt.chan_spare, &rt.to_node, &rt.from_node,
                    &rt.order, &rt.frxst_node, &rt.LAKENODE, &rt.link, &rt.chanxi, &rt.chanyj,
                    &rt.NHDWaterbodyComID, &rt.reachLakeIndex, &rt.own_nodes})
        create(*a, 0, nr);
    create(rt.gto_node, no_global_node, nr);
    create(rt.TYPEL, no_node_type, nr);
    // The fill value is read from the record itself, so gageMissing must already hold its final
    // value here.
    create(rt.gages, rt.gageMissing, nr);
    for (auto *a :
         {&rt.chlat, &rt.chlon, &rt.node_area, &rt.cvol, &rt.MusK, &rt.MusX, &rt.CHANLEN, &rt.MannN,
          &rt.ChSSlp, &rt.Bw, &rt.hlink, &rt.node_elev, &rt.accLndRunOff, &rt.accQLateral,
          &rt.accStrmvolrt, &rt.accBucket, &rt.q_lateral, &rt.velocity, &rt.nodeaux})
        create(*a, 0.0f, nr);
    create(rt.So, 1.0e-4f, nr);
    create(rt.qlink, 0.0f, nr, 2);
    create(rt.qlinkObs, no_value, nr);
    create(rt.maskObs, no_value, nr);
    // lakes
    for (auto *a :
         {&rt.qlakei, &rt.qlakeo, &rt.LkArea, &rt.WeirL, &rt.OrificeC, &rt.OrificeA, &rt.OrificeE,
          &rt.lake_lat, &rt.lake_lon, &rt.ifd, &rt.LkMxE, &rt.WeirC, &rt.WeirE})
        create(*a, 0.0f, nlak);
    create(rt.resht, 0.0, nlak);
    create(rt.lake_id, 0, nlak);
    create(rt.lake_outlet, 0, nlak);
    create(rt.lake_local, 0, nlak);
    // node grids
    create(rt.ch_node, 0, nx, ny);
    // When the call comes through getChanDim_from_counts, the zeros in ch_node and gch_node are
    // temporary: the readers' grids replace both arrays afterwards.
    create(rt.gch_node, 0, nx, ny);
    create(rt.node_map, 0, nx, ny);
    create(rt.reachIndexRT, no_reach_index, nx, ny);
}

// Shared by rt_allocate and getChanDim_from_counts, so both agree on which switch values mean an
// active channel. Any value other than 1 or 2, such as 0 or 3, counts as off.
bool channel_on(int chanrtswcrt) {
    return chanrtswcrt == 1 || chanrtswcrt == 2;
}

} // namespace

void rt_allocate(int did, int ix, int jx, int ixrt, int jxrt, int NSOIL, int CHANRTSWCRT) {
    rt_domain_record &rt = module_RT_data::rt_domain(did);
    // A later call with different sizes neither resizes the arrays nor changes the stored sizes;
    // the first call decides.
    if (rt.allocStatus == 1)
        return;
    const module_namelist::nlst_rt_record &nlst = module_namelist::nlst_rt(did);

    rt.allocStatus = 1;
    // The four sizes must be in the record before the create_ helpers run, because those read them
    // from there.
    rt.ix = ix;
    rt.jx = jx;
    rt.ixrt = ixrt;
    rt.jxrt = jxrt;

    // With reach networks every own reach needs a slot in the per-node arrays.
    if (nlst.UDMP_OPT == 1)
        rt.nlinks = std::max(rt.nlinks, rt.nlinksl);
    // Per-node arrays serve both nodes and reaches, so the larger count decides. With nlinks 120
    // and nlinksl 300, m is 300 either way, but UDMP_OPT 1 has also raised nlinks to 300, whereas
    // otherwise it stays 120.
    const int m = std::max(rt.nlinksl, rt.nlinks);
    rt.NLINKS_ALLOC = m;
    rt.nlinks1 = rt.nlinks > 0 ? rt.nlinks : 1;
    // A process without nodes or reaches still gets arrays of length 1, while NLINKS_ALLOC keeps
    // the 0. Array length is therefore not a usable count. The same holds for nlakes and the lake
    // arrays.
    const int nr = m == 0 ? 1 : m;
    const int nlak = rt.nlakes == 0 ? 1 : rt.nlakes;

    rt.rstFlag = 1;
    rt.out_mark = -1;

    create_land(rt, NSOIL);
    create_routing(rt);
    // Created whatever the channel switch, and sized by nlinks1 rather than nr. With 120 nodes,
    // 300 reaches and UDMP_OPT off, these two have 120 entries where the channel arrays have 300,
    // so a reach index can run past their end.
    create(rt.streamflowMax, 0.0f, rt.nlinks1);
    create(rt.acc_streamflowMax, 0.0f, rt.nlinks1);
    if (nlst.SUBRTSWCRT == 1)
        create_subsurface(rt, NSOIL);
    if (channel_on(CHANRTSWCRT))
        create_channel(rt, nr, nlak);

    rt.out_counts = 0;
    rt.his_out_counts = 0;
    rt.rst_counts = 1;
}

// counts is taken by value so its arrays can be moved into the record without copying. The order
// is fixed: counts first, then rt_allocate, which sizes arrays from them, then the numbering
// grids.
void getChanDim_from_counts(int did, chan_dim_counts counts) {
    rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nlst = module_namelist::nlst_rt(did);
    if (nlst.rtFlag == 0)
        return;

    const bool channel = channel_on(nlst.CHANRTSWCRT);
    if (channel) {
        rt.gnlinks = counts.gnlinks;
        rt.nlinks = counts.nlinks;
        rt.nlakes = counts.nlakes;
        // rt_allocate does not create map_l2g, so it can be stored before that call without being
        // overwritten.
        rt.map_l2g = std::move(counts.map_l2g);
        if (nlst.CHANNEL_OPTION == 1 || nlst.CHANNEL_OPTION == 2) {
            rt.gnlinksl = counts.gnlinksl;
            rt.nlinksl = counts.nlinksl;
            rt.LINKLS_S = counts.linkls_s;
            rt.LINKLS_E = counts.linkls_e;
        } else {
            // One reach keeps m in rt_allocate at 1 or more, and with 50 nodes m is simply 50.
            // LINKLS_S and LINKLS_E are left as they were.
            rt.gnlinksl = 1;
            rt.nlinksl = 1;
        }
    }
    // Matters when the channel is off, since the block above has otherwise stored the same value.
    // The lake count is then set although no lake arrays are created.
    if (nlst.UDMP_OPT == 1)
        rt.nlakes = counts.nlakes;

    rt_allocate(did, rt.ix, rt.jx, rt.ixrt, rt.jxrt, nlst.NSOIL, nlst.CHANRTSWCRT);

    if (channel) {
        // Moving a grid in replaces its bounds too, so they must match what create would have
        // made: lower bounds of 1 and negative sizes counted as 0. Allocation is tested first,
        // before any bound is queried.
        const auto fits = [&](const tavren::Array2<int> &a) {
            return a.allocated() && a.lbound(1) == 1 && a.lbound(2) == 1 &&
                   a.extent(1) == std::max(0, rt.ixrt) && a.extent(2) == std::max(0, rt.jxrt);
        };
        if (!fits(counts.ch_node) || !fits(counts.gch_node))
            hydro_stop("getChanDim: node-numbering grids are not " + std::to_string(rt.ixrt) +
                       " x " + std::to_string(rt.jxrt));
        // Has to follow rt_allocate, whose create_channel would otherwise reset both grids to 0.
        rt.ch_node = std::move(counts.ch_node);
        rt.gch_node = std::move(counts.gch_node);
    }
}

} // namespace module_RT
