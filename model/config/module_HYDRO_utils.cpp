#include "model/config/module_HYDRO_utils.hpp"

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/config/eight_neighbours.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/module_mpp_GWBUCKET.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/netcdf.hpp"

namespace module_HYDRO_utils {

namespace {

using tavren::Array1;
using tavren::Array2;
using tavren::Array3;

constexpr float no_neighbour = -1.0f;
constexpr float open_fail_fill = -9999.0f;

// Neighbour offsets (di, dj) of slots 1..8.
using eight_neighbours::di8;
using eight_neighbours::dj8;

float rad(float deg) {
    return deg * 3.14159f / 180.0f;
}

// Plane k (1..9) of a distance array; empty for an array that does not exist
// (the global arrays on every process but the I/O process).
std::span<float> plane(Array3<float> &a, int k) {
    if (!a.allocated())
        return {};
    const std::size_t n = static_cast<std::size_t>(a.extent(1)) * a.extent(2);
    return {a.data() + (k - 1) * n, n};
}

// Makes a the (nx, ny, 9) array the routines below fill; an array of that
// size (as created by the routing-state allocation) is kept.
void ensure_dist(Array3<float> &a, int nx, int ny) {
    if (!a.allocated() || a.extent(1) != nx || a.extent(2) != ny || a.extent(3) != 9)
        a.allocate(nx, ny, 9);
}

void ensure_size(Array1<float> &a, int n) {
    if (!a.allocated() || static_cast<int>(a.size()) < n)
        a.allocate(n < 0 ? 0 : n);
}

bool io_process() {
    return module_mpp_land::my_id == module_mpp_land::io_id;
}

std::string finegrid_file(int did) {
    return std::string(tavren::trim_trailing(module_namelist::nlst_rt(did).GEO_FINEGRID_FLNM));
}

// The routing-grid coordinate branch: on the I/O process read the whole
// coordinate fields and compute the global distance array; then every process
// receives its block, halo included.
void rt_dist_from_coordinates(int did) {
    using namespace module_mpp_land;
    auto &rt = module_RT_data::rt_domain(did);
    ensure_dist(rt.dist, rt.ixrt, rt.jxrt);

    Array3<float> g;
    if (io_process()) {
        const std::string file = finegrid_file(did);
        Array2<float> lat, lon;
        // A file without the variables leaves the coordinates at the
        // open-failure value rather than at values that were never read.
        lon.allocate_bounds({{{1, global_rt_nx}, {1, global_rt_ny}}}, open_fail_fill);
        lat.allocate_bounds({{{1, global_rt_nx}, {1, global_rt_ny}}}, open_fail_fill);
        get2d_real("LONGITUDE", lon, global_rt_nx, global_rt_ny, file);
        get2d_real("LATITUDE", lat, global_rt_nx, global_rt_ny, file);
        // The file stores its northern row first, while the routing grid in
        // memory runs from the southern row: turn the coordinates the same
        // way, or every row would take the distances and areas of its mirror
        // row.
        tavren::reverse_rows(lon.span(), static_cast<std::size_t>(lon.extent(1)));
        tavren::reverse_rows(lat.span(), static_cast<std::size_t>(lat.extent(1)));
        g.allocate(global_rt_nx, global_rt_ny, 9);
        get_dist_ll(g, lat, lon, global_rt_nx, global_rt_ny);
    }
    // Every process takes part in each of the nine scatters, in slot order.
    for (int k = 1; k <= 9; ++k)
        decompose_rt_real(plane(g, k), plane(rt.dist, k), global_rt_nx, global_rt_ny, rt.ixrt,
                          rt.jxrt);
}

} // namespace

float get_ll_d(float lat1, float lat2, float lon1, float lon2) {
    const float p1 = rad(lat1), p2 = rad(lat2);
    const float dp = rad(lat2) - rad(lat1);
    const float dl = rad(lon2) - rad(lon1);
    const float sp = std::sin(dp / 2.0f), sl = std::sin(dl / 2.0f);
    const float a = sp * sp + std::cos(p1) * std::cos(p2) * sl * sl;
    return 2.0f * std::atan2(std::sqrt(a), std::sqrt(1.0f - a)) * 6378100.0f;
}

float get_ll_d_tmp(float lat1, float lat2, float lon1, float lon2) {
    const float p1 = rad(lat1), p2 = rad(lat2);
    const float dl = rad(lon2) - rad(lon1);
    return 6371000.0f *
           std::acos(std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl));
}

void get_dist_ll(Array3<float> &dist, const Array2<float> &lat, const Array2<float> &lon, int nx,
                 int ny) {
    dist.fill(no_neighbour);
    auto d = [&](int i1, int j1, int i2, int j2) {
        return get_ll_d(lat(i1, j1), lat(i2, j2), lon(i1, j1), lon(i2, j2));
    };
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            for (int k = 1; k <= 8; ++k) {
                const int ii = i + di8[k], jj = j + dj8[k];
                if (ii >= 1 && ii <= nx && jj >= 1 && jj <= ny)
                    dist(i, j, k) = d(i, j, ii, jj);
            }
    if (nx < 2 || ny < 2)
        return;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            float dy, dx;
            if (j == 1)
                dy = d(i, 1, i, 2);
            else if (j == ny)
                dy = d(i, ny - 1, i, ny);
            else
                dy = d(i, j - 1, i, j + 1) / 2.0f;
            if (i == nx)
                dx = d(nx - 1, j, nx, j);
            else if (i == 1)
                dx = d(1, j, 2, j);
            else
                dx = d(i - 1, j, i + 1, j) / 2.0f;
            dist(i, j, 9) = dy * dx;
        }
}

void get_dxdy_mp(Array3<float> &dist, int ix, int jx, float dx, float dy) {
    dist.fill(no_neighbour);
    const float diag = std::sqrt(dx * dx + dy * dy);
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            for (int k = 1; k <= 8; ++k) {
                const int ii = i + di8[k], jj = j + dj8[k];
                if (ii < 1 || ii > ix || jj < 1 || jj > jx)
                    continue;
                dist(i, j, k) = di8[k] == 0 ? dy : dj8[k] == 0 ? dx : diag;
            }
            dist(i, j, 9) = dx * dy;
        }
}

namespace {
float mean_of_pair(float a, float b) {
    if (a <= 0.0f)
        return b;
    if (b <= 0.0f)
        return a;
    return (a + b) / 2.0f;
}
} // namespace

float get_dy(int i, int j, const Array3<float> &dist, int /*ix*/, int /*jx*/) {
    return mean_of_pair(dist(i, j, 1), dist(i, j, 5));
}

float get_dx(int i, int j, const Array3<float> &dist, int /*ix*/, int /*jx*/) {
    return mean_of_pair(dist(i, j, 3), dist(i, j, 7));
}

void get_area_g(Array1<float> &area, const Array2<int> &mask, int n, int ix, int jx,
                const Array3<float> &dist) {
    if (n <= 0)
        return;
    std::vector<int> count(static_cast<std::size_t>(n), 0);
    for (int m = 1; m <= n; ++m)
        area(m) = 0.0f;
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const int m = mask(i, j);
            // Numbers beyond n name no element: they are not counted.
            if (m < 1 || m > n)
                continue;
            count[static_cast<std::size_t>(m - 1)] += 1;
            area(m) += dist(i, j, 9);
        }
    for (int m = 1; m <= n; ++m) {
        const int c = count[static_cast<std::size_t>(m - 1)];
        if (c > 0)
            area(m) = area(m) / static_cast<float>(c);
    }
}

void get2d_real(const std::string &name, Array2<float> &field, int ix, int jx,
                const std::string &file) {
    const std::string f(tavren::trim_trailing(file));
    const std::string v(tavren::trim_trailing(name));
    auto nc = tavren::NcFile::try_open(f);
    if (!nc) {
        for (int j = 1; j <= jx; ++j)
            for (int i = 1; i <= ix; ++i)
                field(i, j) = open_fail_fill;
        return;
    }
    std::string use = v;
    if (!nc->has_var(use)) {
        use = v + "_M";
        if (!nc->has_var(use))
            return;
    }
    try {
        // The variable must be the ix x jx grid, rows and columns, before the
        // whole read (which checks the count only).
        nc->require_shape(use, {static_cast<std::size_t>(jx), static_cast<std::size_t>(ix)});
        const std::span<float> values(field.data(),
                                      static_cast<std::size_t>(ix) * static_cast<std::size_t>(jx));
        nc->get_var(use, values);
        // Coordinates of NaN or infinity would give cells of no size.
        nc->require_finite(use, std::span<const float>(values));
    } catch (const tavren::NcError &e) {
        hydro_stop("get2d_real: failed to read " + use + " (" + std::to_string(ix) + " x " +
                   std::to_string(jx) + " values) in " + f + ": " + e.what());
    }
}

void get_dist_lsm(int did) {
    using namespace module_mpp_land;
    auto &rt = module_RT_data::rt_domain(did);
    const auto &nl = module_namelist::nlst_rt(did);
    ensure_dist(rt.dist_lsm, rt.ix, rt.jx);
    const bool io = io_process();

    Array3<float> g;
    if (io)
        g.allocate(global_nx, global_ny, 9);
    if (nl.DXRT < 0.0f) {
        Array2<float> glat, glon;
        if (io) {
            glat.allocate(global_nx, global_ny);
            glon.allocate(global_nx, global_ny);
        }
        // Every process takes part in both gathers.
        write_io_real(rt.XLAT, glat);
        write_io_real(rt.XLONG, glon);
        if (io)
            get_dist_ll(g, glat, glon, global_nx, global_ny);
    } else if (io) {
        const float s = nl.DXRT * static_cast<float>(nl.AGGFACTRT);
        get_dxdy_mp(g, global_nx, global_ny, s, s);
    }
    for (int k = 1; k <= 9; ++k)
        decompose_data_real(plane(g, k), plane(rt.dist_lsm, k));
}

void get_dist_lrt(int did) {
    using namespace module_mpp_land;
    auto &rt = module_RT_data::rt_domain(did);
    const auto &nl = module_namelist::nlst_rt(did);
    if (nl.DXRT < 0.0f) {
        rt_dist_from_coordinates(did);
        return;
    }
    // Each process fills its own block, halo included, with the edges of the
    // block taken as grid edges; the halo exchange (copy mode) then gives each
    // halo cell the values its owner computed, so only the outer edge of the
    // whole domain keeps -1.0 in its outward slots.
    ensure_dist(rt.dist, rt.ixrt, rt.jxrt);
    get_dxdy_mp(rt.dist, rt.ixrt, rt.jxrt, nl.DXRT, nl.DXRT);
    for (int k = 1; k <= 9; ++k)
        mpp_land_com_real(plane(rt.dist, k), rt.ixrt, rt.jxrt, 99);
}

void get_rt_dxdy_ll(int did) {
    rt_dist_from_coordinates(did);
}

void get_basn_area(int did) {
    using namespace module_mpp_land;
    auto &rt = module_RT_data::rt_domain(did);
    const bool io = io_process();

    Array2<int> gmask;
    Array3<float> gdist;
    if (io) {
        gmask.allocate(global_nx, global_ny);
        gdist.allocate(global_nx, global_ny, 9);
    }
    // Every process takes part in the ten gathers; only slot 9 is used.
    write_io_int(rt.gwbas_msk, gmask);
    for (int k = 1; k <= 9; ++k)
        write_io_real(plane(rt.dist_lsm, k), plane(gdist, k));

    const int gn = rt.gnumbasns;
    Array1<float> area(gn < 0 ? 0 : gn);
    if (io)
        get_area_g(area, gmask, gn, global_nx, global_ny, gdist);

    ensure_size(rt.basns_area, rt.numbasns);
    // Collective: the I/O process broadcasts the global list.
    module_mpp_GWBUCKET::gw_decompose_real(gn, rt.numbasns, rt.basnsInd, area, rt.basns_area);
}

void get_node_area(int did) {
    auto &rt = module_RT_data::rt_domain(did);
    ensure_size(rt.node_area, rt.nlinks);
    get_area_g(rt.node_area, rt.ch_node, rt.nlinks, rt.ixrt, rt.jxrt, rt.dist);
}

} // namespace module_HYDRO_utils
