// Reach-steps per second of the reach-network channel driver.
//
//   mpiexec -n P bench_reach_driver N STEPS [DTRT_CH [OPTION]]
//
// The network is generated in memory: a binary tree of N reaches numbered in
// pre-order (each subtree a contiguous stretch of the reach table, as reach
// tables ordered by basin are), a constant lateral inflow of 0.1 m3/s per
// reach, DT = 900 s and sub-steps of DTRT_CH seconds (default 300). STEPS
// model steps are routed with CHANNEL_OPTION 1 (Muskingum) and then 2
// (Muskingum-Cunge), or with OPTION alone, each after one untimed warm-up
// step. Printed on the I/O process: the seconds per step and reach-steps
// (reaches x sub-steps) per second of the whole driver call, and of its
// sub-steps alone (the call less a call that runs no sub-step, which costs
// the lateral inflow of the step); then the sub-steps of the fastest step
// (the fastest call less the fastest call without sub-steps), which the
// pauses of a busy machine reach less often than the total.
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/config/module_namelist.hpp"
#include "model/parallel/mpp_land.hpp"
#include "model/routing/module_channel_routing_reach.hpp"
#include "support/fpenv.hpp"
#include "tests/reach_network_setup.hpp"

namespace {

struct Times {
    double total = 0.0;    // all steps
    double fastest = 1e30; // the fastest step
};

Times seconds_of(int steps) {
    // Every process enters the barriers, so each time spans all of them.
    Times t;
    for (int s = 0; s < steps; ++s) {
        module_mpp_land::mpp_land_sync();
        const auto t0 = std::chrono::steady_clock::now();
        module_channel_routing::drive_channel_rsl(1);
        module_mpp_land::mpp_land_sync();
        const double dt =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        t.total += dt;
        t.fastest = std::min(t.fastest, dt);
    }
    return t;
}

} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    module_mpp_land::mpp_land_init();
    const bool io = module_mpp_land::my_id == module_mpp_land::io_id;
    if (argc < 3) {
        if (io)
            std::fprintf(stderr, "usage: bench_reach_driver N STEPS [DTRT_CH]\n");
        MPI_Finalize();
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const int steps = std::atoi(argv[2]);
    const float dt = 900.0f;
    const float dtrt = argc > 3 ? static_cast<float>(std::atof(argv[3])) : 300.0f;
    if (n < 1 || steps < 1 || !(dtrt > 0.0f)) {
        if (io)
            std::fprintf(stderr, "bench_reach_driver: N, STEPS and DTRT_CH must be positive\n");
        MPI_Finalize();
        return 2;
    }
    const int only = argc > 4 ? std::atoi(argv[4]) : 0;
    const int substeps = static_cast<int>((dt + 0.5f) / dtrt);
    const tavren::testing::ReachNet net = tavren::testing::binary_tree(n, 0.1f);

    if (io)
        std::printf("reaches %d, processes %d, steps %d of %d sub-steps\n", n,
                    module_mpp_land::numprocs, steps, substeps);
    for (const int option : {1, 2}) {
        if (only != 0 && option != only)
            continue;
        tavren::testing::set_up_reach_domain(net, {}, option, dt, dtrt);
        seconds_of(1); // warm-up: builds the exchange plan
        const Times t = seconds_of(steps);
        // The same calls without sub-steps: the lateral inflow alone.
        module_namelist::nlst_rt(1).DTRT_CH = 2.0f * dt;
        const Times t_lateral = seconds_of(steps);
        module_namelist::nlst_rt(1).DTRT_CH = dtrt;
        const double updates = static_cast<double>(n) * substeps * steps;
        const double per_step = static_cast<double>(n) * substeps;
        if (io)
            std::printf("CHANNEL_OPTION %d: %.4f s per step, %.1f M reach-steps/s per call, "
                        "%.1f M reach-steps/s in the sub-steps; fastest step %.1f M in the "
                        "sub-steps\n",
                        option, t.total / steps, updates / t.total / 1e6,
                        updates / std::max(t.total - t_lateral.total, 1e-9) / 1e6,
                        per_step / std::max(t.fastest - t_lateral.fastest, 1e-9) / 1e6);
    }
    MPI_Finalize();
    return 0;
}
