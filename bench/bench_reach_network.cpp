// Set-up of a large reach network: a generated reach table (netCDF) of N
// reaches is partitioned over the processes, read, and given its upstream
// lookups. Prints the seconds of each step on the I/O process.
//
//   mpiexec -n 4 bench_reach_network [N]     (default 1,000,000)
//
// The network is the domain writer's binary tree: reach k (from 1) drains
// into reach k / 2, reach 1 is the outlet; identifiers are 10 k + 7.
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/domain_writer.hpp"
#include "model/io/module_HYDRO_io_reach.hpp"
#include "model/parallel/module_mpp_ReachLS.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/fpenv.hpp"
#include "support/netcdf.hpp"

int main(int argc, char **argv) {
    tavren::init_floating_point();
    module_mpp_land::mpp_land_init();
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const bool io = module_mpp_land::my_id == module_mpp_land::io_id;
    const std::string path = "bench_reach_table_" + std::to_string(n) + ".nc";
    if (io)
        domain_writer::write_route_link(path, domain_writer::make_reach_network(
                                                  domain_writer::ReachNetworkKind::binary_tree, n));
    MPI_Barrier(MPI_COMM_WORLD);

    auto now = [] { return MPI_Wtime(); };
    double t0 = now();
    int nlinksl = 0, first = 0, last = 0;
    module_mpp_ReachLS::reachls_ini(n, nlinksl, first, last);
    const double t_part = now() - t0;

    const std::size_t m = static_cast<std::size_t>(std::max(nlinksl, 1));
    std::vector<int> link(m), to(m), typel(m), order(m), wb(m);
    std::vector<float> lon(m), lat(m), alt(m), musk(m), musx(m), len(m), mann(m), so(m), chslp(m),
        bw(m);
    tavren::Array2<float> qlink(static_cast<int>(m), 2);
    std::vector<float> none(1);
    std::vector<int> nonei(1);
    tavren::Array1<std::string> gages;
    int maxorder = -9999;
    t0 = now();
    module_HYDRO_io::readlinksl(n, nlinksl, path, "", maxorder, link, to, typel, order, qlink, lon,
                                lat, alt, musk, musx, len, mann, so, chslp, bw, wb, none, none,
                                none, none, none, none, none, none, gages, std::string(15, ' '),
                                nonei, 0, none, none, none);
    const double t_read = now() - t0;

    t0 = now();
    tavren::Array1<int> upstream;
    tavren::Array2<int> table;
    int count = 0;
    module_mpp_ReachLS::gettoind(std::span<const int>(link.data(), nlinksl),
                                 std::span<const int>(to.data(), nlinksl), upstream, count, table);
    // Every reach of the own block names its downstream reach as a contributor.
    module_mpp_ReachLS::getlocalindx(n, std::span<const int>(link.data(), nlinksl),
                                     std::span<const int>(to.data(), nlinksl));
    const double t_index = now() - t0;

    // Spot check: own reach k (global index g) has upstream reaches 2g and 2g+1.
    int wrong = 0;
    for (int k = 1; k <= nlinksl; ++k) {
        const int g = first + k - 1;
        const int expect = (2 * g <= n) + (2 * g + 1 <= n);
        const int have = table(k, 1) == -99 ? 0 : table(k, 1);
        if (have != expect)
            ++wrong;
    }
    int total_wrong = 0;
    MPI_Reduce(&wrong, &total_wrong, 1, MPI_INT, MPI_SUM, 0, MPI_COMM_WORLD);
    if (io) {
        std::printf("reaches %d on %d processes: partition %.3f s, read %.3f s, index %.3f s; "
                    "wrong upstream counts %d\n",
                    n, module_mpp_land::numprocs, t_part, t_read, t_index, total_wrong);
        std::filesystem::remove(path);
    }
    MPI_Finalize();
    return total_wrong == 0 ? 0 : 1;
}
