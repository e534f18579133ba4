// The pass loop and its drivers (see module_tavren_passes.hpp).
#include "model/driver/module_tavren_passes.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/driver/module_tavren.hpp"
#include "model/extension/module_hydrostorm.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land.hpp"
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

[[noreturn]] void not_built(const char *name) {
    hydro_stop(std::string(name) +
               " (streamflow assimilation passes, DABE 1 with DABIALOOP not 0) is not available "
               "in this build");
}

} // namespace

void dabialoop_ini_drv() {
    not_built("dabialoop_ini_drv");
}
void am2pair_drv(std::span<const float>, int, const std::string &, int) {
    not_built("am2pair_drv");
}
void dumppair_drv(int) {
    not_built("dumppair_drv");
}
void bias2m() {
    not_built("bias2m");
}

void dabiarun_drv(int) {
    const auto &nl = nlst_rt(1);
    if (nl.DABE == 0 || nl.DABIALOOP == 0)
        return;
    if (nl.DABIALOOP < 0 && nl.SYSERROUT <= 0)
        return;
    not_built("dabiarun_drv");
}

void resetini() {
    auto &nl = nlst_rt(1);
    auto &d = rt_domain(1);
    nl.gridRoutInit = -999;
    nl.OVRTSWCRT = 1;
    nl.olddate = nl.startdate;
    module_tavren::olddate = module_tavren::startdate;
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
    const bool passes = module_tavren::dabialoop != 0;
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
    if (!passes && start_inflow.allocated())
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
    for (int i = 0; i <= last; ++i) {
        pass_snapshot(i); // no process waits for it
        resetini();
        tavren::msg_line(" finish reset Ini .... ");
        module_tavren::tavren_exe();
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
                bias2m();
            tavren::msg_line("call hydro_finish from main_tavren");
            return i + 1;
        }
    }
    return last + 1;
}

} // namespace module_tavren_passes
