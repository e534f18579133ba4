// netCDF restart file: writer and reader.
#include "model/io/module_HYDRO_io_restart.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <netcdf.h>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_gw_gw2d_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/date_arith.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

tavren::Array1<double> dlakei_vol;
bool lakeda_on = false;
std::vector<double> lakeda_restored_levels;
std::vector<float> lakeda_restored_outlets;
void (*lakeda_bounds)(int, std::vector<double> &, std::vector<float> &) = nullptr;
int restart_fault_after = -1;
int restart_fault_rank = 0;
void clear_state() {
    dlakei_vol.deallocate();
    lakeda_on = false;
    lakeda_restored_levels.clear();
    lakeda_restored_outlets.clear();
    lakeda_bounds = nullptr;
    restart_fault_after = -1;
    restart_fault_rank = 0;
}

namespace {

namespace mpp = module_mpp_land;
using module_RT_data::rt_domain_record;
using tavren::NcError;
using tavren::NcFile;
using tavren::NcType;

std::size_t count_of(int n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}
std::size_t land_cells() {
    return count_of(mpp::global_nx) * count_of(mpp::global_ny);
}
std::size_t rt_cells() {
    return count_of(mpp::global_rt_nx) * count_of(mpp::global_rt_ny);
}
bool io() {
    return mpp::my_id == mpp::io_id;
}

// The rt switch: any routing on the routing grid.
bool rt_switch(const module_namelist::nlst_rt_record &nl) {
    return nl.SUBRTSWCRT == 1 || nl.OVRTSWCRT0 == 1 || nl.GWBASESWCRT != 0;
}
int links_len(const module_namelist::nlst_rt_record &nl, const rt_domain_record &rt) {
    return nl.CHANNEL_OPTION == 3 ? rt.gnlinks : rt.gnlinksl;
}
// The bank model's node state (free capacity, and with OVERBANK 2 the
// overflow on its way back to the land) goes with the grid channel's nodes.
// Allocated alike on every process.
bool bank_state(const module_namelist::nlst_rt_record &nl, const rt_domain_record &rt) {
    return nl.OVERBANK != 0 && nl.CHANRTSWCRT == 1 && nl.CHANNEL_OPTION == 3 &&
           rt.bankFree.allocated();
}
bool bank_overflow(const module_namelist::nlst_rt_record &nl, const rt_domain_record &rt) {
    return bank_state(nl, rt) && nl.OVERBANK == 2 && rt.bankOverflow.allocated();
}
// The water-management lakes' outflow excess, with the other lake state. The
// lake module computes it alike on every process, so every copy is the
// file's.
bool lake_excess_state(const module_namelist::nlst_rt_record &nl, const rt_domain_record &rt) {
    return nl.CHANRTSWCRT == 1 && rt.nlakes >= 1 && dlakei_vol.allocated() &&
           dlakei_vol.size() == count_of(rt.nlakes);
}

// The lake-parameter assimilation's state, on the grid network while it is
// on, or while a file's bounds wait for its set-up (a restart written at the
// start, before the first step). The same on every process.
const char *const lakeda_outlet_vars[4] = {"lakeda_WeirC", "lakeda_WeirL", "lakeda_OrificeC",
                                           "lakeda_OrificeA"};
const char *const lakeda_level_vars[2] = {"lakeda_minresht", "lakeda_maxresht"};
const char *const lakeda_bound_vars[8] = {
    "lakeda_minweirc",    "lakeda_maxweirc",    "lakeda_minweirl",    "lakeda_maxweirl",
    "lakeda_minorificec", "lakeda_maxorificec", "lakeda_minorificea", "lakeda_maxorificea"};
bool lakeda_restored(std::size_t n) {
    return n > 0 && lakeda_restored_levels.size() == 2 * n &&
           lakeda_restored_outlets.size() == 8 * n;
}
bool lakeda_state(const module_namelist::nlst_rt_record &nl, const rt_domain_record &rt) {
    return nl.CHANRTSWCRT == 1 && rt.nlakes >= 1 && nl.UDMP_OPT != 1 &&
           (lakeda_on || lakeda_restored(count_of(rt.nlakes)));
}
std::array<const tavren::Array1<float> *, 4> lake_outlets(const rt_domain_record &rt) {
    return {&rt.WeirC, &rt.WeirL, &rt.OrificeC, &rt.OrificeA};
}

// Every process stops with the I/O process's message (empty elsewhere), so
// that none is left waiting in a collective call.
[[noreturn]] void stop_with_io_message(std::string message) {
    // Broadcast: every process reaches here after the same shared status.
    hydro_stop(mpp::mpp_land_bcast_text(std::move(message), mpp::io_id));
}

} // namespace

// ---- routing-grid transport of both element types ----

void restart_gather_rt(std::span<const float> l, std::span<float> g) {
    mpp::write_io_rt_real(l, g);
}
void restart_scatter_rt(std::span<const float> g, std::span<float> l) {
    mpp::decompose_rt_real(g, l, mpp::global_rt_nx, mpp::global_rt_ny, mpp::local_rt_nx,
                           mpp::local_rt_ny);
}

// The low and high 32 bits of each value go as two 4-byte planes; the 4-byte
// routines copy values without arithmetic, so the bits arrive unchanged.
void restart_gather_rt(std::span<const double> l, std::span<double> g) {
    std::vector<float> lo(l.size()), hi(l.size());
    for (std::size_t k = 0; k < l.size(); ++k) {
        const auto b = std::bit_cast<std::uint64_t>(l[k]);
        lo[k] = std::bit_cast<float>(static_cast<std::uint32_t>(b));
        hi[k] = std::bit_cast<float>(static_cast<std::uint32_t>(b >> 32));
    }
    std::vector<float> glo(g.size()), ghi(g.size());
    mpp::write_io_rt_real(lo, glo);
    mpp::write_io_rt_real(hi, ghi);
    for (std::size_t k = 0; k < g.size(); ++k)
        g[k] = std::bit_cast<double>(
            static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(glo[k])) |
            (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(ghi[k])) << 32));
}
void restart_scatter_rt(std::span<const double> g, std::span<double> l) {
    std::vector<float> glo(g.size()), ghi(g.size());
    for (std::size_t k = 0; k < g.size(); ++k) {
        const auto b = std::bit_cast<std::uint64_t>(g[k]);
        glo[k] = std::bit_cast<float>(static_cast<std::uint32_t>(b));
        ghi[k] = std::bit_cast<float>(static_cast<std::uint32_t>(b >> 32));
    }
    std::vector<float> lo(l.size()), hi(l.size());
    restart_scatter_rt(glo, lo);
    restart_scatter_rt(ghi, hi);
    for (std::size_t k = 0; k < l.size(); ++k)
        l[k] = std::bit_cast<double>(
            static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(lo[k])) |
            (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(hi[k])) << 32));
}

namespace {

// ======================================================================
// Writer
// ======================================================================

// The I/O process's side of one restart file: the temporary file, the names
// defined in it and the first failure. Writes after a failure are skipped (the
// gathers still run on every process), and the failure is shared at the end.
struct NcRestartOut {
    std::optional<tavren::NcOutputFile> out;
    std::set<std::string> defined;
    std::string failure;
    int written = 0;

    template <class T> void put(const std::string &var, std::span<const T> whole) {
        if (!io() || !failure.empty())
            return;
        if (!defined.count(var)) {
            tavren::msg_line("Error : variable not defined in rst file before write: " + var);
            return;
        }
        try {
            if (restart_fault_after >= 0 && written >= restart_fault_after)
                throw NcError(NC_EIO, out->target(), var, "simulated write failure");
            out->file().put_var(var, whole);
            ++written;
        } catch (const NcError &e) {
            failure = "In RESTART_OUT_nc() - cannot write variable " + var + " of " +
                      out->target() + ": " + e.what();
        }
    }
};

std::string layer_name(const std::string &base, int k) {
    return base + std::to_string(k);
}

// Definitions (I/O process). A second dimension of length 0 cannot be
// defined (the format holds one unlimited dimension): it and the variables
// over it are left out, as they would hold no values.
void define_restart(NcRestartOut &w, const module_namelist::nlst_rt_record &nl,
                    const rt_domain_record &rt, NcType head_type) {
    NcFile &f = w.out->file();
    std::set<std::string> dims;
    bool unlimited = false;
    const auto dim = [&](const char *name, int len) {
        if (len <= 0) {
            if (unlimited)
                return;
            unlimited = true;
        }
        f.def_dim(name, count_of(len));
        dims.insert(name);
    };
    dim("depth", nl.NSOIL);
    dim("ix", mpp::global_nx);
    dim("iy", mpp::global_ny);
    dim("ixrt", mpp::global_rt_nx);
    dim("iyrt", mpp::global_rt_ny);
    dim("links", links_len(nl, rt));
    dim("basns", rt.gnumbasns);
    if (rt.nlakes >= 1)
        dim("lakes", rt.nlakes);

    const auto var = [&](const std::string &name, std::vector<std::string> d,
                         NcType type = NcType::Float) {
        for (const auto &x : d)
            if (!dims.count(x))
                return;
        f.def_var(name, type, d);
        w.defined.insert(name);
    };
    const std::vector<std::string> land{"iy", "ix"}, grid{"iyrt", "ixrt"}, links{"links"};

    for (int k = 1; k <= nl.NSOIL; ++k)
        for (const char *v : {"stc", "smc", "sh2ox"})
            var(layer_name(v, k), land);
    for (const char *v : {"smcmax1", "smcref1", "smcwlt1", "infxsrt", "soldrain", "sfcheadrt"})
        var(v, land);
    if (rt_switch(nl)) {
        for (const char *v :
             {"QBDRYRT", "infxswgt", "sfcheadsubrt", "DHRT", "hlink2d", "QINFLOWBASE", "OVROUGHRT"})
            var(v, grid);
        for (int k = 1; k <= nl.NSOIL; ++k)
            var(layer_name("sh2owgt", k), grid);
        var("qstrmvolrt", grid);
        var("RETDEPRT", grid);
    }
    if (nl.CHANRTSWCRT == 1) {
        for (const char *v : {"hlink", "qlink1", "qlink2", "cvol", "qlinkObs", "maskObs"})
            var(v, links);
        if (rt.nlakes >= 1) {
            var("resht", {"lakes"}, NcType::Double);
            var("qlakeo", {"lakes"});
        }
        if (lake_excess_state(nl, rt))
            var("dlakei_vol", {"lakes"}, NcType::Double);
        if (lakeda_state(nl, rt)) {
            for (const char *v : lakeda_outlet_vars)
                var(v, {"lakes"});
            for (const char *v : lakeda_level_vars)
                var(v, {"lakes"}, NcType::Double);
            for (const char *v : lakeda_bound_vars)
                var(v, {"lakes"});
        }
        var("lake_inflort", grid);
        if (bank_state(nl, rt))
            var("bankFree", links);
        if (bank_overflow(nl, rt)) {
            var("bankOverflow", links);
            f.put_att(tavren::nc_global, "bank_overflow_steps", rt.bankOverflowSteps);
        }
        if (nl.UDMP_OPT == 1)
            for (const char *v : {"accLndRunOff", "accQLateral", "accStrmvolrt", "accBucket"})
                var(v, links);
    }
    if (nl.GWBASESWCRT == 1)
        var("z_gwsubbas", {nl.UDMP_OPT == 1 ? "links" : "basns"}, NcType::Double);
    if (nl.GWBASESWCRT == 3)
        var("HEAD", grid, head_type);

    f.put_att(tavren::nc_global, "his_out_counts", rt.his_out_counts);
    f.put_att(tavren::nc_global, "Restart_Time", nl.olddate.substr(0, 19));
    f.put_att(tavren::nc_global, "Since_Date", nl.sincedate.substr(0, 19));
    f.put_att(tavren::nc_global, "DTCT", nl.DTCT);
    f.enddef();
}

// ---- the per-class writers: gather on every process, write on the I/O one ----

void w_rst_nc2(NcRestartOut &w, std::span<const float> l, const std::string &name) {
    std::vector<float> g(io() ? land_cells() : 0);
    mpp::write_io_real(l, g);
    w.put<float>(name, g);
}

void w_rst_nc3(NcRestartOut &w, const tavren::Array3<float> &a, int nsoil,
               const std::string &name) {
    const std::size_t n = a.size() / std::max<std::size_t>(count_of(nsoil), 1);
    for (int k = 1; k <= nsoil; ++k)
        w_rst_nc2(w, a.span().subspan((k - 1) * n, n), layer_name(name, k));
}

template <class T>
void w_rst_rt_nc2(NcRestartOut &w, std::span<const T> l, const std::string &name) {
    std::vector<T> g(io() ? rt_cells() : 0);
    restart_gather_rt(l, std::span<T>(g));
    w.put<T>(name, g);
}

void w_rst_crt_nc1(NcRestartOut &w, const rt_domain_record &rt, std::span<const float> v,
                   const std::string &name) {
    std::vector<float> g(io() ? count_of(rt.gnlinks) : 0, 0.0f);
    mpp::write_chanel_real(v, rt.map_l2g, rt.gnlinks, rt.nlinks, g);
    w.put<float>(name, g);
}

void w_rst_crt_reach(NcRestartOut &w, const rt_domain_record &rt, std::span<const float> v,
                     const std::string &name) {
    std::vector<float> g(io() ? count_of(rt.gnlinksl) : 1, 0.0f);
    module_mpp_ReachLS::reachls_wreal(v, g);
    if (io())
        w.put<float>(name, std::span<const float>(g).first(count_of(rt.gnlinksl)));
}

// The bucket levels, 8-byte, of reach buckets (one per reach) or basin
// buckets.
void w_rst_buckets(NcRestartOut &w, const module_namelist::nlst_rt_record &nl,
                   const rt_domain_record &rt) {
    const std::span<const double> v = rt.z_gwsubbas.span();
    if (nl.UDMP_OPT == 1) {
        std::vector<double> g(io() ? count_of(rt.gnlinksl) : 1, 0.0);
        module_mpp_ReachLS::reachls_wreal8(v, g);
        if (io())
            w.put<double>("z_gwsubbas", std::span<const double>(g).first(count_of(rt.gnlinksl)));
        return;
    }
    std::vector<double> g(io() ? count_of(rt.gnumbasns) : 0, 0.0);
    module_mpp_GWBUCKET::gw_write_io_real8(rt.numbasns, v, rt.basnsInd, g);
    w.put<double>("z_gwsubbas", g);
}

std::span<const float> column(const tavren::Array2<float> &a, int c) {
    const std::size_t n = count_of(a.extent(1));
    return a.span().subspan(static_cast<std::size_t>(c - 1) * n, n);
}

} // namespace

void restart_out_nc(const std::string &outFile, int did) {
    auto &nl = module_namelist::nlst_rt(did);
    auto &rt = module_RT_data::rt_domain(did);
    auto &gw = module_gw_gw2d_data::gw2d(did);
    using HeadT = std::remove_cvref_t<decltype(*gw.HEAD.data())>;

    // Only processes with nodes count the channel sub-steps of the overflow;
    // the file takes the count from any of them.
    if (bank_overflow(nl, rt))
        mpp::mpp_land_max_int1(rt.bankOverflowSteps);

    NcRestartOut w;
    int status = 0;
    if (io()) {
        try {
            w.out.emplace(outFile);
            tavren::msg_line("qqqxxx using large netcdf file definition. ");
        } catch (const NcError &e) {
            status = e.status() != 0 ? e.status() : 1;
        }
    }
    // Broadcast and barrier: every process leaves here together on a failure.
    mpp::mpp_land_bcast_int1(status);
    if (status != 0)
        hydro_stop("In RESTART_OUT_nc() - Problem nf_create");

    if (io()) {
        try {
            define_restart(w, nl, rt, restart_nc_type<HeadT>());
        } catch (const NcError &e) {
            w.failure =
                std::string("In RESTART_OUT_nc() - cannot define ") + outFile + ": " + e.what();
        }
    }

    // Every process runs the same sequence of gathers under the same tests.
    const int ns = nl.NSOIL;
    w_rst_nc3(w, rt.stc, ns, "stc");
    w_rst_nc3(w, rt.smc, ns, "smc");
    w_rst_nc3(w, rt.sh2ox, ns, "sh2ox");
    w_rst_nc2(w, rt.smcmax1, "smcmax1");
    w_rst_nc2(w, rt.smcref1, "smcref1");
    w_rst_nc2(w, rt.smcwlt1, "smcwlt1");
    w_rst_nc2(w, rt.infxsrt, "infxsrt");
    w_rst_nc2(w, rt.soldrain, "soldrain");
    w_rst_nc2(w, rt.sfcheadrt, "sfcheadrt");
    if (rt_switch(nl)) {
        w_rst_rt_nc2<float>(w, rt.QBDRYRT, "QBDRYRT");
        w_rst_rt_nc2<float>(w, rt.infxswgt, "infxswgt");
        w_rst_rt_nc2<float>(w, rt.sfcheadsubrt, "sfcheadsubrt");
        if (nl.SUBRTSWCRT == 1) {
            const std::size_t n = count_of(rt.ixrt) * count_of(rt.jxrt);
            for (int k = 1; k <= ns; ++k)
                w_rst_rt_nc2<float>(w, rt.sh2owgt.span().subspan((k - 1) * n, n),
                                    layer_name("sh2owgt", k));
        }
        for (auto [f, name] : {std::pair{&rt.qstrmvolrt, "qstrmvolrt"},
                               {&rt.RETDEPRT, "RETDEPRT"},
                               {&rt.DHRT, "DHRT"},
                               {&rt.hlink2d, "hlink2d"},
                               {&rt.QINFLOWBASE, "QINFLOWBASE"},
                               {&rt.OVROUGHRT, "OVROUGHRT"}})
            w_rst_rt_nc2<float>(w, *f, name);
    }
    if (nl.CHANRTSWCRT == 1) {
        if (nl.CHANNEL_OPTION == 3) {
            w_rst_crt_nc1(w, rt, rt.hlink, "hlink");
            w_rst_crt_nc1(w, rt, column(rt.qlink, 1), "qlink1");
            w_rst_crt_nc1(w, rt, rt.qlinkObs, "qlinkObs");
            w_rst_crt_nc1(w, rt, rt.maskObs, "maskObs");
            w_rst_crt_nc1(w, rt, column(rt.qlink, 2), "qlink2");
            w_rst_crt_nc1(w, rt, rt.cvol, "cvol");
        } else {
            w_rst_crt_reach(w, rt, rt.hlink, "hlink");
            w_rst_crt_reach(w, rt, column(rt.qlink, 1), "qlink1");
            w_rst_crt_reach(w, rt, column(rt.qlink, 2), "qlink2");
            if (nl.UDMP_OPT == 1) {
                w_rst_crt_reach(w, rt, rt.accLndRunOff, "accLndRunOff");
                w_rst_crt_reach(w, rt, rt.accQLateral, "accQLateral");
                w_rst_crt_reach(w, rt, rt.accStrmvolrt, "accStrmvolrt");
                w_rst_crt_reach(w, rt, rt.accBucket, "accBucket");
            }
            w_rst_crt_reach(w, rt, rt.cvol, "cvol");
        }
        if (rt.nlakes > 0) {
            // The I/O process's copies take the values of the processes that
            // hold each lake (lake_local is -99 where a process holds none).
            // The levels' merge is the 8-byte one, which also hands the merged
            // levels to every process: the replicated copies agree already
            // after every routing step.
            mpp::updatelake_grid_real8(rt.resht, rt.nlakes, rt.lake_local);
            mpp::write_lake_real(rt.qlakeo, rt.lake_local, rt.nlakes);
            const std::size_t n = count_of(rt.nlakes);
            w.put<double>("resht", rt.resht.span().first(n));
            w.put<float>("qlakeo", rt.qlakeo.span().first(n));
            if (lake_excess_state(nl, rt))
                w.put<double>("dlakei_vol", std::span<const double>(dlakei_vol.span()));
            if (lakeda_state(nl, rt)) {
                // The outlet parameters are merged after every sub-step; the
                // bounds are those of the process that routes each lake (one
                // that does not route it holds the file's or the start values).
                const auto outlets = lake_outlets(rt);
                for (std::size_t b = 0; b < outlets.size(); ++b)
                    w.put<float>(lakeda_outlet_vars[b], outlets[b]->span().first(n));
                std::vector<double> levels;
                std::vector<float> bounds;
                if (lakeda_bounds) {
                    lakeda_bounds(rt.nlakes, levels, bounds);
                } else if (lakeda_restored(n)) {
                    levels = lakeda_restored_levels;
                    bounds = lakeda_restored_outlets;
                } else {
                    levels.assign(2 * n, 0.0);
                    bounds.assign(8 * n, 0.0f);
                    for (std::size_t k = 0; k < n; ++k) {
                        levels[k] = levels[n + k] = rt.resht.span()[k];
                        for (std::size_t b = 0; b < 8; ++b)
                            bounds[b * n + k] = outlets[b / 2]->span()[k];
                    }
                }
                for (std::size_t b = 0; b < 2; ++b) {
                    const std::span<double> s = std::span<double>(levels).subspan(b * n, n);
                    mpp::updatelake_grid_real8(s, rt.nlakes, rt.lake_local.span());
                    w.put<double>(lakeda_level_vars[b], s);
                }
                for (std::size_t b = 0; b < 8; ++b) {
                    const std::span<float> s = std::span<float>(bounds).subspan(b * n, n);
                    mpp::updatelake_grid(s, rt.nlakes, rt.lake_local.span());
                    w.put<float>(lakeda_bound_vars[b], s);
                }
            }
        }
        w_rst_rt_nc2<float>(w, rt.lake_inflort, "lake_inflort");
        if (bank_state(nl, rt))
            w_rst_crt_nc1(w, rt, rt.bankFree, "bankFree");
        if (bank_overflow(nl, rt))
            w_rst_crt_nc1(w, rt, rt.bankOverflow, "bankOverflow");
    }
    if (nl.GWBASESWCRT == 1)
        w_rst_buckets(w, nl, rt);
    if (nl.GWBASESWCRT == 3)
        w_rst_rt_nc2<HeadT>(w, gw.HEAD, "HEAD");

    if (io() && w.failure.empty()) {
        try {
            w.out->commit();
        } catch (const NcError &e) {
            w.failure =
                std::string("In RESTART_OUT_nc() - cannot complete ") + outFile + ": " + e.what();
        }
    }
    int failed = io() && !w.failure.empty() ? 1 : 0;
    // Broadcast and barrier: every process stops together on a failed write.
    mpp::mpp_land_bcast_int1(failed);
    if (failed != 0) {
        w.out.reset(); // removes the temporary; the previous restart stays
        stop_with_io_message(w.failure);
    }
}

// ======================================================================
// Disaggregation weights of a restart
// ======================================================================

namespace {

// "(i, j)".
std::string cell_text(int i, int j) {
    std::ostringstream s;
    s << '(' << i << ", " << j << ')';
    return s.str();
}

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

constexpr const char *axes = "(column from the west, row from the south)";

} // namespace

double restart_weight_tolerance(int agg) {
    // The model's own weights come out of 4-byte sums over the block (the
    // block's volume or soil moisture, divided back out): they are off by at
    // most the rounding of such a sum, agg^2 units of 2^-23, which a measured
    // 2.5e-7 at AGGFACTRT 4 stays well inside. A weight edited or damaged by
    // hand is off by far more than 1e-3.
    const double a2 = static_cast<double>(agg) * static_cast<double>(agg);
    return 1.0e-3 + a2 * std::ldexp(1.0, -23);
}

std::string restart_weight_problem(std::string_view var, std::span<const float> g, int gnx_rt,
                                   int gny_rt, int agg, bool shares,
                                   std::pair<int, int> *land_cell) {
    if (agg < 1 || gnx_rt < agg || gny_rt < agg ||
        g.size() < static_cast<std::size_t>(gnx_rt) * static_cast<std::size_t>(gny_rt))
        return {};
    const std::string v(var);
    const int nx = gnx_rt / agg, ny = gny_rt / agg;
    const double tol = restart_weight_tolerance(agg);
    const double cells = static_cast<double>(agg) * static_cast<double>(agg);
    // The floor that the soil-moisture weights never go below (a block whose
    // land cell holds no soil water gets it on every cell).
    constexpr float floor = 0.00001f;
    const std::string why =
        shares ? "the weights share the land cell's water among its routing cells"
               : "the soil-moisture weights scale the land cell's soil moisture onto its "
                 "routing cells";
    for (int J = 1; J <= ny; ++J)
        for (int I = 1; I <= nx; ++I) {
            const std::string land = "land cell " + cell_text(I, J) + " " + axes;
            const auto fault = [&](const std::string &text) {
                if (land_cell)
                    *land_cell = {I, J};
                return text;
            };
            double sum = 0.0, sum_abs = 0.0;
            bool all_floor = true;
            for (int n = 0; n < agg; ++n)
                for (int m = 0; m < agg; ++m) {
                    const int gi = (I - 1) * agg + m + 1, gj = (J - 1) * agg + n + 1;
                    const float w =
                        g[static_cast<std::size_t>(gj - 1) * static_cast<std::size_t>(gnx_rt) +
                          static_cast<std::size_t>(gi - 1)];
                    if (!std::isfinite(w) || (!shares && w < 0.0f))
                        return fault(v + " is " + number(w) + " at routing cell " +
                                     cell_text(gi, gj) + ", of " + land + ": " + why +
                                     (std::isfinite(w) ? " and cannot be negative"
                                                       : " and must be numbers"));
                    sum += w;
                    sum_abs += std::fabs(static_cast<double>(w));
                    all_floor = all_floor && w == floor;
                }
            const std::string block = " over its " + std::to_string(agg) + " x " +
                                      std::to_string(agg) + " routing cells " +
                                      cell_text((I - 1) * agg + 1, (J - 1) * agg + 1) + " to " +
                                      cell_text(I * agg, J * agg);
            if (shares && std::fabs(sum - 1.0) > tol * std::max(1.0, sum_abs))
                return fault(v + " of " + land + " sums to " + number(sum) + block + ": " + why +
                             ", so they must sum to 1 (water would be made or lost)");
            if (!shares && !all_floor && std::fabs(sum / cells - 1.0) > tol)
                return fault(v + " of " + land + " averages " + number(sum / cells) + block + ": " +
                             why + ", so they must average 1 (soil water would be made or lost)");
        }
    return {};
}

// ======================================================================
// Reader
// ======================================================================

namespace {

// The I/O process's side of the reader. Each variable: the I/O process looks
// it up and reads it whole (shape checked against the run's sizes); the
// outcome (0 absent, 1 read, 2 failed) is shared before any distribution.
struct NcRestartIn {
    std::optional<NcFile> file;
    std::string name;

    enum { absent = 0, present = 1, failed = 2 };

    // A judge of the values just read (I/O process): present, absent (the
    // values are no data, as if the file lacked the variable) or failed,
    // with the message for the stop. It replaces the test for NaN and
    // infinity, which it must make itself.
    template <class T> using Judge = std::function<int(std::span<const T>, std::string &)>;

    template <class T>
    bool get(const std::string &var, std::span<T> whole, const Judge<T> &judge = {}) {
        int status = absent;
        std::string message;
        if (io() && file->has_var(var)) {
            try {
                file->require_count(var, whole.size());
                // The right count in the other order (ix, iy) would be read
                // transposed: every field is written (iy, ix) or (iyrt, ixrt).
                const auto info = file->inq_var(var);
                if (info.dims.size() == 2) {
                    const std::string &a = info.dims[0].name, &b = info.dims[1].name;
                    if ((a == "ix" && b == "iy") || (a == "ixrt" && b == "iyrt"))
                        throw NcError(NC_EINVAL, name, var,
                                      "it is stored as (" + a + ", " + b +
                                          "); a restart holds its grids as (" + b + ", " + a + ")");
                }
                file->get_var(var, whole);
                status = present;
            } catch (const NcError &e) {
                status = failed;
                message = "In RESTART_IN_NC() - cannot read variable " + var + " of " + name +
                          ": " + e.what();
            }
            // A judge tests the values itself (naming what a cell means).
            if (status == present && judge)
                status = judge(std::span<const T>(whole), message);
            // A NaN or infinity (from a run that went wrong before it wrote
            // the file) would spread through every flow of this run and
            // into its outputs.
            else if constexpr (std::is_floating_point_v<T>)
                if (status == present)
                    try {
                        file->require_finite(var, std::span<const T>(whole));
                    } catch (const NcError &e) {
                        status = failed;
                        message = "In RESTART_IN_NC() - restart file " + name +
                                  " holds a NaN or infinite value: " + e.what();
                    }
        }
        // Broadcast and barrier: every process takes the same branch.
        mpp::mpp_land_bcast_int1(status);
        if (status == failed)
            stop_with_io_message(message);
        return status == present;
    }
};

// Every dimension of the file that the run reads through, against the run's
// size. depth (soil layers) may differ: missing layers keep their values.
// Dimensions of groups the run does not read (a channel restart read by a
// run without channel routing) are not consulted.
std::string check_dimensions(const NcFile &f, const module_namelist::nlst_rt_record &nl,
                             const rt_domain_record &rt) {
    const bool chan = nl.CHANRTSWCRT == 1;
    const bool buckets = nl.GWBASESWCRT == 1 && nl.GW_RESTART != 0 && rt.gnumbasns > 0;
    const bool grid = rt_switch(nl) || chan || nl.GWBASESWCRT == 3;
    const struct {
        const char *dim;
        int len;
        bool used;
    } want[] = {{"ix", mpp::global_nx, true},
                {"iy", mpp::global_ny, true},
                {"ixrt", mpp::global_rt_nx, grid},
                {"iyrt", mpp::global_rt_ny, grid},
                {"links", links_len(nl, rt), chan || (buckets && nl.UDMP_OPT == 1)},
                {"basns", rt.gnumbasns, buckets && nl.UDMP_OPT != 1},
                {"lakes", rt.nlakes, chan && rt.nlakes > 0}};
    for (const auto &w : want) {
        if (!w.used)
            continue;
        const auto have = f.inq_dimlen(w.dim);
        if (have && *have != count_of(w.len))
            return "In RESTART_IN_NC() - restart file " + f.path() +
                   " is of another domain: " + "dimension " + w.dim + " is " +
                   std::to_string(*have) + ", the domain has " + std::to_string(count_of(w.len));
    }
    if (chan && rt.nlakes > 0 && !f.has_dim("lakes") && f.has_var("resht"))
        return "In RESTART_IN_NC() - restart file " + f.path() +
               " is of another domain: it has no dimension lakes, the domain has " +
               std::to_string(rt.nlakes);
    return {};
}

void read_rst_nc2(NcRestartIn &r, std::span<float> l, const std::string &name) {
    std::vector<float> g(io() ? land_cells() : 0, 0.0f);
    if (r.get<float>(name, g))
        mpp::decompose_data_real(g, l);
}

// A soil moisture layer of the land grid: a volume fraction, 0 to 1. A
// negative value (from a file edited or damaged) stopped the first step's
// disaggregation without naming the file ("SMCRT depleted").
NcRestartIn::Judge<float> moisture_judge(const NcRestartIn &r, const std::string &var) {
    return [&r, var](std::span<const float> g, std::string &message) {
        try {
            r.file->require_finite(var, g);
        } catch (const NcError &e) {
            message = "In RESTART_IN_NC() - restart file " + r.name +
                      " holds a NaN or infinite value: " + e.what();
            return static_cast<int>(NcRestartIn::failed);
        }
        const auto bad =
            std::find_if(g.begin(), g.end(), [](float v) { return v < 0.0f || v > 1.0f; });
        if (bad == g.end())
            return static_cast<int>(NcRestartIn::present);
        const auto at = static_cast<std::size_t>(bad - g.begin());
        const auto gnx = static_cast<std::size_t>(std::max(mpp::global_nx, 1));
        message = "In RESTART_IN_NC() - restart file " + r.name + ": " + var + " is " +
                  number(*bad) + " at land cell " +
                  cell_text(static_cast<int>(at % gnx) + 1, static_cast<int>(at / gnx) + 1) + " " +
                  axes + ": a soil moisture is a volume fraction, 0 to 1";
        return static_cast<int>(NcRestartIn::failed);
    };
}

void read_rst_nc3(NcRestartIn &r, tavren::Array3<float> &a, int nsoil, const std::string &name,
                  bool moisture = false) {
    const std::size_t n = a.size() / std::max<std::size_t>(count_of(nsoil), 1);
    for (int k = 1; k <= nsoil; ++k) {
        std::vector<float> g(io() ? land_cells() : 0, 0.0f);
        const std::string layer = layer_name(name, k);
        if (!r.get<float>(layer, g,
                          moisture ? moisture_judge(r, layer) : NcRestartIn::Judge<float>{}))
            return; // the first absent layer ends the loop
        mpp::decompose_data_real(g, a.span().subspan((k - 1) * n, n));
    }
}

template <class T>
bool read_rt_nc2(NcRestartIn &r, std::span<T> l, const std::string &name,
                 const NcRestartIn::Judge<T> &judge = {}) {
    std::vector<T> g(io() ? rt_cells() : 0, T{});
    if (!r.get<T>(name, g, judge))
        return false;
    restart_scatter_rt(std::span<const T>(g), l);
    return true;
}

// The weights by which the disaggregation shares each land cell's water
// (infxswgt) and soil moisture (sh2owgt layers) among its routing cells,
// checked block by block before any process takes them: weights that do not
// sum (average) to 1 make or lose water in every step.
NcRestartIn::Judge<float> weight_judge(const NcRestartIn &r, const std::string &var, bool shares) {
    return [&r, var, shares](std::span<const float> g, std::string &message) {
        const std::string p = restart_weight_problem(var, g, mpp::global_rt_nx, mpp::global_rt_ny,
                                                     mpp::rt_aggfactrt, shares);
        if (p.empty())
            return static_cast<int>(NcRestartIn::present);
        message = "In RESTART_IN_NC() - restart file " + r.name + ": " + p;
        return static_cast<int>(NcRestartIn::failed);
    };
}

// A layer of sh2owgt that holds the fill value on every cell is no data: a
// run without subsurface routing defines the layers but never writes them.
// It is taken as absent, so the weights keep their start values, as for a
// file without the layers. A layer with the fill value on some cells only is
// damaged and refused, naming the first such cell.
NcRestartIn::Judge<float> soil_weight_judge(const NcRestartIn &r, const std::string &var) {
    return [&r, var](std::span<const float> g, std::string &message) {
        float fill = NC_FILL_FLOAT;
        try {
            if (auto a = r.file->get_att<float>(var, "_FillValue"); a && a->size() == 1)
                fill = a->front();
        } catch (const NcError &) {
            // A text attribute is no fill value: the library's default stays.
        }
        const auto filled = static_cast<std::size_t>(std::count(g.begin(), g.end(), fill));
        if (!g.empty() && filled == g.size()) {
            tavren::msg_line(" " + var + " of " + r.name +
                             " holds no data (the fill value on every cell): the soil-moisture "
                             "weights keep their start values");
            return static_cast<int>(NcRestartIn::absent);
        }
        if (filled > 0) {
            const auto at =
                static_cast<std::size_t>(std::find(g.begin(), g.end(), fill) - g.begin());
            const int gnx = std::max(mpp::global_rt_nx, 1), a = std::max(mpp::rt_aggfactrt, 1);
            const int gi = static_cast<int>(at % static_cast<std::size_t>(gnx)) + 1;
            const int gj = static_cast<int>(at / static_cast<std::size_t>(gnx)) + 1;
            message = "In RESTART_IN_NC() - restart file " + r.name + ": " + var +
                      " holds the fill value " + number(fill) + " (no data) at routing cell " +
                      cell_text(gi, gj) + ", of land cell " +
                      cell_text((gi - 1) / a + 1, (gj - 1) / a + 1) + " " + axes + ", on " +
                      std::to_string(filled) + " of its " + std::to_string(g.size()) +
                      " cells: a layer holds data on every cell or on none";
            return static_cast<int>(NcRestartIn::failed);
        }
        return weight_judge(r, var, false)(g, message);
    };
}

void read_rst_crt_stream_nc(NcRestartIn &r, rt_domain_record &rt, std::span<float> v,
                            const std::string &name) {
    std::vector<float> g(count_of(rt.gnlinks), 0.0f);
    if (r.get<float>(name, std::span<float>(g).first(io() ? g.size() : 0)))
        mpp::crt_stream_decomp(v, rt.nlinks, g, rt.gnlinks, rt.map_l2g);
}

void read_rst_crt_reach_nc(NcRestartIn &r, rt_domain_record &rt, std::span<float> v,
                           const std::string &name) {
    std::vector<float> g(io() ? count_of(rt.gnlinksl) : 1, 0.0f);
    if (r.get<float>(name, std::span<float>(g).first(io() ? count_of(rt.gnlinksl) : 0)))
        module_mpp_ReachLS::reachls_decompreal(g, v);
}

std::span<float> column(tavren::Array2<float> &a, int c) {
    const std::size_t n = count_of(a.extent(1));
    return a.span().subspan(static_cast<std::size_t>(c - 1) * n, n);
}

} // namespace

std::string restart_header_problem(std::string_view since_date, int his_out_counts) {
    if (his_out_counts == std::numeric_limits<int>::max())
        return "its output count his_out_counts is " + std::to_string(his_out_counts) +
               ", which leaves no count for the next output";
    if (!tavren::dates::is_full_date(since_date))
        return "its Since_Date '" + std::string(since_date) +
               "' is not a date of the form YYYY-MM-DD_hh:mm:ss";
    return {};
}

void restart_in_nc(const std::string &inFile, int did) {
    auto &nl = module_namelist::nlst_rt(did);
    auto &rt = module_RT_data::rt_domain(did);
    auto &gw = module_gw_gw2d_data::gw2d(did);
    using HeadT = std::remove_cvref_t<decltype(*gw.HEAD.data())>;

    NcRestartIn r;
    r.name = inFile;
    int status = 0;
    if (io()) {
        r.file = NcFile::try_open(inFile, tavren::NcMode::Read, &status);
        if (!r.file && status == 0)
            status = 1;
    }
    // Broadcast and barrier: every process stops together.
    mpp::mpp_land_bcast_int1(status);
    if (status != 0) {
        std::cout << "Problem opening file: '" << inFile << "'" << std::endl;
        hydro_stop("In RESTART_IN_NC() - Problem opening file '" + inFile + "'");
    }

    std::string mismatch;
    if (io())
        mismatch = check_dimensions(*r.file, nl, rt);
    int bad = mismatch.empty() ? 0 : 1;
    // Broadcast and barrier: a restart of another domain stops every process.
    mpp::mpp_land_bcast_int1(bad);
    if (bad != 0)
        stop_with_io_message(mismatch);

    std::string header;
    if (io()) {
        const NcFile &f = *r.file;
        if (auto c = f.get_att<int>(tavren::nc_global, "his_out_counts"); c && !c->empty())
            rt.his_out_counts = c->front();
        if (auto d = f.get_att<float>(tavren::nc_global, "DTCT"); d && !d->empty())
            nl.DTCT = d->front();
        if (auto s = f.get_att_text(tavren::nc_global, "Since_Date"))
            nl.sincedate = tavren::fit_text(*s, 19);
        else
            nl.sincedate = nl.startdate;
        nl.DTCT = nl.DTCT > 0.0f ? std::min(nl.DTCT, nl.DTRT_CH) : nl.DTRT_CH;
        header = restart_header_problem(nl.sincedate, rt.his_out_counts);
    }
    int bad_header = header.empty() ? 0 : 1;
    mpp::mpp_land_bcast_int1(bad_header);
    if (bad_header != 0)
        stop_with_io_message("In RESTART_IN_NC() - restart file " + inFile + ": " + header);
    rt.his_out_counts += 1;
    // Broadcasts: the I/O process's count and channel sub-step to all.
    mpp::mpp_land_bcast_int1(rt.his_out_counts);
    mpp::mpp_land_bcast_real1(nl.DTCT);

    const int ns = nl.NSOIL;
    if (nl.RST_TYP == 1) {
        read_rst_nc3(r, rt.stc, ns, "stc");
        read_rst_nc3(r, rt.smc, ns, "smc", true);
        read_rst_nc3(r, rt.sh2ox, ns, "sh2ox", true);
    }
    if (nl.OVRTSWCRT0 == 1) {
        read_rst_nc2(r, rt.infxsrt, "infxsrt");
        read_rst_nc2(r, rt.soldrain, "soldrain");
        read_rst_nc2(r, rt.sfcheadrt, "sfcheadrt");
    } else {
        rt.sfcheadrt.fill(0.0f);
    }
    read_rst_nc2(r, rt.smcmax1, "smcmax1");
    read_rst_nc2(r, rt.smcref1, "smcref1");
    read_rst_nc2(r, rt.smcwlt1, "smcwlt1");

    if (rt_switch(nl)) {
        read_rt_nc2<float>(r, rt.infxswgt, "infxswgt", weight_judge(r, "infxswgt", true));
        read_rt_nc2<float>(r, rt.sfcheadsubrt, "sfcheadsubrt");
        read_rt_nc2<float>(r, rt.QBDRYRT, "QBDRYRT");
        read_rt_nc2<float>(r, rt.qstrmvolrt, "qstrmvolrt");
        read_rt_nc2<float>(r, rt.RETDEPRT, "RETDEPRT");
        if (nl.SUBRTSWCRT == 1) {
            tavren::msg_line(" read in sh2owgt.....");
            const std::size_t n = count_of(rt.ixrt) * count_of(rt.jxrt);
            // The first absent layer (or one of no data) ends the loop.
            for (int k = 1; k <= ns; ++k) {
                const std::string var = layer_name("sh2owgt", k);
                if (!read_rt_nc2<float>(r, rt.sh2owgt.span().subspan((k - 1) * n, n), var,
                                        soil_weight_judge(r, var)))
                    break;
            }
        }
        read_rt_nc2<float>(r, rt.DHRT, "DHRT");
        read_rt_nc2<float>(r, rt.hlink2d, "hlink2d");
        read_rt_nc2<float>(r, rt.QINFLOWBASE, "QINFLOWBASE");
        read_rt_nc2<float>(r, rt.OVROUGHRT, "OVROUGHRT");
    }

    if (nl.CHANRTSWCRT == 1) {
        if (nl.CHANNEL_OPTION == 3) {
            read_rst_crt_stream_nc(r, rt, rt.hlink, "hlink");
            read_rst_crt_stream_nc(r, rt, column(rt.qlink, 1), "qlink1");
            read_rst_crt_stream_nc(r, rt, column(rt.qlink, 2), "qlink2");
            read_rst_crt_stream_nc(r, rt, rt.cvol, "cvol");
            read_rst_crt_stream_nc(r, rt, rt.qlinkObs, "qlinkObs");
            read_rst_crt_stream_nc(r, rt, rt.maskObs, "maskObs");
        } else {
            read_rst_crt_reach_nc(r, rt, rt.hlink, "hlink");
            read_rst_crt_reach_nc(r, rt, column(rt.qlink, 1), "qlink1");
            read_rst_crt_reach_nc(r, rt, column(rt.qlink, 2), "qlink2");
            read_rst_crt_reach_nc(r, rt, rt.cvol, "cvol");
            if (nl.UDMP_OPT == 1) {
                read_rst_crt_reach_nc(r, rt, rt.accLndRunOff, "accLndRunOff");
                read_rst_crt_reach_nc(r, rt, rt.accQLateral, "accQLateral");
                read_rst_crt_reach_nc(r, rt, rt.accStrmvolrt, "accStrmvolrt");
                read_rst_crt_reach_nc(r, rt, rt.accBucket, "accBucket");
            }
        }
        if (rt.nlakes > 0) {
            const int n = rt.nlakes;
            // Read as 8-byte reals whatever the file's type: a 4-byte level
            // converts exactly.
            if (r.get<double>("resht", rt.resht.span().first(io() ? count_of(n) : 0)))
                mpp::mpp_land_bcast_real8_1d(rt.resht, n);
            if (r.get<float>("qlakeo", rt.qlakeo.span().first(io() ? count_of(n) : 0)))
                mpp::mpp_land_bcast_real(n, rt.qlakeo);
            // A file without it (older, or written without water management)
            // leaves what the run holds: nothing before the lake set-up, which
            // then starts from 0.
            std::vector<double> excess(io() ? count_of(n) : 0);
            if (r.get<double>("dlakei_vol", std::span<double>(excess))) {
                if (!(dlakei_vol.allocated() && dlakei_vol.size() == count_of(n)))
                    dlakei_vol.allocate(n);
                if (io())
                    std::copy(excess.begin(), excess.end(), dlakei_vol.span().begin());
                // Broadcast: every process holds the lakes' excess alike.
                mpp::mpp_land_bcast_real8_1d(dlakei_vol.span(), n);
            }
            // The assimilation's outlet parameters replace the lake table's;
            // its bounds wait for its set-up. A file without them (older, or
            // written without the assimilation) leaves the table's values.
            const std::size_t un = count_of(n);
            std::vector<float> outlet(io() ? un : 0);
            tavren::Array1<float> *const outlets[4] = {&rt.WeirC, &rt.WeirL, &rt.OrificeC,
                                                       &rt.OrificeA};
            for (std::size_t b = 0; b < 4; ++b)
                if (r.get<float>(lakeda_outlet_vars[b], std::span<float>(outlet))) {
                    if (io())
                        std::copy(outlet.begin(), outlet.end(), outlets[b]->span().begin());
                    mpp::mpp_land_bcast_real(n, *outlets[b]);
                }
            std::vector<double> levels(2 * un);
            std::vector<float> bounds(8 * un);
            bool all = true;
            for (std::size_t b = 0; b < 2; ++b)
                all = r.get<double>(lakeda_level_vars[b],
                                    std::span<double>(levels).subspan(b * un, io() ? un : 0)) &&
                      all;
            for (std::size_t b = 0; b < 8; ++b)
                all = r.get<float>(lakeda_bound_vars[b],
                                   std::span<float>(bounds).subspan(b * un, io() ? un : 0)) &&
                      all;
            if (all) {
                // Broadcast: every process keeps the same bounds.
                mpp::mpp_land_bcast_real8_1d(std::span<double>(levels), 2 * n);
                mpp::mpp_land_bcast_real_1d(std::span<float>(bounds));
                lakeda_restored_levels = std::move(levels);
                lakeda_restored_outlets = std::move(bounds);
            }
        }
        read_rt_nc2<float>(r, rt.lake_inflort, "lake_inflort");
        // A file without them (older, or written without the bank model)
        // leaves the set-up values: bankFree = bankVol, no overflow.
        if (bank_state(nl, rt))
            read_rst_crt_stream_nc(r, rt, rt.bankFree, "bankFree");
        if (bank_overflow(nl, rt)) {
            int steps = 0;
            if (io())
                if (auto c = r.file->get_att<int>(tavren::nc_global, "bank_overflow_steps");
                    c && !c->empty())
                    steps = c->front();
            // Broadcast: every process returns the overflow over the same
            // share of the overland sub-steps.
            mpp::mpp_land_bcast_int1(steps);
            if (steps > 0) {
                read_rst_crt_stream_nc(r, rt, rt.bankOverflow, "bankOverflow");
                rt.bankOverflowSteps = steps;
            }
        }
    }

    if (nl.GWBASESWCRT == 1 && nl.GW_RESTART != 0 && rt.gnumbasns > 0) {
        // Read as 8-byte reals whatever the file's type: a 4-byte level
        // converts exactly.
        if (nl.UDMP_OPT == 1) {
            const std::size_t n = count_of(rt.gnlinksl);
            std::vector<double> g(io() ? n : 1, 0.0);
            if (r.get<double>("z_gwsubbas", std::span<double>(g).first(io() ? n : 0)))
                module_mpp_ReachLS::reachls_decompreal8(g, rt.z_gwsubbas);
        } else {
            std::vector<double> g(count_of(rt.gnumbasns), 0.0);
            if (r.get<double>("z_gwsubbas", std::span<double>(g).first(io() ? g.size() : 0)))
                module_mpp_GWBUCKET::gw_decompose_real8(rt.gnumbasns, rt.numbasns, rt.basnsInd, g,
                                                        rt.z_gwsubbas);
        }
    }
    if (nl.GWBASESWCRT == 3)
        read_rt_nc2<HeadT>(r, gw.HEAD, "HEAD");

    if (nl.RSTRT_SWC == 1) {
        tavren::msg_record("1 Resetting RESTART Accumulation Variables to 0...", 1);
        if (rt.nlinks > 0) {
            for (auto *a : {&rt.lake_inflort, &rt.qstrmvolrt})
                if (a->allocated())
                    a->fill(0.0f);
            for (auto *a : {&rt.accLndRunOff, &rt.accQLateral, &rt.accStrmvolrt, &rt.accBucket})
                if (a->allocated())
                    a->fill(0.0f);
        }
    }
    if (io())
        r.file->close();
    tavren::msg_line("end of RESTART_IN");
}

} // namespace module_HYDRO_io
