#pragma once
// Test scaffolding for routines over decomposed land and routing grids: a
// decomposition, local patches filled from a function of the global cell,
// sums over own cells, and the whole grid as one patch for serial references.
#include <mpi.h>

#include <cmath>
#include <vector>

#include "model/parallel/mpp_land.hpp"
#include "support/array.hpp"

namespace landrt_test {

using tavren::Array2;
using tavren::Array3;

// Decomposes a land grid of gnx x gny cells with `factor` routing cells per
// land cell in each direction over every process.
inline void decompose(int gnx, int gny, int factor) {
    using namespace module_mpp_land;
    mpp_land_init();
    int nx = gnx, ny = gny;
    mpp_land_par_ini(1, nx, ny, factor);
}

inline bool own_rt(int i, int j) {
    using namespace module_mpp_land;
    return i >= is && i <= ie && j >= js && j <= je;
}

// Local routing field (halo included) whose cell holds f(global i, global j).
template <class T, class F> Array2<T> rt_field(F f) {
    using namespace module_mpp_land;
    Array2<T> a(local_rt_nx, local_rt_ny);
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            a(i, j) = f(local_startx_rt + i - 1, local_starty_rt + j - 1);
    return a;
}

// The same over the whole routing grid.
template <class T, class F> Array2<T> whole_field(F f) {
    using namespace module_mpp_land;
    Array2<T> a(global_rt_nx, global_rt_ny);
    for (int j = 1; j <= global_rt_ny; ++j)
        for (int i = 1; i <= global_rt_nx; ++i)
            a(i, j) = f(i, j);
    return a;
}

// Local block of a whole routing field.
template <class T> Array2<T> block_of(const Array2<T> &g) {
    return rt_field<T>([&](int gi, int gj) { return g(gi, gj); });
}

inline double sum_all(double v) {
    double t = 0.0;
    MPI_Allreduce(&v, &t, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return t;
}
inline int sum_all(int v) {
    int t = 0;
    MPI_Allreduce(&v, &t, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    return t;
}

// Sum over the own cells of all processes, in double precision.
inline double own_total(const Array2<float> &a) {
    double s = 0.0;
    for (int j = 1; j <= a.extent(2); ++j)
        for (int i = 1; i <= a.extent(1); ++i)
            if (own_rt(i, j))
                s += a(i, j);
    return sum_all(s);
}

// Owner values of a local routing field on the I/O process.
inline Array2<float> gathered(const Array2<float> &l) {
    using namespace module_mpp_land;
    Array2<float> g;
    if (my_id == io_id)
        g.allocate(global_rt_nx, global_rt_ny);
    write_io_rt_real(l, g);
    return g;
}

// While in scope, this process sees no neighbour: a routine over the whole
// grid held here runs as on one process (its exchanges do nothing).
struct WholeGridHere {
    int l, r, u, d;
    WholeGridHere() {
        using namespace module_mpp_land;
        l = left_id, r = right_id, u = up_id, d = down_id;
        left_id = right_id = up_id = down_id = -1;
    }
    ~WholeGridHere() {
        using namespace module_mpp_land;
        left_id = l, right_id = r, up_id = u, down_id = d;
    }
    WholeGridHere(const WholeGridHere &) = delete;
    WholeGridHere &operator=(const WholeGridHere &) = delete;
};

// Neighbour distances of a regular grid of side dx (entry 9 the area).
inline Array3<float> regular_dist(int nx, int ny, float dx) {
    Array3<float> d(nx, ny, 9);
    const float diag = std::sqrt(2.0f * dx * dx);
    for (int k = 1; k <= 9; ++k)
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i)
                d(i, j, k) = k == 9 ? dx * dx : (k % 2 == 0 ? diag : dx);
    return d;
}

} // namespace landrt_test
