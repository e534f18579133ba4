#pragma once
// A routing-grid field gathered onto every process over the whole grid, each
// process contributing its own cells only (halo rows and columns left out),
// so decomposed runs can be compared with a one-process run cell for cell.

#include <mpi.h>

#include <cstddef>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/parallel/mpp_land.hpp"

namespace tavren::testing {

// f(i, j) gives the local value at routing-grid cell (i, j), 1-based.
template <class F> std::vector<double> rt_grid_global(const F &f) {
    namespace mpp = module_mpp_land;
    const auto &rt = module_RT_data::rt_domain(1);
    std::vector<double> v(static_cast<std::size_t>(rt.gixrt) * rt.gjxrt, 0.0);
    const int i0 = mpp::left_id >= 0 ? 2 : 1, i1 = mpp::right_id >= 0 ? rt.ixrt - 1 : rt.ixrt;
    const int j0 = mpp::down_id >= 0 ? 2 : 1, j1 = mpp::up_id >= 0 ? rt.jxrt - 1 : rt.jxrt;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const int gi = mpp::local_startx_rt + i - 1, gj = mpp::local_starty_rt + j - 1;
            v[static_cast<std::size_t>((gj - 1) * rt.gixrt + gi - 1)] = f(i, j);
        }
    // Every process holds its own cells: the sum places each once.
    MPI_Allreduce(MPI_IN_PLACE, v.data(), static_cast<int>(v.size()), MPI_DOUBLE, MPI_SUM,
                  MPI_COMM_WORLD);
    return v;
}

} // namespace tavren::testing
