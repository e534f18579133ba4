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

} // namespace grid_channel_network
