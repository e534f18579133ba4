// module_zorv_hybridda: streamflow assimilation (see module_zorv_hybridda.hpp).
#include "model/extension/module_zorv_hybridda.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_date_utils_rt.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_dabialoop.hpp"
#include "model/extension/zorv_wrappers.hpp"
#include "model/io/module_HYDRO_io_getters.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_collectives.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "model/routing/channel_routing_hooks.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/map_projection.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;
namespace mpp = module_mpp_land;
using module_date_utils_rt::geth_newdate;
using module_namelist::nlst_rt;
using tavren::Array1;
using tavren::msg_line;
using tavren::msg_record;

namespace {
template <class T> Array1<T> filled(int n, T v) {
    Array1<T> a(n);
    a.fill(v);
    return a;
}
} // namespace

namespace module_zorv_hybridda {

// The settings hold zero or blanks until readnamelist fills them from HYDRO_DABE. readnamelist may
// switch syserrswitch back to 0 when the bias file is absent, so code run after it must test this
// variable rather than what the group asked for.
int syserrswitch = 0, syserrout = 0, daswitch = 0, obsfileopt = 0, obshoure = 0, maxbadnum = 0;
float obsdt = 0.0f;
float minmaxouttime = 0.0f;
std::string obsdir(256, ' '), outpairdir(256, ' '), obsadjfile(256, ' '), da_static_file(256, ' '),
    seginfofile(256, ' ');

// Guards da_ini: a second call returns at once, before it can reread the settings or shift
// nl.enddate a second time. clear_state opens it again.
bool initialized = false;
std::string startdate(19, ' ');
int ixrt = 0, jxrt = 0, ix = 0, jx = 0, my_id = 0, io_id = 0, nlinks = 0, gnlinks = 0;
// countda is the current sub-step within an observation interval of ncounts steps. A negative
// iniflag makes the next nudging call restart countda at 1, wrapflag becomes 1 once the wrap date
// is reached, and a negative readstatus means there is no text to spread over the links.
int ncounts = 0, countda = 1, iniflag = -1, wrapflag = -1, readstatus = -1, nobs = 0;
float addsoniniv = 0.0f;
int obs_num = 0, g_nobs = 0;
std::string map_project(2, ' ');
float map_dxkm = 0.0f, map_lat1 = 0.0f, map_lat2 = 0.0f, map_centerlat = 0.0f, map_centerlon = 0.0f,
      map_standlon = 0.0f, map_lat11 = 0.0f, map_lon11 = 0.0f;
Array1<float> qlink1, qlink2, mask1, mask2, syserrvarlink;
// gid2m turns a station's link number into that link's position in the global link order. An entry
// of 0 means that no link carries the number.
Array1<int> gid2m, stid_obs;
Array1<float> v_obs;
Array1<int> g_order;
tavren::Array2<int> gidindex;

// Puts back the starting values given above, including the flags that start at -1 and countda at
// 1. Zeroing those instead would make a later start-up look as if a text had been read.
void clear_state() {
    syserrswitch = syserrout = daswitch = obsfileopt = obshoure = maxbadnum = 0;
    obsdt = minmaxouttime = 0.0f;
    for (std::string *s : {&obsdir, &outpairdir, &obsadjfile, &da_static_file, &seginfofile})
        s->assign(256, ' ');
    initialized = false;
    startdate.assign(19, ' ');
    ixrt = jxrt = ix = jx = my_id = io_id = nlinks = gnlinks = 0;
    ncounts = 0;
    countda = 1;
    iniflag = wrapflag = readstatus = -1;
    nobs = 0;
    addsoniniv = 0.0f;
    obs_num = g_nobs = 0;
    map_project.assign(2, ' ');
    map_dxkm = map_lat1 = map_lat2 = map_centerlat = map_centerlon = map_standlon = map_lat11 =
        map_lon11 = 0.0f;
    for (Array1<float> *a : {&qlink1, &qlink2, &mask1, &mask2, &syserrvarlink, &v_obs})
        *a = {};
    gid2m = {};
    stid_obs = {};
    g_order = {};
    gidindex = {};
    refkdt_2d = {};
    readrefkdt = false;
}

namespace {

std::string trimmed(const std::string &s) {
    return std::string(tavren::trim_trailing(s));
}

// Whether the file exists, as the I/O process sees it (collective): the
// answer decides collective reads, so every process must take the same one.
bool io_file_exists(const std::string &path) {
    // The test runs on one process and the broadcast on all of them, so a call made under a
    // condition that differs between processes would leave the broadcast waiting. A file system
    // error counts as "not there", because ec takes the error instead of an exception.
    int found = 0;
    if (mpp::my_id == mpp::io_id) {
        std::error_code ec;
        found = fs::exists(trimmed(path), ec) ? 1 : 0;
    }
    mpp::mpp_land_bcast_int1(found);
    return found == 1;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int nint(float v) {
    return static_cast<int>(std::lround(v));
}

// A process without links still gets one element, so its arrays are never empty. Size checks on
// the link arrays must compare with this value and not with nlinks itself.
std::size_t links_alloc(int n) {
    return static_cast<std::size_t>(std::max(n, 1));
}

// A whole integer or real variable of exactly `count` values (or the grid
// given by `shape`) read on the calling process; a missing file or variable
// or another size stops the run naming the file and the variable.
template <class T>
void read_exact(const std::string &file, const std::string &var, std::span<T> out,
                const std::vector<std::size_t> &shape) {
    // The size is checked before the read, so a variable that does not fit is refused instead of
    // filling part of out. With a shape the order of the dimensions counts too, slowest first as
    // netCDF lists them; an empty shape checks the number of values alone.
    try {
        auto nc = tavren::NcFile::open(file);
        if (shape.empty())
            nc.require_count(var, out.size());
        else
            nc.require_shape(var, shape);
        nc.get_var(var, out);
    } catch (const tavren::NcError &e) {
        msg_line(e.what());
        hydro_stop("assimilation start-up: cannot read variable " + var + " of " + file +
                   " with the size the domain needs");
    }
}

} // namespace

int observation_steps(float obsdt_s, float step, int addson) {
    // Without nudging the count may be 0, and a zero step is caught before the division. That
    // result is harmless because the nudging hook returns early when the switch is off.
    if (addson <= 0)
        return step != 0.0f ? nint(obsdt_s / step) : 0;
    // With nudging on, the count later divides the weight, so it must be at least 1. An OBSDT of
    // 900 s with a step of 300 s gives 3; 100 s with the same step gives 0.33, rounds to 0 and
    // stops the run. The message turns OBSDT back into minutes, the unit of the namelist.
    const int n = step > 0.0f ? nint(obsdt_s / step) : 0;
    if (obsdt_s <= 0.0f || n < 1)
        hydro_stop("HYDRO_DABE: OBSDT = " + tavren::record(obsdt_s / 60.0f) +
                   " min with the step of " + tavren::record(step) +
                   " s gives no channel step per observation interval (ncounts = " +
                   std::to_string(n) + "); ADDSONSWITCH > 0 needs OBSDT of at least one step");
    return n;
}

// Works in a fixed order: read the group, check the bias bounds, copy the values into nlst_rt(1),
// change OBSDT to seconds, then look for the bias file. The last step is collective, so all
// processes have to call this together.
void readnamelist() {
    auto &nl = nlst_rt(1);
    std::string sys_file(256, ' ');
    // The bias bounds have no starting value: NaN marks "not given".
    const float unset = std::numeric_limits<float>::quiet_NaN();
    float wb = unset, bmax = unset, bmin = unset;
    // A reference, so reading ADDSONSWITCH sets the switch in module_dabe_data directly, where the
    // rest of the assimilation looks it up.
    int &addson = module_dabe_data::addsonswitch;
    try {
        tavren::NamelistGroup g("HYDRO_DABE");
        g.add("DA_STATIC_FILE", da_static_file, 256)
            .add("SYSERR_FILE", sys_file, 256)
            .add("DASWITCH", daswitch)
            .add("SYSERRSWITCH", syserrswitch)
            .add("SYSERROUT", syserrout)
            .add("MINMAXOUTTIME", minmaxouttime)
            .add("OBSDT", obsdt)
            .add("OBSFILEOPT", obsfileopt)
            .add("ADDSONSWITCH", addson)
            .add("OBSDIR", obsdir, 256)
            .add("OUTPAIRDIR", outpairdir, 256)
            .add("MAXBADNUM", maxbadnum)
            .add("OBSADJFILE", obsadjfile, 256)
            .add("OBSHOURE", obshoure)
            .add("WATERBALANCEB", wb)
            .add("BIASMAX", bmax)
            .add("BIASMIN", bmin);
        g.read(tavren::read_namelist_file("hydro.namelist"));
    } catch (const tavren::NamelistError &e) {
        msg_line(e.what());
        hydro_stop("reading namelist HYDRO_DABE error.");
    }
    maxbadnum = 9999;
    // The three values are needed only when the bias is used or written. All missing names are
    // gathered first, so that one stop reports them together.
    if (syserrswitch == 1 || syserrout > 0) {
        std::string missing;
        for (const auto &[name, v] : {std::pair{"WATERBALANCEB", wb}, std::pair{"BIASMAX", bmax},
                                      std::pair{"BIASMIN", bmin}})
            if (std::isnan(v))
                missing += std::string(missing.empty() ? "" : ", ") + name;
        if (!missing.empty())
            hydro_stop("HYDRO_DABE: " + missing +
                       " must be given when SYSERRSWITCH is 1 or SYSERROUT > 0");
    }
    nl.ADDSONSWITCH = addson;
    nl.SYSERROUT = syserrout;
    nl.SYSERRSWITCH = syserrswitch;
    // A value the group did not give is still NaN here and leaves the one already in nlst_rt(1)
    // untouched. Copying it unchecked would make the clamping comparisons in read_syserr false and
    // so switch the bounds off.
    if (!std::isnan(wb))
        nl.WATERBALANCEB = wb;
    if (!std::isnan(bmax))
        nl.BIASMAX = bmax;
    if (!std::isnan(bmin))
        nl.BIASMIN = bmin;
    nl.SYSERR_FILE = sys_file;
    seginfofile = tavren::fit_text(tavren::trim_trailing(nl.SEGINFOFILE), 256);
    msg_record("segInfoFile =", trimmed(seginfofile));
    msg_record("obsFileOpt = ", obsfileopt);
    // OBSDT is given in minutes and used in seconds from here on: 15 becomes 900.
    // observation_steps and the date arithmetic rely on the seconds, so they must run after this
    // line.
    obsdt *= 60.0f;
    // The existence test stands first in the condition because it is collective: it is then
    // entered whatever the switch says. A missing file turns the bias off and the run goes on.
    if (!io_file_exists(nl.SYSERR_FILE) && syserrswitch == 1) {
        msg_line("sysErr_file does not exist. ");
        syserrswitch = 0;
    }
}

// ---- observation texts ----

std::string obs_file_name(const std::string &dir, const std::string &date) {
    // The pieces skip the separators of a 19-character date: 2015-06-01_12:30:00 gives
    // 201506011230.obs.txt. Seconds are dropped, so two dates within the same minute name the same
    // file. Fitting the date to 19 characters first keeps the substr positions in range.
    const std::string d = tavren::fit_text(date, 19);
    return trimmed(dir) + "/" + d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) +
           d.substr(14, 2) + ".obs.txt";
}

// A file that cannot be opened gives an empty list, just like an empty file; read_text_io tests
// for existence beforehand to tell the two apart. Any items value other than 7 reads four items
// and leaves the last three fields at 0.
std::vector<ObsRecord> read_obs_text(const std::string &path, int items) {
    std::vector<ObsRecord> out;
    std::ifstream in(path);
    if (!in)
        return out;
    tavren::FreeFormatReader r(in, path);
    try {
        while (true) {
            ObsRecord rec;
            if (items == 7)
                r.read(rec.lat, rec.lon, rec.station, rec.value, rec.unused, rec.order_lo,
                       rec.order_hi);
            else
                r.read(rec.lat, rec.lon, rec.station, rec.value);
            // Reached only after a whole record was read, so a record broken off halfway is
            // dropped and not kept with some fields at 0.
            out.push_back(rec);
        }
    } catch (const tavren::TextReadError &) {
        // End of the file or the first record that cannot be read: the
        // records before it count.
    }
    return out;
}

void order_range(const ObsRecord &r, int &lo, int &hi) {
    // A positive lowest order in the record takes precedence over the value. A missing highest
    // order then becomes 10, so items 2 and 0 give the range 2..10.
    if (r.order_lo > 0) {
        lo = r.order_lo;
        hi = r.order_hi > 0 ? r.order_hi : 10;
        return;
    }
    // Without a given order the observed value picks the range: larger flows are looked for on
    // higher-order streams. A value of 120 gives 2..5, and one of 500 gives 3..7.
    const float v = r.value;
    if (v < 50.0f) {
        lo = 1;
        hi = 3;
    } else if (v > 50.0f && v < 200.0f) {
        lo = 2;
        hi = 5;
    } else if (v > 200.0f && v < 800.0f) {
        lo = 3;
        hi = 7;
    } else {
        lo = 4;
        hi = 10;
    }
}

// Searches growing squares, not true rings: r = 1 covers i0..i0+1 and r = 2 covers i0-1..i0+2,
// likewise in j, up to 20 by 20 cells at r = 10. The squares reach one cell further towards higher
// indices. Within a square the first match in scan order wins, which need not be the nearest one.
// fi and fj stay as they were when the result is 0.
int find_station(const tavren::Array2<int> &index, const Array1<int> &order, int i0, int j0, int lo,
                 int hi, int &fi, int &fj) {
    // A map that was not set up has extent 0, so every cell is skipped and the search returns 0.
    const int gnx = index.allocated() ? index.extent(1) : 0;
    const int gny = index.allocated() ? index.extent(2) : 0;
    const int norder = static_cast<int>(order.size());
    for (int r = 1; r <= 10; ++r)
        for (int i = i0 - r + 1; i <= i0 + r; ++i) {
            if (i < 1 || i > gnx)
                continue;
            for (int j = j0 - r + 1; j <= j0 + r; ++j) {
                if (j < 1 || j > gny)
                    continue;
                const int n = index(i, j);
                // Cells without a node hold -1 and fail the first test. The upper bound keeps the
                // lookup in order within the array, whatever numbers a map read from a file
                // contains.
                if (n > 0 && n <= norder && order(n) >= lo && order(n) <= hi) {
                    fi = i;
                    fj = j;
                    return n;
                }
            }
        }
    return 0;
}

// ---- nudging ----

void nudge_links(std::span<float> qout, std::span<float> q2, std::span<const float> m1,
                 std::span<const float> m2, std::span<const int> to_node, std::span<const int> list,
                 int count, int c, int n) {
    // The shortest of the arrays bounds both the link and its downstream link, so none of the
    // accesses below can leave a span.
    const int nl =
        static_cast<int>(std::min({qout.size(), q2.size(), m1.size(), m2.size(), to_node.size()}));
    const int len = std::min(count, static_cast<int>(list.size()));
    for (int k = 0; k < len; ++k) {
        const int l = list[static_cast<std::size_t>(k)];
        if (l < 1 || l > nl)
            continue;
        const auto li = static_cast<std::size_t>(l - 1);
        // Without a downstream link in the local arrays there is no flow to start from, and the
        // link keeps its own flow.
        const int g = to_node[li];
        if (g <= 0 || g > nl)
            continue;
        const bool before = m1[li] >= 0.0f, now = m2[li] >= 0.0f;
        if (!before && !now)
            continue; // case D
        // Case A is an observation that ends, B one that goes on and C one that begins. In case A
        // the link's current flow becomes the target and is noted in q2; m2 stays negative, so the
        // next sub-step is case A again and takes the flow of that moment.
        float t;
        if (before && !now) { // case A: toward the link's own flow
            q2[li] = qout[li];
            t = qout[li];
        } else { // cases B and C: toward the observation
            t = q2[li];
        }
        // The start is the downstream flow, not the link's own: with 10 downstream, a target of 20
        // and c/n = 1/4 the result is 12.5, and at 4/4 it is 20. Results are written in place, so
        // a downstream link that stands earlier in the list is read after its own nudging.
        // Changing the order of the list can therefore change the flows.
        qout[li] = nudge_toward(qout[static_cast<std::size_t>(g - 1)], t, c, n);
    }
}

// ---- bias ----

void read_syserr() {
    const auto &nl = nlst_rt(1);
    const std::string file = trimmed(nl.SYSERR_FILE);
    if (io_file_exists(file)) {
        msg_record("read the system bias file ", file);
        read_crtgrd_1dreal_zorv("bias_m", file, syserrvarlink.span(), nlinks);
        for (int l = 1; l <= std::min(nlinks, static_cast<int>(syserrvarlink.size())); ++l) {
            float &b = syserrvarlink(l);
            if (b < nl.BIASMIN)
                b = nl.BIASMIN;
            if (b > nl.BIASMAX)
                b = nl.BIASMAX;
        }
    } else {
        msg_line("sysErr_file does not exist. Set sysErrVarLink to be 0 ");
        syserrvarlink.fill(0.0f);
    }
}

// ---- observation step ----

namespace {

// The station of a seven-item record given by position (I/O process):
// node number on the station map, or 0.
int locate_station(const ObsRecord &rec) {
    int lo = 0, hi = 0;
    order_range(rec, lo, hi);
    float x = 0.0f, y = 0.0f;
    if (trimmed(map_project).empty()) {
        // No projection: the point is off the grid.
        msg_record("Warning: station not found.", -1, -1);
        return 0;
    }
    tavren::lltoxy_generic(rec.lat, rec.lon, x, y, map_project, map_dxkm, map_lat11, map_lon11,
                           1.0f, 1.0f, map_standlon, map_lat1, map_lat2);
    // Adding 0.5 and cutting off the fraction gives the nearest cell for positive coordinates:
    // 12.6 becomes 13 and 12.4 becomes 12. Points off the grid may pass here because find_station
    // skips cells outside the map.
    const int i0 = static_cast<int>(x + 0.5f), j0 = static_cast<int>(y + 0.5f);
    int fi = 0, fj = 0;
    const int n = find_station(gidindex, g_order, i0, j0, lo, hi, fi, fj);
    if (n > 0)
        msg_record("check found station : ", n, fi, fj, i0, j0);
    else
        msg_record("Warning: station not found.", i0, j0);
    return n;
}

// I/O process: the observation text of nextobsdate into glob (by global link
// position).
void read_text_io(std::vector<float> &glob) {
    const bool seven = module_dabe_data::addsonswitch == 2;
    const std::string name = obs_file_name(obsdir, module_dabe_data::nextobsdate);
    std::error_code ec;
    if (!fs::exists(name, ec)) {
        msg_record("Warning:  station obs file does not exist....... ", name);
        // The negative status is broadcast by readobs and keeps all processes out of the spread,
        // so qlink2 and mask2 stay at -9999.0 for this interval.
        readstatus = -1;
        return;
    }
    readstatus += 1;
    if (seven)
        msg_record("reading  station obs file ....... ", name);
    const std::vector<ObsRecord> recs = read_obs_text(name, seven ? 7 : 4);
    nobs = static_cast<int>(recs.size());
    // A text with more lines than links is read whole.
    if (recs.size() > v_obs.size()) {
        v_obs = filled<float>(static_cast<int>(recs.size()), -999.0f);
        stid_obs = filled<int>(static_cast<int>(recs.size()), 0);
    }
    // Station numbers become global link positions through gid2m; if station 7 sits at position 3,
    // its value goes to element 2 of glob. A record with an unusable value or an unknown station
    // is passed over and leaves glob as it was. When two usable records name the same link, the
    // later one stands.
    for (int k = 1; k <= nobs; ++k) {
        const ObsRecord &rec = recs[static_cast<std::size_t>(k - 1)];
        v_obs(k) = rec.value;
        if (!seven || rec.station > 0)
            stid_obs(k) = rec.station;
        else
            stid_obs(k) = locate_station(rec);
        const int s = stid_obs(k);
        if (!obs_value_counts(rec.value) || s < 1 || s > gnlinks ||
            s > static_cast<int>(gid2m.size()))
            continue;
        const int m = gid2m(s);
        if (m >= 1 && m <= gnlinks)
            glob[static_cast<std::size_t>(m - 1)] = rec.value;
    }
}

} // namespace

void readobs() {
    auto &rt = module_RT_data::rt_domain(1);
    std::string &next = module_dabe_data::nextobsdate;
    // The later side of the finished interval moves to the earlier side before the later side is
    // cleared. Clearing qlink2 first would lose those observations.
    mask1 = qlink2;
    qlink1 = qlink2;
    mask2.fill(-9999.0f);
    qlink2.fill(-9999.0f);
    if (module_dabe_data::addsonswitch == 4) {
        readobsfarr();
        return;
    }
    // Text mode.
    geth_newdate(next, std::string(next), nint(obsdt));
    std::vector<float> glob(static_cast<std::size_t>(std::max(gnlinks, 0)), -999.0f);
    mask1 = mask2;
    v_obs.fill(-999.0f);
    if (mpp::my_id == mpp::io_id && obsfileopt == 1)
        read_text_io(glob);
    // Every process takes the I/O process's date and status, so all enter
    // the spread below together.
    mpp::mpp_land_bcast_char(19, next);
    mpp::mpp_land_bcast_int1(readstatus);
    // A status of 0 or more was set by the I/O process and is now known everywhere, so all
    // processes enter the collective spread or none does.
    if (readstatus >= 0) {
        crt_stream_decomp_drv(qlink2.span(), nlinks, glob, gnlinks);
        // In a domain with lakes, a link whose cell has a positive CHANNELGRID value loses its
        // observation. This must happen before mask2 is copied from qlink2, or the mask would
        // still mark the link as observed.
        if (rt.nlakes > 0 && rt.CHANNELGRID.allocated())
            for (int l = 1; l <= nlinks; ++l) {
                const int i = rt.chanxi(l), j = rt.chanyj(l);
                if (i > 0 && j > 0 && i <= rt.CHANNELGRID.extent(1) &&
                    j <= rt.CHANNELGRID.extent(2) && rt.CHANNELGRID(i, j) > 0)
                    qlink2(l) = -9999.0f;
            }
        mask2 = qlink2;
    }
    qlink1_from_flow();
}

void qlink1_from_flow() {
    const auto &rt = module_RT_data::rt_domain(1);
    if (qlink1.size() != links_alloc(nlinks))
        qlink1 = filled<float>(static_cast<int>(links_alloc(nlinks)), -999.0f);
    // Takes the smallest of the sizes involved, and 0 while the routing flow is not allocated, in
    // which case nothing is copied.
    const int n = std::min({nlinks, static_cast<int>(mask1.size()), static_cast<int>(mask2.size()),
                            rt.qlink.allocated() ? rt.qlink.extent(1) : 0});
    for (int l = 1; l <= n; ++l)
        if (mask1(l) < 0.0f && mask2(l) >= 0.0f)
            qlink1(l) = rt.qlink(l, 1);
}

// Brings the observations back to the start of the run, so that a new pass meets the same first
// interval as the one before. It is collective through readobs and needs da_ini to have run, since
// startdate and obsdt come from there.
void reset_addson_ini() {
    auto &rt = module_RT_data::rt_domain(1);
    wrapflag = -1;
    if (module_dabe_data::addsonswitch > 0) {
        readstatus = -1;
        nobs = 0;
        module_dabe_data::nextobsdate = startdate;
        readobs();
        // readobs moves the date forward, so it is set back before the second call. Both calls
        // thus aim at startdate + OBSDT, and the date is left there for the intake to match.
        module_dabe_data::nextobsdate = startdate;
        readobs();
        for (int l = 1; l <= nlinks; ++l) {
            qlink1(l) = rt.qlinkObs(l);
            mask1(l) = rt.maskObs(l);
        }
    }
    countda = 1;
    mask1 = mask2;
    if (qlink1.size() != links_alloc(nlinks))
        qlink1 = filled<float>(static_cast<int>(links_alloc(nlinks)), -999.0f);
    for (int l = 1; l <= nlinks; ++l)
        if (mask1(l) >= 0.0f)
            qlink1(l) = rt.qlink(l, 1);
    // Makes the next nudging call restart the sub-step count, even if the previous pass ended in
    // the middle of an interval.
    iniflag = -1;
}

// ---- start-up ----

namespace {

// Sizes depend on nlinks and gnlinks, so both must be known before the call. The arrays by global
// link are full size on the I/O process alone, and other processes hold a single element they must
// not index by global position.
void allocatearr() {
    const int nl = static_cast<int>(links_alloc(nlinks));
    syserrvarlink = filled<float>(nl, 0.0f);
    qlink1 = filled<float>(nl, -999.0f);
    qlink2 = filled<float>(nl, -999.0f);
    mask1 = filled<float>(nl, -999.0f);
    mask2 = filled<float>(nl, -999.0f);
    const int g = mpp::my_id == mpp::io_id ? std::max(gnlinks, 1) : 1;
    gid2m = filled<int>(g, 0);
    v_obs = filled<float>(g, -999.0f);
    stid_obs = filled<int>(g, 0);
    refkdt_2d = tavren::Array2<float>(1, 1);
    refkdt_2d.fill(-999.0f);
}

void cal_gidtom() {
    const auto &rt = module_RT_data::rt_domain(1);
    const bool io = mpp::my_id == mpp::io_id;
    std::vector<int> glob(io ? static_cast<std::size_t>(std::max(gnlinks, 1)) : 1, 0);
    const std::span<const int> own =
        rt.l_gid.span().first(std::min(rt.l_gid.size(), static_cast<std::size_t>(nlinks)));
    // Collective: every process sends its links' numbers.
    mpp::write_chanel_int(own, rt.map_l2g, gnlinks, nlinks, glob);
    if (!io)
        return;
    // Inverts the gathered list: number 7 at position 3 sets gid2m(7) = 3. Numbers outside
    // 1..gnlinks are left out, so a station that uses one is ignored later. If a number occurs
    // twice, the last position holds.
    for (int m = 1; m <= gnlinks; ++m) {
        const int k = glob[static_cast<std::size_t>(m - 1)];
        if (k >= 1 && k <= gnlinks)
            gid2m(k) = m;
    }
}

// Projection constants and the station map (ADDSONSWITCH 2, I/O process).
void station_map() {
    const auto &nl = nlst_rt(1);
    const std::string geo = trimmed(nl.GEO_STATIC_FLNM);
    getfileattreal(geo, "TRUELAT1", map_lat1);
    getfileattreal(geo, "TRUELAT2", map_lat2);
    getfileattreal(geo, "CEN_LAT", map_centerlat);
    getfileattreal(geo, "CEN_LON", map_centerlon);
    getfileattreal(geo, "STAND_LON", map_standlon);
    int proj = 0;
    getattint(geo, "MAP_PROJ", proj);
    // The grid spacing goes to the projection in kilometres: 250 m becomes 0.25.
    map_dxkm = nl.DXRT / 1000.0f;
    static constexpr const char *codes[] = {"LC", "ME", "CE", "ST"};
    // MAP_PROJ 1 to 4 picks a code, so 3 gives "CE". Other values leave it blank, and
    // locate_station then gives up before it calls the projection.
    map_project = proj >= 1 && proj <= 4 ? codes[proj - 1] : "  ";
    msg_record("map projection is ", map_project);
    if (trimmed(map_project).empty())
        msg_line("Warning: MAP_PROJ = " + std::to_string(proj) + " of " + geo +
                 " is not 1..4: stations given by position are not found");
    // The projection computes every station's cell from these: a NaN would
    // place none of them, each with a "station not found".
    else
        for (const auto &[name, v] :
             {std::pair{"TRUELAT1", map_lat1}, std::pair{"TRUELAT2", map_lat2},
              std::pair{"STAND_LON", map_standlon}})
            if (!std::isfinite(v))
                hydro_stop("station map: the global attribute " + std::string(name) + " of " + geo +
                           " is " + std::to_string(v) +
                           ", not a finite number (stations given by position are projected "
                           "with it)");
    const int gnx = mpp::global_nx, gny = mpp::global_ny;
    std::vector<float> lat(static_cast<std::size_t>(gnx) * static_cast<std::size_t>(gny)),
        lon(lat.size());
    get2d_real_file("XLAT_M", lat, gnx, gny, geo);
    get2d_real_file("XLONG_M", lon, gnx, gny, geo);
    // The first grid value is the reference point of the projection, placed at cell (1.0, 1.0) in
    // the calls to lltoxy_generic. The map below and locate_station must use the same point, or
    // stations would be looked up on a shifted grid.
    map_lat11 = lat.empty() ? 0.0f : lat[0];
    map_lon11 = lon.empty() ? 0.0f : lon[0];
    msg_line("lat0 , lon0 ");
    msg_record("map_lat11,map_lon11 = ", map_lat11, map_lon11);

    const int grx = mpp::global_rt_nx, gry = mpp::global_rt_ny;
    g_order = filled<int>(std::max(gnlinks, 1), 0);
    gidindex = tavren::Array2<int>(std::max(grx, 1), std::max(gry, 1));
    gidindex.fill(-1);
    const std::string seg = trimmed(seginfofile);
    read_exact<int>(seg, "order", g_order.span().first(static_cast<std::size_t>(gnlinks)), {});
    std::error_code ec;
    // A save.nc in the working directory replaces the computed map, and the link coordinates are
    // then not read at all. Its shape must match the routing grid, with j as the slower dimension;
    // a file left from another domain of different size stops the run.
    if (fs::exists("save.nc", ec)) {
        msg_line("read the station map gidIndex of save.nc");
        read_exact<int>("save.nc", "gidIndex", gidindex.span(),
                        {static_cast<std::size_t>(gry), static_cast<std::size_t>(grx)});
        return;
    }
    std::vector<float> chlat(static_cast<std::size_t>(gnlinks)), chlon(chlat.size());
    read_exact<float>(seg, "chlat", chlat, {});
    read_exact<float>(seg, "chlon", chlon, {});
    if (trimmed(map_project).empty())
        return;
    // Puts each link into its nearest cell, with the same rounding as locate_station. Links that
    // fall outside the grid are left out, and when several share a cell the one with the highest
    // number remains.
    for (int n = 1; n <= gnlinks; ++n) {
        float x = 0.0f, y = 0.0f;
        tavren::lltoxy_generic(chlat[static_cast<std::size_t>(n - 1)],
                               chlon[static_cast<std::size_t>(n - 1)], x, y, map_project, map_dxkm,
                               map_lat11, map_lon11, 1.0f, 1.0f, map_standlon, map_lat1, map_lat2);
        const int i = static_cast<int>(x + 0.5f), j = static_cast<int>(y + 0.5f);
        if (i >= 1 && i <= grx && j >= 1 && j <= gry)
            gidindex(i, j) = n;
    }
}

} // namespace

void da_ini(int ixrt_in, int jxrt_in, int ix_in, int jx_in, int my_id_in, int io_id_in,
            int nlinks_in, const std::string &start, float step, Array1<float> &chsslp,
            Array1<float> &mannn) {
    if (initialized)
        return;
    auto &nl = nlst_rt(1);
    msg_line("start to initialize the DA ");
    startdate = tavren::fit_text(start, 19);
    module_dabe_data::nextobsdate = startdate;
    ixrt = ixrt_in;
    jxrt = jxrt_in;
    ix = ix_in;
    jx = jx_in;
    my_id = my_id_in;
    io_id = io_id_in;
    nlinks = nlinks_in;
    // Set before the work below is done, so it says that the start-up was entered, not that it
    // finished.
    initialized = true;

    readnamelist();
    // The interval count divides the nudging weight and sets the reads:
    // refuse an interval shorter than one step before anything uses it.
    ncounts = observation_steps(obsdt, step, module_dabe_data::addsonswitch);

    gnlinks = module_RT_data::rt_domain(1).gnlinks;
    nobs = 1;
    // Must come before allocatearr and cal_gidtom, which size their arrays and the gather by this
    // number on every process.
    mpp::mpp_land_bcast_int1(gnlinks);
    allocatearr();
    cal_gidtom();

    const std::string seg = trimmed(nl.SEGINFOFILE);
    // Without the segment file chsslp and mannn keep the values the caller passed in.
    if (io_file_exists(seg)) {
        read_crtgrd_1dreal_zorv("CHAN_SS_m", seg, chsslp.span(), nlinks);
        read_crtgrd_1dreal_zorv("CHMann_m", seg, mannn.span(), nlinks);
    }
    if (syserrswitch == 1)
        read_syserr();

    if (module_dabe_data::addsonswitch == 2 && mpp::my_id == mpp::io_id)
        station_map();

    if (module_dabe_data::addsonswitch > 0) {
        readstatus = -1;
        nobs = 0;
        // Same double read as in reset_addson_ini, with the date set back in between. Afterwards
        // the earlier side is taken from the observations held in the routing state, and
        // nextobsdate stands one interval after the start.
        readobs();
        module_dabe_data::nextobsdate = startdate;
        readobs();
        const auto &rt = module_RT_data::rt_domain(1);
        for (int l = 1; l <= nlinks; ++l) {
            qlink1(l) = rt.qlinkObs(l);
            mask1(l) = rt.maskObs(l);
        }
    }
    msg_record("finished initializing the DA ncounts = ", ncounts);
    iniflag = -1;
    wrapflag = -1;
    msg_record("obsDt =", obsdt);
    msg_record("chrtDt = ", step, nl.enddate);
    addsoniniv = 1.0f;
    std::string wrap(19, ' '); // the result takes the length of this text
    // Moves the end date in nlst_rt(1) back by one interval: an end at 12:00 with OBSDT of 15
    // minutes becomes 11:45. zorv_da_obsin compares with this date, and code that reads nl.enddate
    // after the start-up gets the earlier one too.
    geth_newdate(wrap, nl.enddate, -nint(obsdt));
    nl.enddate = wrap;
    msg_record(" wrap date for addsOnSwitch ... ", nl.enddate);
}

} // namespace module_zorv_hybridda

// ---- entries of the routing model ----

void zorv_da_ini(int ixrt, int jxrt, int ix, int jx, int my_id, int io_id, int nlinks,
                 const std::string &startdate, float step, Array1<float> &chsslp,
                 Array1<float> &mannn) {
    module_zorv_hybridda::da_ini(ixrt, jxrt, ix, jx, my_id, io_id, nlinks, startdate, step, chsslp,
                                 mannn);
}

void zorv_da_obsin(const std::string &date) {
    using namespace module_zorv_hybridda;
    if (module_dabe_data::addsonswitch <= 0)
        return;
    std::string d = tavren::fit_text(date, 19);
    // All processes continue with the broadcast date, so they take the same branch below and enter
    // the collective reads of addonobs together.
    mpp_land_bcast_char_zorv(19, d);
    auto &nl = nlst_rt(1);
    // On reaching the shifted end date the intake closes: the sub-step count restarts and no
    // further observations are read until wrapflag is reset. This test comes before the one on
    // nextobsdate, so when both dates are equal nothing is read.
    if (wrapflag < 0 && d == tavren::fit_text(nl.enddate, 19)) {
        msg_line(" wrapFlag is 1, start to merge the obs and model  .... ");
        wrapflag = 1;
        countda = 1;
        return;
    }
    if (wrapflag == 1)
        return;
    // The dates must match exactly, so model steps have to land on the observation times. A step
    // that jumped over nextobsdate would leave it behind, and no later date would match.
    if (d != tavren::fit_text(module_dabe_data::nextobsdate, 19))
        return;
    addonobs();
}

void reset_addson_ini_drv() {
    module_zorv_hybridda::reset_addson_ini();
}

void zorv_da_updatelink(const Array1<float> &q, Array1<float> &dq, Array1<float> &bias, int n,
                        const Array1<int> &to_node, const Array1<int> &list, int count) {
    using namespace module_zorv_hybridda;
    const int nb = std::min(n, static_cast<int>(syserrvarlink.size()));
    // dq starts as a full copy of q, so links that are not nudged pass their flow on unchanged and
    // q itself is not modified. The bias is filled in even when nudging is off, with 0 for links
    // beyond the bias array.
    for (int l = 1; l <= n; ++l) {
        bias(l) = (syserrswitch == 1 && l <= nb) ? syserrvarlink(l) : 0.0f;
        dq(l) = q(l);
    }
    if (module_dabe_data::addsonswitch <= 0 || ncounts < 1)
        return;
    // The first call after a start-up or restart begins the interval at sub-step 1. Later calls
    // leave countda to getcurrqlink_old, which moves it on, so this hook has to run once per
    // channel sub-step to keep the weights in step with time.
    if (iniflag < 0) {
        iniflag = 999;
        countda = 1;
    }
    getcurrqlink_old(dq, n, to_node, list, count);
}
