#pragma once
// Process grids for the groundwater tests: any rows x cols layout of the
// running processes over a land grid (aggregation factor 1, so the routing
// grid is the land grid), set up through the host-coupled start-up, and a
// stand-alone layout in which each process holds the whole grid and talks
// to no one.
#include <mpi.h>

#include "model/parallel/mpp_land.hpp"

namespace gw_test {

inline int world_rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}
inline int world_size() {
    int n = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &n);
    return n;
}

// The block of this process in a rows x cols layout of a gnx x gny grid:
// first and last global column and row of its own cells.
struct Block {
    int is, ie, js, je;
};
inline Block block_of(int rank, int rows, int cols, int gnx, int gny) {
    using module_mpp_land::decomp_cells;
    using module_mpp_land::decomp_start;
    const int pr = rank / cols, pc = rank % cols;
    const int is = decomp_start(gnx, cols, pc), js = decomp_start(gny, rows, pr);
    return {is, is + decomp_cells(gnx, cols, pc) - 1, js, js + decomp_cells(gny, rows, pr) - 1};
}

// Global index of local cell 0 of the current layout.
inline int offset_i = 0, offset_j = 0;

// rows * cols must equal the number of processes. Collective.
inline void use_layout(int rows, int cols, int gnx, int gny) {
    const Block b = block_of(world_rank(), rows, cols, gnx, gny);
    module_cpl_land::cpl_land_init(b.is, b.ie, b.js, b.je);
    module_mpp_land::zom_land_set_init(module_cpl_land::node_info, module_cpl_land::total_pe_num,
                                       1);
    module_mpp_land::global_rt_nx = gnx;
    module_mpp_land::global_rt_ny = gny;
    offset_i = b.is - (module_mpp_land::left_id >= 0 ? 1 : 0) - 1;
    offset_j = b.js - (module_mpp_land::down_id >= 0 ? 1 : 0) - 1;
}

// Whether the host-coupled start-up placed this process's blocks where the
// layout put them (the global cell of local cell (1, 1) of both grids).
inline bool start_up_placed_the_block(int rows, int cols, int gnx, int gny) {
    const Block b = block_of(world_rank(), rows, cols, gnx, gny);
    return module_mpp_land::local_startx == b.is && module_mpp_land::local_starty == b.js &&
           module_mpp_land::local_startx_rt == offset_i + 1 &&
           module_mpp_land::local_starty_rt == offset_j + 1;
}

// Every process alone with the whole grid.
inline void use_alone(int gnx, int gny) {
    using namespace module_mpp_land;
    left_id = right_id = up_id = down_id = -1;
    module_cpl_land::np_up_down = module_cpl_land::np_left_right = 1;
    module_cpl_land::p_up_down = module_cpl_land::p_left_right = 0;
    local_rt_nx = gnx;
    local_rt_ny = gny;
    offset_i = offset_j = 0;
}

// Global column and row of local routing cell (i, j) of this process.
inline int global_i(int i) {
    return offset_i + i;
}
inline int global_j(int j) {
    return offset_j + j;
}

} // namespace gw_test
