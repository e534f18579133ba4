// module_tavren: set-up of the standalone interface (see module_tavren.hpp).
#include "model/driver/module_tavren.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_date_utils_rt.hpp"
#include "model/config/module_namelist.hpp"
#include "model/driver/module_HYDRO_drv.hpp"
#include "model/extension/zorv_ncio.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"
#include "support/text.hpp"

namespace mpp = module_mpp_land;
using module_namelist::nlst_rt;
using module_RT_data::rt_domain;

namespace module_tavren {

std::string forcingdir(256, ' '), geo_file(256, ' ');
int nsoil = 0, forcing_timestep = 0, khour = 0, forcingopt = 0, timestep = 0, dabialoop = 0,
    ugrnoffopt = 0;
int start_year = 0, start_month = 0, start_day = 0, start_hour = 0, start_min = 0;
int end_year = 0, end_month = 0, end_day = 0, end_hour = 0, end_min = 0;
std::string startdate(19, ' '), olddate(19, ' '), enddate(19, ' '), forcingdate(19, ' '),
    newdate(19, ' ');
int nsteps = 0;
int ix = 0, jx = 0;
bool dinitialized = false;
tavren::Array2<float> factor, forcingmask;
tavren::Array2<float> sfc_runoff, sub_runoff, sfc_runoff0, sub_runoff0;

namespace {
int print_flag = 0; // 999 once open_print_mpp has opened the diagnostic file
// The keys the last read of group TAVREN gave (upper case), and the reason
// the last read failed.
std::vector<std::string> keys_given;
std::string read_error;
} // namespace

void clear_state() {
    forcingdir.assign(256, ' ');
    geo_file.assign(256, ' ');
    nsoil = forcing_timestep = khour = forcingopt = timestep = dabialoop = ugrnoffopt = 0;
    start_year = start_month = start_day = start_hour = start_min = 0;
    end_year = end_month = end_day = end_hour = end_min = 0;
    for (std::string *d : {&startdate, &olddate, &enddate, &forcingdate, &newdate})
        d->assign(19, ' ');
    nsteps = 0;
    ix = jx = 0;
    dinitialized = false;
    for (auto *a : {&factor, &forcingmask, &sfc_runoff, &sub_runoff, &sfc_runoff0, &sub_runoff0})
        a->deallocate();
    print_flag = 0;
    keys_given.clear();
    read_error.clear();
    clear_forcing_state();
}

void interface_drv() {
    nlst_rt(1).tavrenFlag = 1;
}
void interface_drv0() {
    nlst_rt(1).tavrenFlag = 0;
}

namespace {

std::string date_of(int y, int mo, int d, int h, int mi) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d:%02d:00", y, mo, d, h, mi);
    return tavren::fit_text(buf, 19);
}

// Year, month, day, hour and minute of a date as one comparable number.
long long date_key(const std::string &d) {
    auto field = [&](std::size_t pos, std::size_t n) -> long long {
        try {
            return std::stoll(d.substr(pos, n));
        } catch (...) {
            return 0;
        }
    };
    return field(0, 4) * 100000000LL + field(5, 2) * 1000000LL + field(8, 2) * 10000LL +
           field(11, 2) * 100LL + field(14, 2);
}

void stop_key(const std::string &key, long long value, const std::string &why) {
    hydro_stop(key + " = " + std::to_string(value) + " in namelist.tavren: " + why);
}

void check_date(const char *prefix, int y, int mo, int d, int h, int mi) {
    const std::string p(prefix);
    if (y < 0 || y > 9999)
        stop_key(p + "YEAR", y, "must lie in 0 .. 9999");
    if (mo < 1 || mo > 12)
        stop_key(p + "MONTH", mo, "must lie in 1 .. 12");
    if (d < 1 || d > 31)
        stop_key(p + "DAY", d, "must lie in 1 .. 31");
    // A day past the end of its month would be taken as a date and only
    // fail later, at a forcing file name that no month has.
    char year_month[16];
    std::snprintf(year_month, sizeof year_month, "%04d-%02d", y, mo);
    const int last = module_date_utils_rt::nmdays(year_month);
    if (d > last)
        stop_key(p + "DAY", d,
                 "month " + std::to_string(mo) + " of " + std::to_string(y) + " has " +
                     std::to_string(last) + " days");
    if (h < 0 || h > 23)
        stop_key(p + "HOUR", h, "must lie in 0 .. 23");
    if (mi < 0 || mi > 59)
        stop_key(p + "MIN", mi, "must lie in 0 .. 59");
}

// Seconds from a date YYYY-MM-DD_hh:mm:ss of a year 0 to 9999 to the first
// instant a four-digit year cannot hold, 10000-01-01_00:00:00. In hours
// first: the seconds of ten thousand years do not fit the date routines'
// 32-bit counts.
long long seconds_left(const std::string &date) {
    int hours = 0;
    module_date_utils_rt::geth_idts("9999-12-31_23", date.substr(0, 13), hours);
    const long long minutes = std::stoll(date.substr(14, 2)),
                    seconds = std::stoll(date.substr(17, 2));
    return (static_cast<long long>(hours) + 1) * 3600LL - minutes * 60LL - seconds;
}

// The dates the standalone driver computes (the end of the run, the step the
// end-date count stops at, the forcing file of the last forcing step) must
// have a four-digit year: past year 9999 the date arithmetic stops without
// naming a setting. Checked on settings already found sound, before any
// date is computed.
void check_dates_fit() {
    const std::string start = date_of(start_year, start_month, start_day, start_hour, start_min);
    const std::string start_keys =
        start + " (START_YEAR, START_MONTH, START_DAY, START_HOUR, START_MIN)";
    const std::string beyond = "after year 9999, the last year a date can hold";
    const long long left = seconds_left(start);
    long long length = 0; // seconds from the start to the end of the run
    if (khour >= 0) {
        length = static_cast<long long>(khour) * 3600LL;
        if (length >= left)
            stop_key("KHOUR", khour, "the run from " + start_keys + " would end " + beyond);
    } else {
        // The count steps to the first step whose minute passes the end
        // date's (the same count as getkhour's).
        const std::string end = date_of(end_year, end_month, end_day, end_hour, end_min);
        const long long to_end = left - seconds_left(end) + 60;
        const long long n = to_end <= timestep ? 1 : (to_end + timestep - 1) / timestep;
        if (n * timestep >= left)
            stop_key("KHOUR", khour,
                     "the run length is counted from the start, " + start_keys +
                         ", in steps of TIMESTEP = " + std::to_string(timestep) +
                         " s to the first step past the end, " + end +
                         " (END_YEAR, END_MONTH, END_DAY, END_HOUR, END_MIN), and that step "
                         "ends " +
                         beyond);
        length = n * timestep / 3600 * 3600;
    }
    // Output times are whole seconds from the run's start in 4-byte
    // integers, and the step counters count those seconds too: a longer run
    // would write wrapped, negative times.
    constexpr long long max_seconds = 2147483647LL;
    if (length > max_seconds)
        stop_key("KHOUR", khour,
                 "the run of " + std::to_string(length) + " s from " + start_keys +
                     " is longer than the " + std::to_string(max_seconds) +
                     " s (about 68 years) that output times, in seconds from the run's start, "
                     "can count: make it a chain of shorter runs joined by restarts");
    // The last forcing step reads the file of the interval it begins, dated
    // one forcing interval after the step's start.
    const long long steps = length / timestep;
    if (steps >= 1) {
        const long long per_file = forcing_timestep / timestep;
        const long long last_file = ((steps - 1) / per_file + 1) * forcing_timestep;
        if (last_file >= left)
            stop_key("FORCING_TIMESTEP", forcing_timestep,
                     "the run from " + start_keys + " with KHOUR = " + std::to_string(khour) +
                         " reads at its last forcing step the forcing file of an interval "
                         "that ends " +
                         beyond);
    }
}

bool io_process() {
    return mpp::my_id == mpp::io_id;
}

// Whether the file exists, as the I/O process sees it. Collective.
bool exists_on_io(const std::string &path) {
    int yes = 0;
    std::error_code ec; // a name that cannot be looked up is no file
    if (io_process())
        yes = std::filesystem::exists(path, ec) ? 1 : 0;
    // Every process asks the same question at the same point.
    mpp::mpp_land_bcast_int1(yes);
    return yes != 0;
}

} // namespace

bool read_tavren_namelist(const std::string &path) {
    tavren::NamelistGroup g("TAVREN");
    g.add("FORCINGDIR", forcingdir, 256)
        .add("GEO_FILE", geo_file, 256)
        .add("NSOIL", nsoil)
        .add("FORCING_TIMESTEP", forcing_timestep)
        .add("START_YEAR", start_year)
        .add("START_MONTH", start_month)
        .add("START_DAY", start_day)
        .add("START_HOUR", start_hour)
        .add("START_MIN", start_min)
        .add("KHOUR", khour)
        .add("FORCINGOPT", forcingopt)
        .add("TIMESTEP", timestep)
        .add("DABIALOOP", dabialoop)
        .add("UGRNOFFOPT", ugrnoffopt)
        .add("END_YEAR", end_year)
        .add("END_MONTH", end_month)
        .add("END_DAY", end_day)
        .add("END_HOUR", end_hour)
        .add("END_MIN", end_min);
    try {
        keys_given = g.read(tavren::read_namelist_file(path));
        return true;
    } catch (const tavren::NamelistError &e) {
        std::cout << " \n ***** ERROR: Problem reading namelist.tavrn \n \n";
        std::cout << " " << e.what() << "\n";
        std::cout.flush();
        read_error = e.what();
        return false;
    }
}

void check_tavren_settings() {
    const auto given = [](const char *key) {
        return std::find(keys_given.begin(), keys_given.end(), key) != keys_given.end();
    };
    // Keys without a default: a run of no length or of an unknown start
    // would end "successfully" on nothing.
    for (const char *key : {"KHOUR", "START_YEAR", "START_MONTH", "START_DAY", "START_HOUR"})
        if (!given(key))
            hydro_stop(std::string("namelist.tavren gives no ") + key +
                       ": the key has no default and the run cannot do without it");
    if (khour < 0) {
        // The run's end then comes from the end date, which must be given.
        for (const char *key : {"END_YEAR", "END_MONTH", "END_DAY", "END_HOUR"})
            if (!given(key))
                stop_key("KHOUR", khour,
                         std::string("a negative KHOUR takes the end of the run from END_YEAR, "
                                     "END_MONTH, END_DAY and END_HOUR, and ") +
                             key + " is not given");
    }
    if (forcingopt == 0)
        hydro_stop("Fatal error: no forcing option selected. ");
    // The step count divides by TIMESTEP and the end-date count advances by
    // it; the forcing schedule divides by FORCING_TIMESTEP.
    if (timestep <= 0)
        stop_key("TIMESTEP", timestep, "the model time step must be positive");
    if (forcing_timestep <= 0)
        stop_key("FORCING_TIMESTEP", forcing_timestep, "the forcing interval must be positive");
    // A forcing file is read at every step whose elapsed time is a multiple
    // of FORCING_TIMESTEP and its water is spread over FORCING_TIMESTEP /
    // TIMESTEP steps: with a step that does not divide the interval, files
    // are skipped or fed to steps of other hours, and their water is lost.
    if (forcing_timestep % timestep != 0)
        hydro_stop("FORCING_TIMESTEP = " + std::to_string(forcing_timestep) +
                   " with TIMESTEP = " + std::to_string(timestep) +
                   " in namelist.tavren: the forcing interval must be a whole number of model "
                   "steps; otherwise forcing files are skipped or applied to the steps of "
                   "other hours, and their water never enters the model");
    check_date("START_", start_year, start_month, start_day, start_hour, start_min);
    if (khour < 0)
        check_date("END_", end_year, end_month, end_day, end_hour, end_min);
    check_dates_fit();
}

void check_standalone_coupling(const module_namelist::nlst_rt_record &nl) {
    if (nl.tavrenFlag == 1 && nl.SYS_CPL != 1 && nl.SYS_CPL != 4)
        hydro_stop("SYS_CPL = " + std::to_string(nl.SYS_CPL) +
                   " in hydro.namelist: a standalone run needs SYS_CPL 1 or 4 (its own "
                   "decomposition; the others take the layout from a host model)");
}

void getkhour(const std::string &sdate, const std::string &edate, int dt, int &kh) {
    tavren::msg_record("khour < 0, use endDate information. khour = ", kh, "timeStep=", dt);
    kh = 0;
    long long count = 0;
    const long long end_key = date_key(edate);
    if (end_key >= 0) {
        std::string work = sdate;
        long long c = 0;
        for (;;) {
            std::string next = work;
            module_date_utils_rt::geth_newdate(next, work, dt);
            work = next;
            c = count + dt;
            if (date_key(work) > end_key)
                break;
            count = c;
        }
        count = c / 3600;
    }
    kh = static_cast<int>(count);
    tavren::msg_record("startDate, endDate, khour = ", sdate, edate, kh);
}

void run_length() {
    if (khour >= 0) {
        module_date_utils_rt::geth_newdate(enddate, startdate, khour * 3600);
        enddate = tavren::fit_text(enddate, 19);
    } else {
        getkhour(startdate, enddate, timestep, khour);
    }
    nlst_rt(1).enddate = enddate;
    nsteps = static_cast<int>((static_cast<long long>(khour) * 3600LL) / timestep);
}

void tavren_ini() {
    if (dinitialized)
        return;
    dinitialized = true;
    auto &nl = nlst_rt(1);
    tavren::msg_record(" check tavrenFlag = ", nl.tavrenFlag);
    tavren::msg_stream().flush();
    if (nl.tavrenFlag == 1) {
        mpp::mpp_land_init();
        // Going on after a failed read would run with the keys read before the
        // fault and 0 for the rest, and could end as if all had been well.
        // The fatal stop ends every process.
        if (!read_tavren_namelist("namelist.tavren"))
            hydro_stop("Problem reading namelist.tavren: " + read_error +
                       ": the run does not go on with part of its settings");
        nl.UGRNOFFOPT = ugrnoffopt;
        nl.DABIALOOP = dabialoop;
        check_tavren_settings();
        olddate = date_of(start_year, start_month, start_day, start_hour, start_min);
        startdate = olddate;
        nl.startdate = olddate;
        enddate = date_of(end_year, end_month, end_day, end_hour, end_min);
        run_length();

        int gnx = 0, gny = 0;
        get_file_dimension0(geo_file, "west_east", gnx);
        get_file_dimension0(geo_file, "south_north", gny);
        mpp::mpp_land_par_ini(1, gnx, gny, 1);
        int xs = 0, ys = 0, xe = 0, ye = 0;
        mpp::getlocalxy(gnx, gny, xs, ys, xe, ye);
        ix = xe - xs + 1;
        jx = ye - ys + 1;
    }
    tavren::msg_line(" calling tavren_ini_model .... ");
    tavren_ini_model();
}

void tavren_ini_model() {
    auto &nl = nlst_rt(1);
    tavren::msg_record("called tavren_ini_model , tavrenFlag =", nl.tavrenFlag);
    if (nl.tavrenFlag == 1) {
        nl.DT = static_cast<float>(timestep);
        nsoil = 4;
        nl.NSOIL = 4;
        nl.olddate = olddate;
        nl.startdate = olddate;
        if (!nl.ZSOIL8.allocated()) {
            // The standalone run's soil layers: bottoms at 0.1, 0.4, 1.0 and
            // 2.0 m below the surface (negative, growing downward).
            nl.ZSOIL8.allocate(4);
            const float z[4] = {-0.1f, -0.4f, -1.0f, -2.0f};
            for (int k = 1; k <= 4; ++k)
                nl.ZSOIL8(k) = z[k - 1];
        }
        module_HYDRO_drv::hydro_ini(nsteps, 1, 1, 1);
        // CHANNEL_OPTION 4 hands the channels to an outside channel model,
        // which a standalone run does not have, and switches routing off:
        // the steps would feed a routing model that was never set up.
        if (nl.rtFlag == 0 && nl.CHANNEL_OPTION == 4)
            hydro_stop("CHANNEL_OPTION = 4 in hydro.namelist in a standalone run: the option hands "
                       "the channel routing to an outside channel model and switches all routing "
                       "off, and a standalone run has no such model; route the channels with "
                       "CHANNEL_OPTION 1, 2, 3 or 5");
    }
    ix = mpp::local_nx;
    jx = mpp::local_ny;
    if (!nl.ZSOIL8.allocated())
        nl.ZSOIL8.allocate(std::max(nl.NSOIL, 0));
    auto &d = rt_domain(1);
    if (nl.OVRTSWCRT == 0) {
        tavren::msg_line("  read basn_msk ..... ");
        if (!d.basn_msk.allocated())
            d.basn_msk.allocate(d.ixrt, d.jxrt);
        module_HYDRO_io::nreadrt2d_int("basn_msk", d.basn_msk.span(), d.ixrt, d.jxrt,
                                       std::string(tavren::trim_trailing(nl.GEO_FINEGRID_FLNM)),
                                       true);
    }
    tavren::msg_record("nlst_rt(did)%AGGFACTRT = ", nl.AGGFACTRT);

    // Runoff factor and forcing mask.
    if (!factor.allocated()) {
        factor.allocate(mpp::local_rt_nx, mpp::local_rt_ny);
        forcingmask.allocate(mpp::local_rt_nx, mpp::local_rt_ny);
        sfc_runoff.allocate(ix, jx);
        sub_runoff.allocate(ix, jx);
        sub_runoff0.allocate(ix, jx);
        sfc_runoff0.allocate(ix, jx);
    }
    forcingmask.fill(1.0f);
    sfc_runoff.fill(0.0f);
    sub_runoff.fill(0.0f);
    if (forcingopt == 3 || forcingopt == 13)
        read_forcmask(forcingmask, mpp::local_rt_nx, mpp::local_rt_ny);
    read_factor(factor, mpp::local_rt_nx, mpp::local_rt_ny);

    getbsnmaxnum();
    if (dabialoop > 0 && nl.MAGADJOPT == 2) {
        if (!d.rainmaskrt.allocated())
            d.rainmaskrt.allocate(mpp::local_rt_nx, mpp::local_rt_ny);
        d.rainmaskrt.fill(0.0f);
    }
}

void read_forcmask(tavren::Array2<float> &array, int nx, int ny) {
    if (exists_on_io("factor.nc"))
        get2d_real_rt_lnd_mp("forcingMask", array.span(), nx, ny, "factor.nc");
}

void read_factor(tavren::Array2<float> &array, int nx, int ny) {
    const float factorin = nlst_rt(1).FACTORIN;
    tavren::msg_line(" read the factor .... ");
    array.fill(0.0f);
    if (exists_on_io("factor.nc")) {
        tavren::msg_line("read in factor from  factor.nc");
        get2d_real_rt_lnd_mp("factor", array.span(), nx, ny, "factor.nc");
        for (float &f : array.span()) {
            f *= factorin;
            if (f <= 0.0f)
                f = 1.0f;
        }
    } else {
        output_factor("factor.nc", factorin);
        tavren::msg_record("Warning: assign factor with value ", factorin);
        if (!(factorin > 0.0f))
            tavren::msg_line("Warning: FACTORIN = " + tavren::record(factorin) +
                             " in hydro.namelist is not above 0: the factor is 1 on every "
                             "routing cell");
        // The file just written holds 1.0 where FACTORIN is 0 or less, and
        // every later run reads it so: this run uses the same factor.
        array.fill(factorin > 0.0f ? factorin : 1.0f);
    }
}

void getbsnmaxnum() {
    auto &d = rt_domain(1);
    int m = 0;
    if (d.basn_msk.allocated())
        for (int j = 1; j <= d.jxrt; ++j)
            for (int i = 1; i <= d.ixrt; ++i)
                m = std::max(m, d.basn_msk(i, j));
    // Every process takes part in the maximum.
    mpp::mpp_land_max_int1(m);
    d.gnumbasns = m;
    if (m <= 0)
        tavren::msg_line("Warning error: gnumbasns < 1");
}

void open_print_mpp(int) {
    if (print_flag == 999)
        return;
    print_flag = 999;
    char buf[32];
    std::snprintf(buf, sizeof buf, "diag_hydro.%05d", mpp::my_id);
    tavren::open_message_file(buf);
}

} // namespace module_tavren

void passtavrendate(std::string &date, int &hours) {
    date = module_tavren::olddate;
    hours = module_tavren::khour;
}
