// Lake merge of 8-byte lake arrays (see the header).
#include "model/parallel/mpp_land_merge_real8.hpp"

#include <mpi.h>

#include <string>
#include <vector>

#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"

namespace module_mpp_land {

namespace {
using module_cpl_land::hydro_comm_world;
// Values and mask travel as two messages per rank with separate tags, so a mask can never be taken
// for the values it belongs to.
constexpr int tag_lake_copy8 = 41;
constexpr int tag_lake_mask8 = 42;
} // namespace

void updatelake_grid_real8(std::span<double> a, int n, std::span<const int> mask) {
    // With n the same on every process, all of them return here together and nobody waits for a
    // message or the broadcast.
    if (n < 1)
        return;
    const std::size_t m = static_cast<std::size_t>(n);
    if (a.size() < m || mask.size() < m)
        hydro_stop("updatelake_grid_real8: the lake array or the lake mask has fewer than " +
                   std::to_string(n) + " elements");
    const int c = n;
    if (my_id == io_id) {
        std::vector<double> w(m);
        std::vector<int> wm(m);
        // Ranks are merged in increasing order straight into a, so a later rank overwrites an
        // earlier one: if ranks 1 and 2 both have mask(k) = 1, rank 2's value stays.
        for (int r = 0; r < numprocs; ++r) {
            if (r == io_id)
                continue;
            MPI_Recv(w.data(), c, MPI_DOUBLE, r, tag_lake_copy8, hydro_comm_world, &mpp_status);
            MPI_Recv(wm.data(), c, MPI_INT, r, tag_lake_mask8, hydro_comm_world, &mpp_status);
            for (std::size_t k = 0; k < m; ++k)
                if (wm[k] > 0)
                    a[k] = w[k];
        }
    } else {
        // Values first, then mask, as the I/O process receives them; a large blocking send may not
        // return until its receive is posted.
        MPI_Send(a.data(), c, MPI_DOUBLE, io_id, tag_lake_copy8, hydro_comm_world);
        MPI_Send(mask.data(), c, MPI_INT, io_id, tag_lake_mask8, hydro_comm_world);
    }
    // Every process reaches the broadcast: it is part of the collective call.
    MPI_Bcast(a.data(), c, MPI_DOUBLE, io_id, hydro_comm_world);
}

} // namespace module_mpp_land
