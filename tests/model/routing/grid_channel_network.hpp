#pragma once
// Small grid-channel networks for the tests of the grid channel drivers: the
// decomposition of a small grid, the cells and lakes of a network given over
// the whole grid, and the chain most tests route.
#include <mpi.h>

#include <vector>

#include "model/config/channel_node_types.hpp"
#include "model/parallel/mpp_land.hpp"

namespace grid_channel_network {

inline double global_sum(double v) {
    double s = 0.0;
    MPI_Allreduce(&v, &s, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return s;
}

// Decomposes a gnx x gny grid (routing grid = land grid) over the processes of
// comm (MPI_COMM_WORLD, or MPI_COMM_SELF for a one-process reference run).
inline void decompose(int gnx, int gny, MPI_Comm comm) {
    module_mpp_land::mpp_land_init();
    module_cpl_land::hydro_comm_world = comm;
    module_mpp_land::log_map2d();
    int nx = gnx, ny = gny;
    module_mpp_land::mpp_land_par_ini(1, nx, ny, 1);
}

// One channel cell of the global network.
struct Cell {
    int gi, gj;
    int down = 0; // index (from 1) of the downstream cell in the list, 0: none
    int type = channel_node_types::node_to_channel;
    int lake_to = 0;      // lake a node_to_lake node feeds
    int channelgrid = 0;  // > 0: the lake whose outflow enters here
    float lateral = 0.0f; // m3/s
};

struct Lake {
    int gi, gj;     // the lake's cell (no node)
    float area_km2; // LkArea
    double level;
    float weir_e, weir_c = 0.4f, weir_l = 10.0f, max_e = 1.0e6f;
};

// A chain along row 1: cell k drains into k + 1; the last cell is `last_type`.
inline std::vector<Cell> chain(int n, float lateral,
                               int last_type = channel_node_types::node_outlet, int lake_to = 0) {
    std::vector<Cell> cells;
    for (int k = 1; k <= n; ++k) {
        Cell c{k, 1};
        c.down = k < n ? k + 1 : 0;
        c.type = k < n ? channel_node_types::node_to_channel : last_type;
        c.lake_to = k < n ? 0 : lake_to;
        c.lateral = lateral;
        cells.push_back(c);
    }
    return cells;
}

// Appends to cells a chain along row 1 from column first to column last that
// takes the outflow of lake `lake` at its first cell; its last cell is
// last_type (draining into lake lake_to for a node_to_lake).
inline void append_chain_below_lake(std::vector<Cell> &cells, int first, int last, int lake,
                                    int last_type, int lake_to, float lateral) {
    for (int k = first; k <= last; ++k) {
        Cell c{k, 1};
        c.down = k < last ? static_cast<int>(cells.size()) + 2 : 0;
        c.type = k < last ? channel_node_types::node_to_channel : last_type;
        c.lake_to = k < last ? 0 : lake_to;
        c.channelgrid = k == first ? lake : 0;
        c.lateral = lateral;
        cells.push_back(c);
    }
}

// The chain of 10 cells joined at cell 6 by a branch of 6 cells that runs
// west along row 2 from column 12 and enters the chain diagonally (across a
// block corner on 4 processes); every cell takes 1 m3/s.
inline std::vector<Cell> chain_with_branch() {
    std::vector<Cell> y = chain(10, 1.0f);
    for (int gi = 12; gi >= 7; --gi) {
        Cell c{gi, 2};
        c.down = gi > 7 ? static_cast<int>(y.size()) + 2 : 6;
        c.lateral = 1.0f;
        y.push_back(c);
    }
    return y;
}

// Flow each cell carries in steady state: the laterals of itself and of every
// cell upstream of it.
inline std::vector<double> steady_flows(const std::vector<Cell> &cells) {
    std::vector<double> q(cells.size(), 0.0);
    for (std::size_t c = 0; c < cells.size(); ++c)
        for (std::size_t k = c + 1; k != 0; k = static_cast<std::size_t>(cells[k - 1].down))
            q[k - 1] += cells[c].lateral;
    return q;
}

} // namespace grid_channel_network
