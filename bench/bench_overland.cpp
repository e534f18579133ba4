// Speed of the overland and subsurface routing on a generated routing grid.
// Prints, on the I/O process, overland cell-sub-steps per second (whole run
// and per process) of each scheme, and the seconds of one routing step
// (subsurface routing plus an overland step of DT / DTRT_TER sub-steps); the
// steepest descent also through the overland driver, whose sub-steps share
// the per-cell constants it builds once per step.
//
//   mpiexec -n P bench_overland [N] [sub-steps]     (default 2048 x 2048, 20)
//
// The grid is generated in memory: a plane falling eastward with hills, 30 m
// cells, 10 mm of ponded water on every cell (all cells active), two soil
// layers with a water table in the lower one. Nothing is asserted.
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_RT_data_alloc.hpp"
#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/Vimo_distr_routing.hpp"
#include "model/routing/Vimo_distr_routing_kernels.hpp"
#include "support/fpenv.hpp"

namespace {

namespace mpp = module_mpp_land;
namespace vdr = Vimo_distr_routing;
constexpr float dx = 30.0f;

float terrain(int gi, int gj, int n) {
    return 300.0f + 0.002f * dx * (n - gi) + 3.0f * std::sin(gi / 37.0f) * std::cos(gj / 53.0f);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void build(int n) {
    module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(1);
    nl.OVRTSWCRT = 1;
    nl.SUBRTSWCRT = 1;
    nl.RT_OPTION = 1;
    nl.NSOIL = 2;
    nl.AGGFACTRT = 1;
    nl.DT = 100.0f;
    nl.DTRT_TER = 10.0f;
    module_RT::rt_allocate(1, mpp::local_nx, mpp::local_ny, mpp::local_rt_nx, mpp::local_rt_ny, 2,
                           0);
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(1);
    const int nx = rt.ixrt, ny = rt.jxrt, ox = mpp::local_startx_rt - 1,
              oy = mpp::local_starty_rt - 1;
    rt.zsoil[0] = -0.5f;
    rt.zsoil[1] = -1.5f;
    rt.dzsoil(1) = 0.5f;
    rt.dzsoil(2) = 1.0f;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            const int gi = i + ox, gj = j + oy;
            const float z = terrain(gi, gj, n);
            rt.TOPOGRAPHY(i, j) = z;
            rt.RETDEPRT(i, j) = 1.0f;
            rt.OVROUGHRT(i, j) = 0.1f;
            rt.SOLDEPRT(i, j) = 1.5f;
            rt.LKSATRT(i, j) = 1e-4f;
            rt.CHANNELGRID(i, j) = -9999;
            for (int k = 1; k <= 2; ++k) {
                rt.SMCMAXRT(i, j, k) = 0.45f;
                rt.SMCREFRT(i, j, k) = 0.3f;
                rt.SMCWLTRT(i, j, k) = 0.1f;
                rt.SMCRT(i, j, k) = k == 2 ? 0.42f : 0.25f;
            }
            for (int k = 1; k <= 8; ++k) {
                const float d = k % 2 == 1 ? dx : std::sqrt(2.0f) * dx;
                rt.dist(i, j, k) = d;
                const int ni = gi + vdr::di8[k], nj = gj + vdr::dj8[k];
                rt.so8RT(i, j, k) = (z - terrain(ni, nj, n)) / d;
            }
            rt.dist(i, j, 9) = dx * dx;
            rt.slopeXRT(i, j) = (z - terrain(gi + 1, gj, n)) / dx;
            rt.slopeYRT(i, j) = (z - terrain(gi, gj + 1, n)) / dx;
        }
    for (int j = 2; j <= ny - 1; ++j)
        for (int i = 2; i <= nx - 1; ++i) {
            int best = 1;
            for (int k = 2; k <= 8; ++k)
                if (rt.so8RT(i, j, k) > rt.so8RT(i, j, best))
                    best = k;
            rt.so8RT_D(i, j, 1) = i + vdr::di8[best];
            rt.so8RT_D(i, j, 2) = j + vdr::dj8[best];
            rt.so8RT_D(i, j, 3) = best;
        }
}

void wet(module_RT_data::rt_domain_record &rt) {
    rt.sfcheadsubrt.fill(10.0f);
    rt.infxsubrt.fill(10.0f);
}

} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    mpp::mpp_land_init();
    const int n = argc > 1 ? std::atoi(argv[1]) : 2048;
    const int nsub = argc > 2 ? std::atoi(argv[2]) : 20;
    int gnx = n, gny = n;
    mpp::mpp_land_par_ini(1, gnx, gny, 1);
    build(n);
    module_RT_data::rt_domain_record &rt = module_RT_data::rt_domain(1);
    const module_namelist::nlst_rt_record &nl = module_namelist::nlst_rt(1);
    const double cells = static_cast<double>(n) * n;
    const bool io = mpp::my_id == mpp::io_id;
    if (io)
        std::printf("grid %d x %d, %d processes (%d x %d)\n", n, n, mpp::numprocs,
                    mpp::left_right_np, mpp::up_down_np);

    for (int scheme : {1, 3, 4}) {
        wet(rt);
        auto substep = [&] {
            switch (scheme) {
            case 1:
                vdr::route_overland1(nl.DTRT_TER, rt.dist, rt.sfcheadsubrt, rt.RETDEPRT,
                                     rt.OVROUGHRT, rt.ixrt, rt.jxrt, rt.QBDRYRT, rt.QBDRYTRT,
                                     rt.TOPOGRAPHY, rt.so8RT_D, rt.Q_SFCFLX_X, rt.Q_SFCFLX_Y,
                                     false);
                break;
            case 3:
                vdr::route_overland3(nl.DTRT_TER, rt.dist, rt.sfcheadsubrt, rt.RETDEPRT,
                                     rt.OVROUGHRT, rt.ixrt, rt.jxrt, rt.QBDRYRT, rt.QBDRYTRT,
                                     rt.Q_SFCFLX_X, rt.Q_SFCFLX_Y, rt.TOPOGRAPHY, false);
                break;
            default:
                vdr::route_overland4_drv(nl.DTRT_TER, rt.dist, rt.sfcheadsubrt, rt.RETDEPRT,
                                         rt.OVROUGHRT, rt.ixrt, rt.jxrt, rt.QBDRYRT, rt.TOPOGRAPHY,
                                         rt.Q_SFCFLX_X, rt.Q_SFCFLX_Y, false);
            }
        };
        substep(); // sizes the work fields
        // Every process reaches the barriers: the loop is the same everywhere.
        mpp::mpp_land_sync();
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < nsub; ++k)
            substep();
        mpp::mpp_land_sync();
        const double t = seconds_since(t0);
        const double rate = cells * nsub / t;
        if (io)
            std::printf("overland scheme %d: %.1f M cell-sub-steps/s (%.1f M per process), "
                        "%.4f s per sub-step\n",
                        scheme, rate / 1e6, rate / 1e6 / mpp::numprocs, t / nsub);
    }

    module_namelist::nlst_rt(1).RT_OPTION = 1;
    {
        // The steepest descent through the step's driver (its sub-steps share
        // the per-cell constants the driver builds once).
        const int calls = std::max(1, nsub / vdr::overland_substeps(nl.DT, nl.DTRT_TER));
        double t = 0.0;
        for (int s = 0; s < calls; ++s) {
            wet(rt);
            mpp::mpp_land_sync();
            const auto t0 = std::chrono::steady_clock::now();
            vdr::overlandrouting_drv(1);
            mpp::mpp_land_sync();
            t += seconds_since(t0);
        }
        const double rate = cells * calls * vdr::overland_substeps(nl.DT, nl.DTRT_TER) / t;
        if (io)
            std::printf("overland driver, steepest descent: %.1f M cell-sub-steps/s (%.1f M per "
                        "process)\n",
                        rate / 1e6, rate / 1e6 / mpp::numprocs);
    }
    const int steps = 2;
    double total = 0.0;
    for (int s = 0; s < steps; ++s) {
        wet(rt);
        rt.QSUBRT.fill(0.0f);
        mpp::mpp_land_sync();
        const auto t0 = std::chrono::steady_clock::now();
        vdr::subsurfacerouting_drv(1);
        vdr::overlandrouting_drv(1);
        mpp::mpp_land_sync();
        total += seconds_since(t0);
    }
    if (io)
        std::printf("routing step (subsurface + overland, steepest descent, %d sub-steps): "
                    "%.3f s\n",
                    vdr::overland_substeps(nl.DT, nl.DTRT_TER), total / steps);
    mpp::mpp_land_sync();
    MPI_Finalize();
    return 0;
}
