// File helpers of the extension layers (see zorv_ncio.hpp).
#include "model/extension/zorv_ncio.hpp"

#include <netcdf.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "model/io/module_HYDRO_io.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"

namespace mpp = module_mpp_land;

namespace {

bool io_process() {
    return mpp::my_id == mpp::io_id;
}

std::string trimmed(std::string_view s) {
    return std::string(tavren::trim_trailing(s));
}

} // namespace

namespace zorv_ncio {

// A whole grid variable: (rows, columns), also with leading dimensions of
// length 1 (a forcing file's single time).
void require_grid(const tavren::NcFile &nc, const std::string &var, int nx, int ny) {
    const auto info = nc.inq_var(var);
    std::vector<std::size_t> lens;
    for (const auto &d : info.dims)
        lens.push_back(d.len);
    while (lens.size() > 2 && lens.front() == 1)
        lens.erase(lens.begin());
    if (lens !=
        std::vector<std::size_t>{static_cast<std::size_t>(ny), static_cast<std::size_t>(nx)})
        throw tavren::NcError(tavren::nc_eshape, nc.path(), var,
                              "the variable is not a grid of " + std::to_string(nx) + " x " +
                                  std::to_string(ny) + " cells");
}

} // namespace zorv_ncio

void get_file_dimension0(const std::string &file, std::string_view dimname, int &length) {
    const std::string f = trimmed(file), d = trimmed(dimname);
    auto nc = tavren::NcFile::try_open(f);
    if (!nc) {
        tavren::msg_line("In get_file_dimension() - Problem opening file" + f);
        hydro_stop("stopped: In get_file_dimension() - Problem opening file '" + f + "'");
    }
    if (!nc->has_dim(d)) {
        tavren::msg_line("In get_file_dimension() - nf_inq_dimid: " + d + f);
        hydro_stop("stopped: In get_file_dimension() - no dimension " + d + " in " + f);
    }
    const auto len = nc->inq_dimlen(d);
    if (!len) {
        tavren::msg_line("In get_file_dimension() - nf_inq_dimlen:m" + d + f);
        hydro_stop("stopped: In get_file_dimension() - cannot read dimension " + d + " of " + f);
    }
    length = static_cast<int>(*len);
}

void get2d_real_lnd_mp(std::string_view name, std::span<float> array, int ix, int jx,
                       const std::string &file, bool require_finite) {
    (void)ix;
    (void)jx;
    std::vector<float> g;
    if (io_process()) {
        const std::string f = trimmed(file), v = trimmed(name), vm = v + "_M";
        auto nc = tavren::NcFile::try_open(f);
        if (!nc)
            hydro_stop("get2d_real_lnd: failed to open the netcdf file: " + f);
        const std::string which = nc->has_var(v) ? v : (nc->has_var(vm) ? vm : std::string());
        if (which.empty())
            hydro_stop("get2d_real_lnd: failed to find the variables: " + v + " and " + vm +
                       " in " + f);
        g.resize(static_cast<std::size_t>(mpp::global_nx) *
                 static_cast<std::size_t>(mpp::global_ny));
        try {
            zorv_ncio::require_grid(*nc, which, mpp::global_nx, mpp::global_ny);
        } catch (const tavren::NcError &e) {
            // The variable is there, on another grid (a file of another
            // domain): say so, with both shapes.
            tavren::msg_line(e.what());
            std::string dims;
            for (const auto &d : nc->inq_var(which).dims)
                dims += (dims.empty() ? "" : ", ") + d.name + " = " + std::to_string(d.len);
            hydro_stop("get2d_real_lnd: " + which + " in " + f + " has the shape (" + dims +
                       "), and the land grid is " + std::to_string(mpp::global_nx) + " x " +
                       std::to_string(mpp::global_ny) +
                       " cells (west_east x south_north): the file is of another grid");
        }
        try {
            nc->get_var(which, g);
        } catch (const tavren::NcError &e) {
            tavren::msg_line(e.what());
            hydro_stop("get2d_real_lnd: failed to read the variable: " + v + " or " + vm + " in " +
                       f);
        }
        if (require_finite)
            for (std::size_t n = 0; n < g.size(); ++n)
                if (!std::isfinite(g[n])) {
                    const auto gnx = static_cast<std::size_t>(mpp::global_nx);
                    hydro_stop("non-finite value " + std::to_string(g[n]) + " of " + which +
                               " in " + f + " at cell (" + std::to_string(n % gnx + 1) + ", " +
                               std::to_string(n / gnx + 1) + ")");
                }
    }
    // Every process reaches the scatter: the I/O process stops before it on failure.
    mpp::decompose_data_real(g, array);
}

void get2d_real_rt_lnd_mp(std::string_view name, std::span<float> array, int nx, int ny,
                          const std::string &file) {
    const std::string f = trimmed(file), v = trimmed(name);
    tavren::msg_record("in get2d_real_rt_lnd_mp ix,jx ", nx, ny, v, f);
    std::vector<float> g;
    if (io_process()) {
        auto nc = tavren::NcFile::try_open(f);
        if (!nc)
            hydro_stop("get2d_real_lnd: failed to open the netcdf file: " + f);
        if (!nc->has_var(v)) {
            tavren::msg_line("could not find the variable " + v);
            tavren::msg_line("Error ignored, failed to find variable from " + f);
            hydro_stop("get2d_real_rt_lnd_mp: the variable " + v + " is missing from " + f);
        }
        g.resize(static_cast<std::size_t>(mpp::global_rt_nx) *
                 static_cast<std::size_t>(mpp::global_rt_ny));
        try {
            zorv_ncio::require_grid(*nc, v, mpp::global_rt_nx, mpp::global_rt_ny);
            nc->get_var(v, g);
            nc->require_finite(v, g);
        } catch (const tavren::NcError &e) {
            // A file of another domain fails the grid test: say which file.
            tavren::msg_line(e.what());
            hydro_stop("get2d_real_rt_lnd_mp: " + v + " of " + f + ": " + e.what());
        }
    }
    // Every process reaches the scatter: the I/O process stops before it on failure.
    mpp::decompose_rt_real(g, array, mpp::global_rt_nx, mpp::global_rt_ny, nx, ny);
}

void output_factor(const std::string &file, float value) {
    if (!io_process())
        return;
    const std::size_t n =
        static_cast<std::size_t>(mpp::global_rt_nx) * static_cast<std::size_t>(mpp::global_rt_ny);
    std::vector<float> buf(n, value > 0.0f ? value : 1.0f);
    std::vector<int> zeros(n, 0);
    // The layout's writer never stopped the run on a netCDF failure; a file
    // that cannot be written shows up when the run reads it back. Written
    // under a temporary name and renamed when complete, like every output,
    // so a failure never leaves a half-written factor file for later runs.
    try {
        tavren::NcOutputFile out(trimmed(file), tavren::NcFormat::Classic);
        tavren::NcFile &nc = out.file();
        nc.def_dim("global_rt_nx", static_cast<std::size_t>(mpp::global_rt_nx));
        nc.def_dim("global_rt_ny", static_cast<std::size_t>(mpp::global_rt_ny));
        const std::vector<std::string> dims{"global_rt_ny", "global_rt_nx"};
        nc.def_var("factor", tavren::NcType::Float, dims);
        nc.def_var("forcingMask", tavren::NcType::Float, dims);
        nc.def_var("factor_av", tavren::NcType::Float, dims);
        nc.def_var("n_factor_av", tavren::NcType::Int, dims);
        nc.enddef();
        nc.put_var("factor", buf);
        nc.put_var("factor_av", buf);
        nc.put_var("forcingMask", buf);
        nc.put_var("n_factor_av", zeros);
        out.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
    }
}

void outhybridforcing(int forcingopt, std::span<const float> mask, std::span<float> factor, int nx,
                      int ny) {
    (void)nx;
    (void)ny;
    for (float &f : factor)
        if (f <= 0.0f)
            f = 1.0f;
    // Edited through a copy that replaces the file only when complete. The
    // calibration between passes lives in this file: a failure that left it
    // as it was would lose the adjustment unnoticed, so it stops the run.
    std::string var;
    try {
        tavren::NcUpdateFile up("factor.nc");
        tavren::NcFile &nc = up.file();
        if (forcingopt == 3 || forcingopt == 13) {
            var = "forcingMask";
            nc.put_var(var, mask);
        }
        var = "factor";
        nc.put_var(var, std::span<const float>(factor));
        var.clear();
        up.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
        hydro_stop("outhybridforcing: factor.nc" +
                   (var.empty() ? std::string() : ", variable " + var) + ": " + e.what());
    }
}

void lndrealread_zorv(const std::string &file, std::string_view name, std::span<float> array,
                      int ix, int jx) {
    module_HYDRO_io::get2d_lsm_real(tavren::trim_trailing(name), array, ix, jx, trimmed(file));
}
