// Decomposition, scatter/gather and halo exchange, run at 1 to 4 processes.
//
// Evidence: routing fields hold their global cell index, so any cell that
// lands in the wrong place, or any halo cell that is stale, shows as a count
// of wrong cells (tests/support/wrong_cells.hpp), summed over every process.
#include "model/parallel/mpp_land.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/text.hpp"
#include "tests/support/wrong_cells.hpp"

using tavren::testing::count_wrong_rt;
using tavren::testing::wrong_rt_cells;

using namespace module_mpp_land;

namespace {

// Sets the module's global block sizes, halos and neighbours, which the helpers and later checks
// read, so a test calls it before anything else. The start-up call takes nx and ny as whole-grid
// extents and hands them back as this process's block extents. A failed ASSERT leaves only this
// helper, not the calling test.
void decompose(int gnx, int gny, int factor) {
    int nx = gnx, ny = gny;
    mpp_land_par_ini(1, nx, ny, factor);
    ASSERT_EQ(nx, local_nx);
    ASSERT_EQ(ny, local_ny);
}

// Global index (from 1) of a routing cell of the global grid.
float rt_index(int gi, int gj) {
    // Counts row by row from the southern row: with global_rt_nx = 100, cell (3, 2) gives 103. The
    // grids here stay far below 2^24 cells, so each index is exact as a float and can be compared
    // with ==.
    return static_cast<float>(gi + (gj - 1) * global_rt_nx);
}

// Global routing field holding each cell's index (I/O process only).
std::vector<float> global_rt_field() {
    std::vector<float> g;
    // Other processes return an empty vector, so anything sized from it, such as a gather target,
    // is empty there too.
    if (my_id == io_id) {
        g.resize(static_cast<std::size_t>(global_rt_nx) * global_rt_ny);
        for (int j = 1; j <= global_rt_ny; ++j)
            for (int i = 1; i <= global_rt_nx; ++i)
                g[(j - 1) * global_rt_nx + i - 1] = rt_index(i, j);
    }
    return g;
}

// Takes local indices from 1, halo included. Cells outside is..ie and js..je are copies of cells a
// neighbour owns.
bool own_cell(int i, int j) {
    return i >= is && i <= ie && j >= js && j <= je;
}

} // namespace

TEST(ProcessGrid, FactorPairs) {
    struct Case {
        int np, cols, rows;
    };
    // The pair closest to a square is expected, with the larger factor as columns: 12 gives 4 x 3,
    // not 6 x 2, and a prime count gives a single row.
    const Case cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 2, 2},  {5, 5, 1},   {6, 3, 2},
                          {7, 7, 1}, {8, 4, 2}, {9, 3, 3}, {10, 5, 2}, {11, 11, 1}, {12, 4, 3}};
    for (const Case &c : cases) {
        int nx = 0, ny = 0;
        getnx_ny(c.np, nx, ny);
        EXPECT_EQ(nx, c.cols) << c.np;
        EXPECT_EQ(ny, c.rows) << c.np;
    }
}

TEST(ProcessGrid, RemaindersGoToBlocksOneOnward) {
    // 10 cells over 4 blocks: 2, 3, 3, 2 cells starting at 1, 3, 6, 9.
    const int cells[] = {2, 3, 3, 2}, first[] = {1, 3, 6, 9};
    // Blocks count from 0 but start cells from 1. The two cells left over from 10 / 4 go to blocks
    // 1 and 2, not block 0, so the starts run 1, 1 + 2 = 3, 3 + 3 = 6, 6 + 3 = 9.
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(decomp_cells(10, 4, p), cells[p]);
        EXPECT_EQ(decomp_start(10, 4, p), first[p]);
    }
    // 7 rows over 2: 3 then 4.
    EXPECT_EQ(decomp_cells(7, 2, 0), 3);
    EXPECT_EQ(decomp_cells(7, 2, 1), 4);
}

TEST(Decomposition, NeighboursAndBlocks) {
    decompose(10, 7, 10);
    const int cols = left_right_np;
    EXPECT_EQ(up_down_np * left_right_np, numprocs);
    // Ranks run west to east along a row, then on to the next row north, and -1 means no
    // neighbour. In a 2 x 2 grid rank 3 has left 2 and down 1, with nothing to the right or above.
    EXPECT_EQ(left_id, my_id % cols == 0 ? -1 : my_id - 1);
    EXPECT_EQ(right_id, my_id % cols == cols - 1 ? -1 : my_id + 1);
    EXPECT_EQ(down_id, my_id < cols ? -1 : my_id - cols);
    EXPECT_EQ(up_id, my_id + cols >= numprocs ? -1 : my_id + cols);
    // The own range leaves the halos out, so it is exactly the land block times the factor,
    // whatever neighbours there are.
    EXPECT_EQ(ie - is + 1, 10 * local_nx);
    EXPECT_EQ(je - js + 1, 10 * local_ny);
    EXPECT_EQ(local_endx_rt - local_startx_rt + 1, local_rt_nx);
    // Own routing cells start right after the land cells of the blocks before.
    EXPECT_EQ(local_startx_rt + is - 1, 10 * (local_startx - 1) + 1);
    // For rank 3 of 4 the local array starts at global row 30, its halo, and js is 2: 30 + 2 - 1 =
    // 31 = 10 * (4 - 1) + 1.
    EXPECT_EQ(local_starty_rt + js - 1, 10 * (local_starty - 1) + 1);
    // Land blocks tile the grid.
    int land_cells = local_nx * local_ny;
    // A collective sum that overwrites its argument, so every process has to reach it. The blocks
    // must add up to 10 * 7 = 70.
    sum_int1(land_cells);
    EXPECT_EQ(land_cells, 70);

    if (numprocs == 1) {
        EXPECT_EQ(local_rt_nx, 100);
        EXPECT_EQ(local_rt_ny, 70);
        EXPECT_EQ(local_startx_rt, 1);
    }
    if (numprocs == 4) {
        // The 2 x 2 example: land columns 1-5 | 6-10, rows 1-3 | 4-7.
        const int rt_nx[] = {51, 51, 51, 51}, rt_ny[] = {31, 31, 41, 41};
        // The right-hand blocks own routing columns 51-100 and keep column 50 as halo, hence start
        // 50 and width 51. The upper blocks own rows 31-70 and keep row 30, hence start 30 and
        // height 41.
        const int sx[] = {1, 50, 1, 50}, sy[] = {1, 1, 30, 30};
        EXPECT_EQ(local_rt_nx, rt_nx[my_id]);
        EXPECT_EQ(local_rt_ny, rt_ny[my_id]);
        EXPECT_EQ(local_startx_rt, sx[my_id]);
        EXPECT_EQ(local_starty_rt, sy[my_id]);
        // This block has neighbours only to the left and below, so the halo takes local index 1
        // and the own cells run to the end of the array.
        if (my_id == 3) {
            EXPECT_EQ(is, 2);
            EXPECT_EQ(ie, 51);
            EXPECT_EQ(js, 2);
            EXPECT_EQ(je, 41);
        }
        if (my_id == 0) {
            const int lnx[] = {5, 5, 5, 5}, lny[] = {3, 3, 4, 4}, stx[] = {1, 6, 1, 6},
                      sty[] = {1, 1, 4, 4};
            // The per-rank arrays are indexed from 1, so rank r sits at entry r + 1.
            for (int r = 0; r < 4; ++r) {
                EXPECT_EQ(local_nx_size(r + 1), lnx[r]);
                EXPECT_EQ(local_ny_size(r + 1), lny[r]);
                EXPECT_EQ(local_rt_nx_size(r + 1), 51);
                EXPECT_EQ(startx(r + 1), stx[r]);
                EXPECT_EQ(starty(r + 1), sty[r]);
            }
        }
    }
    if (numprocs == 2 || numprocs == 3) {
        // One process row: no row halo.
        EXPECT_EQ(js, 1);
        EXPECT_EQ(je, local_rt_ny);
        EXPECT_EQ(local_rt_ny, 70);
    }
}

TEST(Decomposition, FactorOneStillCarriesHalos) {
    decompose(9, 8, 1);
    // One halo column per existing side neighbour: with 3 processes the middle block is 3 + 2 = 5
    // wide, the outer ones 3 + 1 = 4.
    const int sides = (left_id >= 0) + (right_id >= 0);
    EXPECT_EQ(local_rt_nx, local_nx + sides);
}

TEST(ScatterGather, RoutingIndexFieldRoundTripsWhateverTheHalos) {
    decompose(10, 7, 3);
    const std::vector<float> g = global_rt_field();
    // Indices start at 1, so a cell the scatter never wrote keeps -1 and counts as wrong.
    std::vector<float> l(static_cast<std::size_t>(local_rt_nx) * local_rt_ny, -1.0f);
    decompose_rt_real(g, l, global_rt_nx, global_rt_ny, local_rt_nx, local_rt_ny);
    EXPECT_EQ(wrong_rt_cells(l, rt_index), 0) << "cells scattered wrongly, halos included";

    // Stale halos must not reach the gathered field.
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            if (!own_cell(i, j))
                l[(j - 1) * local_rt_nx + i - 1] = -7.0f;
    // Zero is no cell's index either, so a cell missing from the gather shows in the comparison.
    std::vector<float> back(g.size(), 0.0f);
    write_io_rt_real(l, back);
    if (my_id == io_id) {
        EXPECT_EQ(back, g);
    }
}

TEST(ScatterGather, RoutingIntegersAndLandFields) {
    decompose(6, 5, 2);
    std::vector<int> gi;
    std::vector<float> gl;
    if (my_id == io_id) {
        // The values start at 2^24 + 1, the first integer a float cannot hold, so a path that went
        // through float would change them.
        gi.resize(static_cast<std::size_t>(global_rt_nx) * global_rt_ny);
        for (std::size_t k = 0; k < gi.size(); ++k)
            gi[k] = (1 << 24) + 1 + static_cast<int>(k);
        gl.resize(static_cast<std::size_t>(global_nx) * global_ny);
        for (std::size_t k = 0; k < gl.size(); ++k)
            gl[k] = 0.5f * static_cast<float>(k);
    }
    std::vector<int> li(static_cast<std::size_t>(local_rt_nx) * local_rt_ny);
    decompose_rt_int(gi, li, global_rt_nx, global_rt_ny, local_rt_nx, local_rt_ny);
    // The first local cell may be a halo cell. On rank 1 of 4 the own columns start at 7 and the
    // array at 6, so the expected column offset is 5.
    EXPECT_EQ(li[0], (1 << 24) + 1 + (local_startx_rt - 1) + (local_starty_rt - 1) * global_rt_nx);
    std::vector<int> gi2(gi.size());
    write_io_rt_int(li, gi2);
    if (my_id == io_id) {
        EXPECT_EQ(gi2, gi);
    }

    std::vector<float> ll(static_cast<std::size_t>(local_nx) * local_ny);
    decompose_data_real(gl, ll);
    // Land blocks carry no halo, so the first local cell is the block's own first cell.
    EXPECT_EQ(ll[0],
              0.5f * static_cast<float>((local_startx - 1) + (local_starty - 1) * global_nx));
    std::vector<float> gl2(gl.size());
    write_io_real(ll, gl2);
    if (my_id == io_id) {
        EXPECT_EQ(gl2, gl);
    }
}

TEST(ScatterGather, StringsFollowRankOrderAndSkipEmptyRanks) {
    decompose(4, 4, 1);
    // Rank r holds r % 2 strings (rank 0 none).
    std::vector<int> counts(numprocs);
    int total = 0;
    // Fills counts and adds up the total in one statement: four processes give 0, 2, 0, 2 and a
    // total of 4.
    for (int r = 0; r < numprocs; ++r)
        total += counts[r] = r % 2 == 1 ? 2 : 0;
    auto name = [](int r, int s) { return std::to_string(1000 + r * 10 + s); };
    std::vector<std::string> mine;
    for (int s = 0; s < counts[my_id]; ++s)
        mine.push_back(name(my_id, s));
    std::vector<std::string> all;
    write_io_char_head(mine, all, counts, 6);
    if (my_id == io_id) {
        // Rank 3's second string is "1031". The expected list holds each name as fit_text gives it
        // for the width passed to the gather, 6.
        std::vector<std::string> expect;
        for (int r = 0; r < numprocs; ++r)
            for (int s = 0; s < counts[r]; ++s)
                expect.push_back(tavren::fit_text(name(r, s), 6));
        EXPECT_EQ(static_cast<int>(all.size()), total);
        EXPECT_EQ(all, expect);
    }
}

TEST(Halo, CopyModeBringsNeighbourValuesCornersIncluded) {
    decompose(8, 6, 2);
    std::vector<float> l(static_cast<std::size_t>(local_rt_nx) * local_rt_ny);
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            l[(j - 1) * local_rt_nx + i - 1] =
                own_cell(i, j) ? rt_index(local_startx_rt + i - 1, local_starty_rt + j - 1) : -1.0f;
    // Mode 99 overwrites halo cells with the owner's value. A corner halo cell belongs to the
    // diagonal neighbour, so it is right only if the value crosses both the column and the row
    // boundary; a leftover -1 counts as wrong.
    mpp_land_com_real(l, local_rt_nx, local_rt_ny, 99);
    EXPECT_EQ(wrong_rt_cells(l, rt_index), 0);
}

TEST(Halo, SumModeAddsOverlapsOnBothSides) {
    decompose(8, 6, 2);
    std::vector<double> l(static_cast<std::size_t>(local_rt_nx) * local_rt_ny, 1.0);
    mpp_land_com_real8(l, local_rt_nx, local_rt_ny, 1);
    // An overlap is two columns wide. Next to a left neighbour, column 1 is this block's halo and
    // column 2 is the own column that the neighbour holds as its halo; both end up with the sum of
    // the two copies.
    auto overlap_x = [](int i) {
        return (left_id >= 0 && i <= 2) || (right_id >= 0 && i >= local_rt_nx - 1);
    };
    auto overlap_y = [](int j) {
        return (down_id >= 0 && j <= 2) || (up_id >= 0 && j >= local_rt_ny - 1);
    };
    EXPECT_EQ(count_wrong_rt([&](int i, int j, int, int) {
                  // With ones everywhere a cell ends as the number of blocks holding it: 1 inside,
                  // 2 along an edge, 2 * 2 = 4 where a column overlap meets a row overlap.
                  const double expect = (overlap_x(i) ? 2.0 : 1.0) * (overlap_y(j) ? 2.0 : 1.0);
                  return l[(j - 1) * local_rt_nx + i - 1] != expect;
              }),
              0);
}

TEST(Halo, IntegersAbove2To24TravelExactly) {
    decompose(8, 6, 2);
    // The base is added as an integer, after the small index has been converted, so the expected
    // values are exact. Index 2 gives 2^24 + 3, which a float would round.
    const int base = (1 << 24) + 1;
    std::vector<int> l(static_cast<std::size_t>(local_rt_nx) * local_rt_ny);
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i)
            l[(j - 1) * local_rt_nx + i - 1] =
                own_cell(i, j) ? base + static_cast<int>(rt_index(local_startx_rt + i - 1,
                                                                  local_starty_rt + j - 1))
                               : 0;
    mpp_land_com_integer(l, local_rt_nx, local_rt_ny, 99);
    EXPECT_EQ(wrong_rt_cells(
                  l, [&](int gi, int gj) { return base + static_cast<int>(rt_index(gi, gj)); }),
              0);
}

TEST(Halo, ChannelNodesTakeNeighbourValuesAndIgnoreTheMarker) {
    decompose(8, 6, 2);
    // A node in every cell of column 3 of the global routing grid and in every
    // cell of the first own column of each block; node values are global indices.
    std::vector<int> map(static_cast<std::size_t>(local_rt_nx) * local_rt_ny, 0);
    std::vector<float> v;
    std::vector<float> expect;
    for (int j = 1; j <= local_rt_ny; ++j)
        for (int i = 1; i <= local_rt_nx; ++i) {
            const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
            // On this 16 x 12 grid columns 8 and 9 are the two sides of the boundary between two
            // process columns, and rows 6 and 7 that between two process rows. With three process
            // columns, the two node rows still cross the boundaries, so halo nodes exist there
            // too.
            const bool node = gi == 3 || gi == 8 || gi == 9 || gj == 6 || gj == 7;
            if (!node)
                continue;
            // Halo nodes start at 0, which is no cell's index, so only the exchange can make them
            // match.
            v.push_back(own_cell(i, j) ? rt_index(gi, gj) : 0.0f);
            expect.push_back(rt_index(gi, gj));
            // Taken after the push, so node numbers start at 1 and 0 stays free to mark a cell
            // without a node.
            map[(j - 1) * local_rt_nx + i - 1] = static_cast<int>(v.size());
        }
    mpp_channel_com_real(map, local_rt_nx, local_rt_ny, v, static_cast<int>(v.size()), 99);
    int wrong = 0;
    for (std::size_t k = 0; k < v.size(); ++k)
        if (v[k] != expect[k])
            ++wrong;
    // Summed over the processes so that a wrong node on one of them fails the test on all.
    sum_int1(wrong);
    EXPECT_EQ(wrong, 0) << "node values that differ, over every process";

    // No nodes on this process: it still takes part and changes nothing.
    std::vector<int> none(map.size(), 0);
    std::vector<int> empty;
    // Every process passes a map of zeros and an empty list here; the check is that the exchange
    // returns without waiting for a message or touching the list.
    mpp_channel_com_int(none, local_rt_nx, local_rt_ny, empty, 0, 99);
    SUCCEED();
}

TEST(Decomposition, SecondCallKeepsPerRankArraysAndRefillsThem) {
    decompose(10, 7, 1);
    // Only the factor changes, so the routing width must go from 10 to 100 while the per-rank
    // arrays keep one entry per process.
    decompose(10, 7, 10);
    EXPECT_EQ(rt_aggfactrt, 10);
    EXPECT_EQ(global_rt_nx, 100);
    if (my_id == io_id) {
        EXPECT_EQ(local_nx_size.extent(1), numprocs);
    }
}

TEST(Decomposition, StartUpAgainWhileMpiRunsKeepsGridAndBlocks) {
    // The second start-up of a run (MPI already running) takes rank and size
    // only: the process grid and the decomposition stay as they were.
    decompose(10, 7, 3);
    // Copies the values, since the second start-up works on the same globals. Both lists must name
    // the same variables in the same order, because they are compared element by element.
    const int before[] = {left_right_np,   up_down_np,     left_id,     right_id,
                          up_id,           down_id,        local_rt_nx, local_rt_ny,
                          local_startx_rt, local_starty_rt};
    mpp_land_init();
    const int after[] = {left_right_np, up_down_np,  left_id,     right_id,        up_id,
                         down_id,       local_rt_nx, local_rt_ny, local_startx_rt, local_starty_rt};
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
}
