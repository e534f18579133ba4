// The pass loop and its drivers (see module_tavren_passes.hpp).
#include "model/driver/module_tavren_passes.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/driver_services.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/extension/module_channelupdate.hpp"
#include "model/extension/module_channelupdate_bias.hpp"
#include "model/extension/module_checkriver.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/module_hydrostorm.hpp"
#include "model/extension/module_parupdate_auto.hpp"
#include "model/extension/module_waterbal.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/routing/land_river_bank.hpp"
#include "model/routing/module_routing.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;

namespace {

// Text of a fixed-length field without its trailing blanks or zero bytes.
std::string field_text(const std::string &s) {
    const auto end = s.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

template <class A> void zero(A &a) {
    if (a.allocated())
        a.fill(0);
}

// The magnitude adjustment samples and rewrites the standalone driver's
// runoff-factor field; a run that has none (a host-driven run) gets a field
// of 1.0 on the routing block, with a forcing mask of 1.0.
void ensure_factor_field() {
    for (auto *a : {&module_tavren::factor, &module_tavren::forcingmask})
        if (!a->allocated()) {
            a->allocate(mpp::local_rt_nx, mpp::local_rt_ny);
            a->fill(1.0f);
        }
}

// The magnitude adjustment on the driver's factor field. With MAGADJOPT 2 a
// station keeps its adjustment only where its basin had runoff in the pass's
// last step: the runoff flag summed per basin, on every channel cell.
void run_mag_darun() {
    auto &d = rt_domain(1);
    ensure_factor_field();
    tavren::Array2<float> basin_runoff;
    if (nlst_rt(1).MAGADJOPT == 2) {
        basin_runoff.allocate(d.ixrt, d.jxrt);
        basin_runoff.fill(0.0f);
        if (!d.rainmaskrt.allocated()) {
            d.rainmaskrt.allocate(d.ixrt, d.jxrt);
            d.rainmaskrt.fill(0.0f);
        }
        // Every process: the basin totals are sums over all of them.
        driver_services::lndrt2river(d.rainmaskrt, basin_runoff, d.CHANNELGRID, d.basn_msk, d.ixrt,
                                     d.jxrt, d.gnumbasns);
    }
    module_parupdate_auto::FactorField field{module_tavren::factor, module_tavren::forcingmask,
                                             module_tavren::forcingopt,
                                             basin_runoff.allocated() ? &basin_runoff : nullptr};
    module_parupdate_auto::mag_darun(field);
}

} // namespace

void dabialoop_ini_drv() {
    const auto &nl = nlst_rt(1);
    const std::string rst = field_text(nl.RESTART_FILE);
    if (!rst.empty())
        tavren::msg_line("nlst_rt(1)%restart_file=" + rst);
    module_dabialoop::dabialoop_ini(module_tavren::startdate, module_tavren::khour);
    // With passes (DABIALOOP > 0) the river check reads the node variables
    // of the segment file after every phase adjustment: a file without one
    // would stop the run only after a whole pass had computed and rewritten
    // it. The I/O process reads it, as the check does.
    if (nl.DABIALOOP > 0 && mpp::my_id == mpp::io_id)
        module_checkriver::check_inputs(field_text(module_zorv_hybridda::seginfofile));
    mpp::mpp_land_sync();
    tavren::msg_line("finish daBiaLoop_ini ");
    module_channelupdate::channel_ini();
    tavren::msg_line("finish channel_ini ");
    ensure_factor_field();
    module_parupdate_auto::mag_ini(module_tavren::factor);
    tavren::msg_line("finish mag_ini ");
    drv_waterbini();
    tavren::msg_line("finish daBiaLoop_ini_drv ..... ");
}

void am2pair_drv(std::span<const float> flows, int seconds, const std::string &, int) {
    module_dabialoop::addmodel2pair(flows, seconds);
}

void dumppair_drv(int pass) {
    module_dabialoop::dumppair(pass);
    // No process starts the adjustments before every pair file is written.
    mpp::mpp_land_sync();
}

void dabiarun_drv(int pass) {
    const auto &nl = nlst_rt(1);
    if (nl.DABE == 0 || nl.DABIALOOP == 0)
        return;
    if (nl.DABIALOOP < 0) {
        if (nl.SYSERROUT <= 0)
            return;
        drv_runwaterb();
        module_channelupdate::bias2m();
    } else {
        drv_runwaterb();
        if (nl.SYSERROUT > 0) {
            tavren::msg_line(" call bias2m ...... ");
            module_channelupdate::bias2m();
        }
        // adjustflag and refkdtflag are sums over all processes: every
        // process takes the same branches.
        if (module_channelupdate::adjustflag != 0 || pass < 1) {
            tavren::msg_line(" call channel_darun ..... ");
            module_channelupdate::channel_darun();
        } else {
            tavren::msg_line("No more calls to phase adjustment .... ");
        }
        if (module_parupdate_auto::refkdtflag != 0 || pass < 1) {
            tavren::msg_line(" call mag_darun .... ");
            run_mag_darun();
        } else {
            tavren::msg_line("No more calls to magnitude adjustment .... ");
        }
        if (module_channelupdate::adjustflag != 0 || pass < 1) {
            if (mpp::my_id == mpp::io_id) {
                const std::string seg = field_text(module_zorv_hybridda::seginfofile);
                tavren::msg_line(" check the river nodes consistency ... " + seg);
                checkriverdrv(seg);
            }
        } else {
            tavren::msg_line("No more calls to phase adjustment .... ");
        }
        // The other processes wait while the I/O process checks the file.
        mpp::mpp_land_sync();
    }
    if (nl.SYSERRSWITCH == 1)
        module_zorv_hybridda::read_syserr();
}

void resetini() {
    auto &nl = nlst_rt(1);
    auto &d = rt_domain(1);
    nl.gridRoutInit = -999;
    nl.OVRTSWCRT = 1;
    nl.olddate = nl.startdate;
    module_tavren::olddate = module_tavren::startdate;
    module_dabe_data::nextobsdate = nl.startdate;
    d.out_counts = 1;
    d.his_out_counts = 1;
    if (d.nlakes > 0)
        zero(d.resht);
    if (d.nlinks > 0) {
        zero(d.cvol);
        zero(d.qlakei);
        zero(d.qlakeo);
        zero(d.qlink);
        zero(d.hlink);
    }
    // Passes of the assimilation loop each start their accumulations from 0.
    // A run of one pass re-reads its restart as the initialisation read it,
    // keeping RSTRT_SWC as given, so that a run restarted from a restart file
    // carries on the accumulated inflows (reach accumulations, lake_inflort)
    // of the run that wrote it, as the run without a break does. Its channel
    // inflow of the cells (qstrmvolrt) stays as the initialisation's
    // start-time output left it: that output has handed on and emptied what
    // the restart file held, as the run that wrote it did at that time.
    // Under streamflow assimilation there is no start-time output (the
    // output counts start at 1), so the restart's value would be counted a
    // second time in the first output: it is emptied here instead.
    const bool passes = module_tavren::dabialoop != 0;
    const bool start_output = nl.DABE != 1;
    const int keep = nl.RSTRT_SWC;
    if (passes)
        nl.RSTRT_SWC = 1;
    const tavren::Array2<float> start_inflow = passes ? tavren::Array2<float>() : d.qstrmvolrt;
    zero(d.lake_inflort_start);
    zero(d.QINFLOWBASE);
    zero(d.infxsubrt);
    zero(d.sfcheadsubrt);
    zero(d.qstrmvolrt_start);
    zero(d.qstrmvolrt);
    zero(d.lake_inflort);
    zero(d.QBDRYRT);
    zero(d.hlink2d);
    zero(d.chanflow2d);
    zero(d.DHRT);
    module_routing::setinivalue(1);
    // The wave files and the bank state start again with the pass.
    module_hydrostorm::restart(nl.startdate);
    land_river_bank::bank_pass_reset();
    const std::string rst = field_text(nl.RESTART_FILE);
    if (!rst.empty())
        module_HYDRO_drv::hydro_rst_in(1);
    else
        tavren::msg_line("Warning: no restart file existed. " + rst);
    nl.RSTRT_SWC = keep;
    if (!passes && !start_output)
        zero(d.qstrmvolrt);
    else if (!passes && start_inflow.allocated())
        d.qstrmvolrt = start_inflow;
    if (nl.ADDSONSWITCH > 0)
        reset_addson_ini_drv();
    nl.OVRTSWCRT = nl.OVRTSWCRT0;
}

namespace module_tavren_passes {

std::string pass_dir_name(int i) {
    return std::to_string(i);
}

void pass_snapshot(int i) {
    if (mpp::my_id != mpp::io_id)
        return;
    const fs::path dir = pass_dir_name(i);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        tavren::msg_line("could not create the pass directory " + dir.string() + ": " +
                         ec.message());
        return;
    }
    auto copy_in = [&](const fs::path &src) {
        std::error_code e;
        if (!fs::is_regular_file(src, e))
            return;
        fs::copy_file(src, dir / src.filename(), fs::copy_options::overwrite_existing, e);
        if (e)
            tavren::msg_line("could not copy " + src.string() + " to " + dir.string() + ": " +
                             e.message());
    };
    const std::string seg = field_text(module_zorv_hybridda::seginfofile);
    if (!seg.empty())
        copy_in(seg);
    copy_in("factor.nc");
}

int run_passes() {
    auto &nl = nlst_rt(1);
    int &dabialoop = module_tavren::dabialoop;
    if (nl.DABE == 0)
        dabialoop = 0;
    else if (dabialoop != 0)
        dabialoop_ini_drv();
    const int last = std::max(dabialoop, 0);
    // The groundwater buckets' levels are no field the reset zeroes and the
    // routing set-up puts back: without this every pass would start from the
    // levels the pass before it left (unless a restart file holds them).
    const tavren::Array1<double> buckets_at_start = rt_domain(1).z_gwsubbas;
    for (int i = 0; i <= last; ++i) {
        pass_snapshot(i); // no process waits for it
        if (i > 0 && buckets_at_start.allocated())
            rt_domain(1).z_gwsubbas = buckets_at_start;
        resetini();
        tavren::msg_line(" finish reset Ini .... ");
        module_tavren::tavren_exe();
        // What follows reads the pass's output files.
        driver_services::settle_outputs(true);
        if (dabialoop != 0)
            dumppair_drv(i);
        if (last == 0) {
            dabiarun_drv(i);
            return i + 1;
        }
        if (i < last) {
            dabiarun_drv(i);
            if (dabialoop <= 0)
                return i + 1;
        } else {
            if (nl.SYSERROUT > 0)
                module_channelupdate::bias2m();
            tavren::msg_line("call hydro_finish from main_tavren");
            return i + 1;
        }
    }
    return last + 1;
}

} // namespace module_tavren_passes
