// module_zorv_lake: settings, observations, lateral inflow, the channel
// drivers' lake hooks and the lake output (see module_zorv_lake.hpp).
#include "model/extension/module_zorv_lake.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/config/module_namelist.hpp"
#include "model/extension/zorv_lake_output.hpp"
#include "model/extension/zorv_wrappers.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/channel_routing_hooks.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"
#include "support/text.hpp"

namespace module_zorv_lake {

int nlakes = 0;
bool lake_ini = false;
int wmswitch = 0;
std::string indir;
int lakedaswitch = 0;
int lakeiadjswitch = 0;
float obslakeweig = 0.0f;
tavren::Array1<float> obslakeh, obslakeout, dlakei;
tavren::Array1<double> llakein, lakeinallbase, lakeinflowall, lakeoutall;
tavren::Array2<float> rainbl_rt;

void clear_state() {
    nlakes = 0;
    lake_ini = false;
    wmswitch = 0;
    indir.clear();
    lakedaswitch = 0;
    lakeiadjswitch = 0;
    obslakeweig = 0.0f;
    for (auto *a : {&obslakeh, &obslakeout, &dlakei})
        a->deallocate();
    for (auto *a : {&dlakei_vol, &llakein, &lakeinallbase, &lakeinflowall, &lakeoutall})
        a->deallocate();
    rainbl_rt.deallocate();
}

void readnamelist() {
    wmswitch = 0;
    lakedaswitch = 0;
    lakeiadjswitch = 0;
    obslakeweig = 0.0f;
    indir.assign(256, ' ');
    try {
        tavren::NamelistGroup g("WATERMANAGEMENT");
        g.add("WMSWITCH", wmswitch)
            .add("INDIR", indir, 256)
            .add("LAKEDASWITCH", lakedaswitch)
            .add("LAKEIADJSWITCH", lakeiadjswitch)
            .add("OBSLAKEWEIG", obslakeweig);
        g.read(tavren::read_namelist_file("hydro.namelist"));
    } catch (const tavren::NamelistError &e) {
        tavren::msg_line(e.what());
        // The reader's reason names the key or value at fault.
        hydro_stop("hydro.namelist: group WATERMANAGEMENT cannot be read (a domain with lakes "
                   "needs it): " +
                   std::string(e.what()));
    }
    module_namelist::nlst_rt(1).OBSLAKEWEIG = obslakeweig;
    module_HYDRO_io::lakeda_on = lakedaswitch == 1;
    // Without it the observations were looked for in the root directory,
    // and a run that asked for them ran to its end without any.
    if (wmswitch == 1 && tavren::trim_trailing(indir).empty())
        hydro_stop("INDIR in hydro.namelist (group WATERMANAGEMENT) is not set: WMSWITCH = 1 "
                   "reads the lake observations INDIR/YYYYMMDDhhmm.lakeobs.txt");
}

void ini_zorv_lake(int ixrt, int jxrt, int n) {
    if (lake_ini)
        return;
    nlakes = n;
    if (nlakes < 1)
        return;
    rainbl_rt.allocate(ixrt, jxrt);
    lake_ini = true;
    readnamelist();
    if (wmswitch == 1)
        tavren::msg_line(" water management is on. ");
    for (auto *a : {&obslakeh, &obslakeout, &dlakei})
        a->allocate(nlakes);
    for (auto *a : {&llakein, &lakeinallbase, &lakeinflowall, &lakeoutall})
        a->allocate(nlakes);
    // The excess still to return is kept where the restart read has filled it;
    // without water management there is none (and the restart files hold
    // none).
    if (wmswitch == 0)
        dlakei_vol.deallocate();
    else if (!(dlakei_vol.allocated() && dlakei_vol.size() == static_cast<std::size_t>(nlakes)))
        dlakei_vol.allocate(nlakes);
    obslakeout.fill(-999.0f);
    obslakeh.fill(-999.0f);
}

} // namespace module_zorv_lake

namespace {

namespace mpp = module_mpp_land;

std::string trimmed(std::string_view s) {
    return std::string(s.substr(0, tavren::len_trim(s)));
}

// YYYYMMDDhhmm of a dashed 19-character date.
std::string date12(std::string_view date) {
    const std::string d = tavren::fit_text(date, 19);
    return d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) + d.substr(14, 2);
}

// Reads the records of one observation text into obslakeh and obslakeout.
void read_records(std::istream &in, const std::string &name, std::span<const float> ifd) {
    using namespace module_zorv_lake;
    tavren::FreeFormatReader r(in, name);
    while (r.more_records()) {
        int k = 0;
        float v = 0.0f, q = 0.0f;
        bool complete = false;
        try {
            complete = r.read(k, v, q);
        } catch (const tavren::TextReadError &) {
            complete = false;
        }
        if (!complete) {
            tavren::msg_record("warning: " + name + " line", static_cast<int>(r.line_number()),
                               "is not a record of a lake number, a level and an outflow; the "
                               "rest of the file is not read");
            return;
        }
        if (k < 1 || k > nlakes) {
            tavren::msg_record("warning: " + name + " line", static_cast<int>(r.line_number()),
                               "names lake", k, "of", nlakes, "lakes; record skipped");
            continue;
        }
        // An infinite outflow would drive the outlet parameters to their
        // caps and the level to its maximum; a NaN compares as no value.
        // Neither is an observation.
        if (!std::isfinite(v) || !std::isfinite(q)) {
            tavren::msg_record("warning: " + name + " line", static_cast<int>(r.line_number()),
                               "holds a level or outflow that is NaN or infinite; record skipped");
            continue;
        }
        // The station bias tool writes -9999 where it has no level.
        if (v > -999.0f) {
            const float h = ifd[static_cast<std::size_t>(k - 1)] - v;
            if (h >= 0.0f)
                obslakeh(k) = h;
        }
        if (q >= 0.0f)
            obslakeout(k) = q;
    }
}

// Every positive lake number of the block must be one of the lakes.
[[noreturn]] void bad_lake_number(int lk, int i, int j, int n) {
    hydro_stop("lake_index_rt(" + std::to_string(i) + ", " + std::to_string(j) +
               ") = " + std::to_string(lk) + " is not one of the " + std::to_string(n) + " lakes");
}

} // namespace

namespace module_zorv_lake {

void read_obs_file(std::string_view date, std::span<const float> ifd, int io_id, int my_id) {
    int status = -999;
    if (my_id == io_id) {
        const std::string name = trimmed(indir) + "/" + date12(date) + ".lakeobs.txt";
        tavren::msg_line("zorv read obs file " + name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(name, ec)) {
            status = 999;
            std::ifstream in(name);
            if (!in)
                hydro_stop("read_obs_file: cannot open " + name);
            read_records(in, name, ifd);
        }
    }
    // Every process reaches the broadcasts: the status comes from the I/O
    // process and decides for all.
    zorvmpp_land_bcast_int1(status);
    if (status >= 0) {
        zorvmpp_land_bcast_real1d(obslakeh.span(), nlakes);
        zorvmpp_land_bcast_real1d(obslakeout.span(), nlakes);
    }
}

void update_sfc(tavren::Array2<float> &target, const tavren::Array2<float> &source,
                const tavren::Array2<float> &added, const tavren::Array2<int> &lake_index_rt,
                int ixrt, int jxrt) {
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i)
            if (lake_index_rt(i, j) > 0)
                target(i, j) = source(i, j) + added(i, j);
}

void updateinih0(tavren::Array1<double> &resht, int /*n*/) {
    for (int k = 1; k <= nlakes; ++k)
        if (obslakeh(k) >= 0.0f)
            resht(k) = obslakeh(k);
}

void lake_lateral_in(int ixrt, int jxrt, const tavren::Array2<int> &lake_index_rt,
                     const tavren::Array2<float> &lake_inflow_step,
                     const tavren::Array2<float> &area_rt, float DT) {
    if (nlakes <= 0)
        return;
    llakein.fill(0.0);
    // Own cells only: a halo cell is its owner's to count.
    const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? ixrt - 1 : ixrt;
    const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? jxrt - 1 : jxrt;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int k = lake_index_rt(i, j);
            if (k <= 0)
                continue;
            if (k > nlakes)
                bad_lake_number(k, i, j, nlakes);
            const float term = lake_inflow_step(i, j) / 1000.0f * area_rt(i, j) / DT;
            llakein(k) += term;
        }
    // Every process reaches the sum: nlakes is common.
    zorvsum_real8(llakein.span(), nlakes);
    for (int k = 1; k <= nlakes; ++k)
        lakeinallbase(k) += llakein(k) * DT;
}

void output_lakes_zorv_drv0(std::string_view date, int ixrt, int jxrt, std::span<const float> lat,
                            std::span<const float> lon, std::span<const float> /*ifd*/,
                            std::span<const float> qlakei, std::span<const float> qlakeo,
                            std::span<const double> resht, int my_id, int io_id) {
    if (!lake_ini)
        ini_zorv_lake(ixrt, jxrt, nlakes);
    if (nlakes < 1)
        return;
    if (my_id == io_id) {
        std::vector<float> wse(static_cast<std::size_t>(nlakes));
        for (std::size_t k = 0; k < wse.size() && k < resht.size(); ++k)
            wse[k] = static_cast<float>(resht[k]);
        output_lakes_zorv(nlakes, date, lat, lon, qlakei, qlakeo, wse, lakeinflowall.span(),
                          lakeinallbase.span(), lakeoutall.span(), obslakeout.span());
    }
    lakeinflowall.fill(0.0);
    lakeinallbase.fill(0.0);
    lakeoutall.fill(0.0);
    zorvmpp_land_sync();
}

} // namespace module_zorv_lake

namespace zl = module_zorv_lake;

void updateinihdrv(tavren::Array1<double> &resht, int n) {
    if (zl::lake_ini && zl::wmswitch == 0)
        return;
    zl::updateinih0(resht, n);
}

void zorv_lake_lateral_in_drv0(int ixrt, int jxrt, const tavren::Array2<int> &lake_index_rt,
                               const tavren::Array2<float> &lake_inflow_step,
                               const tavren::Array2<float> &area_rt, float DT) {
    if (zl::lake_ini && zl::wmswitch == 0)
        return;
    zl::lake_lateral_in(ixrt, jxrt, lake_index_rt, lake_inflow_step, area_rt, DT);
}

void output_lakes_zorv_drv1(std::string_view date, int ixrt, int jxrt, std::span<const float> lat,
                            std::span<const float> lon, std::span<const float> ifd,
                            std::span<const float> qlakei, std::span<const float> qlakeo,
                            std::span<const double> resht, int my_id, int io_id) {
    if (zl::lake_ini && zl::wmswitch == 0)
        return;
    zl::output_lakes_zorv_drv0(date, ixrt, jxrt, lat, lon, ifd, qlakei, qlakeo, resht, my_id,
                               io_id);
}

// The channel drivers' hooks. dt is the sub-step the driver routes.

void zorv_updatelake_drv(tavren::Array1<float> &qlake_lateral, const tavren::Array1<float> &qlakei,
                         int /*nsteps*/, int nlakes, float dt, int &LAKEDASWITCH) {
    LAKEDASWITCH = zl::lakedaswitch;
    if (nlakes <= 0 || !zl::lake_ini || zl::wmswitch == 0)
        return;
    const int n = std::min(nlakes, zl::nlakes);
    for (int k = 1; k <= n; ++k) {
        // The driver's lateral inflow already holds the step's land inflow
        // of the lake's cells (llakein's water); the volume the lake held
        // back or gave in excess in the last sub-step returns with it, over
        // this sub-step.
        if (zl::dlakei_vol(k) != 0.0 && dt > 0.0f) {
            qlake_lateral(k) =
                static_cast<float>(static_cast<double>(qlake_lateral(k)) + zl::dlakei_vol(k) / dt);
            zl::dlakei_vol(k) = 0.0;
        }
        zl::lakeinflowall(k) += static_cast<double>(qlakei(k)) * dt;
    }
}

void zorv_updatelakeo_drv(int nlakes, tavren::Array1<float> &qlakeo, float dt) {
    if (nlakes <= 0 || !zl::lake_ini || zl::wmswitch == 0)
        return;
    const int n = std::min(nlakes, zl::nlakes);
    zl::dlakei.fill(0.0f);
    zl::dlakei_vol.fill(0.0);
    for (int k = 1; k <= n; ++k) {
        const float obs = zl::obslakeout(k);
        if (obs >= 0.0f) {
            zl::dlakei(k) = qlakeo(k) - obs;
            zl::dlakei_vol(k) = (static_cast<double>(qlakeo(k)) - obs) * dt;
            qlakeo(k) = obs;
        }
        zl::lakeoutall(k) += static_cast<double>(qlakeo(k)) * dt;
    }
}
