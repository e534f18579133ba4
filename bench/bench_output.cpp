// Seconds per output call of the routing-grid and land-grid writers: the
// gathers to the I/O process and the file writes, on a square routing grid.
//
//   mpiexec -n P bench_output [routing cells per side (default 2000)] [calls (3)]
//
// Land grid: side / 4 cells per side (4 x 4 routing cells per land cell), 4
// soil layers. Files are written to a scratch directory removed at the end.
// Times are printed by the I/O process; nothing is asserted.
#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_grid.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/fpenv.hpp"
#include "support/messages.hpp"

namespace mpp = module_mpp_land;
namespace fs = std::filesystem;

int main(int argc, char **argv) {
    tavren::init_floating_point();
    const int side = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 3;
    constexpr int agg = 4;
    mpp::mpp_land_init();
    int nx = side / agg, ny = side / agg;
    mpp::mpp_land_par_ini(1, nx, ny, agg);
    const bool io = mpp::my_id == mpp::io_id;

    fs::path scratch, previous = fs::current_path();
    if (io) {
        std::string tmpl = (fs::temp_directory_path() / "bench_output_XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return 1;
        scratch = tmpl;
        fs::current_path(scratch);
    }
    std::ostringstream quiet; // the writers' messages are not timed output
    tavren::set_message_stream(&quiet);

    auto &nl = module_namelist::nlst_rt(1);
    nl.startdate = "2026-06-01_00:00:00";
    nl.DT = 3600.0f;
    nl.DXRT = 250.0f;
    nl.NSOIL = 4;
    auto &rt = module_RT_data::rt_domain(1);
    rt.ix = mpp::local_nx;
    rt.jx = mpp::local_ny;
    const int ixrt = mpp::local_rt_nx, jxrt = mpp::local_rt_ny;
    tavren::Array2<float> f[9];
    for (auto &a : f) {
        a.allocate(ixrt, jxrt);
        a.fill(1.0f);
    }
    for (auto *a : {&rt.stc, &rt.smc, &rt.sh2ox}) {
        a->allocate(rt.ix, rt.jx, 4);
        a->fill(0.25f);
    }
    for (auto *a : {&rt.smcmax1, &rt.smcref1, &rt.smcwlt1, &rt.infxsrt, &rt.sfcheadrt}) {
        a->allocate(rt.ix, rt.jx);
        a->fill(0.5f);
    }

    using clock = std::chrono::steady_clock;
    double t_rt = 0.0, t_lsm = 0.0;
    for (int c = 0; c < calls; ++c) {
        char date[20];
        std::snprintf(date, sizeof date, "2026-06-01_%02d:00:00", c % 24);
        nl.olddate = date;
        rt.out_counts = c + 1;
        mpp::mpp_land_sync();
        auto t0 = clock::now();
        module_HYDRO_io::output_rt(1, 1, ixrt, jxrt, date, f[0], f[1], f[2], f[3], "no_geo.nc",
                                   f[4], f[5], 1, f[6], f[7], f[8]);
        mpp::mpp_land_sync();
        auto t1 = clock::now();
        module_HYDRO_io::output_lsm(module_HYDRO_io::output_file_name(date, ".LSMOUT_DOMAIN", 1),
                                    1);
        mpp::mpp_land_sync();
        auto t2 = clock::now();
        t_rt += std::chrono::duration<double>(t1 - t0).count();
        t_lsm += std::chrono::duration<double>(t2 - t1).count();
    }
    tavren::set_message_stream(nullptr);
    if (io) {
        std::printf("bench_output: %d processes, routing grid %d x %d, land grid %d x %d\n",
                    mpp::numprocs, mpp::global_rt_nx, mpp::global_rt_ny, mpp::global_nx,
                    mpp::global_ny);
        std::printf("  output_rt  %.4f s per call (9 fields)\n", t_rt / calls);
        std::printf("  output_lsm %.4f s per call (17 fields)\n", t_lsm / calls);
        fs::current_path(previous);
        fs::remove_all(scratch);
    }
    mpp::mpp_land_finalize();
    return 0;
}
