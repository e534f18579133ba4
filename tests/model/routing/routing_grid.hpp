#pragma once
// Scaffolding of the routing-grid tests: a decomposed routing grid whose
// fields come from functions of the global cell, a whole-grid reference run
// on one process, own-cell sums over all processes.
//
// A field is given as f(gi, gj) over the global routing grid; every process
// takes the cells of its block (halo included), so no scatter is needed and
// the same function gives the single-process reference.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_RT_data_alloc.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/Vimo_distr_routing.hpp"
#include "model/routing/Vimo_distr_routing_kernels.hpp"

namespace routing_test {

using GridFn = std::function<float(int, int)>;

// Decomposes a land grid of gnx x gny cells, aggfactrt routing cells per land
// cell in each direction. Collective.
inline void decompose(int gnx, int gny, int aggfactrt) {
    module_mpp_land::mpp_land_init();
    int nx = gnx, ny = gny;
    module_mpp_land::mpp_land_par_ini(1, nx, ny, aggfactrt);
}

// While in scope, this process alone holds the whole domain: no neighbour
// processes, so halo exchanges do nothing.
class SerialScope {
  public:
    SerialScope()
        : l_(module_mpp_land::left_id), r_(module_mpp_land::right_id), u_(module_mpp_land::up_id),
          d_(module_mpp_land::down_id) {
        module_mpp_land::left_id = module_mpp_land::right_id = -1;
        module_mpp_land::up_id = module_mpp_land::down_id = -1;
    }
    ~SerialScope() {
        module_mpp_land::left_id = l_;
        module_mpp_land::right_id = r_;
        module_mpp_land::up_id = u_;
        module_mpp_land::down_id = d_;
    }
    SerialScope(const SerialScope &) = delete;
    SerialScope &operator=(const SerialScope &) = delete;

  private:
    int l_, r_, u_, d_;
};

// A routing block: global cell = (i + ox, j + oy).
struct Block {
    int ixrt, jxrt, ox, oy;
    int ix, jx; // land cells of the block
};
inline Block local_block() {
    using namespace module_mpp_land;
    return {local_rt_nx, local_rt_ny, local_startx_rt - 1, local_starty_rt - 1, local_nx, local_ny};
}
inline Block whole_block() {
    using namespace module_mpp_land;
    return {global_rt_nx, global_rt_ny, 0, 0, global_nx, global_ny};
}

// Own cells of this process's block (all cells under SerialScope).
inline bool own(const Block &b, int i, int j) {
    using namespace module_mpp_land;
    return !((i == 1 && left_id >= 0) || (i == b.ixrt && right_id >= 0) ||
             (j == 1 && down_id >= 0) || (j == b.jxrt && up_id >= 0));
}

template <class T, class F> void fill(tavren::Array2<T> &a, const Block &b, F f) {
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i)
            a(i, j) = static_cast<T>(f(i + b.ox, j + b.oy));
}

// Distances of a uniform grid of side dx; -1 toward cells outside the block.
inline void uniform_dist(tavren::Array3<float> &dist, const Block &b, float dx) {
    for (int k = 1; k <= 8; ++k)
        for (int j = 1; j <= b.jxrt; ++j)
            for (int i = 1; i <= b.ixrt; ++i) {
                const int ni = i + Vimo_distr_routing::di8[k], nj = j + Vimo_distr_routing::dj8[k];
                const bool inside = ni >= 1 && ni <= b.ixrt && nj >= 1 && nj <= b.jxrt;
                dist(i, j, k) = !inside ? -1.0f : (k % 2 == 1 ? dx : std::sqrt(2.0f * dx * dx));
            }
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i)
            dist(i, j, 9) = dx * dx;
}

// Terrain slopes toward the eight neighbours and the steepest-descent target
// of every interior cell (ties to the lower direction code), from the global
// terrain z; slopeXRT / slopeYRT toward east and north.
// The global grid is gnx x gny (0: the decomposed routing grid).
inline void descent(module_RT_data::rt_domain_record &rt, const Block &b, const GridFn &z, float dx,
                    int gnx = 0, int gny = 0) {
    using Vimo_distr_routing::di8;
    using Vimo_distr_routing::dj8;
    if (gnx == 0)
        gnx = module_mpp_land::global_rt_nx;
    if (gny == 0)
        gny = module_mpp_land::global_rt_ny;
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i) {
            const int gi = i + b.ox, gj = j + b.oy;
            for (int k = 1; k <= 8; ++k) {
                const int ni = gi + di8[k], nj = gj + dj8[k];
                const float d = k % 2 == 1 ? dx : std::sqrt(2.0f * dx * dx);
                rt.so8RT(i, j, k) = ni >= 1 && ni <= gnx && nj >= 1 && nj <= gny
                                        ? (z(gi, gj) - z(ni, nj)) / d
                                        : -999.0f;
            }
            rt.slopeXRT(i, j) = gi < gnx ? (z(gi, gj) - z(gi + 1, gj)) / dx : 0.0f;
            rt.slopeYRT(i, j) = gj < gny ? (z(gi, gj) - z(gi, gj + 1)) / dx : 0.0f;
        }
    for (int j = 2; j <= b.jxrt - 1; ++j)
        for (int i = 2; i <= b.ixrt - 1; ++i) {
            int best = 1;
            for (int k = 2; k <= 8; ++k)
                if (rt.so8RT(i, j, k) > rt.so8RT(i, j, best))
                    best = k;
            rt.so8RT_D(i, j, 1) = i + di8[best];
            rt.so8RT_D(i, j, 2) = j + dj8[best];
            rt.so8RT_D(i, j, 3) = best;
        }
}

// Sum over all processes (in double) of a value per process.
inline double global_sum(double local) {
    double total = 0.0;
    MPI_Allreduce(&local, &total, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return total;
}
inline int global_count(int local) {
    int total = 0;
    MPI_Allreduce(&local, &total, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    return total;
}

// Sum over the own cells of every process of f(i, j).
template <class F> double own_sum(const Block &b, F f) {
    double s = 0.0;
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i)
            if (own(b, i, j))
                s += f(i, j);
    return global_sum(s);
}

// A whole-grid copy of a field (global index (gi - 1) + (gj - 1) * gnx).
struct GlobalField {
    int gnx = 0;
    std::vector<float> v;
    float operator()(int gi, int gj) const {
        return v[static_cast<std::size_t>(gj - 1) * gnx + (gi - 1)];
    }
};
inline GlobalField whole_copy(const tavren::Array2<float> &a, const Block &b) {
    GlobalField g{b.ixrt, std::vector<float>(a.data(), a.data() + a.size())};
    return g;
}

// Own cells whose value differs from the reference by more than tol (0: bit
// for bit), over all processes.
inline int mismatches(const tavren::Array2<float> &a, const Block &b, const GlobalField &ref,
                      float tol) {
    int bad = 0;
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i) {
            if (!own(b, i, j))
                continue;
            const float r = ref(i + b.ox, j + b.oy);
            if (tol == 0.0f ? a(i, j) != r : !(std::fabs(a(i, j) - r) <= tol))
                ++bad;
        }
    return global_count(bad);
}

// Largest difference of the own cells from the reference, over all processes.
inline double max_difference(const tavren::Array2<float> &a, const Block &b,
                             const GlobalField &ref) {
    double m = 0.0;
    for (int j = 1; j <= b.jxrt; ++j)
        for (int i = 1; i <= b.ixrt; ++i)
            if (own(b, i, j))
                m = std::max(m, std::fabs(static_cast<double>(a(i, j)) - ref(i + b.ox, j + b.oy)));
    double g = 0.0;
    MPI_Allreduce(&m, &g, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    return g;
}

} // namespace routing_test
