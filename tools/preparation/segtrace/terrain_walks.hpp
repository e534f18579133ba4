#pragma once
// segtrace's terrain walks: ways of spreading segments over the routing grid
// by terrain height instead of along the flow directions. The tool keeps
// them but does not take them.
//
// Cells are 1-based (i west to east, j south to north), stored i fastest.
// Boundary cells are those with i = 1, i = ixrt, j = 1 or j = jxrt. The
// neighbours of a cell are visited north, north-west, west, south-west,
// south, south-east, east, north-east.
#include <string>
#include <vector>

namespace segtrace {

struct TerrainGrid {
    int ixrt = 0, jxrt = 0;
    std::vector<float> height;
    std::vector<int> mask;        // the working segment mask
    std::vector<int> mask_search; // 1 where findnext has searched, else -999

    std::size_t at(int i, int j) const {
        return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ixrt) +
               static_cast<std::size_t>(i - 1);
    }
    bool boundary(int i, int j) const { return i == 1 || i == ixrt || j == 1 || j == jxrt; }
};

// A boundary cell gets -1; a cell at -1 or above is only marked searched;
// any other is marked searched and takes the value of each neighbour not
// higher than itself (processed first when not yet searched; the last such
// neighbour wins) or, with none that low, of its highest neighbour (the
// earlier on ties; processed first when not yet searched).
void findnext(TerrainGrid &g, int i, int j);

// Steepest descent: a boundary cell below -1 gets -1 (other boundary cells
// stay); an interior cell takes the value of its lowest strictly lower
// neighbour (the earlier on ties), processing that neighbour first when its
// value is below -1; without a lower neighbour the cell stays.
void findnext0(TerrainGrid &g, int i, int j);

// The routing-grid mask spread by findnext from every cell below -1 (columns
// outer, rows inner).
void searchrtnext(TerrainGrid &g, std::vector<int> &mask_rt);

// A boundary cell gets -1; an interior one gives its value to each neighbour
// not lower than itself whose value is below -1, which is then processed in
// turn. A start cell below -1 (no segment) spreads nothing.
void findup(TerrainGrid &g, int i, int j);

// The routing-grid mask spread upslope by findup from every cell at 0 or
// above (columns outer, rows inner), then written to checkfile for
// inspection ("segmsk_check.nc").
void searchrtup(TerrainGrid &g, std::vector<int> &mask_rt,
                const std::string &checkfile = "segmsk_check.nc");

} // namespace segtrace
