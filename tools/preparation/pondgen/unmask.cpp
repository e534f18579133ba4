#include "tools/preparation/pondgen/unmask.hpp"

#include <string>

#include "tools/common/tool_stop.hpp"

namespace pondgen {

void unmask(const NodeGrid &g, int k) {
    const auto nodes = static_cast<int>(g.tonode.size());
    auto has_node = [&](int n) { return n >= 1 && n <= nodes; };
    if (!has_node(k))
        return;
    // The chain is walked in a loop rather than by recursion; it goes strictly
    // downstream, so more steps than nodes means a cycle.
    int steps = 0;
    for (int cur = k;;) {
        const int c = g.tonode[static_cast<std::size_t>(cur - 1)];
        if (!has_node(c))
            return;
        const int i = g.nodexi[static_cast<std::size_t>(c - 1)];
        const int j = g.nodeyi[static_cast<std::size_t>(c - 1)];
        if (i < 1 || i > g.ixrt || j < 1 || j > g.jxrt)
            return;
        if (++steps > nodes)
            tools_common::fail("pondgen: the node network loops through node " + std::to_string(c));
        g.basn_msk_tmp[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.ixrt) +
                       static_cast<std::size_t>(i - 1)] = -9999;
        cur = c;
    }
}

} // namespace pondgen
