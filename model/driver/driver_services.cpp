// The driver services that this library provides itself.
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/driver/module_tavren_passes.hpp"
#include "model/extension/basin_sums.hpp"
#include "model/extension/module_urbanflood.hpp"
#include "model/io/module_HYDRO_io_output_channel.hpp"
#include "model/io/module_HYDRO_io_output_grid.hpp"
#include "model/io/module_HYDRO_io_output_gw2d.hpp"
#include "model/io/module_HYDRO_io_output_reach.hpp"
#include "model/io/module_HYDRO_io_output_rt_old.hpp"
#include "model/io/module_HYDRO_io_restart.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/Vimo_distr_routing.hpp"
#include "support/hydro_stop.hpp"
#include "support/write_behind.hpp"

namespace driver_services {

namespace {
std::string trimmed(const std::string &s) {
    // The namelist text fields are blank-padded to a fixed length, so a 9-character path sits in
    // 256 characters. The padding must go before the name is used as a path, and the result is a
    // string of its own, independent of s.
    return std::string(tavren::trim_trailing(s));
}
// A node's global number for the gathers: the one the channel set-up gave it,
// or the local-to-global map where that table was not built.
std::span<const int> node_gid_of(const module_RT_data::rt_domain_record &rt) {
    // The result is a view into the domain's own array, not a copy, so it must not be kept past a
    // reallocation of l_gid or map_l2g.
    return rt.l_gid.allocated() ? rt.l_gid.span() : rt.map_l2g.span();
}
} // namespace

// ---- output writers ----
// Each adapter hands the writer the fields of domain did in the order the
// writer declares; all are collective like the writers themselves (every
// process reaches them from the same branch of the output schedule).

void output_lsm(const std::string &name, int did) {
    // The module qualifier is essential in these adapters: without it the call would resolve to
    // the adapter itself and recurse without end.
    module_HYDRO_io::output_lsm(name, did);
}

void output_rt(int did) {
    auto &rt = module_RT_data::rt_domain(did);
    const auto &nl = module_namelist::nlst_rt(did);
    // The surface head written: with the overbank scheme 2 the channel depth
    // stands for the head on channel cells holding no more than their
    // retention depth. The model's own head is not changed.
    tavren::Array2<float> head = rt.sfcheadsubrt;
    // Until hlink2d is allocated the head goes out unmasked. The flat index pairs the cells of
    // four grids, so all must share one shape. With RETDEPRT 5, CHANNELGRID 0 and hlink2d 1.3, a
    // head of 2 is written as 1.3, while a head of 6 stays 6; where CHANNELGRID is -1 the head
    // stays whatever its size.
    if (nl.OVERBANK == 2 && rt.hlink2d.allocated())
        for (std::size_t k = 0; k < head.size(); ++k)
            if (head.flat(k) <= rt.RETDEPRT.flat(k) && rt.CHANNELGRID.flat(k) >= 0)
                head.flat(k) = rt.hlink2d.flat(k);
    module_HYDRO_io::output_rt(nl.IGRID, nl.SPLIT_OUTPUT_COUNT, rt.ixrt, rt.jxrt, nl.olddate,
                               rt.Q_SFCFLX_X, rt.Q_SFCFLX_Y, rt.qstrmvolrt, head,
                               trimmed(nl.GEO_FINEGRID_FLNM), rt.LATITUDE, rt.LONGITUDE,
                               nl.RTOUT_DOMAIN, rt.QBDRYRT, rt.maxsfchead, rt.accmaxsfchead);
}

// The groundwater arrays come from gw2d_allocate, which hydro_ini calls only with GWBASESWCRT 3,
// so this adapter depends on that option.
void sub_output_gw(int did) {
    auto &rt = module_RT_data::rt_domain(did);
    auto &gw = module_gw_gw2d_data::gw2d(did);
    const auto &nl = module_namelist::nlst_rt(did);
    // The head is held in 8-byte reals; the file stores 4-byte values.
    std::vector<float> head(gw.NEWHEAD.size());
    // Copying in storage order keeps each head aligned with the spans passed beside it. The cast
    // keeps about seven significant digits: 1234.56789 becomes roughly 1234.5679.
    for (std::size_t k = 0; k < head.size(); ++k)
        head[k] = static_cast<float>(gw.NEWHEAD.flat(k));
    module_HYDRO_io::sub_output_gw(nl.IGRID, nl.SPLIT_OUTPUT_COUNT, rt.ixrt, rt.jxrt, nl.NSOIL,
                                   nl.olddate, head, rt.SMCRT.span(), gw.CONVGW.span(),
                                   gw.GwExcess.span(), gw.QSGWRT.span(), gw.QGW_CHANRT.span(),
                                   trimmed(nl.GEO_FINEGRID_FLNM), rt.dzsoil.span(),
                                   rt.LATITUDE.span(), rt.LONGITUDE.span(), nl.OUTPUT_GW);
}

void output_gw_diag(int did) {
    module_HYDRO_io::output_gw_diag(did);
}

void mpp_output_chrt(int did, int record) {
    auto &rt = module_RT_data::rt_domain(did);
    const auto &nl = module_namelist::nlst_rt(did);
    // The names are copied on every call into a local vector, which lives until the writer
    // returns.
    std::vector<std::string> gages(rt.gages.span().begin(), rt.gages.span().end());
    // Arguments match by position alone, so swapping two spans of the same element type compiles
    // and shows only in the output. nl.DT fills two separate positions. Where l_gid was not built,
    // node_gid_of yields the same map that is already passed as map_l2g.
    module_HYDRO_io::mpp_output_chrt(
        rt.gnlinks, rt.gnlinksl, rt.map_l2g.span(), nl.IGRID, nl.SPLIT_OUTPUT_COUNT, rt.nlinks,
        rt.order.span(), nl.sincedate, nl.olddate, rt.chlon.span(), rt.chlat.span(),
        rt.hlink.span(), rt.cvol.span(), rt.node_elev.span(), rt.qlink.span(), nl.DT, record,
        rt.frxst_node.span(), nl.ORDER_TO_WRITE, rt.nlinksl, nl.CHANNEL_OPTION, gages,
        rt.gageMissing, nl.DT, rt.accLndRunOff.span(), rt.accQLateral.span(),
        rt.accStrmvolrt.span(), rt.accBucket.span(), nl.UDMP_OPT, node_gid_of(rt),
        rt.streamflowMax.span(), rt.acc_streamflowMax.span());
}

void mpp_output_chrt2(int did, int record) {
    auto &rt = module_RT_data::rt_domain(did);
    const auto &nl = module_namelist::nlst_rt(did);
    // Compared with mpp_output_chrt, this call adds link, q_lateral, velocity and IOCFLAG, and
    // leaves out the gages, the node numbers and the streamflow maxima. A change to the shared
    // fields has to be made in both adapters.
    module_HYDRO_io::mpp_output_chrt2(
        rt.gnlinks, rt.gnlinksl, rt.map_l2g.span(), nl.IGRID, nl.SPLIT_OUTPUT_COUNT, rt.nlinks,
        rt.order.span(), nl.sincedate, nl.olddate, rt.chlon.span(), rt.chlat.span(),
        rt.hlink.span(), rt.cvol.span(), rt.node_elev.span(), rt.qlink, nl.DT, record, rt.nlinksl,
        nl.CHANNEL_OPTION, rt.link.span(), rt.q_lateral.span(), nl.IOCFLAG, rt.velocity.span(),
        rt.accLndRunOff.span(), rt.accQLateral.span(), rt.accStrmvolrt.span(), rt.accBucket.span(),
        nl.UDMP_OPT);
}

void mpp_output_chrtgrd(int did) {
    auto &rt = module_RT_data::rt_domain(did);
    const auto &nl = module_namelist::nlst_rt(did);
    // Both grid sizes are needed: ixrt and jxrt describe this process's block, gixrt and gjxrt the
    // whole routing grid.
    module_HYDRO_io::mpp_output_chrtgrd(
        nl.IGRID, nl.SPLIT_OUTPUT_COUNT, rt.ixrt, rt.jxrt, rt.nlinks, rt.ch_node.span(),
        nl.sincedate, nl.olddate, rt.qlink.span(), rt.cvol.span(), nl.DT,
        trimmed(nl.GEO_FINEGRID_FLNM), rt.gnlinks, rt.map_l2g.span(), rt.gixrt, rt.gjxrt,
        rt.LAKEGRID.span(), rt.hlink.span());
}

void mpp_output_lakes(int did, int record) {
    auto &rt = module_RT_data::rt_domain(did);
    const auto &nl = module_namelist::nlst_rt(did);
    module_HYDRO_io::mpp_output_lakes(rt.lake_local.span(), nl.IGRID, nl.SPLIT_OUTPUT_COUNT,
                                      rt.nlakes, nl.sincedate, nl.olddate, rt.lake_lat.span(),
                                      rt.lake_lon.span(), rt.LkMxE.span(), rt.qlakei.span(),
                                      rt.qlakeo.span(), rt.resht.span(), nl.DT, record);
}

void mpp_output_lakes2(int did, int record) {
    auto &rt = module_RT_data::rt_domain(did);
    const auto &nl = module_namelist::nlst_rt(did);
    // The argument list is that of mpp_output_lakes with lake_id and lake_outlet appended, so the
    // two calls must be kept in step.
    module_HYDRO_io::mpp_output_lakes2(
        rt.lake_local.span(), nl.IGRID, nl.SPLIT_OUTPUT_COUNT, rt.nlakes, nl.sincedate, nl.olddate,
        rt.lake_lat.span(), rt.lake_lon.span(), rt.LkMxE.span(), rt.qlakei.span(), rt.qlakeo.span(),
        rt.resht.span(), nl.DT, record, rt.lake_id.span(), rt.lake_outlet.span());
}

// The order matters: the four closers finish the files still open, and only then does the settling
// wait cover them too. Settling first could leave a file closed afterwards unchecked when
// hydro_finish reports success.
void close_outputs() {
    module_HYDRO_io::close_gw2d_outputs();
    module_HYDRO_io::close_channel_outputs();
    module_HYDRO_io::close_output_rt_old();
    module_HYDRO_io::output_rt_close();
    // Every file written behind is complete and published before the run ends.
    module_HYDRO_io::settle_outputs(true);
    // The worker thread goes last, because the wait above relies on it to empty the queue.
    tavren::write_behind::stop();
}

void settle_outputs(bool wait) {
    // With wait false the run continues while writes are queued, so a failure in one of them
    // surfaces at a later call, at the latest in close_outputs.
    module_HYDRO_io::settle_outputs(wait);
}

void lndrt2river(const tavren::Array2<float> &field, tavren::Array2<float> &out,
                 const tavren::Array2<int> &CHANNELGRID, const tavren::Array2<int> &idgrid,
                 int ixrt, int jxrt, int n) {
    ::lndrt2river(field, out, CHANNELGRID, idgrid, ixrt, jxrt, n);
}

void disaggregateDomain_drv(int did) {
    Vimo_distr_routing::disaggregatedomain_drv(did);
}

void SubsurfaceRouting_drv(int did) {
    Vimo_distr_routing::subsurfacerouting_drv(did);
}

void overlandrouting_drv(int did) {
    Vimo_distr_routing::overlandrouting_drv(did);
}

// After either restart reader has run, hydro_ini takes one off his_out_counts, because the readers
// count the restart time's output as already made. Changing that count in a reader means changing
// hydro_ini as well.
void restart_in_nc(const std::string &name, int did) {
    module_HYDRO_io::restart_in_nc(name, did);
}

void restart_in_bi(const std::string &name, int did) {
    module_HYDRO_io::restart_in_bi(name, did);
}

void restart_out_nc(const std::string &name, int did) {
    module_HYDRO_io::restart_out_nc(name, did);
}

void restart_out_bi(const std::string &name, int did) {
    module_HYDRO_io::restart_out_bi(name, did);
}

// hydro_ini calls this just before zorv_da_ini, and only when CHANRTSWCRT and DABE are both 1.
void resetini() {
    ::resetini();
}

void urbanflood_ini() {
    module_urbanflood::urbanflood_ini();
}

void tavren_ini_standalone() {
    module_tavren::tavren_ini();
}

// Returning a reference lets an assignment by the caller change module_tavren::forcingopt itself;
// a value copied from it does not follow later changes.
int &standalone_forcingopt() {
    return module_tavren::forcingopt;
}

// The pointer refers to the module's own array, so the caller must not delete it. Null reflects
// the state at the time of the call: ask again after anything that may allocate or release the
// mask.
const tavren::Array2<float> *standalone_forcingmask() {
    return module_tavren::forcingmask.allocated() ? &module_tavren::forcingmask : nullptr;
}

// This is tested separately from the mask, so one pointer can be null while the other is not.
const tavren::Array2<float> *standalone_factor() {
    return module_tavren::factor.allocated() ? &module_tavren::factor : nullptr;
}

} // namespace driver_services
