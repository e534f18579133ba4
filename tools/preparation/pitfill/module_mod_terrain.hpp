#pragma once
// Terrain pit filling: the closed depressions of a land grid's terrain
// ("HGT_M") are raised until every land cell drains, over cells not higher
// than itself (eight neighbours, flats passable), to the edge of the grid or
// to a water cell ("LANDMASK" 0). Edge and water cells are never raised.
//
// The surface is that of repeated searches: from each cell in turn, a search
// over cells not higher than their predecessor looks for a drain; when it
// finds none, its cells below the lowest higher cell around them (the rim)
// are raised to the rim and it searches again. That surface is the one a
// priority flood seeded at the edge and water cells gives (each cell the
// lowest level over which it can reach a seed), value for value, so the
// flood computes it; grids holding NaN or -999 heights, for which the
// searches' comparisons and stops decide, run the searches, as do grids with
// zeros of both signs and heights below zero, where the sign of the zero a
// pit rises to follows the searches' order.

#include <string>
#include <vector>

namespace module_mod_terrain {

// Reads infile, fills, writes "HGT_M" alone to outfile (replacing it) and
// prints "finish".
void mod_terrain_drv(const std::string &infile, const std::string &outfile);

// The grids, ix by jx, i fastest, first row southern. lake: 0 marks water.
// Both return the filled heights in place.
void fill_by_search(std::vector<float> &height, const std::vector<int> &lake, int ix, int jx);
void fill_by_flood(std::vector<float> &height, const std::vector<int> &lake, int ix, int jx);

// True when the flood may stand for the searches (no NaN, no -999 height,
// not +0.0, -0.0 and heights below zero together).
bool flood_applies(const std::vector<float> &height);

} // namespace module_mod_terrain
