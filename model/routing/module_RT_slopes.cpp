// module_RT: retention depths, terrain slopes and steepest-descent targets of
// the routing grid (kernels and the set-up stage around them).
#include <array>
#include <span>

#include "model/config/eight_neighbours.hpp"
#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_RT.hpp"
#include "support/messages.hpp"

namespace module_RT {

namespace {

using eight_neighbours::di8;
using eight_neighbours::dj8;

constexpr float full_reduction_slope = 0.75f; // retention 0 at and above
constexpr float no_slope = -999.0f;

// Planes of the third index lie one after another in memory, so plane k starts after (k - 1) times
// the plane size; k counts from 1. The span aliases the array, so an exchange on it writes
// straight into the field.
template <class T> std::span<T> plane(tavren::Array3<T> &a, int k) {
    const std::size_t n = static_cast<std::size_t>(a.extent(1)) * a.extent(2);
    return a.span().subspan(static_cast<std::size_t>(k - 1) * n, n);
}

} // namespace

// Depth falls linearly with slope: s = 0.375 keeps half of it. A negative s, where even the
// steepest direction rises, gives more than the input depth: s = -0.075 yields 1.1 times it. A NaN
// fails both comparisons and returns 0.
float retention_from_slope(float s, float depth) {
    if (s > full_reduction_slope)
        return 0.0f;
    const float r = (1.0f - s / full_reduction_slope) * depth;
    return r > 0.0f ? r : 0.0f;
}

// Writes interior cells only, since each needs all eight neighbours; the outer ring keeps what the
// caller put there. retdep is both input and output, so it must hold the unreduced depth on entry.
void terrain_slopes(int nx, int ny, const tavren::Array2<float> &topo,
                    const tavren::Array3<float> &dist, tavren::Array2<float> &retdep,
                    tavren::Array2<float> &slopeX, tavren::Array2<float> &slopeY,
                    tavren::Array3<float> &so8, tavren::Array3<int> &so8D) {
    for (int j = 2; j <= ny - 1; ++j)
        for (int i = 2; i <= nx - 1; ++i) {
            const float z = topo(i, j);
            // Positive where the ground falls towards higher i; the next line does the same for
            // higher j.
            slopeX(i, j) = (z - topo(i + 1, j)) / dist(i, j, 3);
            slopeY(i, j) = (z - topo(i, j + 1)) / dist(i, j, 1);
            for (int k = 1; k <= 8; ++k)
                so8(i, j, k) = (z - topo(i + di8[k], j + dj8[k])) / dist(i, j, k);
            float smax = so8(i, j, 1);
            int code = 1;
            // The strict comparison lets the lowest k win a tie. In a pit smax stays negative, and
            // the target is the neighbour with the gentlest rise.
            for (int k = 2; k <= 8; ++k)
                if (so8(i, j, k) > smax) {
                    smax = so8(i, j, k);
                    code = k;
                }
            so8D(i, j, 1) = i + di8[code];
            so8D(i, j, 2) = j + dj8[code];
            so8D(i, j, 3) = code;
            retdep(i, j) = retention_from_slope(smax, retdep(i, j));
        }
}

void rt_slopes(int did) {
    namespace mpp = module_mpp_land;
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(did);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(did);
    const int nx = rt.ixrt, ny = rt.jxrt;

    tavren::msg_line("chedk procedure ");
    // Refilled on each call because terrain_slopes reduces it in place; a zero or negative
    // RETDEPRT0 gives a depth of 1.
    rt.RETDEPRT.fill(nl.RETDEPRT0 > 0.0f ? nl.RETDEPRT0 : 1.0f);
    tavren::msg_record("check nlst_rt(did)%RETDEPRT0 = ", nl.RETDEPRT0,
                       nx >= 1 && ny >= 1 ? rt.RETDEPRT(1, 1) : 0.0f);
    // Interior cells are overwritten next, so the marker survives only on the outer ring until the
    // exchange.
    rt.so8RT.fill(no_slope);
    terrain_slopes(nx, ny, rt.TOPOGRAPHY, rt.dist, rt.RETDEPRT, rt.slopeXRT, rt.slopeYRT, rt.so8RT,
                   rt.so8RT_D);

    // Scales in place with no refill here, so a second call would apply the factor twice.
    for (std::size_t c = 0; c < rt.OVROUGHRT.size(); ++c)
        rt.OVROUGHRT.flat(c) *= rt.OVROUGHRTFAC.flat(c);

    // Outer edges of the whole domain: the slope along the edge's normal
    // repeats the inner column or row, corners included.
    if (nx >= 2 && ny >= 2) {
        // A negative neighbour id means no block on that side. Sides with a neighbour get their
        // values from the exchange below.
        if (mpp::right_id < 0)
            for (int j = 1; j <= ny; ++j)
                rt.slopeXRT(nx, j) = rt.slopeXRT(nx - 1, j);
        if (mpp::left_id < 0)
            for (int j = 1; j <= ny; ++j)
                rt.slopeXRT(1, j) = rt.slopeXRT(2, j);
        if (mpp::up_id < 0)
            for (int i = 1; i <= nx; ++i)
                rt.slopeYRT(i, ny) = rt.slopeYRT(i, ny - 1);
        if (mpp::down_id < 0)
            for (int i = 1; i <= nx; ++i)
                rt.slopeYRT(i, 1) = rt.slopeYRT(i, 2);
    }

    // Collective, in this fixed order on every process: the halos take the
    // values their owners computed. The direction planes carry the owner's
    // local target indices.
    mpp::mpp_land_com_real(rt.RETDEPRT, nx, ny, 99);
    mpp::mpp_land_com_real(rt.slopeXRT, nx, ny, 99);
    mpp::mpp_land_com_real(rt.slopeYRT, nx, ny, 99);
    for (int k = 1; k <= 8; ++k)
        mpp::mpp_land_com_real(plane(rt.so8RT, k), nx, ny, 99);
    for (int k = 1; k <= 3; ++k)
        mpp::mpp_land_com_integer(plane(rt.so8RT_D, k), nx, ny, 99);
}

} // namespace module_RT
