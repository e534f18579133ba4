#pragma once
// module_floodmsk: the flood-extent mask of domain 1 at output times
// (OVERBANK above 0).
//
// Every node over its bank in the output interval (chFloodMsk) sets a flood
// level, the ground of its own cell, at the cell of its downstream node. A
// cell without a level then walks down its flow directions to the first cell
// with a level, and the level is handed back up the path cell by cell as
// long as each cell's ground lies at or below it. floodMsk2d holds the level
// of the interval (-9999 where none; a cell has a level when above -99),
// floodMsk2d_acc its running maximum.
//
// Flow-direction codes of flowDirRt (row j grows northward):
//
//        32 (i-1,j+1)   64 (i,j+1)   128 (i+1,j+1)
//        16 (i-1,j)        (i,j)       1 (i+1,j)
//         8 (i-1,j-1)    4 (i,j-1)     2 (i+1,j-1)
//
// any other code, or a step off the local grid, has no downstream cell.
//
// The walks are iterative (an explicit path), so a flow path through every
// cell of the block is fine. Levels cross process edges through the halo
// exchange after each pass (at most 20 passes, the same number on every
// process). A seed that falls on a halo cell is handed to every process that
// holds the cell, its owner included (the larger seed wins).

#include <vector>

#include "support/array.hpp"

namespace module_floodmsk {

inline constexpr float no_level = -9999.0f;

// The downstream cell of (i, j) by code; false when there is none.
bool downstream(int code, int i, int j, int ixrt, int jxrt, int &ni, int &nj);

// One spreading pass over the block (halo cells included) in row order,
// with its own visited marks; path is work space. Returns 1 when a level
// changed. Local.
int spread_pass(tavren::Array2<float> &level, const tavren::Array2<float> &elevation,
                const tavren::Array2<int> &direction, int ixrt, int jxrt,
                tavren::Array2<int> &visited, std::vector<int> &path);

// The downstream walk from (i, j) within a pass; changed is set to 1 on a
// change. Local.
void findnext(int i, int j, tavren::Array2<int> &visited, tavren::Array2<float> &level,
              const tavren::Array2<float> &elevation, const tavren::Array2<int> &direction,
              int ixrt, int jxrt, int &changed);

// The spreading passes on domain 1 and the running maximum. Collective.
void run();

} // namespace module_floodmsk

// The spreading of domain 1 (module_floodmsk::run). Collective.
void calfloodmsk_drv();

// Seeds the levels of domain 1 from the flagged nodes and spreads them;
// nothing when OVERBANK is below 1. Collective.
void floodmsk2d_diag();
