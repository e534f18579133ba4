// Grid-node sub-steps per second of the grid diffusive-wave driver on a
// generated routing grid (built in memory, nothing is read or written).
//
//   mpiexec -n P bench_grid_channel [N [SPACING [CALLS [NUDGE]]]]
//
// N x N routing cells (default 2048). Every SPACING-th row (default 2) is a
// channel running east into the trunk, the last column, which runs north to
// the outlet in the top-right corner: N * (N / SPACING + 1) nodes roughly.
// Each call routes DT 300 s in sub-steps of 60 s; CALLS calls (default 4) are
// timed after one warm-up call. NUDGE 1 (default 0) runs the streamflow
// nudging in every sub-step (DABE 1, every tenth node observed, five sub-steps
// per observation interval). Prints nodes, sub-steps, seconds and node
// sub-steps per second on the I/O process.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/config/channel_node_types.hpp"
#include "model/config/module_namelist.hpp"
#include "model/extension/module_dabe_data.hpp"
#include "model/extension/module_zorv_hybridda.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_channel_routing_grid.hpp"
#include "support/fpenv.hpp"
#include "support/messages.hpp"

using namespace module_mpp_land;
using tavren::Array1;
using tavren::Array2;
using tavren::Array3;
namespace types = channel_node_types;

int main(int argc, char **argv) {
    tavren::init_floating_point();
    const int N = argc > 1 ? std::atoi(argv[1]) : 2048;
    const int spacing = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const int calls = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    const bool nudge = argc > 4 && std::atoi(argv[4]) == 1;

    mpp_land_init();
    int gnx = N, gny = N;
    mpp_land_par_ini(1, gnx, gny, 1);
    auto &cfg = module_namelist::nlst_rt(1);
    cfg.MINSLOPE = 0.001f;
    cfg.olddate = "2026-01-01_00:00:00";

    const int ixrt = local_rt_nx, jxrt = local_rt_ny;
    auto channel = [N, spacing](int gi, int gj) { return gi == N || (gj - 1) % spacing == 0; };
    Array2<float> grid0(ixrt, jxrt), qstrm(ixrt, jxrt), gwh(ixrt, jxrt), qgw(ixrt, jxrt);
    Array2<float> hlink2d(ixrt, jxrt);
    Array2<int> cell_node(ixrt, jxrt), chgrid(ixrt, jxrt), lakegrid(ixrt, jxrt), linkid(ixrt, jxrt);
    chgrid.fill(-9999);
    lakegrid.fill(-9999);
    int nlinks = 0;
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i)
            if (channel(local_startx_rt + i - 1, local_starty_rt + j - 1)) {
                cell_node(i, j) = ++nlinks;
                chgrid(i, j) = 0;
            }
    const int nr = std::max(nlinks, 1);
    Array1<int> to_node(nr), from_node(nr), typel(nr), order(nr), lakenode(nr), col(nr), row(nr),
        own(nr), lake_mask(1);
    Array2<float> qlink(nr, 2);
    Array1<float> hlink(nr), chanlen(nr), mann(nr), so(nr), chssl(nr), bw(nr), elev(nr), cvol(nr),
        area(nr), qmax(nr);
    Array1<double> resht(1);
    Array1<float> lk(1), qlakei(1), qlakeo(1), w1(1), w2(1), w3(1), w4(1);
    Array3<float> dist;
    int own_count = 0;
    for (int j = 1; j <= jxrt; ++j)
        for (int i = 1; i <= ixrt; ++i) {
            const int n = cell_node(i, j);
            if (n == 0)
                continue;
            const int gi = local_startx_rt + i - 1, gj = local_starty_rt + j - 1;
            col(n) = i;
            row(n) = j;
            from_node(n) = n;
            order(n) = gi == N ? 3 : 1;
            int di = i, dj = j;
            if (gi < N)
                ++di;
            else
                ++dj;
            if (gi == N && gj == N) {
                typel(n) = types::node_outlet;
            } else {
                typel(n) = types::node_to_channel;
                to_node(n) = di <= ixrt && dj <= jxrt ? cell_node(di, dj) : 0;
            }
            chanlen(n) = 100.0f;
            mann(n) = 0.04f;
            so(n) = 0.005f;
            chssl(n) = 1.0f;
            bw(n) = gi == N ? 20.0f : 2.0f;
            // Bed falls along each row and then up the trunk.
            elev(n) = 2000.0f - 0.5f * static_cast<float>(gi) -
                      (gi == N ? 0.5f * static_cast<float>(gj) : 0.0f);
            area(n) = 10000.0f;
            cvol(n) = 1.0f;
            qstrm(i, j) = 1.0e-4f * 300.0f * 1000.0f / 10000.0f; // 1e-4 m3/s per cell
            if (i >= is && i <= ie && j >= js && j <= je)
                own(++own_count) = n;
        }

    if (nudge) {
        namespace da = module_zorv_hybridda;
        cfg.DABE = 1;
        module_dabe_data::addsonswitch = 1;
        da::ncounts = 5;
        for (auto *a : {&da::qlink2, &da::mask1, &da::mask2, &da::syserrvarlink}) {
            *a = Array1<float>(nr);
            a->fill(-9999.0f);
        }
        da::syserrvarlink.fill(0.0f);
        for (int n = 1; n <= nlinks; n += 10)
            da::qlink2(n) = da::mask2(n) = 0.5f;
    }
    auto call = [&]() {
        module_channel_routing::drive_grid_rt(
            grid0, grid0, ixrt, jxrt, 0, grid0, qstrm, to_node, from_node, typel, order, 0, nlinks,
            cell_node, chgrid, linkid, lakegrid, 300.0f, 60.0f, 60.0f, qlink, hlink, grid0, chanlen,
            mann, so, chssl, bw, resht, lk, lk, lk, w1, w2, w3, w4, lk, elev, cvol, 0, qlakei,
            qlakeo, lakenode, dist, grid0, col, row, 3, 0, area, hlink2d, grid0, 0, qmax, 0,
            lake_mask, cell_node, 0, own, own_count, 0, gwh, qgw, 0, 0.0f, 0.0f);
    };
    // Messages of the driver (a stability report) go nowhere during timing.
    std::ostringstream sink;
    tavren::set_message_stream(&sink);
    call();
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    for (int c = 0; c < calls; ++c)
        call();
    MPI_Barrier(MPI_COMM_WORLD);
    const double seconds = MPI_Wtime() - t0;
    tavren::set_message_stream(nullptr);

    long long mine = own_count, nodes = 0;
    MPI_Reduce(&mine, &nodes, 1, MPI_LONG_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
    if (my_id == 0) {
        const long long substeps = 5LL * calls;
        std::printf("grid %d x %d, %d processes, %lld nodes, %lld sub-steps%s: %.3f s, "
                    "%.3g node sub-steps/s\n",
                    N, N, numprocs, nodes, substeps, nudge ? ", nudging" : "", seconds,
                    static_cast<double>(nodes) * static_cast<double>(substeps) / seconds);
    }
    MPI_Finalize();
    return 0;
}
