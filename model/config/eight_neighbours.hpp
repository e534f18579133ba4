#pragma once
// The eight neighbour directions of a grid cell (i east, j north), numbered
// as the third index of dist and so8RT and the direction code of so8RT_D:
//
//        8 (i-1,j+1)   1 (i,j+1)   2 (i+1,j+1)
//        7 (i-1,j)       (i,j)     3 (i+1,j)
//        6 (i-1,j-1)   5 (i,j-1)   4 (i+1,j-1)
//
// di8[k], dj8[k]: column and row offset of direction k = 1..8 (index 0 is
// unused and 0). The one table every eight-neighbour search uses.

#include <array>

namespace eight_neighbours {

inline constexpr std::array<int, 9> di8 = {0, 0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr std::array<int, 9> dj8 = {0, 1, 1, 0, -1, -1, -1, 0, 1};

} // namespace eight_neighbours
