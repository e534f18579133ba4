// Halo exchanges of routing-grid blocks and of channel-node lists: microseconds
// per call, the largest over the processes, median of several rounds. Printed
// on the I/O process.
//
//   mpiexec -n 4 bench_halo [global routing cells per side] [calls per round]
//
// The routing grid is square (default 2000 x 2000, aggregation factor 1). A
// channel node sits on every cell of every 16th column and every 16th row of
// the global grid, about an eighth of the cells, numbered in each block row by
// row. Before timing, one copy exchange of each kind is checked against the
// values it must bring (global cell indices); a wrong cell ends the program
// with status 1.
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "model/parallel/mpp_land.hpp"
#include "support/fpenv.hpp"

namespace {

using namespace module_mpp_land;

bool own_cell(int i, int j) {
    return i >= is && i <= ie && j >= js && j <= je;
}

float cell_index(int i, int j) {
    const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
    return static_cast<float>(gi + (gj - 1) * global_rt_nx);
}

bool is_node(int i, int j) {
    const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
    return gi % 16 == 0 || gj % 16 == 0;
}

// Median over rounds of the slowest process's microseconds per call.
double time_call(const std::function<void()> &call, int calls) {
    constexpr int rounds = 7;
    std::vector<double> per_call;
    for (int r = 0; r < rounds; ++r) {
        // Every process starts the round together.
        mpp_land_sync();
        const auto t0 = std::chrono::steady_clock::now();
        for (int c = 0; c < calls; ++c)
            call();
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count() /
            calls;
        double slowest = us;
        MPI_Allreduce(&us, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        per_call.push_back(slowest);
    }
    std::sort(per_call.begin(), per_call.end());
    return per_call[per_call.size() / 2];
}

int wrong_everywhere(int local) {
    int total = 0;
    MPI_Allreduce(&local, &total, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    return total;
}

} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    mpp_land_init();
    const int side = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 50;
    int gnx = side, gny = side;
    mpp_land_par_ini(1, gnx, gny, 1);
    const int nx = local_rt_nx, ny = local_rt_ny;
    const std::size_t cells = static_cast<std::size_t>(nx) * ny;

    // Grid fields: own cells hold their global index, halos a stale value.
    std::vector<float> grid(cells);
    std::vector<double> grid8(cells);
    auto fill_grid = [&] {
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i) {
                const float v = own_cell(i, j) ? cell_index(i, j) : -1.0f;
                grid[static_cast<std::size_t>(j - 1) * nx + i - 1] = v;
                grid8[static_cast<std::size_t>(j - 1) * nx + i - 1] = v;
            }
    };

    // Channel nodes of the block, halo included.
    std::vector<int> map(cells, 0);
    std::vector<float> node;
    std::vector<double> node8;
    std::vector<float> want;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            if (!is_node(i, j))
                continue;
            node.push_back(own_cell(i, j) ? cell_index(i, j) : -1.0f);
            want.push_back(cell_index(i, j));
            map[static_cast<std::size_t>(j - 1) * nx + i - 1] = static_cast<int>(node.size());
        }
    node8.assign(node.begin(), node.end());
    const int n = static_cast<int>(node.size());

    // Correctness first: a copy exchange brings every halo its owner's value.
    fill_grid();
    mpp_land_com_real(grid, nx, ny, 99);
    int wrong = 0;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i)
            if (grid[static_cast<std::size_t>(j - 1) * nx + i - 1] != cell_index(i, j))
                ++wrong;
    mpp_channel_com_real(map, nx, ny, node, n, 99);
    for (std::size_t k = 0; k < node.size(); ++k)
        if (node[k] != want[k])
            ++wrong;
    if (const int all = wrong_everywhere(wrong); all != 0) {
        if (my_id == io_id)
            std::printf("bench_halo: %d wrong cells or nodes\n", all);
        MPI_Abort(MPI_COMM_WORLD, 1);
    }

    struct Case {
        const char *name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"mpp_land_com_real copy", [&] { mpp_land_com_real(grid, nx, ny, 99); }},
        {"mpp_land_com_real sum", [&] { mpp_land_com_real(grid, nx, ny, 1); }},
        {"mpp_land_com_real8 sum", [&] { mpp_land_com_real8(grid8, nx, ny, 1); }},
        {"mpp_channel_com_real copy", [&] { mpp_channel_com_real(map, nx, ny, node, n, 99); }},
        {"mpp_channel_com_real8 sum", [&] { mpp_channel_com_real8(map, nx, ny, node8, n, 1); }},
    };
    if (my_id == io_id)
        std::printf("bench_halo: %d processes (%d x %d), routing grid %d x %d, block %d x %d, "
                    "%d nodes on rank 0\n",
                    numprocs, left_right_np, up_down_np, side, side, nx, ny, n);
    for (const Case &c : cases) {
        fill_grid();
        const double us = time_call(c.call, calls);
        if (my_id == io_id)
            std::printf("  %-28s %10.2f us per call\n", c.name, us);
    }
    MPI_Finalize();
    return 0;
}
