#pragma once
// Which local grid-channel links this process owns. A link whose cell lies in
// a halo row or column is a copy of the neighbour's: per-link sums and counts
// over all processes take each link once, from its owner, so that they are
// those of one process on any decomposition.
#include <vector>

#include "model/config/module_RT_data.hpp"

// Element k (1..nlinks of rt_domain(1)) is 1 when this process owns link k.
// Without an own-node list (a network set up without it) every link counts
// as owned.
inline std::vector<char> owned_link_marks() {
    const auto &rt = module_RT_data::rt_domain(1);
    const int n = rt.nlinks > 0 ? rt.nlinks : 0;
    if (!rt.own_nodes.allocated())
        return std::vector<char>(static_cast<std::size_t>(n) + 1, 1);
    std::vector<char> own(static_cast<std::size_t>(n) + 1, 0);
    for (int m = 1; m <= rt.nown_nodes && m <= static_cast<int>(rt.own_nodes.size()); ++m) {
        const int k = rt.own_nodes(m);
        if (k >= 1 && k <= n)
            own[static_cast<std::size_t>(k)] = 1;
    }
    return own;
}
