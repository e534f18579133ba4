// Speed of the two-dimensional groundwater head step: an N x N routing grid
// (aggregation factor 1) split over the processes, a mound of heads near
// 300 m, S steps of one hour. Prints seconds per step and cell updates per
// second on the I/O process.
//
//   mpiexec -n 4 bench_gw_step [N] [S]     (default 1000, 10)
#include <mpi.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_gw_gw2d.hpp"
#include "support/fpenv.hpp"

int main(int argc, char **argv) {
    tavren::init_floating_point();
    using namespace module_mpp_land;
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 10;
    mpp_land_init();
    int nx = n, ny = n;
    mpp_land_par_ini(1, nx, ny, 1);
    const int ix = local_rt_nx, jx = local_rt_ny;
    tavren::Array2<int> ltype(ix, jx);
    tavren::Array2<float> elev(ix, jx), bot(ix, jx), hc(ix, jx), por(ix, jx), conv(ix, jx),
        excess(ix, jx);
    tavren::Array2<double> head(ix, jx), newhead(ix, jx);
    const double c = (n + 1) / 2.0;
    for (int j = 1; j <= jx; ++j)
        for (int i = 1; i <= ix; ++i) {
            const double gi = local_startx_rt + i - 1 - c, gj = local_starty_rt + j - 1 - c;
            ltype(i, j) = 1;
            elev(i, j) = 330.0f;
            bot(i, j) = 250.0f;
            hc(i, j) = 1.0e-4f;
            por(i, j) = 0.25f;
            head(i, j) = 300.0 + 5.0 * std::exp(-(gi * gi + gj * gj) / (0.01 * n * n));
        }
    mpp_land_sync();
    const auto t0 = std::chrono::steady_clock::now();
    for (int s = 0; s < steps; ++s) {
        module_gw_gw2d::gwstep(ix, jx, 100.0f, ltype, elev, bot, hc, por, head, newhead, conv,
                               excess, 3600.0f);
        head = newhead;
    }
    mpp_land_sync();
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (my_id == io_id)
        std::printf("gwstep %d x %d cells, %d processes: %.4f s per step, %.3g cell updates/s\n", n,
                    n, numprocs, sec / steps, double(n) * n * steps / sec);
    MPI_Finalize();
    return 0;
}
