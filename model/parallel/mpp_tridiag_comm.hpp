#pragma once
// Messages of the distributed line solves of the two-dimensional groundwater
// model: one process talks to the previous and the next process of its own
// process row (dimension 1 of cartgridcomm, west/east) or process column
// (dimension 0, south/north). Every transfer is non-blocking and completed
// with MPI_Wait before the call returns, so the caller's buffer is free again
// on return. Messages are 4-byte reals.

#include <span>

namespace module_mpp_land {

// Ranks in cartgridcomm of the previous (displacement -1) and next (+1)
// process along Cartesian dimension dim (0: process column, 1: process
// row); MPI_PROC_NULL-valued (negative) where there is none.
void mpp_line_neighbours(int dim, int &prev, int &next);

// Receives buf.size() reals from rank src with the given tag.
void mpp_line_recv(std::span<float> buf, int src, int tag);

// Sends buf to rank dest with the given tag.
void mpp_line_send(std::span<const float> buf, int dest, int tag);

// Posts the send of out to `peer` and the receive of in from `peer`
// together and waits for both.
void mpp_line_exchange(std::span<const float> out, std::span<float> in, int peer, int tag);

} // namespace module_mpp_land
