#pragma once
// The routing cells of a land cell. Land cell (i, j) of this process covers
// the agg x agg block of routing cells whose first (south-west) cell is
// ((i - 1) agg + 1 + sx, (j - 1) agg + 1 + sy) in this process's routing
// arrays, where sx (sy) is 1 when the block has a left (lower) neighbour,
// whose halo column (row) comes first. Every spread of a land field onto the
// routing grid and every sum of routing cells back onto a land cell walks its
// blocks through this one index, rows south to north, cells west to east in
// a row (the order fixes the float sums).

#include "model/parallel/mpp_land.hpp"

namespace module_mpp_land {

struct LandRoutingIndex {
    int agg = 1; // routing cells per land cell along each axis (AGGFACTRT)
    int sx = 0;  // 1 when a left neighbour's halo column comes first
    int sy = 0;  // 1 when a lower neighbour's halo row comes first
    int ii(int i, int m) const { return (i - 1) * agg + m + 1 + sx; } // m in 0..agg-1
    int jj(int j, int n) const { return (j - 1) * agg + n + 1 + sy; } // n in 0..agg-1
    // f(ii, jj) for every routing cell of land cell (i, j), in the fixed order.
    template <class F> void for_each(int i, int j, F &&f) const {
        for (int n = 0; n < agg; ++n)
            for (int m = 0; m < agg; ++m)
                f(ii(i, m), jj(j, n));
    }
};

// This process's index, from its neighbours in the process grid.
inline LandRoutingIndex land_routing_index(int agg) {
    return {agg, left_id >= 0 ? 1 : 0, down_id >= 0 ? 1 : 0};
}

} // namespace module_mpp_land
