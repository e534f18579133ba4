#pragma once
// Counters of wrong cells on the routing and land grids, summed over every
// process.
//
// The evidence of the decomposition, halo and reader tests: a field holds a
// value made of each cell's global index, and the count of cells that do not
// hold their value must be 0. Each counter visits this process's block (the
// routing block with its halo cells, the land block) and hands the test the
// local cell (i, j) and the global cell (gi, gj) it stands for:
//   gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1   (routing)
//   gi = local_startx + i - 1,    gj = local_starty + j - 1      (land)
// Collective: every process calls the counter at the same point, and every
// process gets the same total.
#include <cstddef>
#include <functional>
#include <iterator>

#include "model/parallel/mpp_land.hpp"

namespace tavren::testing {

// Test of one cell: true when the cell is wrong.
using CellTest = std::function<bool(int i, int j, int gi, int gj)>;

// Cells of the routing block (local_rt_nx x local_rt_ny, halo included) for
// which wrong(i, j, gi, gj) holds, over every process.
int count_wrong_rt(const CellTest &wrong);
// Cells of the land block (local_nx x local_ny) likewise.
int count_wrong_land(const CellTest &wrong);

// Elements (i, j) of a block stored first index fastest (a std::vector, an
// Array2, a span: anything with std::data and std::size) that differ from
// expect(gi, gj); a block smaller than the process's block counts every cell
// as wrong.
template <class Block, class Expect> int wrong_rt_cells(const Block &block, Expect expect) {
    namespace mpp = module_mpp_land;
    const auto *v = std::data(block);
    const bool fits = std::size(block) >= static_cast<std::size_t>(mpp::local_rt_nx) *
                                              static_cast<std::size_t>(mpp::local_rt_ny);
    return count_wrong_rt([&](int i, int j, int gi, int gj) {
        return !fits || !(v[(j - 1) * mpp::local_rt_nx + (i - 1)] == expect(gi, gj));
    });
}
template <class Block, class Expect> int wrong_land_cells(const Block &block, Expect expect) {
    namespace mpp = module_mpp_land;
    const auto *v = std::data(block);
    const bool fits = std::size(block) >= static_cast<std::size_t>(mpp::local_nx) *
                                              static_cast<std::size_t>(mpp::local_ny);
    return count_wrong_land([&](int i, int j, int gi, int gj) {
        return !fits || !(v[(j - 1) * mpp::local_nx + (i - 1)] == expect(gi, gj));
    });
}

} // namespace tavren::testing
