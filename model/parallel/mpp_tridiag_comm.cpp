// Messages of the distributed line solves along a process row or column.
#include "model/parallel/mpp_tridiag_comm.hpp"

#include <mpi.h>

#include "model/parallel/mpp_land.hpp"

namespace module_mpp_land {

namespace {
// MPI takes its element count as an int, so the span length is narrowed here without a check; a
// message must stay within 2147483647 reals.
int count_of(std::size_t n) {
    return static_cast<int>(n);
}
} // namespace

// With displacement -1 the destination of the shift is the previous rank, with +1 the next one.
// The source of each shift is merely the opposite neighbour, so it is discarded.
void mpp_line_neighbours(int dim, int &prev, int &next) {
    int source = MPI_PROC_NULL;
    MPI_Cart_shift(module_cpl_land::cartgridcomm, dim, -1, &source, &prev);
    MPI_Cart_shift(module_cpl_land::cartgridcomm, dim, 1, &source, &next);
}

void mpp_line_recv(std::span<float> buf, int src, int tag) {
    MPI_Request req;
    MPI_Irecv(buf.data(), count_of(buf.size()), MPI_FLOAT, src, tag, module_cpl_land::cartgridcomm,
              &req);
    MPI_Wait(&req, MPI_STATUS_IGNORE);
}

// The wait ends once buf may be reused, which does not prove that dest has received the data.
void mpp_line_send(std::span<const float> buf, int dest, int tag) {
    MPI_Request req;
    MPI_Isend(buf.data(), count_of(buf.size()), MPI_FLOAT, dest, tag, module_cpl_land::cartgridcomm,
              &req);
    MPI_Wait(&req, MPI_STATUS_IGNORE);
}

// Both requests are posted before either is waited for, so two peers calling this on each other
// cannot block one another. The buffers out and in must not overlap.
void mpp_line_exchange(std::span<const float> out, std::span<float> in, int peer, int tag) {
    MPI_Request req[2];
    MPI_Isend(out.data(), count_of(out.size()), MPI_FLOAT, peer, tag, module_cpl_land::cartgridcomm,
              &req[0]);
    MPI_Irecv(in.data(), count_of(in.size()), MPI_FLOAT, peer, tag, module_cpl_land::cartgridcomm,
              &req[1]);
    MPI_Waitall(2, req, MPI_STATUSES_IGNORE);
}

} // namespace module_mpp_land
