// module_zorv_nesting: boundary inflows from a parent run (see
// module_zorv_nesting.hpp).
#include "model/extension/module_zorv_nesting.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "model/config/module_date_utils_rt.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/namelist.hpp"
#include "support/netcdf.hpp"
#include "support/text.hpp"

namespace module_zorv_nesting {

int nestingswitch = 0;
float bdydt = 0.0f;
std::string indir(252, ' ');
bool initialized = false;
int my_id = 0, io_id = 0;
int global_rt_nx = 0, global_rt_ny = 0, gixrt = 0, gjxrt = 0;
int local_rt_nx = 0, local_rt_ny = 0, ixrt = 0, jxrt = 0;
float dtcrt = 0.0f, dtrt_ter = 0.0f;
std::string olddate(19, ' '), nestingdate(19, ' '), inflnm(252, ' ');
float seconds = 0.0f;
int nqstream = 0;
std::vector<float> bdyqstream;
std::vector<int> ci, cj;
std::vector<float> prevbdy, nextbdy, currbdy;

void clear_state() {
    nestingswitch = 0;
    bdydt = 0.0f;
    indir.assign(252, ' ');
    initialized = false;
    my_id = io_id = 0;
    global_rt_nx = global_rt_ny = gixrt = gjxrt = 0;
    local_rt_nx = local_rt_ny = ixrt = jxrt = 0;
    dtcrt = dtrt_ter = 0.0f;
    olddate.assign(19, ' ');
    nestingdate.assign(19, ' ');
    inflnm.assign(252, ' ');
    seconds = 0.0f;
    nqstream = 0;
    bdyqstream.clear();
    ci.clear();
    cj.clear();
    prevbdy.clear();
    nextbdy.clear();
    currbdy.clear();
}

namespace {

namespace mpp = module_mpp_land;

bool on_io() {
    return mpp::my_id == mpp::io_id;
}

int nint(float x) {
    return static_cast<int>(std::lround(static_cast<double>(x)));
}

// D(date) + "_bdy.nc": year, month, day and hour of a 19-character date.
std::string bdy_file(std::string_view date) {
    const std::string d = tavren::fit_text(date, 19);
    return d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) + d.substr(11, 2) + "_bdy.nc";
}

std::string values_file(std::string_view date) {
    return tavren::trim(indir) + "/" + bdy_file(date);
}

// A failure found on the I/O process (its message, empty for none) ends every
// process alike: the message is broadcast and every process stops with it.
// Every process calls this at the same point.
void stop_everywhere_if(std::string err) {
    int len = static_cast<int>(err.size());
    mpp::mpp_land_bcast_int1(len);
    if (len == 0)
        return;
    mpp::mpp_land_bcast_char(len, err);
    hydro_stop(err.substr(0, static_cast<std::size_t>(len)));
}

// The length of "nodeNum" of an open boundary file.
std::size_t node_count(const tavren::NcFile &f) {
    return f.dimlen("nodeNum");
}

// A one-dimensional variable whole, of exactly n values.
template <class T> std::vector<T> read_1d(const tavren::NcFile &f, const char *var, std::size_t n) {
    std::vector<T> v(n);
    f.require_count(var, n);
    f.get_var(var, v);
    return v;
}

// I/O process: reads "qstream" of a values file into bdyqstream (negative
// values as 0); returns the message of a failure.
std::string read_values(const std::string &name) {
    try {
        tavren::NcFile f = tavren::NcFile::open(name);
        const std::size_t n = node_count(f);
        if (n != static_cast<std::size_t>(nqstream))
            return "In nestingin() - boundary file \"" + name + "\" lists " + std::to_string(n) +
                   " nodes (nodeNum), the node list " + std::to_string(nqstream);
        bdyqstream = read_1d<float>(f, "qstream", n);
    } catch (const tavren::NcError &e) {
        return "In nestingin() - " + std::string(e.what());
    }
    for (float &q : bdyqstream)
        q = std::max(q, 0.0f);
    return {};
}

// I/O process: the node list of the set-up; returns the message of a failure.
std::string read_node_list(const std::string &name) {
    try {
        tavren::NcFile f = tavren::NcFile::open(name);
        const std::size_t n = node_count(f);
        nqstream = static_cast<int>(n);
        ci = read_1d<int>(f, "ci", n);
        cj = read_1d<int>(f, "cj", n);
    } catch (const tavren::NcError &e) {
        return "In nestingini() - " + std::string(e.what());
    }
    bdyqstream.assign(static_cast<std::size_t>(nqstream), 0.0f);
    for (int m = 0; m < nqstream; ++m)
        if (ci[m] < 1 || ci[m] > global_rt_nx || cj[m] < 1 || cj[m] > global_rt_ny)
            return "In nestingini() - node " + std::to_string(m + 1) + " of \"" + name +
                   "\" at (ci, cj) = (" + std::to_string(ci[m]) + ", " + std::to_string(cj[m]) +
                   ") lies outside the routing grid of " + std::to_string(global_rt_nx) + " x " +
                   std::to_string(global_rt_ny) + " cells";
    return {};
}

} // namespace

void readnamelist() {
    try {
        tavren::NamelistGroup g("HYDRO_NESTING");
        g.add("NESTINGSWITCH", nestingswitch).add("BDYDT", bdydt).add("INDIR", indir, 252);
        g.read(tavren::read_namelist_file("hydro.namelist"));
    } catch (const tavren::NamelistError &e) {
        tavren::msg_line(e.what());
        hydro_stop("reading namelist HYDRO_nesting error.");
    }
}

void to2d() {
    std::vector<float> g;
    if (on_io()) {
        g.assign(static_cast<std::size_t>(global_rt_nx) * global_rt_ny, 0.0f);
        for (int m = 0; m < nqstream; ++m)
            g[static_cast<std::size_t>(cj[m] - 1) * global_rt_nx + (ci[m] - 1)] =
                bdyqstream[m] * dtrt_ter;
    }
    prevbdy = nextbdy;
    // Every process receives its block of the placed field.
    mpp::decompose_rt_real(g, nextbdy, global_rt_nx, global_rt_ny, local_rt_nx, local_rt_ny);
}

void nestingin(std::string_view date) {
    inflnm = values_file(date);
    tavren::msg_record("readin next timing of bdy data", inflnm);
    stop_everywhere_if(on_io() ? read_values(inflnm) : std::string());
    to2d();
}

void nestingini(int lnx, int lny, int gnx, int gny) {
    local_rt_nx = ixrt = lnx;
    local_rt_ny = jxrt = lny;
    global_rt_nx = gixrt = gnx;
    global_rt_ny = gjxrt = gny;
    if (bdydt <= 0.0f) {
        tavren::msg_line("Warning ******* : bdyDt <= 0 **********");
        // The interpolation divides by the interval.
        hydro_stop("In nestingini() - BDYDT = " + std::to_string(bdydt) +
                   " in hydro.namelist (HYDRO_NESTING): the boundary interval must be positive");
    }
    if (initialized)
        return;
    mpp::mpp_land_bcast_char(19, olddate);
    nestingdate.assign(19, ' ');
    module_date_utils_rt::geth_newdate(nestingdate, olddate, nint(bdydt));
    const std::string list = "bdy/" + bdy_file(nestingdate);
    tavren::msg_record("read in bdy data", list);
    stop_everywhere_if(on_io() ? read_node_list(list) : std::string());
    const std::size_t n = static_cast<std::size_t>(lnx) * static_cast<std::size_t>(lny);
    nextbdy.assign(n, 0.0f);
    prevbdy.assign(n, 0.0f);
    currbdy.assign(n, 0.0f);
    initialized = true;
    seconds = 0.0f;
    nestingin(nestingdate);
    module_date_utils_rt::geth_newdate(nestingdate, olddate, nint(2.0f * bdydt));
    prevbdy = nextbdy;
}

void bdyupdate(float dt, std::span<float> field, int nx, int ny) {
    mpp::require_extent("bdyupdate", "the field", field.size(), nx, ny);
    seconds += dt;
    // Past the next boundary time without reaching it the weight stays at 1:
    // the field holds the last file, never an extrapolation beyond it.
    const float w = std::min(seconds / bdydt, 1.0f);
    for (std::size_t c = 0; c < currbdy.size(); ++c) {
        currbdy[c] = w * nextbdy[c] + (1.0f - w) * prevbdy[c];
        if (currbdy[c] > 0.0f)
            field[c] = currbdy[c];
    }
}

void zorvbdyupdate(std::span<float> field, int my_id_in, int io_id_in, int gnx, int gny, int lnx,
                   int lny, float dt, std::string_view date) {
    if (!initialized) {
        readnamelist();
        dtcrt = dt;
        dtrt_ter = dt;
        if (nestingswitch == 0)
            return;
        olddate = tavren::fit_text(date, 19);
        mpp::mpp_land_bcast_char(19, olddate);
        my_id = my_id_in;
        io_id = io_id_in;
        nestingini(lnx, lny, gnx, gny);
    }
    if (nestingswitch == 0)
        return;
    mpp::require_extent("zorvbdyupdatedrv", "the field", field.size(), local_rt_nx, local_rt_ny);
    tavren::msg_line("start calling zorvBdyUpdateDrv .....");
    olddate = tavren::fit_text(date, 19);
    mpp::mpp_land_bcast_char(19, olddate);
    // A date that has reached or passed the due boundary time places its
    // file; the weight then counts from that boundary time.
    while (olddate >= nestingdate) {
        int since = 0;
        module_date_utils_rt::geth_idts(olddate, nestingdate, since);
        nestingin(nestingdate);
        seconds = static_cast<float>(since);
        std::string next(19, ' ');
        module_date_utils_rt::geth_newdate(next, nestingdate, nint(bdydt));
        nestingdate = next;
    }
    bdyupdate(dtcrt, field, local_rt_nx, local_rt_ny);
    tavren::msg_line("end calling zorvBdyUpdateDrv .....");
}

} // namespace module_zorv_nesting

void zorvbdyupdatedrv(std::span<float> field, int my_id, int io_id, int gnx, int gny, int lnx,
                      int lny, float dt, std::string_view date) {
    module_zorv_nesting::zorvbdyupdate(field, my_id, io_id, gnx, gny, lnx, lny, dt, date);
}
