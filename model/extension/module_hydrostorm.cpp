// module_hydrostorm: wave forcing on the surface water (see module_hydrostorm.hpp).
#include "model/extension/module_hydrostorm.hpp"

#include <algorithm>
#include <cmath>

#include "model/config/module_date_utils_rt.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_extension.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"
#include "support/text.hpp"

namespace mpp = module_mpp_land;

namespace module_hydrostorm {

int waveswitch = 0;
float forcdt = 0.0f;
std::string indir;
int ix = 0, jx = 0, ixrt = 0, jxrt = 0;
float dtstep = 0.0f;
float accsec = 0.0f;
std::string timedate0(19, ' '), timedate(19, ' ');
std::string wavefile;
tavren::Array2<float> wavert0, wavert, maskrt0, maskrt;
bool iniflag = false;

void clear_state() {
    waveswitch = 0;
    forcdt = 0.0f;
    indir.clear();
    ix = jx = ixrt = jxrt = 0;
    dtstep = accsec = 0.0f;
    timedate0.assign(19, ' ');
    timedate.assign(19, ' ');
    wavefile.clear();
    wavert0 = {};
    wavert = {};
    maskrt0 = {};
    maskrt = {};
    iniflag = false;
}

namespace {

// The date FORCDT later, the interval taken to the nearest whole second
// (halves away from zero).
std::string next_date(const std::string &date) {
    std::string next(19, ' ');
    module_date_utils_rt::geth_newdate(next, tavren::fit_text(date, 19),
                                       static_cast<int>(std::lround(forcdt)));
    return next;
}

// INDIR/YYYYMMDDHHMM.waveheight.nc for a 19-character date.
std::string wave_file_name(const std::string &date) {
    const std::string d = tavren::fit_text(date, 19);
    return std::string(tavren::trim_trailing(indir)) + "/" + d.substr(0, 4) + d.substr(5, 2) +
           d.substr(8, 2) + d.substr(11, 2) + d.substr(14, 2) + ".waveheight.nc";
}

// Steps 2 to 5 of a read: the newer field becomes the older, the file of
// date the newer; negative values (the reader's -9999 for a missing file or
// variable included) count as 0.
void read_newer(const std::string &date) {
    wavefile = wave_file_name(date);
    accsec = 0.0f;
    if (mpp::my_id == mpp::io_id)
        tavren::msg_line(" read wave file : " + wavefile);
    wavert0 = wavert;
    maskrt0 = maskrt;
    // Every process takes part: the I/O process reads and scatters.
    module_HYDRO_io::get2d_rt_real_zorv("waveHeight", wavert.span(), ixrt, jxrt, wavefile);
    module_HYDRO_io::get2d_rt_real_zorv("maskHeight", maskrt.span(), ixrt, jxrt, wavefile);
    for (tavren::Array2<float> *a : {&wavert, &maskrt})
        for (float &v : a->span())
            v = std::max(v, 0.0f);
}

// Steps 6 (from the fields on) to 9 of the set-up: both fields from 0, the
// files valid at date and one FORCDT later. Collective.
void start_at(const std::string &date) {
    accsec = 0.0f;
    wavert0.allocate(ixrt, jxrt);
    wavert.allocate(ixrt, jxrt);
    maskrt0.allocate(ixrt, jxrt);
    maskrt.allocate(ixrt, jxrt);
    wavert.fill(0.0f);
    maskrt.fill(0.0f);
    timedate0 = tavren::fit_text(date, 19);
    timedate = next_date(timedate0);
    if (mpp::my_id == mpp::io_id) {
        tavren::msg_line(" called from initHS ");
        tavren::msg_record(" check wave forcing oldDate and nextDate",
                           tavren::trim_trailing(timedate0), tavren::trim_trailing(timedate));
    }
    readin(timedate0);
    readin(timedate);
}

} // namespace

void readin(const std::string &date) {
    if (waveswitch == 0)
        return;
    read_newer(date);
}

void restart(const std::string &date) {
    if (!iniflag || waveswitch == 0)
        return;
    std::string d = tavren::fit_text(date, 19);
    // Every process restarts from the I/O process's date.
    mpp::mpp_land_bcast_char(19, d);
    start_at(d);
}

} // namespace module_hydrostorm

void module_hydrostorm::readnamelist() {
    waveswitch = 0;
    indir.assign(252, ' ');
    try {
        tavren::NamelistGroup g("HYDRO_WAVE");
        g.add("WAVESWITCH", waveswitch).add("FORCDT", forcdt).add("INDIR", indir, 252);
        g.read(tavren::read_namelist_file("hydro.namelist"));
    } catch (const tavren::NamelistError &e) {
        tavren::msg_line(e.what());
        hydro_stop("reading namelist HYDRO_wave error.");
    }
    // Without it the wave files were looked for in the root directory, and
    // the run went on without a wave.
    if (waveswitch == 1 && tavren::trim_trailing(indir).empty())
        hydro_stop("INDIR in hydro.namelist (group HYDRO_WAVE) is not set: WAVESWITCH = 1 reads "
                   "the wave files INDIR/YYYYMMDDhhmm.waveheight.nc");
    auto &nl = module_namelist::nlst_rt(1);
    nl.waveFlag = waveswitch;
    if (waveswitch == 1 && nl.DOMAIN_MSK_OPT == 1) {
        tavren::msg_line(" Warning: waveSwitch is 1, set to be 0.");
        nl.DOMAIN_MSK_OPT = 0;
    }
}

void waveini_drv(int ix, int jx, int ixrt, int jxrt, const std::string &date, float dtstep,
                 tavren::Array2<float> &elevation) {
    using namespace module_hydrostorm;
    if (iniflag)
        return;
    readnamelist();
    if (waveswitch == 0)
        return;
    // The weight divides by the interval, and the next file's date adds it
    // in whole seconds: an interval below half a second would blend without
    // bound or read the same file for ever.
    if (waveswitch == 1 && !(forcdt >= 0.5f))
        hydro_stop("FORCDT = " + std::to_string(forcdt) +
                   " in hydro.namelist (HYDRO_WAVE): the wave interval must be positive (at "
                   "least one second) with WAVESWITCH = 1");
    if (elevation.allocated())
        for (float &z : elevation.span())
            if (z <= -99.0f)
                z = 0.0f;
    module_hydrostorm::ix = ix;
    module_hydrostorm::jx = jx;
    module_hydrostorm::ixrt = ixrt;
    module_hydrostorm::jxrt = jxrt;
    module_hydrostorm::dtstep = dtstep;
    iniflag = true;
    start_at(date);
}

void waveobsin_drv(const std::string &date) {
    using namespace module_hydrostorm;
    if (waveswitch == 0)
        return;
    std::string d = tavren::fit_text(date, 19);
    // Every process compares the I/O process's date, so all read together.
    mpp::mpp_land_bcast_char(19, d);
    if (d < timedate)
        return;
    // Advance until the newer file lies after the date. The 19-character
    // dates compare in time order as text.
    while (!(d < timedate)) {
        timedate0 = timedate;
        timedate = next_date(timedate0);
        read_newer(timedate);
    }
    // The weight counts from the older file's time.
    int since = 0;
    module_date_utils_rt::geth_idts(d, timedate0, since);
    accsec = static_cast<float>(since);
}

void wave_drv(const tavren::Array2<float> &, tavren::Array2<float> &sfchead,
              tavren::Array2<float> &mask, int ixrt, int jxrt) {
    using namespace module_hydrostorm;
    if (waveswitch == 0)
        return;
    accsec += dtstep;
    if (forcdt == 0.0f)
        hydro_stop("forcDt is zero in upDate function. ");
    const float w = std::min(accsec / forcdt, 1.0f);
    const std::size_t n = static_cast<std::size_t>(ixrt) * jxrt;
    if (wavert.size() != n || sfchead.size() != n || mask.size() != n)
        hydro_stop("wave_drv: the wave fields hold " + std::to_string(wavert.size()) +
                   " cells, the routing block " + std::to_string(n));
    const float *nh = wavert.data(), *oh = wavert0.data(), *nm = maskrt.data(),
                *om = maskrt0.data();
    float *h = sfchead.data(), *m = mask.data();
    for (std::size_t c = 0; c < n; ++c)
        impose(w, nh[c], oh[c], nm[c], om[c], h[c], m[c]);
}

void module_hydrostorm::nodewaveprop(std::span<const int> A, std::span<const int> B, int n,
                                     std::span<const int> order,
                                     const tavren::Array2<float> &elevation,
                                     std::span<const int> node_col, std::span<const int> node_row,
                                     int ixrt, int jxrt) {
    tavren::Array2<float> t = wavert;
    auto cell = [&](int node, int &i, int &j) {
        i = node_col[static_cast<std::size_t>(node - 1)];
        j = node_row[static_cast<std::size_t>(node - 1)];
        return i >= 1 && i <= ixrt && j >= 1 && j <= jxrt;
    };
    for (int k = 1; k <= n; ++k) {
        const int p = order[static_cast<std::size_t>(k - 1)];
        const int a = A[static_cast<std::size_t>(p - 1)], b = B[static_cast<std::size_t>(p - 1)];
        int ia = 0, ja = 0, ib = 0, jb = 0;
        if (a <= 0 || b <= 0 || !cell(a, ia, ja) || !cell(b, ib, jb))
            continue;
        const float ta = t(ia, ja), tb = t(ib, jb);
        if (ta > 0.0f || (tb > 0.0f && tb > elevation(ia, ja)))
            t(ia, ja) = tb;
    }
    wavert = t;
    // Every process refreshes its neighbours' halo of the spread heights.
    mpp::mpp_land_com_real(wavert.span(), ixrt, jxrt, mpp::halo_copy);
}

void module_hydrostorm::iniths(int ix, int jx, int ixrt, int jxrt, const std::string &date,
                               float dtstep, tavren::Array2<float> &elevation) {
    waveini_drv(ix, jx, ixrt, jxrt, date, dtstep, elevation);
}

void module_hydrostorm::readindrv(const std::string &date) {
    waveobsin_drv(date);
}

void module_hydrostorm::update(const tavren::Array2<float> &elevation,
                               tavren::Array2<float> &sfchead, tavren::Array2<float> &mask,
                               int ixrt, int jxrt) {
    wave_drv(elevation, sfchead, mask, ixrt, jxrt);
}
