#pragma once
// pondgen's clearing walk: the downstream chain of a node taken out of the
// dam's basin mask again.
#include <span>

namespace pondgen {

// The node tables (node id k at index k-1; -999 where a node has no record)
// and the working basin mask of an ixrt by jxrt grid (i fastest, 1-based
// cells).
struct NodeGrid {
    std::span<const int> tonode, nodexi, nodeyi;
    std::span<int> basn_msk_tmp;
    int ixrt = 0, jxrt = 0;
};

// Sets basn_msk_tmp to -9999 at the cell of every node downstream of k, node
// by node, and stops at the first downstream node that has no record, a
// negative cell index, or no cell on the grid (a cell index of 0 included,
// which names no cell). A chain that comes back on itself ends the tool with
// a message naming the node.
void unmask(const NodeGrid &g, int k);

} // namespace pondgen
