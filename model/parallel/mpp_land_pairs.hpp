#pragma once
// One gather of (index, value) pairs onto the I/O process, shared by the
// node gathers, the reach accumulations, the reach pair updates and the
// groundwater-bucket gathers.
//
// Every process other than the I/O process sends its indices (one message,
// also when it has none) and, when it has any, its values (a second message).
// The I/O process takes the processes in increasing rank order, its own pairs
// first (io_id is 0), learns each count from the index message, and hands
// every pair, in list order, to apply(rank, index, value); what a pair does
// (store, add, keep the larger, skip an index outside the target) is the
// caller's. Collective over hydro_comm_world; no barrier.
#include <mpi.h>

#include <span>
#include <vector>

#include "model/parallel/mpi_types.hpp"
#include "model/parallel/mpp_land.hpp"

namespace module_mpp_land {

template <class T, class Apply>
void gather_pairs_io(std::span<const int> index, std::span<const T> value, int index_tag,
                     int value_tag, Apply apply) {
    using module_cpl_land::hydro_comm_world;
    const int n = static_cast<int>(index.size());
    if (my_id != io_id) {
        MPI_Send(index.data(), n, MPI_INT, io_id, index_tag, hydro_comm_world);
        if (n > 0)
            MPI_Send(value.data(), n, mpi_type<T>(), io_id, value_tag, hydro_comm_world);
        return;
    }
    for (std::size_t k = 0; k < index.size(); ++k)
        apply(io_id, index[k], value[k]);
    std::vector<int> ri;
    std::vector<T> rv;
    for (int r = 0; r < numprocs; ++r) {
        if (r == io_id)
            continue;
        // The count comes with the index message, from a named source.
        MPI_Probe(r, index_tag, hydro_comm_world, &mpp_status);
        int count = 0;
        MPI_Get_count(&mpp_status, MPI_INT, &count);
        ri.resize(static_cast<std::size_t>(count));
        rv.resize(static_cast<std::size_t>(count));
        MPI_Recv(ri.data(), count, MPI_INT, r, index_tag, hydro_comm_world, &mpp_status);
        if (count == 0)
            continue;
        MPI_Recv(rv.data(), count, mpi_type<T>(), r, value_tag, hydro_comm_world, &mpp_status);
        for (std::size_t k = 0; k < ri.size(); ++k)
            apply(r, ri[k], rv[k]);
    }
}

} // namespace module_mpp_land
