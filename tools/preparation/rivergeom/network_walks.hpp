#pragma once
// rivergeom's walks along the channel network and its outline helpers that
// the tool keeps but does not take.
//
// Node k (1-based) lies in the routing cell (chanxi(k), chanyj(k)) of the
// width and depth grids (ixrt by jxrt, i fastest); tonode(k) is its
// downstream node, none when it is below 1 or past the nodes. A value above 0
// is present. Nodes off the grid take no part in a step.
#include <string>
#include <vector>

namespace rivergeom {

struct ChannelNet {
    int ixrt = 0, jxrt = 0;
    std::vector<int> tonode, chanxi, chanyj;
    std::vector<char> masksave; // 1 visited in the current pass, else 0
    std::vector<float> width2d, depth2d;
};

// Marked walk from a: upstream filling only (a missing value at a takes the
// downstream one), before and after the walk from the downstream node.
void findnext0(ChannelNet &net, int a);

// Marked walk from a: fill, then where both ends are present the upstream
// value is lowered to the smaller one.
void findnext_old(ChannelNet &net, int a);

// Marks a (without testing the mark); when the downstream width is present,
// a takes the downstream width and depth; otherwise the walk goes on from the
// downstream node and a then takes the downstream width, depth and mark. A
// network that comes back on itself ends the tool with a message.
void findnext2(ChannelNet &net, int a);

// In the box of columns i1..i2 and rows j1..j2 (cut to the grid), every row
// scanned from the west and from the east and every column from the south
// and from the north: cells holding 0 become -1 up to the first non-zero
// cell of the scan.
void checkmask(std::vector<int> &grid, int ixrt, int jxrt, int i1, int i2, int j1, int j2);

// A feature's outline on a mask grid: marks (1) the cell of list entry k and,
// with more than one cell in the list, the cell of entry k2 and a staircase
// of cells from the one toward the other. Cells more than 1000 apart in
// either direction are not joined (a warning); a target off the grid is
// ignored. Entries are 1-based; listi/listj hold the columns and rows.
void checkallpaths(std::vector<int> &mask, int ixrt, int jxrt, const std::vector<int> &listi,
                   const std::vector<int> &listj, int k, int k2);

} // namespace rivergeom
