#pragma once
// Positions 1..n of a small test network dealt out to the processes in turn
// (position g to process (g - 1) mod numprocs): this process's positions.
#include <vector>

#include "model/parallel/mpp_land.hpp"

namespace tavren::testing {

inline std::vector<int> own_positions(int n = 4) {
    std::vector<int> k;
    for (int g = 1; g <= n; ++g)
        if ((g - 1) % module_mpp_land::numprocs == module_mpp_land::my_id)
            k.push_back(g);
    return k;
}

} // namespace tavren::testing
