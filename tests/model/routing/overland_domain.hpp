#pragma once
// Small overland domains for the scheme tests: terrain near 300 m, 100 m
// cells, 5 to 50 mm of ponded water, built for the local patch or for the
// whole routing grid from the same functions of the global cell.
#include <cmath>

#include "model/parallel/mpp_land.hpp"
#include "support/array.hpp"

namespace overland_test {

using tavren::Array2;
using tavren::Array3;

// bowl: the terrain rises toward every edge, so no water leaves;
// plane: it falls toward the east and north edges, with bumps and pits.
enum class Shape { bowl, plane };

constexpr float dx = 100.0f;

struct Domain {
    int nx = 0, ny = 0;
    float dt = 10.0f;
    Array2<float> h, ret, n, z, sx, sy, qb, fx, fy;
    Array3<float> dist;
    Array3<int> so8;
    float qbt = 0.0f;
};

inline float terrain(Shape s, int gi, int gj) {
    using module_mpp_land::global_rt_nx, module_mpp_land::global_rt_ny;
    const float bumps = 0.5f * std::sin(0.9f * gi) * std::cos(0.6f * gj);
    if (s == Shape::plane)
        return 300.0f - 0.8f * gi - 0.3f * gj + bumps;
    const float ci = 0.5f * (global_rt_nx + 1), cj = 0.5f * (global_rt_ny + 1);
    return 300.0f + 0.05f * ((gi - ci) * (gi - ci) + (gj - cj) * (gj - cj)) + 0.2f * bumps;
}

inline float depth(int gi, int gj) {
    const double r = std::sin(gi * 12.9898 + gj * 78.233) * 43758.5453;
    return static_cast<float>(5.0 + 45.0 * (r - std::floor(r)));
}

// Patch of nx x ny cells whose cell (1, 1) is global cell (i0, j0).
inline Domain build(Shape s, int i0, int j0, int nx, int ny) {
    using module_mpp_land::global_rt_nx, module_mpp_land::global_rt_ny;
    static const int di[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
    static const int dj[9] = {0, 1, 1, 0, -1, -1, -1, 0, 1};
    Domain d;
    d.nx = nx, d.ny = ny;
    for (auto *a : {&d.h, &d.ret, &d.n, &d.z, &d.sx, &d.sy, &d.qb, &d.fx, &d.fy})
        a->allocate(nx, ny);
    d.dist.allocate(nx, ny, 9);
    d.so8.allocate(nx, ny, 3);
    const float diag = std::sqrt(2.0f * dx * dx);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            const int gi = i0 + i - 1, gj = j0 + j - 1;
            d.z(i, j) = terrain(s, gi, gj);
            d.h(i, j) = depth(gi, gj);
            d.ret(i, j) = 1.0f + 0.5f * static_cast<float>((gi + gj) % 3);
            d.n(i, j) = 0.1f + 0.05f * static_cast<float>((7 * gi + gj) % 4);
            d.sx(i, j) =
                gi < global_rt_nx ? (terrain(s, gi, gj) - terrain(s, gi + 1, gj)) / dx : 0.0f;
            d.sy(i, j) =
                gj < global_rt_ny ? (terrain(s, gi, gj) - terrain(s, gi, gj + 1)) / dx : 0.0f;
            for (int k = 1; k <= 9; ++k)
                d.dist(i, j, k) = k == 9 ? dx * dx : (k % 2 == 0 ? diag : dx);
            // Steepest terrain neighbour of every cell inside the whole grid.
            if (gi < 2 || gi > global_rt_nx - 1 || gj < 2 || gj > global_rt_ny - 1)
                continue;
            int best = 1;
            float smax = -1.0e30f;
            for (int k = 1; k <= 8; ++k) {
                const float sk = (d.z(i, j) - terrain(s, gi + di[k], gj + dj[k])) / d.dist(i, j, k);
                if (sk > smax)
                    smax = sk, best = k;
            }
            d.so8(i, j, 1) = i + di[best];
            d.so8(i, j, 2) = j + dj[best];
            d.so8(i, j, 3) = best;
        }
    return d;
}

inline Domain local_domain(Shape s) {
    using namespace module_mpp_land;
    return build(s, local_startx_rt, local_starty_rt, local_rt_nx, local_rt_ny);
}
inline Domain whole_domain(Shape s) {
    using namespace module_mpp_land;
    return build(s, 1, 1, global_rt_nx, global_rt_ny);
}

} // namespace overland_test
