// The land-cell to routing-cell index: each land cell's block, with and
// without the halo shift of a left or lower neighbour, and the walking order
// the float sums depend on.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "model/parallel/land_routing_index.hpp"

namespace {

namespace mpp = module_mpp_land;

std::vector<std::pair<int, int>> walk(const mpp::LandRoutingIndex &index, int i, int j) {
    std::vector<std::pair<int, int>> cells;
    index.for_each(i, j, [&](int ii, int jj) { cells.emplace_back(ii, jj); });
    return cells;
}

TEST(LandRoutingIndex, BlocksTileTheOwnCellsRowsSouthFirst) {
    struct Case {
        int agg, sx, sy;
    };
    for (const Case c :
         {Case{1, 0, 0}, Case{3, 0, 0}, Case{3, 1, 0}, Case{2, 0, 1}, Case{4, 1, 1}}) {
        SCOPED_TRACE("agg " + std::to_string(c.agg) + " shift " + std::to_string(c.sx) + "," +
                     std::to_string(c.sy));
        const mpp::LandRoutingIndex index{c.agg, c.sx, c.sy};
        const int ix = 3, jx = 2;
        const int nx = ix * c.agg + 2, ny = jx * c.agg + 2;
        std::vector<int> hits(static_cast<std::size_t>(nx * ny), 0);
        for (int j = 1; j <= jx; ++j)
            for (int i = 1; i <= ix; ++i) {
                const auto cells = walk(index, i, j);
                ASSERT_EQ(cells.size(), static_cast<std::size_t>(c.agg * c.agg));
                // The first cell is the block's south-west corner; cells run
                // west to east along a row, then the next row north.
                EXPECT_EQ(cells.front(),
                          std::make_pair((i - 1) * c.agg + 1 + c.sx, (j - 1) * c.agg + 1 + c.sy));
                for (std::size_t k = 1; k < cells.size(); ++k) {
                    const bool same_row = cells[k].second == cells[k - 1].second;
                    EXPECT_TRUE(same_row ? cells[k].first == cells[k - 1].first + 1
                                         : cells[k].second == cells[k - 1].second + 1 &&
                                               cells[k].first == cells.front().first);
                }
                for (const auto &[ii, jj] : cells)
                    ++hits[static_cast<std::size_t>((jj - 1) * nx + (ii - 1))];
            }
        // Every own routing cell (after the halo column/row) exactly once.
        for (int jj = 1; jj <= ny; ++jj)
            for (int ii = 1; ii <= nx; ++ii) {
                const bool own =
                    ii > c.sx && ii <= c.sx + ix * c.agg && jj > c.sy && jj <= c.sy + jx * c.agg;
                EXPECT_EQ(hits[static_cast<std::size_t>((jj - 1) * nx + (ii - 1))], own ? 1 : 0)
                    << "routing cell (" << ii << ", " << jj << ")";
            }
    }
}

TEST(LandRoutingIndex, ShiftFollowsTheLeftAndLowerNeighbours) {
    const int left = mpp::left_id, down = mpp::down_id;
    struct Case {
        int left, down, sx, sy;
    };
    for (const Case c :
         {Case{-1, -1, 0, 0}, Case{0, -1, 1, 0}, Case{-1, 2, 0, 1}, Case{3, 0, 1, 1}}) {
        mpp::left_id = c.left;
        mpp::down_id = c.down;
        const mpp::LandRoutingIndex index = mpp::land_routing_index(2);
        EXPECT_EQ(index.agg, 2);
        EXPECT_EQ(index.sx, c.sx) << "left_id " << c.left;
        EXPECT_EQ(index.sy, c.sy) << "down_id " << c.down;
    }
    mpp::left_id = left;
    mpp::down_id = down;
}

} // namespace
