// module_lsm_forcing: the readers the forcing selectors call (land-data-system
// forcing, host-model output, snow, separate precipitation), each in its
// single-process and its collective form.
//
// Collective forms: the I/O process alone holds the open file; every status
// that decides a branch is broadcast before the branch, so every process
// makes the same scatters in the same order.
#include <netcdf.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "model/forcing/lsm_forcing_common.hpp"
#include "model/forcing/module_lsm_forcing.hpp"
#include "model/io/module_HYDRO_io.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"

namespace module_lsm_forcing {

namespace {

namespace mpp = module_mpp_land;
namespace io = module_HYDRO_io;
using namespace detail;
using tavren::NcFile;

// The file opened on the I/O process of a collective reader (nothing
// elsewhere); the open status, broadcast, is the same on every process.
struct IoFile {
    std::optional<NcFile> f;
    int status = 0;
};

IoFile open_on_io(const std::string &path) {
    IoFile r;
    if (on_io()) {
        int st = 0;
        r.f = NcFile::try_open(path, tavren::NcMode::Read, &st);
        r.status = r.f ? 0 : (st != 0 ? st : NC_ENOTNC);
    }
    // Every process takes the open's branch alike.
    mpp::mpp_land_bcast_int1(r.status);
    return r;
}

std::vector<float> io_buffer() {
    return std::vector<float>(on_io() ? global_cells() : 0);
}

void require_fields(std::string_view who, std::size_t n,
                    std::initializer_list<std::span<float>> fields) {
    for (const std::span<float> &a : fields)
        require_len(who, "a field", a.size(), n);
}

} // namespace

// ---------------------------------------------------------------------------
// Land-data-system forcing

namespace {
const char *const prenta_required[] = {"T2D",  "Q2D",    "U2D",    "V2D",
                                       "PSFC", "LWDOWN", "SWDOWN", "RAINRATE"};
}

void readforc_prenta(std::string_view path, int ix, int jx, std::string_view /*date*/,
                     std::span<float> t2, std::span<float> q2, std::span<float> u,
                     std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                     std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                     std::span<float> vegfra) {
    const std::string file = trimmed(path);
    require_fields("readforc_prenta", cells(ix, jx),
                   {t2, q2, u, v, pres, lwdown, swdown, prcp, lai, vegfra});
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f) {
        say_stdout("READFORC Problem opening netcdf file: '" + file + "'");
        hydro_stop("In READFORC_PRENTA() - Problem opening netcdf file");
    }
    std::string units;
    int ierr = 0;
    const std::span<float> out[] = {t2, q2, u, v, pres, lwdown, swdown, prcp};
    for (int n = 0; n < 8; ++n)
        io::get_2d_netcdf(prenta_required[n], *f, out[n], units, ix, jx, true, ierr);
    io::get_2d_netcdf("VEGFRA", *f, vegfra, units, ix, jx, false, ierr);
    if (ierr == 0)
        scale_percent_times(vegfra, 0.01f);
    io::get_2d_netcdf("LAI", *f, lai, units, ix, jx, false, ierr);
}

void readforc_prenta_mpp(std::string_view path, int ix, int jx, std::string_view /*date*/,
                         std::span<float> t2, std::span<float> q2, std::span<float> u,
                         std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                         std::span<float> swdown, std::span<float> prcp, std::span<float> lai,
                         std::span<float> vegfra) {
    const std::string file = trimmed(path);
    require_fields("readforc_prenta_mpp", cells(ix, jx),
                   {t2, q2, u, v, pres, lwdown, swdown, prcp, lai, vegfra});
    std::vector<float> buf = io_buffer();
    IoFile nc = open_on_io(file);
    if (nc.status != 0) {
        say_stdout("READFORC Problem opening netcdf file: '" + file + "'");
        hydro_stop("In READFORC_PRENTA_mpp() - Problem opening netcdf file");
    }
    std::string units;
    int ierr = 0;
    const std::span<float> out[] = {t2, q2, u, v, pres, lwdown, swdown, prcp};
    for (int n = 0; n < 8; ++n) {
        if (on_io())
            io::get_2d_netcdf(prenta_required[n], *nc.f, buf, units, mpp::global_nx, mpp::global_ny,
                              true, ierr);
        // A failed required read has stopped the run; every process is here.
        mpp::decompose_data_real(buf, out[n]);
    }
    // Optional fields: the read status is broadcast, so every block is
    // replaced, or kept, alike. The percent rule looks at the whole grid.
    const auto optional_field = [&](const char *var, std::span<float> dest, bool percent) {
        int st = 0;
        if (on_io()) {
            io::get_2d_netcdf(var, *nc.f, buf, units, mpp::global_nx, mpp::global_ny, false, st);
            if (st == 0 && percent)
                scale_percent_times(buf, 0.01f);
        }
        mpp::mpp_land_bcast_int1(st);
        if (st == 0)
            mpp::decompose_data_real(buf, dest);
    };
    optional_field("VEGFRA", vegfra, true);
    optional_field("LAI", lai, false);
}

// ---------------------------------------------------------------------------
// Host-model output

namespace {
const char *const zom_fields[] = {"T2",  "Q2",     "U10",   "V10",   "PSFC",
                                  "GLW", "SWDOWN", "RAINC", "RAINNC"};
}

void readforc_zom(std::string_view path, int ix, int jx, std::string_view /*date*/,
                  std::span<float> t2, std::span<float> q2, std::span<float> u, std::span<float> v,
                  std::span<float> pres, std::span<float> lwdown, std::span<float> swdown,
                  std::span<float> acc, std::span<float> lai, std::span<float> vegfra) {
    const std::string file = trimmed(path);
    const std::size_t n = cells(ix, jx);
    require_fields("readforc_zom", n, {t2, q2, u, v, pres, lwdown, swdown, acc, lai, vegfra});
    std::vector<float> rainc(n, 0.0f);
    std::fill(acc.begin(), acc.end(), 0.0f);
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f) {
        say_stdout("READFORC_ZOM Problem opening netcdf file: '" + file + "'");
        hydro_stop("In READFORC_ZOM() - Problem opening netcdf file");
    }
    int ierr = 0;
    const std::span<float> out[] = {t2, q2, u, v, pres, lwdown, swdown, rainc, acc};
    for (int m = 0; m < 9; ++m)
        get_2d_netcdf_ruc(zom_fields[m], *f, out[m], ix, jx, 1, true, ierr);
    get_2d_netcdf_ruc("VEGFRA", *f, vegfra, ix, jx, 1, true, ierr);
    if (ierr == 0)
        scale_percent_divide(vegfra, 100.0f);
    get_2d_netcdf_ruc("LAI", *f, lai, ix, jx, 1, true, ierr);
    for (std::size_t c = 0; c < n; ++c)
        acc[c] += rainc[c];
}

void readforc_zom_mpp(std::string_view path, int ix, int jx, std::string_view /*date*/,
                      std::span<float> t2, std::span<float> q2, std::span<float> u,
                      std::span<float> v, std::span<float> pres, std::span<float> lwdown,
                      std::span<float> swdown, std::span<float> acc, std::span<float> lai,
                      std::span<float> vegfra) {
    const std::string file = trimmed(path);
    const std::size_t n = cells(ix, jx);
    require_fields("readforc_zom_mpp", n, {t2, q2, u, v, pres, lwdown, swdown, acc, lai, vegfra});
    // Both precipitation parts start at 0, as in the single-process form, so
    // a slab that cannot be read adds nothing on any block.
    std::vector<float> rainc(n, 0.0f);
    std::fill(acc.begin(), acc.end(), 0.0f);
    std::vector<float> buf = io_buffer();
    IoFile nc = open_on_io(file);
    if (nc.status != 0) {
        say_stdout("READFORC_ZOM Problem opening netcdf file: '" + file + "'");
        hydro_stop("In READFORC_ZOM_mpp() - Problem opening netcdf file");
    }
    const std::span<float> out[] = {t2, q2, u, v, pres, lwdown, swdown, rainc, acc};
    for (int m = 0; m < 9; ++m) {
        int st = 0;
        if (on_io())
            get_2d_netcdf_ruc(zom_fields[m], *nc.f, buf, mpp::global_nx, mpp::global_ny, 1, true,
                              st);
        // The slab-read status is broadcast: a field that could not be read
        // keeps its destination on every block instead of receiving the
        // buffer's previous field.
        mpp::mpp_land_bcast_int1(st);
        if (st == 0)
            mpp::decompose_data_real(buf, out[m]);
    }
    {
        int st = NC_ENOTVAR;
        if (on_io() && nc.f->has_var("LAI"))
            st =
                read_slab(*nc.f, "LAI", buf, mpp::global_nx, mpp::global_ny, 1, "readforc_zom_mpp");
        mpp::mpp_land_bcast_int1(st);
        if (st == 0)
            mpp::decompose_data_real(buf, lai);
    }
    {
        int st = 0;
        if (on_io()) {
            get_2d_netcdf_ruc("VEGFRA", *nc.f, buf, mpp::global_nx, mpp::global_ny, 1, true, st);
            if (st == 0)
                scale_percent_divide(buf, 100.0f);
        }
        mpp::mpp_land_bcast_int1(st);
        if (st == 0)
            mpp::decompose_data_real(buf, vegfra);
    }
    for (std::size_t c = 0; c < n; ++c)
        acc[c] += rainc[c];
}

// ---------------------------------------------------------------------------
// Snow

namespace {

// The decisions of the snow readers, given one read: read(var, work) returns
// the read status and fills work only when it is 0. messages: the fallback
// lines of the single-process reader.
template <class Read>
void snow_core(Read &&read, std::span<float> weasd, std::span<float> snodep, bool messages) {
    std::vector<float> work(weasd.size());
    if (read("WEASD", work) == 0) {
        std::copy(work.begin(), work.end(), weasd.begin());
    } else if (read("SNOW", work) == 0) {
        if (messages)
            tavren::msg_line("read WEASD from zomoutput ...... ");
        for (std::size_t c = 0; c < work.size(); ++c)
            weasd[c] = work[c] * 0.001f;
    } else {
        tavren::msg_line("!!!!! NO WEASD present in input file...initialize to 0.");
        std::fill(weasd.begin(), weasd.end(), 0.0f);
    }
    if (read("SNODEP", work) == 0) {
        std::copy(work.begin(), work.end(), snodep.begin());
    } else if (read("SNOWH", work) == 0) {
        if (messages)
            tavren::msg_line("read snow depth from zomoutput ... ");
        std::copy(work.begin(), work.end(), snodep.begin());
    } else {
        for (std::size_t c = 0; c < weasd.size(); ++c)
            if (weasd[c] > snodep[c])
                snodep[c] = 10.0f * weasd[c];
    }
    for (std::size_t c = 0; c < weasd.size(); ++c) {
        snodep[c] = std::max(snodep[c], 0.0f);
        weasd[c] = std::max(weasd[c], 0.0f);
    }
}

// The single-process algorithm on an nx x ny grid.
void snow_whole(const std::string &file, int nx, int ny, std::span<float> weasd,
                std::span<float> snodep) {
    std::optional<NcFile> f = NcFile::try_open(file);
    if (!f) {
        say_stdout("READSNOW Problem opening netcdf file: '" + file + "'");
        hydro_stop("In READSNOW_FORC() - Problem opening netcdf file");
    }
    std::string units;
    snow_core(
        [&](const char *var, std::span<float> work) {
            int st = 0;
            io::get_2d_netcdf(var, *f, work, units, nx, ny, false, st);
            return st;
        },
        weasd, snodep, true);
}

} // namespace

void readsnow_forc(std::string_view path, int ix, int jx, std::span<float> weasd,
                   std::span<float> snodep) {
    require_fields("readsnow_forc", cells(ix, jx), {weasd, snodep});
    snow_whole(trimmed(path), ix, jx, weasd, snodep);
}

void readsnow_forc_mpp(std::string_view path, int ix, int jx, std::span<float> weasd,
                       std::span<float> snodep) {
    const std::string file = trimmed(path);
    require_fields("readsnow_forc_mpp", cells(ix, jx), {weasd, snodep});
    std::vector<float> buf = io_buffer();
    IoFile nc = open_on_io(file);
    if (nc.status != 0) {
        say_stdout("READSNOW Problem opening netcdf file: '" + file + "'");
        hydro_stop("In READSNOW_FORC_mpp() - Problem opening netcdf file");
    }
    std::string units;
    snow_core(
        [&](const char *var, std::span<float> work) {
            int st = 0;
            if (on_io())
                io::get_2d_netcdf(var, *nc.f, buf, units, mpp::global_nx, mpp::global_ny, false,
                                  st);
            // Every process takes the same branch on the I/O process's status.
            mpp::mpp_land_bcast_int1(st);
            if (st == 0)
                mpp::decompose_data_real(buf, work);
            return st;
        },
        weasd, snodep, false);
}

void mpp_readsnow_forc(std::string_view path, int ix, int jx, std::string_view /*date*/,
                       std::span<float> weasd, std::span<float> snodep, int gnx, int gny) {
    require_fields("mpp_readsnow_forc", cells(ix, jx), {weasd, snodep});
    std::vector<float> gweasd, gsnodep;
    if (on_io()) {
        gweasd.assign(cells(gnx, gny), 0.0f);
        gsnodep.assign(cells(gnx, gny), 0.0f);
        snow_whole(trimmed(path), gnx, gny, gweasd, gsnodep);
    }
    mpp::decompose_data_real(gweasd, weasd);
    mpp::decompose_data_real(gsnodep, snodep);
}

// ---------------------------------------------------------------------------
// Separate precipitation

namespace {

// Reads var whole into pcp (only when the whole read succeeds); returns 0,
// the read status, nc_eshape for a variable that is not one nx x ny grid, or
// nc_enotfinite for a value that is not a number or infinite, with the
// message naming the file, the variable and the cell in `nonfinite` (the
// selectors' bounds would pass such a value on as a precipitation rate).
int read_precip(const NcFile &f, const std::string &var, std::span<float> pcp, int nx, int ny,
                std::string &nonfinite) {
    try {
        f.require_shape(var, {static_cast<std::size_t>(std::max(ny, 0)),
                              static_cast<std::size_t>(std::max(nx, 0))});
        f.require_count(var, pcp.size());
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        return tavren::nc_eshape;
    }
    std::vector<float> tmp(pcp.size());
    try {
        f.get_var(var, tmp);
    } catch (const tavren::NcError &e) {
        return e.status() != 0 ? e.status() : NC_EINVAL;
    }
    try {
        f.require_finite(var, std::span<const float>(tmp));
    } catch (const tavren::NcError &e) {
        nonfinite = e.what();
        return tavren::nc_enotfinite;
    }
    std::copy(tmp.begin(), tmp.end(), pcp.begin());
    return 0;
}

} // namespace

void readforc_mdv(std::string_view path, int ix, int jx, std::span<float> pcp, int &flag,
                  int &ierr) {
    require_len("readforc_mdv", "pcp", pcp.size(), cells(ix, jx));
    flag = 0;
    int st = 0;
    std::optional<NcFile> f = NcFile::try_open(trimmed(path), tavren::NcMode::Read, &st);
    if (!f) {
        ierr = st != 0 ? st : NC_ENOTNC;
        return;
    }
    ierr = 0;
    std::string var = "precip";
    if (!f->has_var(var)) {
        flag = 1;
        var = "RAINRATE";
        if (!f->has_var(var)) {
            ierr = NC_ENOTVAR;
            return;
        }
    }
    // A found variable that cannot be read is a failure, not a success.
    std::string nonfinite;
    ierr = read_precip(*f, var, pcp, ix, jx, nonfinite);
    if (ierr == tavren::nc_enotfinite)
        hydro_stop("In readforc_mdv() - " + nonfinite);
}

void readforc_mdv_mpp(std::string_view path, int ix, int jx, std::span<float> pcp, int &flag,
                      int &ierr) {
    const std::string file = trimmed(path);
    require_len("readforc_mdv_mpp", "pcp", pcp.size(), cells(ix, jx));
    flag = 0;
    std::vector<float> buf = io_buffer();
    IoFile nc = open_on_io(file);
    ierr = nc.status;
    if (ierr != 0) {
        say_stdout("READFORC_MDV Problem opening netcdf file: '" + file + "'");
        return;
    }
    const auto lookup = [&](const char *var) {
        int st = 0;
        if (on_io())
            st = nc.f->has_var(var) ? 0 : NC_ENOTVAR;
        mpp::mpp_land_bcast_int1(st);
        return st;
    };
    std::string var = "precip";
    if (const int sp = lookup("precip"); sp != 0) {
        ierr = sp;
        if (lookup("RAINRATE") != 0) {
            say_stdout("READFORC_MDV Problem reading precip netcdf file: '" + file + "'");
            return;
        }
        ierr = 0;
        flag = 1;
        var = "RAINRATE";
    }
    int st = 0;
    std::string nonfinite;
    if (on_io())
        st = read_precip(*nc.f, var, buf, mpp::global_nx, mpp::global_ny, nonfinite);
    mpp::mpp_land_bcast_int1(st);
    // Every process stops with the I/O process's message (its cell is one of
    // the whole grid).
    if (st == tavren::nc_enotfinite)
        hydro_stop("In readforc_mdv_mpp() - " + mpp::mpp_land_bcast_text(nonfinite, mpp::io_id));
    if (st == 0) {
        mpp::decompose_data_real(buf, pcp);
    } else {
        say_stdout("READFORC_MDV Problem reading netcdf file: '" + file + "'");
        ierr = st;
    }
}

} // namespace module_lsm_forcing
