#include "model/config/module_namelist.hpp"

#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace module_namelist {

tavren::Array1<nlst_rt_record> nlst_rt(5);

void clear_state() {
    nlst_rt = tavren::Array1<nlst_rt_record>(5);
}

namespace {

using tavren::msg_line;
using tavren::msg_record;

std::string blank_text(std::size_t n) {
    return std::string(n, ' ');
}

bool is_blank(const std::string &s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

using R = nlst_rt_record;

// Where the value of a key goes: a field of the record, by its type.
struct Text {
    std::string R::*field;
    std::size_t length;
};
struct Reals {
    tavren::Array1<float> R::*field;
    int count;
};
using Field = std::variant<int R::*, float R::*, bool R::*, Text, Reals>;

// Keys that are read (so that a bad value still stops the run) but whose value
// the record does not take: the driver sets NSOIL and ZSOIL8, and the lag
// check settings are never used.
enum class Use { kept, discarded };

struct Key {
    const char *name;
    Field field;
    Use use = Use::kept;
};

// Every key of the three groups, once. A key the file omits is 0, 0.0, false
// or blank: every reader of the record expects a value there.
const Key hydro_nlist_keys[] = {
    {"NSOIL", &R::NSOIL, Use::discarded},
    {"ZSOIL8", Reals{&R::ZSOIL8, 8}, Use::discarded},
    {"CHECKRIVER", &R::CHECKRIVER},
    {"RESTART_FILE", Text{&R::RESTART_FILE, filename_len}},
    {"SPLIT_OUTPUT_COUNT", &R::SPLIT_OUTPUT_COUNT},
    {"IGRID", &R::IGRID},
    {"GEO_STATIC_FLNM", Text{&R::GEO_STATIC_FLNM, filename_len}},
    {"OUT_DT", &R::OUT_DT},
    {"RST_DT", &R::RST_DT},
    {"DEEPGWSPIN", &R::DEEPGWSPIN},
    {"SOLVEG_INITSWC", &R::SOLVEG_INITSWC},
    {"RT_OPTION", &R::RT_OPTION},
    {"CHANRTSWCRT", &R::CHANRTSWCRT},
    {"CHANNEL_OPTION", &R::CHANNEL_OPTION},
    {"SUBRTSWCRT", &R::SUBRTSWCRT},
    {"OVRTSWCRT", &R::OVRTSWCRT},
    {"AGGFACTRT", &R::AGGFACTRT},
    {"DTRT_TER", &R::DTRT_TER},
    {"DTRT_CH", &R::DTRT_CH},
    {"DXRT", &R::DXRT},
    {"GWSPINCYCLES", &R::GWSPINCYCLES},
    {"GWPRECYCLES", &R::GWPRECYCLES},
    {"GWSPINUP", &R::GWSPINUP},
    {"GWPREDIAG", &R::GWPREDIAG},
    {"GWPREDIAGINTERVAL", &R::GWPREDIAGINTERVAL},
    {"GWIHSHIFT", &R::GWIHSHIFT},
    {"GWBASESWCRT", &R::GWBASESWCRT},
    {"GWCHANCONDSW", &R::GWCHANCONDSW},
    {"GWCHANCONDCONSTIN", &R::GWCHANCONDCONSTIN},
    {"GWCHANCONDCONSTOUT", &R::GWCHANCONDCONSTOUT},
    {"ROUTE_TOPO_F", Text{&R::ROUTE_TOPO_F, filename_len}},
    {"ROUTE_CHAN_F", Text{&R::ROUTE_CHAN_F, filename_len}},
    {"ROUTE_LINK_F", Text{&R::ROUTE_LINK_F, filename_len}},
    {"ROUTE_LAKE_F", Text{&R::ROUTE_LAKE_F, filename_len}},
    {"ROUTE_DIRECTION_F", Text{&R::ROUTE_DIRECTION_F, filename_len}},
    {"ROUTE_ORDER_F", Text{&R::ROUTE_ORDER_F, filename_len}},
    {"GWBASMSKFIL", Text{&R::GWBASMSKFIL, filename_len}},
    {"GEO_FINEGRID_FLNM", Text{&R::GEO_FINEGRID_FLNM, filename_len}},
    {"GWSTRMFIL", Text{&R::GWSTRMFIL, filename_len}},
    {"GW_RESTART", &R::GW_RESTART},
    {"RSTRT_SWC", &R::RSTRT_SWC},
    {"TERADJ_SOLAR", &R::TERADJ_SOLAR},
    {"SYS_CPL", &R::SYS_CPL},
    {"ORDER_TO_WRITE", &R::ORDER_TO_WRITE},
    {"RST_TYP", &R::RST_TYP},
    {"RST_BI_IN", &R::RST_BI_IN},
    {"RST_BI_OUT", &R::RST_BI_OUT},
    {"GWSOILCPL", &R::GWSOILCPL},
    {"CHRTOUT_DOMAIN", &R::CHRTOUT_DOMAIN},
    {"CHRTOUT_GRID", &R::CHRTOUT_GRID},
    {"LSMOUT_DOMAIN", &R::LSMOUT_DOMAIN},
    {"RTOUT_DOMAIN", &R::RTOUT_DOMAIN},
    {"OUTPUT_GW", &R::OUTPUT_GW},
    {"OUTLAKE", &R::OUTLAKE},
    {"UDMAP_FILE", Text{&R::UDMAP_FILE, filename_len}},
    {"UDMP_OPT", &R::UDMP_OPT},
    {"GWBUCKPARM_FILE", Text{&R::GWBUCKPARM_FILE, filename_len}},
    {"IOCFLAG", &R::IOCFLAG},
    {"OUTSTATIC", &R::OUTSTATIC},
    {"UNSTABLEFLAG", &R::UNSTABLEFLAG},
    {"TRAPCOEF", &R::TRAPCOEF},
    {"DOMAIN_MSK_OPT", &R::DOMAIN_MSK_OPT},
    {"DABE", &R::DABE},
    {"TAVRENCPLOPT", &R::TAVRENCPLOPT},
    {"CPLTIME", &R::CPLTIME},
    {"FACTORIN", &R::FACTORIN},
    {"BASEFLOWFACTOR", &R::BASEFLOWFACTOR},
    {"MINSLOPE", &R::MINSLOPE},
    {"MAXSLOPE", &R::MAXSLOPE},
    {"MINDTCT0", &R::MINDTCT0},
    {"RETDEPRT0", &R::RETDEPRT0},
    {"SEGINFOFILE", Text{&R::SEGINFOFILE, filename_len}},
    {"URBMINORD", &R::URBMINORD},
};

const Key lagcheck_nlst_keys[] = {
    {"CHECKLAG", &R::CHECKLAG, Use::discarded},
    {"WAITDATE", Text{&R::WAITDATE, date_len}, Use::discarded},
    {"WAITMAXTIME", &R::WAITMAXTIME, Use::discarded},
    {"SLEEPSECONDS", &R::SLEEPSECONDS, Use::discarded},
    {"LAGFLAGFILE", Text{&R::LAGFLAGFILE, filename_len}, Use::discarded},
};

const Key lndriver_nlst_keys[] = {
    {"OVERBANK", &R::OVERBANK},     {"BANKWGHT", &R::BANKWGHT},
    {"BWOPTION", &R::BWOPTION},     {"STREAMGEOFILE", Text{&R::STREAMGEOFILE, filename_len}},
    {"RIVER2LAND", &R::RIVER2LAND}, {"OVERFLOWRATE", &R::OVERFLOWRATE},
};

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// The group of these keys, each bound to its field of nlst (or of discard),
// the field first set to the value of an omitted key.
tavren::NamelistGroup bind_group(const char *group, std::span<const Key> keys, R &nlst,
                                 R &discard) {
    tavren::NamelistGroup g(group);
    for (const Key &k : keys) {
        R &r = k.use == Use::kept ? nlst : discard;
        std::visit(Overloaded{
                       [&](int R::*f) { g.add(k.name, r.*f = 0); },
                       [&](float R::*f) { g.add(k.name, r.*f = 0.0f); },
                       [&](bool R::*f) { g.add(k.name, r.*f = false); },
                       [&](Text t) { g.add(k.name, r.*t.field = blank_text(t.length), t.length); },
                       [&](Reals a) {
                           tavren::Array1<float> &v = r.*a.field;
                           v.allocate(a.count);
                           g.add(k.name, v.span());
                       },
                   },
                   k.field);
    }
    return g;
}

// Reads one group; a failure writes the reader's reason (the key and the value
// at fault) on the line before the stop. Returns the keys the group gives.
std::vector<std::string> read_group(const tavren::NamelistGroup &g, const std::string &text,
                                    std::string_view message) {
    try {
        return g.read(text);
    } catch (const tavren::NamelistError &e) {
        msg_line(e.what());
        // The stop line, which reaches the terminal, carries the reason too.
        hydro_stop(std::string(tavren::trim_trailing(message)) + ": " + e.what());
    }
}

// "KEY = value" as the user wrote it.
std::string key_value(const char *key, float v) {
    return std::string(key) + " = " + tavren::record(v);
}
std::string key_value(const char *key, int v) {
    return std::string(key) + " = " + std::to_string(v);
}

// The model time step by the key the user wrote: TIMESTEP of namelist.tavren
// in the standalone run, DT from the host otherwise.
std::string model_step(const nlst_rt_record &nlst) {
    return nlst.tavrenFlag == 1 ? key_value("TIMESTEP", nlst.DT) + " in namelist.tavren"
                                : "the model time step DT = " + tavren::record(nlst.DT) + " s";
}

[[noreturn]] void stop_setting(const std::string &what, const std::string &why) {
    hydro_stop(what + " in hydro.namelist: " + why);
}

// Whether an interval of `seconds` is a whole number (at least 1) of model
// steps of dt seconds.
bool whole_steps(double seconds, double dt) {
    if (!(seconds > 0.0) || !(dt > 0.0))
        return false;
    const double q = seconds / dt;
    return q >= 1.0 - 1.0e-9 && std::fabs(q - std::round(q)) <= 1.0e-6 * q;
}

// Output and restart files are named by their date to the minute, so the
// files of one kind must lie a whole number of minutes apart: files of the
// same minute overwrite each other, and a file would be named for a minute
// that is not its time. Some writers make a file at every output time; the
// others put SPLIT_OUTPUT_COUNT output times into one file (all of the run's
// when it is 0 or less), so that only their files' interval counts. Restarts
// are one file each, at least one model step apart.
void check_file_minutes(const nlst_rt_record &nlst, bool channels) {
    const double output_s = 60.0 * nlst.OUT_DT;
    const struct {
        const char *key;
        int value;
        bool on, split;
    } writers[] = {
        {"LSMOUT_DOMAIN", nlst.LSMOUT_DOMAIN, nlst.LSMOUT_DOMAIN == 1, false},
        {"CHRTOUT_DOMAIN", nlst.CHRTOUT_DOMAIN,
         channels && (nlst.CHRTOUT_DOMAIN == 1 || nlst.CHRTOUT_DOMAIN == 3), false},
        {"CHRTOUT_GRID", nlst.CHRTOUT_GRID, channels && nlst.CHRTOUT_GRID == 1, false},
        {"RTOUT_DOMAIN", nlst.RTOUT_DOMAIN, nlst.RTOUT_DOMAIN == 1, true},
        {"OUTPUT_GW", nlst.OUTPUT_GW, nlst.GWBASESWCRT == 3 && nlst.OUTPUT_GW == 1, true},
        {"CHRTOUT_DOMAIN", nlst.CHRTOUT_DOMAIN, channels && nlst.CHRTOUT_DOMAIN == 2, true},
        {"OUTLAKE", nlst.OUTLAKE, channels && (nlst.OUTLAKE == 1 || nlst.OUTLAKE == 2), true},
    };
    const std::string names = "the file names carry the date to the minute, so ";
    for (const auto &w : writers) {
        if (!w.on || (w.split && nlst.SPLIT_OUTPUT_COUNT <= 0))
            continue;
        const int times = w.split ? nlst.SPLIT_OUTPUT_COUNT : 1;
        const double apart = output_s * times;
        if (whole_steps(apart, 60.0))
            continue;
        std::string how = key_value(w.key, w.value);
        if (w.split)
            how += " with " + key_value("SPLIT_OUTPUT_COUNT", nlst.SPLIT_OUTPUT_COUNT);
        how += times > 1 ? " starts a file every " + std::to_string(times) + " output times, "
                         : std::string(" writes a file at every output time, ");
        stop_setting(key_value("OUT_DT", nlst.OUT_DT),
                     names + "files of one kind must lie a whole number of minutes apart, and " +
                         how + tavren::record(static_cast<float>(apart)) + " s apart");
    }
    // The bucket file of OUTPUT_GW 2 comes at every model step.
    if ((nlst.GWBASESWCRT == 1 || nlst.GWBASESWCRT == 2) && nlst.OUTPUT_GW == 2 &&
        !whole_steps(nlst.DT, 60.0))
        stop_setting(key_value("OUTPUT_GW", nlst.OUTPUT_GW) + " with " +
                         key_value("GWBASESWCRT", nlst.GWBASESWCRT),
                     names +
                         "files of one kind must lie a whole number of minutes apart, and "
                         "the bucket file is written at every model step (" +
                         model_step(nlst) + ")");
    if (nlst.RST_DT > 0.0f) {
        const bool every_step = nlst.DT > 60.0 * nlst.RST_DT;
        const double apart = every_step ? nlst.DT : 60.0 * nlst.RST_DT;
        if (!whole_steps(apart, 60.0))
            stop_setting(key_value("RST_DT", nlst.RST_DT),
                         names + "restarts must lie a whole number of minutes apart, and " +
                             (every_step ? "a restart at every model step (" + model_step(nlst) +
                                               ") puts them "
                                         : std::string("they would lie ")) +
                             tavren::record(static_cast<float>(apart)) + " s apart");
    }
}

// Keys the run cannot do without (no default), and values that make no
// sense, on the record as read_rt_nlst leaves it (OVRTSWCRT0 holds the
// overland switch as written). Each stop names the key, its value and the
// file.
void check_settings(const nlst_rt_record &nlst, const std::vector<std::string> &given) {
    for (const char *key : {"OUT_DT", "DXRT"})
        if (std::find(given.begin(), given.end(), key) == given.end())
            hydro_stop(std::string("hydro.namelist gives no ") + key +
                       ": the key has no default and the run cannot do without it");
    if (!(nlst.OUT_DT > 0.0f))
        stop_setting(key_value("OUT_DT", nlst.OUT_DT),
                     "the output interval (minutes) must be positive");
    if (!whole_steps(60.0 * nlst.OUT_DT, nlst.DT))
        stop_setting(key_value("OUT_DT", nlst.OUT_DT),
                     "the output interval is not a whole number of model steps (" +
                         model_step(nlst) + "): no output after the first would fall on a step");
    // A restart interval of one step or less is one step; 0 or less is monthly.
    if (nlst.RST_DT > 0.0f && 60.0 * nlst.RST_DT > nlst.DT &&
        !whole_steps(60.0 * nlst.RST_DT, nlst.DT))
        stop_setting(key_value("RST_DT", nlst.RST_DT),
                     "the restart interval is not a whole number of model steps (" +
                         model_step(nlst) + "): no restart would ever fall on a step");
    // A negative DXRT would take every cell distance and area from the
    // grids' latitudes and longitudes; the groundwater bucket model, the
    // two-dimensional aquifer, the disaggregation and several outputs take
    // DXRT itself as the cell size, so that is not offered.
    if (!(nlst.DXRT > 0.0f))
        stop_setting(key_value("DXRT", nlst.DXRT),
                     "the routing-cell size must be positive; cell distances from the grids' "
                     "latitudes and longitudes, which a negative DXRT selects, are not supported "
                     "by this system, because the groundwater buckets, the two-dimensional "
                     "aquifer, the disaggregation and several outputs take DXRT as the cell size");
    // The routing grid divides every land cell into AGGFACTRT x AGGFACTRT
    // cells; with none it has no cells, and the first routing-grid read would
    // stop on a shape that names neither the key nor its value.
    if (nlst.rtFlag == 1 && nlst.AGGFACTRT < 1)
        stop_setting(key_value("AGGFACTRT", nlst.AGGFACTRT),
                     std::find(given.begin(), given.end(), "AGGFACTRT") == given.end()
                         ? "the key is not given, and routing needs the number of routing "
                           "cells per land cell in each direction, 1 or more"
                         : "the number of routing cells per land cell in each direction must "
                           "be 1 or more");
    if (nlst.IGRID < 0 || nlst.IGRID > 9)
        stop_setting(key_value("IGRID", nlst.IGRID),
                     "the domain number of the file names is one digit, 0 to 9");
    if (nlst.CHRTOUT_DOMAIN < 0 || nlst.CHRTOUT_DOMAIN > 3)
        stop_setting(key_value("CHRTOUT_DOMAIN", nlst.CHRTOUT_DOMAIN),
                     "the channel point output is 0 (off), 1, 2 or 3");
    if (nlst.OUTLAKE < 0 || nlst.OUTLAKE > 2)
        stop_setting(key_value("OUTLAKE", nlst.OUTLAKE), "the lake output is 0 (off), 1 or 2");
    if (nlst.OVRTSWCRT0 != 0 && nlst.OVRTSWCRT0 != 1)
        stop_setting(key_value("OVRTSWCRT", nlst.OVRTSWCRT0),
                     "overland routing is 0 (off) or 1 (on)");
    // Output switches whose other values would write nothing without a word.
    if (nlst.OUTPUT_GW < 0 || nlst.OUTPUT_GW > 2)
        stop_setting(key_value("OUTPUT_GW", nlst.OUTPUT_GW),
                     "the groundwater output is 0 (off), 1 or 2");
    {
        const struct {
            const char *key;
            int value;
            const char *what;
        } on_off[] = {{"CHRTOUT_GRID", nlst.CHRTOUT_GRID, "the channel grid output"},
                      {"LSMOUT_DOMAIN", nlst.LSMOUT_DOMAIN, "the land-grid output"},
                      {"RTOUT_DOMAIN", nlst.RTOUT_DOMAIN, "the routing-grid output"}};
        for (const auto &o : on_off)
            if (o.value != 0 && o.value != 1)
                stop_setting(key_value(o.key, o.value),
                             std::string(o.what) + " is 0 (off) or 1 (on)");
    }
    const bool channels = nlst.CHANRTSWCRT == 1 || nlst.CHANRTSWCRT == 2;
    if (channels && (nlst.CHANNEL_OPTION < 1 || nlst.CHANNEL_OPTION > 3))
        stop_setting(key_value("CHANNEL_OPTION", nlst.CHANNEL_OPTION),
                     "channel routing is 1 (Muskingum), 2 (Muskingum-Cunge) or 3 (diffusive "
                     "wave on the grid), or 5 (Muskingum-Cunge on the grid)");
    if (channels && nlst.UDMP_OPT == 1 && nlst.CHRTOUT_GRID == 1)
        stop_setting(key_value("CHRTOUT_GRID", nlst.CHRTOUT_GRID) + " with " +
                         key_value("UDMP_OPT", nlst.UDMP_OPT),
                     "the channel grid output needs a grid channel network, and UDMP_OPT 1 "
                     "routes reaches");
    // The station layout with flood-mask fields writes the grid-channel
    // nodes in the order of their global node numbers, which only a grid
    // channel network has; the reach layouts are 2 and 3.
    if (channels && (nlst.CHANNEL_OPTION == 1 || nlst.CHANNEL_OPTION == 2) &&
        nlst.CHRTOUT_DOMAIN == 1)
        stop_setting(key_value("CHRTOUT_DOMAIN", nlst.CHRTOUT_DOMAIN) + " with " +
                         key_value("CHANNEL_OPTION", nlst.CHANNEL_OPTION),
                     "the station layout of the channel points writes the nodes of a grid "
                     "channel network, and CHANNEL_OPTION 1 and 2 route reaches (their channel "
                     "point output is CHRTOUT_DOMAIN 2 or 3)");
    // Only 1 reads the assimilation settings; the pass loop runs for any
    // value but 0, and would run on settings never read.
    if (nlst.DABE != 0 && nlst.DABE != 1)
        stop_setting(key_value("DABE", nlst.DABE),
                     "the streamflow assimilation is 0 (off) or 1 (on)");
    // The static-data mode gathers and writes the grid channel network.
    if (nlst.OUTSTATIC == 1 && (nlst.CHANNEL_OPTION == 1 || nlst.CHANNEL_OPTION == 2))
        stop_setting(key_value("OUTSTATIC", nlst.OUTSTATIC) + " with " +
                         key_value("CHANNEL_OPTION", nlst.CHANNEL_OPTION),
                     "the static-data files describe the nodes of a grid channel network "
                     "(CHANNEL_OPTION 3), and CHANNEL_OPTION 1 and 2 route reaches");
    check_file_minutes(nlst, channels);
}

// IGRID as a one-character decimal field: "*" when it needs more.
std::string one_digit(int v) {
    return (v >= 0 && v <= 9) ? std::string(1, char('0' + v)) : "*";
}

// The multiple test of a routing step: DT / step as a real quotient against
// the integer quotient of the truncated values. step is at least one second
// here; a DT that does not fit an integer fails the test rather than wrap.
bool whole_multiple(float dt, float step) {
    if (!(std::fabs(dt) < 1.0e15f))
        return false;
    const long long idt = static_cast<long long>(dt);
    const long long istep = static_cast<long long>(step);
    return dt / step == static_cast<float>(idt / istep);
}

// The multiple test of one routing step, on the I/O process. A step below one
// second (zero, a fraction, negative or not a number) has no whole quotient
// to test and is stopped with its own message.
void check_multiple(float dt, float step, const char *values_label, const char *key,
                    const char *not_multiple, bool given) {
    if (!(step >= 1.0f)) {
        msg_record(values_label, dt, step);
        hydro_stop(given ? key_value(key, step) +
                               " in hydro.namelist: the routing sub-step must be at least one "
                               "second"
                         : std::string("hydro.namelist gives no ") + key +
                               ": the routing sub-step (seconds) has no default and must be at "
                               "least one second");
    }
    if (!whole_multiple(dt, step)) {
        msg_record(values_label, dt, step);
        hydro_stop(not_multiple);
    }
}

} // namespace

void read_rt_nlst(nlst_rt_record &nlst) {
    std::vector<std::string> given; // the keys of HYDRO_NLIST the file gives
    {
        std::string text;
        try {
            text = tavren::read_namelist_file("hydro.namelist");
        } catch (const tavren::NamelistError &e) {
            // A file that cannot be opened fails the first group's read.
            msg_line(e.what());
            hydro_stop(std::string("HYDRO_nlst namelist error in HYDRO_nlist: ") + e.what());
        }
        nlst_rt_record discard;
        given = read_group(bind_group("HYDRO_NLIST", hydro_nlist_keys, nlst, discard), text,
                           "HYDRO_nlst namelist error in HYDRO_nlist ");
        read_group(bind_group("LAGCHECK_NLST", lagcheck_nlst_keys, nlst, discard), text,
                   "HYDRO_nlst namelist error in LAGCHECK_nlst");
        read_group(bind_group("LNDRIVER_NLST", lndriver_nlst_keys, nlst, discard), text,
                   "lndRiver_nlst namelist error in lndRiver_nlst");
    }

    // The rules run in a fixed order on the record; each sees the keys as
    // earlier rules left them.
    // A static-files-only run has no overbank flow.
    if (nlst.OUTSTATIC == 1)
        nlst.OVERBANK = 0;

    // Bank options need the stream geometry file. The I/O process alone looks
    // for it and every process takes its answer, so that the record, and
    // every branch that later encloses a collective call on it, is the same
    // on every process.
    {
        int exists = 0;
        if (module_mpp_land::my_id == module_mpp_land::io_id) {
            std::error_code ec;
            const std::string name(tavren::trim_trailing(nlst.STREAMGEOFILE));
            exists = !name.empty() && std::filesystem::exists(name, ec) ? 1 : 0;
        }
        // Every process reaches this broadcast: nothing above it depends on the
        // process but the answer it carries.
        module_mpp_land::mpp_land_bcast_int1(exists);
        if (exists == 0) {
            if (nlst.BWOPTION != 0) {
                msg_line("Warning:  streamGeoFile does not exist. Rest bwOption to be 0 ");
                nlst.BWOPTION = 0;
            }
            if (nlst.OVERBANK == 2)
                hydro_stop("Error:  streamGeoFile does not exist. Please rest overbank from "
                           "hydro.namelist. (STREAMGEOFILE = '" +
                           std::string(tavren::trim_trailing(nlst.STREAMGEOFILE)) +
                           "' in hydro.namelist, group LNDRIVER_NLST)");
        } else if (nlst.OVERBANK == 2 && nlst.BWOPTION == 0) {
            msg_line("Warning: reset bwOption to be 1 ... ");
            nlst.BWOPTION = 1;
        }
    }

    // Keep the overland switch as given; it is in force during initialisation.
    nlst.OVRTSWCRT0 = nlst.OVRTSWCRT;
    if (nlst.OVRTSWCRT == 0)
        nlst.OVRTSWCRT = 1;
    msg_record("OVRTSWCRT0 ", nlst.OVRTSWCRT0);

    if (nlst.TRAPCOEF == 0.0f)
        nlst.TRAPCOEF = 0.05f;

    // The driver's soil layers (only those the array holds).
    msg_record("nlst%NSOIL = ", nlst.NSOIL);
    {
        std::string depths = "nlst%ZSOIL8 = ";
        const int n = nlst.ZSOIL8.allocated() ? std::min(nlst.NSOIL, nlst.ZSOIL8.ubound(1)) : 0;
        for (int i = 1; i <= n; ++i) {
            depths += ' ';
            depths += tavren::record(nlst.ZSOIL8(i));
        }
        msg_line(depths);
    }

    nlst.hgrid = one_digit(nlst.IGRID);

    // Without a restart file there is no restart type.
    if (is_blank(nlst.RESTART_FILE))
        nlst.RST_TYP = 0;

    // Directory of the binary restart files. Every process makes the test; the
    // outcome of the creation is not examined (another process may have made
    // the directory meanwhile).
    if (nlst.RST_BI_OUT == 1) {
        std::error_code ec;
        if (!std::filesystem::exists("restart/.", ec))
            std::filesystem::create_directory("restart", ec);
    }

    if (nlst.OUTSTATIC == 1) {
        msg_line("outStatic is 1, force dabe to be zero ..... ");
        nlst.DABE = 0;
    }

    // Channel option 5 is option 3 on the grid network routed by Muskingum-Cunge.
    if (nlst.CHANNEL_OPTION == 5) {
        if (nlst.OVERBANK == 2)
            hydro_stop("Error: no overbank = 2 for channel_option = 5");
        nlst.CHANNEL_OPTION = 3;
        nlst.UDMP_OPT = -1;
    }

    // Channel option 4 hands all routing to an external model.
    if (nlst.CHANNEL_OPTION == 4) {
        msg_line("channel_option = 4: the external channel model routes the channels "
                 "instead of this model.");
        msg_line("set CHANRTSWCRT, OVRTSWCRT , SUBRTSWCRT all to be 0.");
        nlst.CHANRTSWCRT = 0;
        nlst.OVRTSWCRT = 0;
        nlst.SUBRTSWCRT = 0;
    }

    // Which interface runs the model.
    if (nlst.tavrenFlag == 1) {
        msg_line("called from namelist, using tavren.exe interface. ");
        msg_line("set OVRTSWCRT  to be 1 ...... ");
        if (nlst.OVRTSWCRT == 0 && nlst.SUBRTSWCRT == 0)
            nlst.OVRTSWCRT = 1;
    } else if (nlst.SYS_CPL == 1) {
        msg_line("called from namelist, using zom_hydro.exe interface. ");
    } else {
        msg_line("called from namelist, using fully coupled interface. ");
    }

    if (nlst.OVRTSWCRT == 0) {
        msg_line("no overland routing, set RTOUT_DOMAIN=0");
        nlst.RTOUT_DOMAIN = 0;
    }

    msg_record("check namelist, RTOUT_DOMAIN, OVRTSWCRT ..", nlst.RTOUT_DOMAIN, nlst.OVRTSWCRT);

    // Routing time steps: none longer than DT, and DT a whole multiple of each.
    {
        const bool io = module_mpp_land::my_id == module_mpp_land::io_id;
        const float dt = nlst.DT;
        // A routing step longer than the model step becomes the model step;
        // the user learns it on the terminal too.
        const auto shorten = [&](float &step, const char *key, const char *values_label,
                                 const char *reset) {
            if (!(step > dt))
                return;
            if (io) {
                msg_record(values_label, dt, step);
                msg_line(reset);
                std::cout << " Warning: " << key_value(key, step)
                          << " in hydro.namelist is longer than the model step ("
                          << model_step(nlst) << "): " << key << " is set to " << tavren::record(dt)
                          << " s\n"
                          << std::flush;
            }
            step = dt;
        };
        shorten(nlst.DTRT_CH, "DTRT_CH", "nlst%DT,  DTRT_CH = ", "reset DTRT_CH=nlst%DT ");
        shorten(nlst.DTRT_TER, "DTRT_TER", "nlst%DT,  DTRT_TER = ", "reset DTRT_TER=nlst%DT ");
        nlst.DTCT = nlst.DTRT_CH;
        if (io) {
            // The messages name the keys the user wrote: the model step is
            // TIMESTEP of namelist.tavren in the standalone run.
            const std::string ter =
                "module_namelist: DT not a multiple of DTRT_TER: " + model_step(nlst) + ", " +
                key_value("DTRT_TER", nlst.DTRT_TER) + " in hydro.namelist";
            const std::string ch =
                "module_namelist: DT not a multiple of DTRT_CH: " + model_step(nlst) + ", " +
                key_value("DTRT_CH", nlst.DTRT_CH) + " in hydro.namelist";
            const auto has = [&](const char *key) {
                return std::find(given.begin(), given.end(), key) != given.end();
            };
            check_multiple(dt, nlst.DTRT_TER, "nlst%DT,  DTRT_TER = ", "DTRT_TER", ter.c_str(),
                           has("DTRT_TER"));
            check_multiple(dt, nlst.DTRT_CH, "nlst%DT,  DTRT_CH = ", "DTRT_CH", ch.c_str(),
                           has("DTRT_CH"));
        }
    }

    if (nlst.OUTSTATIC != 0)
        nlst.OVRTSWCRT = 1;

    // Channel routing defaults ("not greater than 0" takes NaN as well).
    if (!(nlst.MINDTCT0 > 0.0f))
        nlst.MINDTCT0 = 0.2f;
    if (!(nlst.MINSLOPE > 0.0f))
        nlst.MINSLOPE = 0.002f;
    if (!(nlst.MAXSLOPE > 0.0f))
        nlst.MAXSLOPE = 5.0f;

    nlst.waveFlag = 0;

    // The routing model is active when any routing is on, unless option 4 hands it off.
    if (nlst.SUBRTSWCRT == 0 && nlst.OVRTSWCRT == 0 && nlst.GWBASESWCRT == 0 &&
        nlst.CHANRTSWCRT == 0)
        nlst.rtFlag = 0;
    else
        nlst.rtFlag = nlst.CHANNEL_OPTION == 4 ? 0 : 1;

    if (nlst.CHANRTSWCRT != 0 && nlst.SUBRTSWCRT == 0 && nlst.OVRTSWCRT == 0)
        nlst.OVRTSWCRT = 1;

    if (module_mpp_land::my_id == module_mpp_land::io_id)
        check_settings(nlst, given);

    msg_line("finish reading namelist ... ");
}

} // namespace module_namelist
