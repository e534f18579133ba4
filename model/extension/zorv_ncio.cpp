// File helpers of the extension layers (see zorv_ncio.hpp).
#include "model/extension/zorv_ncio.hpp"

#include <netcdf.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// Big-endian reader over the start of a file.
class HeaderReader {
  public:
    explicit HeaderReader(std::ifstream &in) : in_(in) {}
    bool ok() const { return ok_; }
    std::uint64_t u32() { return be(4); }
    std::uint64_t u64() { return be(8); }
    void skip(std::uint64_t n) {
        in_.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        if (!in_)
            ok_ = false;
    }
    std::uint64_t be(int n) {
        unsigned char b[8] = {};
        in_.read(reinterpret_cast<char *>(b), n);
        if (!in_) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | b[i];
        return v;
    }

  private:
    std::ifstream &in_;
    bool ok_ = true;
};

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

namespace {

std::uint64_t pad4(std::uint64_t n) {
    return (n + 3) / 4 * 4;
}

std::uint64_t type_size(std::uint64_t t) {
    switch (t) {
    case 1:
    case 2:
    case 7:
        return 1; // byte, char, ubyte
    case 3:
    case 8:
        return 2; // short, ushort
    case 4:
    case 5:
    case 9:
        return 4; // int, float, uint
    case 6:
    case 10:
    case 11:
        return 8;
    default:
        return 0;
    }
}

} // namespace

namespace zorv_ncio {

long long classic_data_end(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    char magic[4] = {};
    in.read(magic, 4);
    if (!in || magic[0] != 'C' || magic[1] != 'D' || magic[2] != 'F')
        return 0;
    const int version = magic[3]; // 1 classic, 2 64-bit offsets, 5 64-bit data
    if (version != 1 && version != 2 && version != 5)
        return 0;
    HeaderReader r(in);
    auto count = [&]() { return version == 5 ? r.u64() : r.u32(); };
    const std::uint64_t numrecs = count();
    auto name = [&]() { r.skip(pad4(count())); };
    auto atts = [&]() {
        const std::uint64_t tag = r.u32();
        const std::uint64_t n = count();
        if (tag == 0)
            return;
        for (std::uint64_t a = 0; a < n && r.ok(); ++a) {
            name();
            const std::uint64_t t = r.u32();
            const std::uint64_t ne = count();
            r.skip(pad4(ne * type_size(t)));
        }
    };
    // Dimensions.
    std::vector<std::uint64_t> dimlen;
    std::uint64_t tag = r.u32();
    std::uint64_t n = count();
    if (tag != 0)
        for (std::uint64_t d = 0; d < n && r.ok(); ++d) {
            name();
            dimlen.push_back(count());
        }
    atts(); // global attributes
    tag = r.u32();
    n = count();
    struct Var {
        std::uint64_t elems, size, begin;
        bool record;
    };
    std::vector<Var> vars;
    if (tag != 0)
        for (std::uint64_t v = 0; v < n && r.ok(); ++v) {
            name();
            const std::uint64_t nd = count();
            Var var{1, 0, 0, false};
            for (std::uint64_t k = 0; k < nd && r.ok(); ++k) {
                const std::uint64_t id = count();
                if (id >= dimlen.size())
                    return 0;
                if (k == 0 && dimlen[id] == 0)
                    var.record = true;
                else
                    var.elems *= dimlen[id];
            }
            atts();
            const std::uint64_t t = r.u32();
            var.size = var.elems * type_size(t);
            count(); // vsize
            var.begin = version == 1 ? r.u32() : r.u64();
            vars.push_back(var);
        }
    if (!r.ok())
        return 0;
    std::uint64_t recsize = 0;
    int nrecvars = 0;
    for (const Var &v : vars)
        if (v.record) {
            recsize += pad4(v.size);
            ++nrecvars;
        }
    if (nrecvars == 1)
        for (const Var &v : vars)
            if (v.record)
                recsize = v.size;
    std::uint64_t end = 0;
    for (const Var &v : vars) {
        std::uint64_t e = v.begin + v.size;
        if (v.record)
            e = numrecs == 0 ? 0 : v.begin + (numrecs - 1) * recsize + v.size;
        if (e > end)
            end = e;
    }
    return static_cast<long long>(end);
}

void require_complete(const std::string &path) {
    const long long need = classic_data_end(path);
    if (need <= 0)
        return;
    std::error_code ec;
    const auto have = std::filesystem::file_size(path, ec);
    if (ec || static_cast<long long>(have) < need)
        hydro_stop("netCDF file " + path +
                   " is truncated: " + std::to_string(ec ? 0 : static_cast<long long>(have)) +
                   " bytes, its header declares " + std::to_string(need));
}

} // namespace zorv_ncio

void get_file_dimension0(const std::string &file, std::string_view dimname, int &length) {
    const std::string f = trimmed(file), d = trimmed(dimname);
    auto nc = tavren::NcFile::try_open(f);
    if (!nc) {
        tavren::msg_line("In get_file_dimension() - Problem opening file" + f);
        hydro_stop("stopped");
    }
    if (!nc->has_dim(d)) {
        tavren::msg_line("In get_file_dimension() - nf_inq_dimid: " + d + f);
        hydro_stop("stopped");
    }
    const auto len = nc->inq_dimlen(d);
    if (!len) {
        tavren::msg_line("In get_file_dimension() - nf_inq_dimlen:m" + d + f);
        hydro_stop("stopped");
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
        zorv_ncio::require_complete(f);
        g.resize(static_cast<std::size_t>(mpp::global_nx) *
                 static_cast<std::size_t>(mpp::global_ny));
        try {
            zorv_ncio::require_grid(*nc, which, mpp::global_nx, mpp::global_ny);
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
            hydro_stop("");
        }
        zorv_ncio::require_complete(f);
        g.resize(static_cast<std::size_t>(mpp::global_rt_nx) *
                 static_cast<std::size_t>(mpp::global_rt_ny));
        try {
            zorv_ncio::require_grid(*nc, v, mpp::global_rt_nx, mpp::global_rt_ny);
            nc->get_var(v, g);
        } catch (const tavren::NcError &e) {
            tavren::msg_line(e.what());
            hydro_stop("");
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
    try {
        // Edited through a copy that replaces the file only when complete.
        tavren::NcUpdateFile up("factor.nc");
        tavren::NcFile &nc = up.file();
        if (forcingopt == 3 || forcingopt == 13)
            nc.put_var("forcingMask", mask);
        nc.put_var("factor", std::span<const float>(factor));
        up.commit();
    } catch (const tavren::NcError &e) {
        tavren::msg_line(e.what());
    }
}

void lndrealread_zorv(const std::string &file, std::string_view name, std::span<float> array,
                      int ix, int jx) {
    module_HYDRO_io::get2d_lsm_real(tavren::trim_trailing(name), array, ix, jx, trimmed(file));
}
