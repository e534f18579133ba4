// Output step of the gridded writers: milliseconds per call of the
// two-dimensional groundwater output (4 soil layers, one file per call) and
// of the grid channel output, the slowest process, median of 5 calls.
// Printed on the I/O process; files go to a scratch directory removed at the
// end.
//
//   mpiexec -n 4 bench_output [routing cells per side]
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_channel.hpp"
#include "model/io/module_HYDRO_io_output_gw2d.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/parallel/mpp_land_merge.hpp"
#include "support/fpenv.hpp"

namespace {

namespace mpp = module_mpp_land;
namespace fs = std::filesystem;

// Collective: each process has to call it the same number of times, or the barrier and the
// reduction wait for ever. The barrier gives a round a common start, and the MPI_MAX reduction
// hands the same slowest time to all processes, so they return the same median.
double median_ms(const std::function<void()> &call) {
    std::vector<double> t;
    for (int r = 0; r < 5; ++r) {
        mpp::mpp_land_sync();
        const auto t0 = std::chrono::steady_clock::now();
        call();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        double slowest = ms;
        MPI_Allreduce(&ms, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        t.push_back(slowest);
    }
    std::sort(t.begin(), t.end());
    // With five sorted times the index is 5 / 2 = 2, the third, so one or two unusually slow
    // calls, such as a first one, do not shift the result.
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    {
        const int side = argc > 1 ? std::atoi(argv[1]) : 1000;
        mpp::mpp_land_init();
        int nx = side, ny = side;
        mpp::mpp_land_par_ini(1, nx, ny, 1);
        auto &cfg = module_namelist::nlst_rt(1);
        cfg.DT = 300.0f;
        cfg.startdate = cfg.olddate = "2019-06-01_00:00:00";
        module_RT_data::rt_domain(1).out_counts = 1;
        const int ix = mpp::local_rt_nx, jx = mpp::local_rt_ny;
        // Both factors are widened before the product, so a large block does not overflow int.
        const std::size_t n = static_cast<std::size_t>(ix) * static_cast<std::size_t>(jx);
        std::vector<float> a(n, 1.0f), b(n, 2.0f), c(n, 3.0f), d(n, 4.0f), e(n, 5.0f),
            soil(4 * n, 0.3f);
        const std::vector<float> dz{0.1f, 0.3f, 0.6f, 1.0f};
        // Channel nodes on every 8th column, numbered row by row in the block.
        std::vector<int> index(n, -9999), lakes(n, -9999), map;
        for (int j = 1; j <= jx; ++j)
            for (int i = 1; i <= ix; ++i) {
                // Block indices are 1-based and become global ones by the block's start: with
                // local_startx_rt = 501, i = 4 gives gi = 504, a node column since 504 = 63 * 8.
                const int gi = mpp::local_startx_rt + i - 1, gj = mpp::local_starty_rt + j - 1;
                if (gi % 8 == 0) {
                    // map holds the global node number. With side = 1000 a row has 125 nodes, so
                    // gi = 16, gj = 3 gives 2 * 125 + 2 = 252.
                    map.push_back((gj - 1) * (side / 8) + gi / 8);
                    // The node was just appended, so the size of map is its 1-based local number;
                    // cells without a node keep -9999.
                    index[static_cast<std::size_t>((j - 1) * ix + i - 1)] =
                        static_cast<int>(map.size());
                }
            }
        const int nlinks = static_cast<int>(map.size()), gnlinks = side * (side / 8);
        mpp::mpp_chrt_nlinks_collect(nlinks);
        std::vector<float> q(2 * map.size(), 1.0f), h(map.size(), 0.5f), v(map.size(), 9.0f);
        const fs::path old = fs::current_path();
        const fs::path dir = fs::temp_directory_path() / ("bench_output_" + std::to_string(side));
        if (mpp::my_id == mpp::io_id)
            fs::create_directories(dir);
        // The directory must exist before the other processes enter it, as current_path throws on
        // a missing path.
        mpp::mpp_land_sync();
        fs::current_path(dir);
        const double gw = median_ms([&] {
            module_HYDRO_io::sub_output_gw(0, 1, ix, jx, 4, cfg.olddate, a, soil, b, c, d, e, "",
                                           dz, a, b, 1);
        });
        const double grid = median_ms([&] {
            module_HYDRO_io::mpp_output_chrtgrd(0, 0, ix, jx, nlinks, index, cfg.startdate,
                                                cfg.olddate, q, v, 300.0f, "", gnlinks, map, side,
                                                side, lakes, h);
        });
        // All processes step out before the barrier, so the I/O process removes the directory only
        // once none is working in it.
        fs::current_path(old);
        mpp::mpp_land_sync();
        if (mpp::my_id == mpp::io_id) {
            fs::remove_all(dir);
            std::printf("routing grid %d x %d on %d processes\n", side, side, mpp::numprocs);
            std::printf("  groundwater output (4 layers):  %10.1f ms per call\n", gw);
            std::printf("  grid channel output:            %10.1f ms per call\n", grid);
        }
    }
    MPI_Finalize();
    return 0;
}
